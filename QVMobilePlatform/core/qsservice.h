#pragma once

#include "qswork.h"

#include <memory>
#include <optional>
#include <string>

// The maker's service the kit's requests are for: its identifier, which
// requests name, and the serial queue they run on. The account makes one
// at its creation and hands it to the exchange its requests go through;
// nothing reaches it any other way.
class QSService
{
public:
    explicit QSService(std::optional<std::string> serviceID) : serviceID_(std::move(serviceID)) {}

    const std::optional<std::string>& serviceID() const { return serviceID_; }

    // The serial job queue: requests run on it in order.
    QSWork& work() { return work_; }

    // The kit's version, as requests, pages and the bridge report it.
    static std::string kitVersion() { return "1.1.12"; }

    // The service identifier that a "QSAServiceID" value names.
    static std::optional<std::string> serviceIDFromInfo(const std::optional<std::string>& info);

private:
    const std::optional<std::string> serviceID_;
    QSWork work_;
};
