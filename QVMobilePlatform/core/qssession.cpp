/*
 * Holds the process-wide state that the lower layers read. It keeps a service identifier that is
 * fixed once, the URL handler the account installs, and the serial request queue. The mutable
 * fields share one mutex, and the handler is called only after the mutex is released.
 */
#include "qssession.h"

#include "qsconfig.h"

QSSession& QSSession::get()
{
    static QSSession* const session = new QSSession(); // lives for the whole process, as the account does
    return *session;
}

std::optional<std::string> QSSession::serviceIDFromInfo(const std::optional<std::string>& info)
{
    // A value shorter than its prefix names no service.
    if (info && info->size() >= 4)
        return info->substr(4);
    return std::nullopt;
}

std::optional<std::string> QSSession::serviceID()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (serviceIDFixed_)
            return serviceID_;
    }
    // The setting is read outside the lock. If another thread's adoptServiceID fixes a value
    // first, that value stays and this one is ignored, so every caller sees the same identifier.
    adoptServiceID(serviceIDFromInfo(QSConfig::get().serviceIDInfo));
    std::lock_guard<std::mutex> lock(mutex_);
    return serviceID_;
}

void QSSession::adoptServiceID(const std::optional<std::string>& serviceID)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (serviceIDFixed_)
        return;
    serviceID_ = serviceID;
    serviceIDFixed_ = true;
}

bool QSSession::handleURL(const std::string& url, const std::string& sourceApplication)
{
    URLHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copying the handler and calling it outside the lock lets a handler call setURLHandler or
        // serviceID without deadlocking on mutex_.
        handler = urlHandler_;
    }
    return handler ? handler(url, sourceApplication) : false;
}

void QSSession::setURLHandler(URLHandler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    urlHandler_ = std::move(handler);
}
