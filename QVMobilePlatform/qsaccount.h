#pragma once

#include "qswork.h"

#include <memory>
#include <optional>
#include <string>

class QSRequest;

// The one object through which the host, the kit's screens and the script
// bridge use the account kit. Created once, never released.
class QSAccount
{
public:
    // The instance, made by the first call with that service identifier;
    // later calls ignore the argument. Safe from any thread.
    static QSAccount* getInstance(const std::optional<std::string>& serviceID);
    // With the "QSAServiceID" setting less its first 4 characters.
    static QSAccount* getInstance();

    // The service identifier that the application information's
    // "QSAServiceID" value names: the value less its 4-character prefix.
    static std::optional<std::string> serviceIDFromInfo(const std::optional<std::string>& info);
    // Service numbers above 999 belong to the global service.
    static bool isGlobalServiceID(const std::optional<std::string>& serviceID);

    const std::optional<std::string>& serviceID() const { return serviceID_; }
    static std::string version() { return "1.1.12"; }
    int loginType() const;

    // Queues the request on the serial job runner.
    void sendRequest(std::shared_ptr<QSRequest> request);
    QSWork& work() { return work_; }

    // Forgets the stored session.
    void clear();

private:
    explicit QSAccount(std::optional<std::string> serviceID);

    std::optional<std::string> serviceID_;
    QSWork work_;
};
