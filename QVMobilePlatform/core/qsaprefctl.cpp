#include "qsaprefctl.h"

#include "gworkers.h"
#include "qsconfig.h"
#include "qslocale.h"
#include "qslogintype.h"
#include "qsmainthread.h"
#include "qvmpcrypto.h"
#include "storefile.h"
#include "storewriter.h"
#include "userdefaults.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

UserDefaults& defaults()
{
    return UserDefaults::standardUserDefaults();
}

// A setting: in memory at once, written behind.
void store(const char* key, const nlohmann::json& value)
{
    UserDefaults& d = defaults();
    d.setObject(key, value);
    d.writeBehind();
}

// Why the last change of the session that a waiting form made could not be
// stored. Never destroyed: the kit leaves nothing to the exit handlers.
std::mutex s_failureMutex;
std::string& lastFailure()
{
    static auto* failure = new std::string;
    return *failure;
}

void setLastFailure(std::string failure)
{
    std::lock_guard<std::mutex> lock(s_failureMutex);
    lastFailure() = std::move(failure);
}

QSStoreOutcome outcomeOf(const StoreResult& result)
{
    if (result)
        return QSStoreOutcome{};
    return QSStoreOutcome{false, "The session could not be saved: " + result.reason};
}

std::vector<std::string> keysOf(const nlohmann::json& change)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : change.items())
        keys.push_back(key);
    return keys;
}

// Looks at what the store holds under the folder's lock, before a change is
// made: an outcome refuses the change (nothing is written).
using Guard = std::function<std::optional<QSStoreOutcome>(const nlohmann::json& values)>;

// What one change came to on the writer: refused by its guard, or the
// account it leaves in the file.
struct ChangeState
{
    std::optional<QSStoreOutcome> refused;
    std::optional<QSSessionSeen> leaves;
};

QSSessionSeen seenIn(const nlohmann::json& values);
void noteWritten(const QSSessionSeen& seen);

UserDefaults::MakeChanges guarded(UserDefaults::MakeChanges make, Guard guard, std::shared_ptr<ChangeState> state)
{
    return [make = std::move(make), guard = std::move(guard), state](const nlohmann::json& values) {
        state->refused.reset();
        state->leaves.reset();
        if (guard) {
            state->refused = guard(values);
            if (state->refused)
                return nlohmann::json::object();
        }
        nlohmann::json change = make(values);
        if (change.is_object() && (change.contains("qssn") || change.contains("loginType"))) {
            nlohmann::json after = values;
            unwrittenchanges_apply(after, change);
            state->leaves = seenIn(after);
        }
        return change;
    };
}

QSStoreOutcome settled(const StoreResult& result, const ChangeState& state)
{
    if (state.refused)
        return *state.refused;
    if (result && state.leaves)
        noteWritten(*state.leaves);
    return outcomeOf(result);
}

// One change of several keys (a null value removes its key), made from what
// the store holds when it is written: one write of the store, which holds
// all of it or none. When the file cannot be written, or guard refuses it,
// the change is not made, in memory either. done hears of it on the main
// thread.
void storeChange(const std::vector<std::string>& keys, UserDefaults::MakeChanges make, QSStoreDone done,
                 Guard guard = {})
{
    auto state = std::make_shared<ChangeState>();
    defaults().commit(keys, guarded(std::move(make), std::move(guard), state),
                      [state, done = std::move(done)](const StoreResult& result) {
                          const QSStoreOutcome outcome = settled(result, *state);
                          if (done)
                              qs_runOnMainThread([done, outcome] { done(outcome); });
                      });
}

void storeChange(const nlohmann::json& change, QSStoreDone done, Guard guard = {})
{
    storeChange(keysOf(change), [change](const nlohmann::json&) { return change; }, std::move(done),
                std::move(guard));
}

// The same, waiting for the writer (never from the game's thread).
bool storeNow(const std::vector<std::string>& keys, UserDefaults::MakeChanges make, Guard guard = {})
{
    auto state = std::make_shared<ChangeState>();
    auto outcome = std::make_shared<std::promise<QSStoreOutcome>>();
    std::future<QSStoreOutcome> answer = outcome->get_future();
    defaults().commit(keys, guarded(std::move(make), std::move(guard), state),
                      [state, outcome](const StoreResult& result) { outcome->set_value(settled(result, *state)); });
    storewriter::checkMayWait();
    const QSStoreOutcome result = answer.get();
    if (!result)
        setLastFailure(result.failure);
    return static_cast<bool>(result);
}

bool storeChange(const nlohmann::json& change)
{
    return storeNow(keysOf(change), [change](const nlohmann::json&) { return change; });
}

// A stored whole number within int64_t: unsigned first, as the JSON library
// counts those as integers too and 2^64-5 read as signed would wrap to -5.
std::optional<int64_t> wholeNumber(const nlohmann::json& v)
{
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<int64_t>();
    return std::nullopt;
}

std::optional<int32_t> wholeNumber32(const nlohmann::json& v)
{
    const std::optional<int64_t> n = wholeNumber(v);
    if (!n || *n < INT32_MIN || *n > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(*n);
}

int64_t readInt64(const char* key, int64_t fallback)
{
    return wholeNumber(defaults().objectForKey(key)).value_or(fallback);
}

// A member of values, null when absent.
nlohmann::json memberOf(const nlohmann::json& values, const char* key)
{
    const auto it = values.find(key);
    return it == values.end() ? nlohmann::json() : *it;
}

std::string textIn(const nlohmann::json& values, const char* key)
{
    const nlohmann::json v = memberOf(values, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

int32_t readInt32(const char* key, int32_t fallback)
{
    return wholeNumber32(defaults().objectForKey(key)).value_or(fallback);
}

std::string readText(const char* key, const char* fallback)
{
    const nlohmann::json v = defaults().objectForKey(key);
    return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

bool readBool(const char* key)
{
    const nlohmann::json v = defaults().objectForKey(key);
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_integer())
        return v.get<int64_t>() != 0;
    return false;
}

// A 9-character key filled with zero bytes to 16.
QVBytes localKey(const std::string& text)
{
    QVBytes key = qvdata_fromString(text);
    key.resize(16, 0);
    return key;
}

std::string enciphered(const std::string& keyText, const std::string& identifier)
{
    const auto cipher = QVMPCrypto::encAES128EncryptToDataWithKey(localKey(keyText), qvdata_fromString(identifier));
    return QVMPCrypto::dataToHex(cipher).value_or(std::string());
}

void storeEnciphered(const char* key, const std::string& keyText, const std::string& identifier)
{
    store(key, enciphered(keyText, identifier));
}

std::string readEnciphered(const char* key, const std::string& keyText)
{
    const std::string hex = readText(key, "");
    if (hex.empty())
        return std::string();
    const auto plain = QVMPCrypto::decAES128DecryptToDataWithKey(localKey(keyText), QVMPCrypto::hexToData(hex));
    return plain ? qvdata_toString(*plain) : std::string();
}

QSSessionSeen seenIn(const nlohmann::json& values)
{
    return QSSessionSeen{wholeNumber(memberOf(values, "qssn")).value_or(0),
                         wholeNumber32(memberOf(values, "loginType")).value_or(-1)};
}

// The account this run's last change of the session left in the file: a
// change that finds it there finds no other run's.
storewriter::Mutex s_writtenMutex; // taken on the writer
std::optional<QSSessionSeen> s_written;

void noteWritten(const QSSessionSeen& seen)
{
    std::lock_guard<storewriter::Mutex> lock(s_writtenMutex);
    s_written = seen;
}

std::optional<QSSessionSeen> lastWritten()
{
    std::lock_guard<storewriter::Mutex> lock(s_writtenMutex);
    return s_written;
}

std::mutex s_memoryMutex;
// Never destroyed, made on first use: nothing of the kit is left for the exit
// handlers.
QVOptBytes& keptWithdrawalInfo()
{
    static auto* value = new QVOptBytes;
    return *value;
}
std::map<int64_t, QVBytes>& keptTempLoginInfo()
{
    static auto* value = new std::map<int64_t, QVBytes>;
    return *value;
}

const char* const kSessionKeys[] = {
    "qssn", "masterKey", "qsToken", "loginType", "temp_qssn", "temp_masterKey", "temp_qsToken",
    "temp_loginType", "memID", "lastQuarnComID", "csjson", "client_id", "gplusLoginWay",
};

// A guest's session while another account takes its place.
const char* const kSessionAside = "sessionAside";

// The session aside names the run that set it aside: a file of the store's
// folder that this run keeps locked (flock) until the session is back or let
// go. The system lets the lock go when the run ends, however it ends, so a
// session aside whose file is unlocked, or gone, was left by a run that has
// ended. A lock rather than a process number: it holds across process
// namespaces and for a store on a network home, and no other process can
// take it over as a number can be taken again.
const char* const kAsideOwner = "owner";
const char* const kOwnerPrefix = "sessionaside-";
const char* const kOwnerSuffix = ".lock";

struct HeldOwner
{
    std::string path;
    std::string name;
    int fd = -1;
};
// Taken on the writer too (a put-back lets the sign go there): held for a
// moment only, never across a wait for the writer or another lock.
storewriter::Mutex s_ownerMutex;
// Never destroyed: the lock lasts as long as the run.
HeldOwner& heldOwner()
{
    static auto* owner = new HeldOwner;
    return *owner;
}

std::string storeFolder()
{
    return storefile_folderOf(defaults().path());
}

// Lets this run's sign go: its file first, so that no run finds it unlocked.
// Any thread, the writer's too.
void releaseOwnerLocked()
{
    HeldOwner& held = heldOwner();
    if (held.fd < 0)
        return;
    unlink(held.path.c_str());
    close(held.fd);
    held = HeldOwner();
}

// The sign named, when this run still holds it (a later switch's is not).
void releaseOwner(const std::string& name)
{
    std::lock_guard<storewriter::Mutex> lock(s_ownerMutex);
    if (heldOwner().name == name)
        releaseOwnerLocked();
}

std::string heldOwnerName()
{
    std::lock_guard<storewriter::Mutex> lock(s_ownerMutex);
    return heldOwner().name;
}

// The run's end, every way out but a kill (gworkers_stopAll): the writes
// queued are made (a put-back among them), then the sign goes with the
// switch. A session still aside then names no file, which the next run or
// the other one takes as a run that has ended, and brings it back.
void releaseOwnerAtEnd()
{
    storewriter::stop();
    std::lock_guard<storewriter::Mutex> lock(s_ownerMutex);
    releaseOwnerLocked();
}

// This run's sign, made and locked before its session goes aside: the file's
// name; "" where the file system keeps no locks (the session aside then names
// no run, as an earlier version's); none when no file can be made there
// (errno says why: the store could not be written either). A file of no
// size, made without a sync: no wait of the store's writes.
std::optional<std::string> holdOwner()
{
    const std::string folder = storeFolder();
    gworkers_onStop(releaseOwnerAtEnd);
    std::lock_guard<storewriter::Mutex> lock(s_ownerMutex);
    // One switch at a time: a sign left from an earlier one goes.
    releaseOwnerLocked();
    if (!storefile_makeFolder(folder))
        return std::nullopt;
    std::string path;
    int fd = -1;
    for (;;) {
        path = folder + "/" + kOwnerPrefix + "XXXXXX" + kOwnerSuffix;
        fd = mkostemps(path.data(), static_cast<int>(strlen(kOwnerSuffix)), O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            unlink(path.c_str());
            close(fd);
            if (error == EWOULDBLOCK)
                continue; // another run looking at it (sweepLeftSigns, anotherRunChanging)
            return std::string();
        }
        // Another run's start may have taken the file, unlocked a moment
        // ago, for one an ended run left (sweepLeftSigns): a new one then.
        struct stat mine, named;
        if (fstat(fd, &mine) == 0 && stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino)
            break;
        close(fd);
    }
    HeldOwner& held = heldOwner();
    held.path = path;
    held.name = path.substr(folder.size() + 1);
    held.fd = fd;
    return held.name;
}

bool isOwnerName(const std::string& name)
{
    const size_t prefix = strlen(kOwnerPrefix), suffix = strlen(kOwnerSuffix);
    return storefile_isPlainName(name) && name.size() > prefix + suffix && name.compare(0, prefix, kOwnerPrefix) == 0 &&
           name.compare(name.size() - suffix, suffix, kOwnerSuffix) == 0;
}

// Whether the run that set the session aside in the store of folder is
// alive: this one, or another that holds the lock of the file it names.
// how: LOCK_SH to look, LOCK_EX to keep the file's lock while its session
// comes back (two runs never bring it back at once); the lock goes with the
// check.
class AsideOwnerCheck
{
public:
    AsideOwnerCheck(const nlohmann::json& aside, const std::string& folder, int how)
    {
        const auto owner = aside.find(kAsideOwner);
        // An earlier version's, or one set aside where locks are not kept:
        // no run to wait for.
        if (owner == aside.end() || !owner->is_string() || !isOwnerName(owner->get<std::string>()))
            return;
        const std::string name = owner->get<std::string>();
        if (heldOwnerName() == name) {
            alive_ = true;
            return;
        }
        path_ = folder + "/" + name;
        fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd_ < 0) {
            // Gone: the run took it away as it ended. Any other failure
            // cannot tell: the session stays aside.
            alive_ = errno != ENOENT;
            return;
        }
        if (flock(fd_, how | LOCK_NB) != 0)
            alive_ = errno == EWOULDBLOCK;
    }
    ~AsideOwnerCheck()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    AsideOwnerCheck(const AsideOwnerCheck&) = delete;
    AsideOwnerCheck& operator=(const AsideOwnerCheck&) = delete;

    bool alive() const { return alive_; }
    // The ended run's file goes.
    void removeFile() const
    {
        if (fd_ >= 0)
            unlink(path_.c_str());
    }

private:
    bool alive_ = false;
    std::string path_;
    int fd_ = -1;
};

// Recoveries of a session aside asked and not yet answered.
std::atomic<int> s_recoveries{0};

// Each sign of another run in folder, opened without following a link and
// closed after visit, which answers whether to look on.
template <typename Visit>
void visitOtherSigns(const std::string& folder, Visit visit)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const std::string mine = heldOwnerName();
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isOwnerName(name) || name == mine)
            continue;
        const int fd = openat(dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool lookOn = visit(dirfd(dir), name, fd);
        close(fd);
        if (!lookOn)
            break;
    }
    closedir(dir);
}

// The signs that killed runs left go at the first look at a store: a file
// no run holds locked. Killed before its session went aside (or after it
// was back), a run leaves one that no session names; a session aside that
// names one swept is one left by a run that has ended, and comes back.
void sweepLeftSigns(const std::string& folder)
{
    visitOtherSigns(folder, [](int dirFd, const std::string& name, int fd) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirFd, name.c_str(), 0);
        return true;
    });
}

// Under the lock of the store's folder: the session aside of another run
// alive (its restore or switch runs) refuses a change of the session.
std::optional<QSStoreOutcome> anotherRunsAside(const nlohmann::json& values, const std::string& folder)
{
    const nlohmann::json aside = memberOf(values, kSessionAside);
    if (!aside.is_object())
        return std::nullopt;
    const nlohmann::json owner = memberOf(aside, kAsideOwner);
    const std::string own = heldOwnerName();
    if (owner.is_string() && !own.empty() && owner.get<std::string>() == own)
        return std::nullopt;
    if (!AsideOwnerCheck(aside, folder, LOCK_SH).alive())
        return std::nullopt;
    return QSStoreOutcome{false, QSAPrefCtl::kAccountChangeRunningText, QSCode::SignInRunning};
}

// The same as a change's guard, for the store asked in now: on the writer
// nothing asks the standard defaults for their folder (storechange.h).
Guard noOtherRunsAside()
{
    return [folder = storeFolder()](const nlohmann::json& values) { return anotherRunsAside(values, folder); };
}

// A change made over the account it replaces only: not while another run's
// restore or switch holds the session, nor over an account another run
// stored since the change was asked (the one this run stored last is its
// own).
Guard replacing(const std::optional<QSSessionSeen>& replaces)
{
    if (!replaces)
        return {};
    return [replaces = *replaces, folder = storeFolder()](const nlohmann::json& values) -> std::optional<QSStoreOutcome> {
        if (std::optional<QSStoreOutcome> running = anotherRunsAside(values, folder))
            return running;
        const QSSessionSeen found = seenIn(values);
        if (found == replaces || found == lastWritten())
            return std::nullopt;
        return QSStoreOutcome{
            false, "The session could not be saved: another run of the game changed the session meanwhile"};
    };
}

// Taken on the writer too (asideChange), as s_ownerMutex.
storewriter::Mutex s_signMutex;
// Never destroyed: the sign lasts while a change of this run runs.
std::weak_ptr<QSChangeSign>& currentSign()
{
    static auto* sign = new std::weak_ptr<QSChangeSign>;
    return *sign;
}
// The sign the session aside names, held until it is back or let go.
std::shared_ptr<QSChangeSign>& asideSign()
{
    static auto* sign = new std::shared_ptr<QSChangeSign>;
    return *sign;
}

void keepAsideSign(const std::shared_ptr<QSChangeSign>& sign)
{
    std::lock_guard<storewriter::Mutex> lock(s_signMutex);
    asideSign() = sign;
}

std::shared_ptr<QSChangeSign> heldAsideSign()
{
    std::lock_guard<storewriter::Mutex> lock(s_signMutex);
    return asideSign();
}

// The aside's hold on the sign goes, unless a later switch's took its place.
void dropAsideSign(const std::shared_ptr<QSChangeSign>& sign)
{
    std::shared_ptr<QSChangeSign> dropped;
    std::lock_guard<storewriter::Mutex> lock(s_signMutex);
    if (asideSign() == sign)
        dropped = std::move(asideSign()); // let go after the lock
}

} // namespace

class QSChangeSign
{
public:
    explicit QSChangeSign(std::string name) : name_(std::move(name)) {}
    // Its file goes, then the lock.
    ~QSChangeSign() { releaseOwner(name_); }
    QSChangeSign(const QSChangeSign&) = delete;
    QSChangeSign& operator=(const QSChangeSign&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
};

bool QSAPrefCtl::setQSSN(int64_t v) { return storeChange({{"qssn", v}}); }
int64_t QSAPrefCtl::qssn() { return readInt64("qssn", 0); }
bool QSAPrefCtl::setMasterKey(const std::string& v) { return storeChange({{"masterKey", v}}); }
std::string QSAPrefCtl::masterKey() { return readText("masterKey", ""); }
bool QSAPrefCtl::setQSToken(const std::string& v) { return storeChange({{"qsToken", v}}); }
void QSAPrefCtl::setQSToken(const std::string& v, QSStoreDone done) { storeChange({{"qsToken", v}}, std::move(done)); }
std::string QSAPrefCtl::qsToken() { return readText("qsToken", ""); }
bool QSAPrefCtl::setLoginType(int32_t v) { return storeChange({{"loginType", v}}); }
int32_t QSAPrefCtl::loginType() { return readInt32("loginType", -1); }

bool QSAPrefCtl::setTempQSSN(int64_t v) { return storeChange({{"temp_qssn", v}}); }
int64_t QSAPrefCtl::tempQSSN() { return readInt64("temp_qssn", 0); }
bool QSAPrefCtl::setTempMasterKey(const std::string& v) { return storeChange({{"temp_masterKey", v}}); }
std::string QSAPrefCtl::tempMasterKey() { return readText("temp_masterKey", ""); }
bool QSAPrefCtl::setTempQSToken(const std::string& v) { return storeChange({{"temp_qsToken", v}}); }
void QSAPrefCtl::setTempQSToken(const std::string& v, QSStoreDone done)
{
    storeChange({{"temp_qsToken", v}}, std::move(done));
}
std::string QSAPrefCtl::tempQSToken() { return readText("temp_qsToken", ""); }
bool QSAPrefCtl::setTempLoginType(int32_t v) { return storeChange({{"temp_loginType", v}}); }
int32_t QSAPrefCtl::tempLoginType() { return readInt32("temp_loginType", -1); }

void QSAPrefCtl::setMemID(const std::string& v) { store("memID", v); }
std::string QSAPrefCtl::memID() { return readText("memID", ""); }
void QSAPrefCtl::setLastQuarnComID(const std::string& v)
{
    storeEnciphered("lastQuarnComID", QSConfig::get().lastQuarnComIdKey, v);
}
std::string QSAPrefCtl::lastQuarnComID() { return readEnciphered("lastQuarnComID", QSConfig::get().lastQuarnComIdKey); }
void QSAPrefCtl::setSvcInfoForCSJson(const std::string& v) { store("csjson", v); }
std::string QSAPrefCtl::svcInfoForCSJson() { return readText("csjson", "{}"); }
void QSAPrefCtl::setClientID(const std::string& v) { store("client_id", v); }
std::string QSAPrefCtl::clientID() { return readText("client_id", ""); }

void QSAPrefCtl::setEmailId(const std::string& v) { storeEnciphered("email_id", QSConfig::get().emailIdKey, v); }
std::string QSAPrefCtl::emailId() { return readEnciphered("email_id", QSConfig::get().emailIdKey); }
void QSAPrefCtl::setPushKey(const std::string& v) { store("pushKey", v); }
std::string QSAPrefCtl::pushKey() { return readText("pushKey", ""); }
void QSAPrefCtl::setTempEmailAccountID(const std::string& v) { store("temp_email_account_id", v); }
std::string QSAPrefCtl::tempEmailAccountID() { return readText("temp_email_account_id", ""); }

void QSAPrefCtl::setNotShowDateForBanner(int banner, const std::string& date)
{
    const std::string key = "banner_" + std::to_string(banner);
    store(key.c_str(), date);
}

std::string QSAPrefCtl::notShowDateForBanner(int banner)
{
    const std::string key = "banner_" + std::to_string(banner);
    return readText(key.c_str(), "");
}

void QSAPrefCtl::setTempSnsConnectionInfo(const std::string& v) { store("tempSnsConnectionInfo", v); }
std::string QSAPrefCtl::tempSnsConnectionInfo() { return readText("tempSnsConnectionInfo", "{}"); }
void QSAPrefCtl::setCountry(int32_t v) { store("country", v); }
// An index the tables do not hold (a damaged or foreign settings file) reads
// as not set.
int32_t QSAPrefCtl::country()
{
    const int32_t v = readInt32("country", -1);
    return v >= 0 && v < QSLocale::countryCount() ? v : -1;
}
void QSAPrefCtl::setLocale(int32_t v) { store("locale", v); }
int32_t QSAPrefCtl::locale()
{
    const int32_t v = readInt32("locale", -1);
    return v >= 0 && v < QSLocale::localeCount() ? v : -1;
}
void QSAPrefCtl::setIsGlobal(bool v) { store("isGlobal", v); }
bool QSAPrefCtl::isGlobal() { return readBool("isGlobal"); }
void QSAPrefCtl::setIsTermsOfAgree(bool v) { store("isTermsOfAgree", v); }
bool QSAPrefCtl::getIsTermsOfAgree() { return readBool("isTermsOfAgree"); }
void QSAPrefCtl::setSaveTerms(const std::string& v) { store("saveTerms", v); }
std::string QSAPrefCtl::getSaveTerms() { return readText("saveTerms", ""); }

void QSAPrefCtl::setWithDrawalUserInfo(const QVOptBytes& info)
{
    std::lock_guard<std::mutex> lock(s_memoryMutex);
    keptWithdrawalInfo() = info;
}

QVOptBytes QSAPrefCtl::withDrawalUserInfo()
{
    std::lock_guard<std::mutex> lock(s_memoryMutex);
    return keptWithdrawalInfo();
}

void QSAPrefCtl::setTempUserLoginInfo(int64_t qssn, const QVBytes& info)
{
    std::lock_guard<std::mutex> lock(s_memoryMutex);
    keptTempLoginInfo()[qssn] = info;
}

QVOptBytes QSAPrefCtl::tempUserLoginInfo(int64_t qssn)
{
    std::lock_guard<std::mutex> lock(s_memoryMutex);
    const auto it = keptTempLoginInfo().find(qssn);
    if (it == keptTempLoginInfo().end())
        return std::nullopt;
    return it->second;
}

void QSAPrefCtl::clearTempUserLoginInfo()
{
    std::lock_guard<std::mutex> lock(s_memoryMutex);
    keptTempLoginInfo().clear();
}

std::vector<std::string> QSAPrefCtl::keys()
{
    return std::vector<std::string>(std::begin(kSessionKeys), std::end(kSessionKeys));
}

std::string QSAPrefCtl::storeFailure()
{
    std::lock_guard<std::mutex> lock(s_failureMutex);
    return lastFailure().empty() ? "The session could not be saved: " + std::string(strerror(EIO)) : lastFailure();
}

namespace {

nlohmann::json removalOfAll()
{
    nlohmann::json change = nlohmann::json::object();
    for (const char* key : kSessionKeys)
        change[key] = nullptr;
    return change;
}

// The session's keys and the one aside, which putting it back changes.
std::vector<std::string> sessionAndAside()
{
    std::vector<std::string> keys(std::begin(kSessionKeys), std::end(kSessionKeys));
    keys.push_back(kSessionAside);
    return keys;
}

// The session aside, naming the run's sign.
UserDefaults::MakeChanges settingAside(const std::string& owner)
{
    return [owner](const nlohmann::json& values) {
        nlohmann::json aside = nlohmann::json::object();
        for (const char* key : kSessionKeys) {
            if (values.contains(key))
                aside[key] = values[key];
        }
        aside[kAsideOwner] = owner;
        return nlohmann::json{{kSessionAside, aside}};
    };
}

// One write: the file holds either session, never a mix.
nlohmann::json puttingBack(const nlohmann::json& values)
{
    const nlohmann::json aside = memberOf(values, kSessionAside);
    if (!aside.is_object())
        return nlohmann::json::object();
    nlohmann::json change = nlohmann::json::object();
    for (const char* key : kSessionKeys)
        change[key] = aside.contains(key) ? aside[key] : nlohmann::json();
    change[kSessionAside] = nullptr;
    return change;
}

nlohmann::json dropping(const nlohmann::json& values)
{
    if (!values.contains(kSessionAside))
        return nlohmann::json::object();
    return {{kSessionAside, nullptr}};
}

// A session is stored whole, in one write: a login type means another
// session took the place of the one aside.
nlohmann::json recovering(const nlohmann::json& values)
{
    const int32_t type = wholeNumber32(memberOf(values, "loginType")).value_or(QSLoginType::LoginNone);
    return type != QSLoginType::LoginNone ? dropping(values) : puttingBack(values);
}

// Only a session aside whose run has ended, decided under the folder's lock
// (with the ended run's file locked too): one a run alive holds stays. The
// store's folder is the one the change was asked in, taken then: on the
// writer nothing asks the standard defaults (storechange.h).
UserDefaults::MakeChanges recoveringLeftIn(const std::string& folder)
{
    return [folder](const nlohmann::json& values) {
        const nlohmann::json aside = memberOf(values, kSessionAside);
        if (!aside.is_object())
            return nlohmann::json::object();
        const AsideOwnerCheck owner(aside, folder, LOCK_EX);
        if (owner.alive())
            return nlohmann::json::object();
        // Gone before the write is no harm: a session aside naming no file
        // is one left, and the next call brings it back.
        owner.removeFile();
        return recovering(values);
    };
}

// A change of the session aside after which the aside's hold on the sign
// goes, on the writer as soon as the write is made or failed: a run that
// ends before the answer reaches the game leaves no file.
void asideChange(const std::vector<std::string>& keys, UserDefaults::MakeChanges make,
                 const std::shared_ptr<QSChangeSign>& sign, QSStoreDone done)
{
    defaults().commit(keys, std::move(make), [sign, done = std::move(done)](const StoreResult& result) {
        dropAsideSign(sign);
        if (done)
            qs_runOnMainThread([done, outcome = outcomeOf(result)] { done(outcome); });
    });
}

// A value of the session written again as it stands: a write that changes
// nothing.
nlohmann::json rewriting(const nlohmann::json& values)
{
    return {{"loginType", memberOf(values, "loginType")}};
}

QSStoreOutcome failedNow(int error)
{
    return QSStoreOutcome{false, "The session could not be saved: " + std::string(strerror(error))};
}

// Answered once, on the main thread, as a write's outcome is.
void answerLater(const QSStoreDone& done, const QSStoreOutcome& outcome)
{
    if (done)
        qs_runOnMainThread([done, outcome] { done(outcome); });
}

const std::vector<std::string>& promotedKeys()
{
    static const auto* keys = new std::vector<std::string>{"qssn", "qsToken", "masterKey", "loginType", "email_id"};
    return *keys;
}

// The temporary keys as the store holds them (absent ones store their
// defaults).
nlohmann::json promoting(const nlohmann::json& values)
{
    const int32_t type = wholeNumber32(memberOf(values, "temp_loginType")).value_or(-1);
    nlohmann::json change = {{"qssn", wholeNumber(memberOf(values, "temp_qssn")).value_or(0)},
                             {"qsToken", textIn(values, "temp_qsToken")},
                             {"masterKey", textIn(values, "temp_masterKey")},
                             {"loginType", type}};
    if (type == QSLoginType::LoginEmail)
        change["email_id"] = enciphered(QSConfig::get().emailIdKey, textIn(values, "temp_email_account_id"));
    return change;
}

nlohmann::json sessionChange(int64_t qssn, const std::string& token, const std::optional<std::string>& masterKey,
                             int32_t loginType)
{
    nlohmann::json change = {{"qssn", qssn}, {"qsToken", token}, {"loginType", loginType}};
    if (masterKey)
        change["masterKey"] = *masterKey;
    return change;
}

nlohmann::json tempSignInChange(int64_t qssn, const std::optional<std::string>& token,
                                const std::optional<std::string>& masterKey, int32_t loginType,
                                const std::optional<std::string>& lastQuarnComID,
                                const std::optional<std::string>& emailAccountID)
{
    nlohmann::json change = {{"temp_qssn", qssn}, {"temp_loginType", loginType}};
    if (token)
        change["temp_qsToken"] = *token;
    if (masterKey)
        change["temp_masterKey"] = *masterKey;
    if (lastQuarnComID)
        change["lastQuarnComID"] = enciphered(QSConfig::get().lastQuarnComIdKey, *lastQuarnComID);
    if (emailAccountID)
        change["temp_email_account_id"] = *emailAccountID;
    return change;
}

} // namespace

void QSAPrefCtl::removeAll(QSStoreDone done, const std::optional<QSSessionSeen>& replaces)
{
    storeChange(removalOfAll(), std::move(done), replacing(replaces));
}

bool QSAPrefCtl::removeAll()
{
    return storeChange(removalOfAll());
}

std::shared_ptr<QSChangeSign> QSAPrefCtl::holdChangeSign()
{
    std::lock_guard<storewriter::Mutex> lock(s_signMutex);
    // One a run's end let go (the development player goes on to the next
    // project) is no sign: a new one then.
    if (std::shared_ptr<QSChangeSign> held = currentSign().lock(); held && held->name() == heldOwnerName())
        return held;
    const std::optional<std::string> name = holdOwner();
    if (!name)
        return nullptr;
    auto sign = std::make_shared<QSChangeSign>(*name);
    currentSign() = sign;
    return sign;
}

bool QSAPrefCtl::anotherRunChanging()
{
    bool held = false;
    visitOtherSigns(storeFolder(), [&held](int, const std::string&, int fd) {
        // Looked at, not kept: a run making its sign this moment makes
        // another (holdOwner).
        held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        return !held;
    });
    return held;
}

void QSAPrefCtl::keepSessionAside(QSStoreDone done)
{
    // Held before the session goes aside: no run ever finds it aside
    // without a sign of this one.
    const std::shared_ptr<QSChangeSign> sign = holdChangeSign();
    if (!sign) {
        answerLater(done, failedNow(errno));
        return;
    }
    keepAsideSign(sign);
    storeChange(
        {kSessionAside}, settingAside(sign->name()),
        [sign, done](const QSStoreOutcome& outcome) {
            if (!outcome)
                dropAsideSign(sign);
            if (done)
                done(outcome);
        },
        noOtherRunsAside());
}

bool QSAPrefCtl::keepSessionAside()
{
    const std::shared_ptr<QSChangeSign> sign = holdChangeSign();
    if (!sign) {
        setLastFailure(failedNow(errno).failure);
        return false;
    }
    keepAsideSign(sign);
    if (storeNow({kSessionAside}, settingAside(sign->name()), noOtherRunsAside()))
        return true;
    dropAsideSign(sign);
    return false;
}

// Whether or not the session is back or let go, the aside's hold on this
// run's sign goes: one it could not put back is then one left by a run that
// ended, and the next call brings it back.
void QSAPrefCtl::putSessionBack(QSStoreDone done)
{
    asideChange(sessionAndAside(), puttingBack, heldAsideSign(), std::move(done));
}

bool QSAPrefCtl::putSessionBack()
{
    const std::shared_ptr<QSChangeSign> sign = heldAsideSign();
    const bool back = storeNow(sessionAndAside(), puttingBack);
    dropAsideSign(sign);
    return back;
}

void QSAPrefCtl::dropSessionAside(QSStoreDone done)
{
    asideChange({kSessionAside}, dropping, heldAsideSign(), std::move(done));
}

bool QSAPrefCtl::dropSessionAside()
{
    const std::shared_ptr<QSChangeSign> sign = heldAsideSign();
    const bool dropped = storeNow({kSessionAside}, dropping);
    dropAsideSign(sign);
    return dropped;
}

void QSAPrefCtl::recoverSessionAside(QSStoreDone done)
{
    const std::string folder = storeFolder();
    // Once for each store the run looks at.
    static std::atomic<unsigned> swept{0};
    if (const unsigned generation = UserDefaults::storageGeneration() + 1; swept.exchange(generation) != generation)
        sweepLeftSigns(folder);
    // Looked at here, without the folder's lock, and decided again under it.
    const nlohmann::json aside = defaults().objectForKey(kSessionAside);
    const bool left = aside.is_object() && !AsideOwnerCheck(aside, folder, LOCK_SH).alive();
    if (!left || (s_recoveries > 0 && !done)) {
        answerLater(done, QSStoreOutcome{});
        return;
    }
    ++s_recoveries;
    storeChange(sessionAndAside(), recoveringLeftIn(folder), [done](const QSStoreOutcome& outcome) {
        --s_recoveries;
        if (done)
            done(outcome);
    });
}

bool QSAPrefCtl::sessionAsideHeld()
{
    const nlohmann::json aside = defaults().objectForKey(kSessionAside);
    return aside.is_object() && (s_recoveries > 0 || AsideOwnerCheck(aside, storeFolder(), LOCK_SH).alive());
}

void QSAPrefCtl::checkStoreWritable(QSStoreDone done, const std::optional<QSSessionSeen>& replaces)
{
    storeChange({"loginType"}, rewriting, std::move(done), replacing(replaces));
}

std::optional<int32_t> QSAPrefCtl::loginTypeAside()
{
    const nlohmann::json aside = defaults().objectForKey(kSessionAside);
    if (!aside.is_object())
        return std::nullopt;
    const auto type = aside.find("loginType");
    if (type == aside.end())
        return QSLoginType::LoginNone;
    return wholeNumber32(*type).value_or(QSLoginType::LoginNone);
}

void QSAPrefCtl::setSession(int64_t qssn, const std::string& token, const std::optional<std::string>& masterKey,
                            int32_t loginType, QSStoreDone done)
{
    storeChange(sessionChange(qssn, token, masterKey, loginType), std::move(done));
}

bool QSAPrefCtl::setSession(int64_t qssn, const std::string& token, const std::optional<std::string>& masterKey,
                            int32_t loginType)
{
    return storeChange(sessionChange(qssn, token, masterKey, loginType));
}

void QSAPrefCtl::setTempSignIn(int64_t qssn, const std::optional<std::string>& token,
                               const std::optional<std::string>& masterKey, int32_t loginType,
                               const std::optional<std::string>& lastQuarnComID,
                               const std::optional<std::string>& emailAccountID, QSStoreDone done)
{
    storeChange(tempSignInChange(qssn, token, masterKey, loginType, lastQuarnComID, emailAccountID),
                std::move(done));
}

bool QSAPrefCtl::setTempSignIn(int64_t qssn, const std::optional<std::string>& token,
                               const std::optional<std::string>& masterKey, int32_t loginType,
                               const std::optional<std::string>& lastQuarnComID,
                               const std::optional<std::string>& emailAccountID)
{
    return storeChange(tempSignInChange(qssn, token, masterKey, loginType, lastQuarnComID, emailAccountID));
}

void QSAPrefCtl::copyFromTempKeys(QSStoreDone done, const std::optional<QSSessionSeen>& replaces)
{
    storeChange(promotedKeys(), promoting, std::move(done), replacing(replaces));
}

namespace {

// Temporary keys and their promotion, in one change.
void storeCommitted(const nlohmann::json& temp, const std::optional<QSSessionSeen>& replaces, QSStoreDone done)
{
    std::vector<std::string> keys = keysOf(temp);
    keys.insert(keys.end(), promotedKeys().begin(), promotedKeys().end());
    storeChange(
        keys,
        [temp](const nlohmann::json& values) {
            nlohmann::json after = values;
            unwrittenchanges_apply(after, temp);
            nlohmann::json change = temp;
            change.update(promoting(after));
            return change;
        },
        std::move(done), replacing(replaces));
}

} // namespace

void QSAPrefCtl::commitSignIn(int64_t qssn, const std::optional<std::string>& token,
                              const std::optional<std::string>& masterKey, int32_t loginType,
                              const std::optional<std::string>& lastQuarnComID,
                              const std::optional<std::string>& emailAccountID, const QSSessionSeen& replaces,
                              QSStoreDone done)
{
    storeCommitted(tempSignInChange(qssn, token, masterKey, loginType, lastQuarnComID, emailAccountID), replaces,
                   std::move(done));
}

void QSAPrefCtl::commitAgreement(const std::string& token, const std::optional<QSSessionSeen>& replaces,
                                 QSStoreDone done)
{
    storeCommitted({{"temp_qsToken", token}}, replaces, std::move(done));
}

QSSessionSeen QSAPrefCtl::sessionSeen()
{
    return QSSessionSeen{qssn(), loginType()};
}

bool QSAPrefCtl::copyFromTempKeys()
{
    return storeNow(promotedKeys(), promoting);
}

QVBytes QSAPrefCtl::qssnKeyFor(int64_t qssn)
{
    char text[32];
    snprintf(text, sizeof(text), "%019" PRId64, qssn);
    const std::string digits(text);
    const std::string key = digits.substr(digits.size() - 16);
    const std::string plain = digits.substr(digits.size() - 15);
    const auto cipher = QVMPCrypto::encAES128EncryptToDataWithKey(qvdata_fromString(key), qvdata_fromString(plain));
    return cipher.value_or(QVBytes());
}

QVBytes QSAPrefCtl::getQSSNKey()
{
    return qssnKeyFor(qssn());
}

QVBytes QSAPrefCtl::getTempQSSNKey()
{
    return qssnKeyFor(tempQSSN());
}
