#pragma once

#include "qswork.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// What the floors below the account need of it, held here so that they never
// reach up: the service identifier, the serial request queue and the
// hand-off of an opened address to the connectors. One per process; the
// account attaches itself at creation.
class QSSession
{
public:
    using URLHandler = std::function<bool(const std::string& url, const std::string& sourceApplication)>;

    static QSSession& get();

    // Fixed by the first of: the account's creation, or a request asking
    // before it (then the "QSAServiceID" setting less its 4-character prefix).
    std::optional<std::string> serviceID();
    // Sets the service identifier unless one is fixed already.
    void adoptServiceID(const std::optional<std::string>& serviceID);

    // The account's serial job queue: requests run on it in order.
    QSWork& work() { return work_; }
    void sendRequest(std::shared_ptr<QSJob> request) { work_.run(std::move(request)); }

    // An address a sign-in returns with, for the connector it belongs to;
    // false when none took it (or no account is attached yet).
    bool handleURL(const std::string& url, const std::string& sourceApplication);
    void setURLHandler(URLHandler handler);

    // The kit's version, as pages and the bridge report it.
    static std::string kitVersion() { return "1.1.12"; }

    // The service identifier that a "QSAServiceID" value names.
    static std::optional<std::string> serviceIDFromInfo(const std::optional<std::string>& info);

private:
    QSSession() = default;

    std::mutex mutex_;
    bool serviceIDFixed_ = false;
    std::optional<std::string> serviceID_;
    URLHandler urlHandler_;
    QSWork work_;
};
