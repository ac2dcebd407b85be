/*
 * Keeps the single process-wide account object, built lazily under double-checked locking, and
 * passes login type, requests and clearing on to the preference store and the job runner.
 */
#include "qsaccount.h"

#include "qsaprefctl.h"
#include "qsconfig.h"
#include "qsrequest.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex s_mutex;
std::atomic<QSAccount*> s_instance{nullptr};

} // namespace

QSAccount::QSAccount(std::optional<std::string> serviceID) : serviceID_(std::move(serviceID))
{
    // Runs once, when the instance is built, so the global flag follows only the first service
    // identifier.
    QSAPrefCtl::setIsGlobal(isGlobalServiceID(serviceID_));
}

bool QSAccount::isGlobalServiceID(const std::optional<std::string>& serviceID)
{
    // Text that does not start with digits reads as 0, so it and a missing value are never global;
    // "1000" is the first global number.
    const long long number = serviceID ? strtoll(serviceID->c_str(), nullptr, 10) : 0;
    return number > 999;
}

std::optional<std::string> QSAccount::serviceIDFromInfo(const std::optional<std::string>& info)
{
    // A value shorter than its prefix names no service.
    if (info && info->size() >= 4)
        return info->substr(4);
    return std::nullopt;
}

QSAccount* QSAccount::getInstance(const std::optional<std::string>& serviceID)
{
    QSAccount* instance = s_instance.load(std::memory_order_acquire);
    if (instance)
        return instance;
    std::lock_guard<std::mutex> lock(s_mutex);
    // Read again under the lock: another thread may have built the instance between the first
    // check and here.
    instance = s_instance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new QSAccount(serviceID); // lives for the whole process
        s_instance.store(instance, std::memory_order_release);
    }
    return instance;
}

QSAccount* QSAccount::getInstance()
{
    if (QSAccount* instance = s_instance.load(std::memory_order_acquire))
        return instance;
    return getInstance(serviceIDFromInfo(QSConfig::get().serviceIDInfo));
}

int QSAccount::loginType() const
{
    return QSAPrefCtl::loginType();
}

void QSAccount::sendRequest(std::shared_ptr<QSRequest> request)
{
    work_.run(std::move(request));
}

void QSAccount::clear()
{
    QSAPrefCtl::removeAll();
}
