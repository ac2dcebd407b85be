/*
 * Passes statistics calls to a process-wide list of sinks and keeps the hits those sinks produce.
 * getInstance creates the shared manager once, under its mutex. addStats and addConfiguredStats
 * fill the manager's list, and each send, session, user and opt-out call then goes to every sink
 * in list order. Sinks hand their hits to QSAStatsRecorder::record, which keeps the latest ones in
 * a bounded deque and, when a stats file is set, also appends each hit as a JSON line.
 */
#include "qsastats.h"

#include "gprint.h"
#include "qsastatsappsflyer.h"
#include "qsastatsgoogle.h"
#include "qsconfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <deque>

namespace {

// Guards only the creation and reading of the shared manager pointer; the manager's list of sinks
// is not under it.
std::mutex s_managerMutex;
// Never destroyed, made on first use: nothing of the kit is left for the exit
// handlers.
std::shared_ptr<QSAStatsManager>& sharedManager()
{
    static auto* value = new std::shared_ptr<QSAStatsManager>;
    return *value;
}

std::mutex s_recorderMutex;

// Made on first use: a deque allocates as it is made, which no run should
// do before it has read its command line. Never destroyed.
std::deque<nlohmann::json>& recordedHits()
{
    static auto* hits = new std::deque<nlohmann::json>;
    return *hits;
}

// The file is opened again for each line. O_APPEND places every write at the current end, and the
// 0600 mode applies only when the call creates the file.
void appendLine(const std::string& path, const std::string& line)
{
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        gprint_error("statistics: cannot open %s", path.c_str());
        return;
    }
    // One write per line, so that lines of two processes do not mix.
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        gprint_error("statistics: cannot write %s", path.c_str());
    // Closed on every path after a successful open, including a short or failed write, which is
    // only logged and never retried.
    close(fd);
}

} // namespace

std::shared_ptr<QSAStatsManager> QSAStatsManager::getInstance()
{
    std::lock_guard<std::mutex> lock(s_managerMutex);
    if (!sharedManager())
        sharedManager() = std::make_shared<QSAStatsManager>();
    return sharedManager();
}

void QSAStatsManager::addStats(std::shared_ptr<QSAStats> stats)
{
    // A null sink is dropped, so addConfiguredStats can pass a missing Google tracker straight
    // through.
    if (stats)
        list_.push_back(std::move(stats));
}

void QSAStatsManager::addConfiguredStats(const std::string& userID)
{
    const auto google = QSAStatsGoogle::getStats();
    const auto appsFlyer = QSAStatsAppsFlyer::getStatsWithUserID(userID);
    addStats(google);
    // getStatsWithUserID returns null when either setting is missing; then nothing is watched or
    // added.
    if (appsFlyer) {
        appsFlyer->observeBecameActive();
        addStats(appsFlyer);
    }
}

void QSAStatsManager::sendEventWithCategory(const std::string& category, const std::string& action,
                                            const std::string& label, const std::string& value)
{
    for (const auto& stats : list_)
        stats->sendEventWithCategory(category, action, label, value);
}

void QSAStatsManager::sendEcommerceItem(const std::string& transactionID, const std::string& name,
                                        const std::string& sku, const std::string& category, double price,
                                        int64_t quantity, const std::string& currencyCode)
{
    for (const auto& stats : list_)
        stats->sendEcommerceItem(transactionID, name, sku, category, price, quantity, currencyCode);
}

void QSAStatsManager::sendEcommerceTransaction(const std::string& transactionID, const std::string& affiliation,
                                               double revenue, double tax, double shipping,
                                               const std::string& currencyCode)
{
    for (const auto& stats : list_)
        stats->sendEcommerceTransaction(transactionID, affiliation, revenue, tax, shipping, currencyCode);
}

void QSAStatsManager::sendScreen(const std::string& name)
{
    for (const auto& stats : list_)
        stats->sendScreen(name);
}

void QSAStatsManager::startSession()
{
    for (const auto& stats : list_)
        stats->startSession();
}

void QSAStatsManager::endSession()
{
    for (const auto& stats : list_)
        stats->endSession();
}

void QSAStatsManager::setUserID(const std::optional<std::string>& userID)
{
    for (const auto& stats : list_)
        stats->setUserID(userID);
}

void QSAStatsManager::setOptout(bool optout)
{
    for (const auto& stats : list_)
        stats->setOptout(optout);
}

void QSAStatsRecorder::record(const nlohmann::json& hit)
{
    // The settings are read before the recorder lock is taken, so that lock never spans the
    // settings lookup.
    const std::string file = QSConfig::get().statsFile;
    std::lock_guard<std::mutex> lock(s_recorderMutex);
    std::deque<nlohmann::json>& hits = recordedHits();
    hits.push_back(hit);
    // The hit is pushed first and the deque trimmed after: a 1001st hit makes the size 1001, and
    // the oldest is dropped to leave kMaxKept.
    if (hits.size() > kMaxKept)
        hits.pop_front();
    // dump(-1) gives one compact line, and the replace handler substitutes invalid UTF-8 instead
    // of throwing. The write happens under the lock, so this process's lines reach the file in the
    // order they were kept. An empty setting keeps hits in memory only.
    if (!file.empty())
        appendLine(file, hit.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

std::vector<nlohmann::json> QSAStatsRecorder::recorded()
{
    std::lock_guard<std::mutex> lock(s_recorderMutex);
    const std::deque<nlohmann::json>& hits = recordedHits();
    // Returns a copy, oldest first, so the caller reads it after the lock is released.
    return std::vector<nlohmann::json>(hits.begin(), hits.end());
}

void QSAStatsRecorder::clear()
{
    std::lock_guard<std::mutex> lock(s_recorderMutex);
    // Empties only the in-memory hits; lines already appended to the file stay.
    recordedHits().clear();
}
