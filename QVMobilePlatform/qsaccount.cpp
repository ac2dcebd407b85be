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
    // Service numbers above 999 belong to the global service.
    const long long number = serviceID_ ? strtoll(serviceID_->c_str(), nullptr, 10) : 0;
    QSAPrefCtl::setIsGlobal(number > 999);
}

QSAccount* QSAccount::getInstance(const std::optional<std::string>& serviceID)
{
    QSAccount* instance = s_instance.load(std::memory_order_acquire);
    if (instance)
        return instance;
    std::lock_guard<std::mutex> lock(s_mutex);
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
    const std::optional<std::string> info = QSConfig::get().serviceIDInfo;
    // A value shorter than its 4-character prefix names no service.
    std::optional<std::string> serviceID;
    if (info && info->size() >= 4)
        serviceID = info->substr(4);
    return getInstance(serviceID);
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
