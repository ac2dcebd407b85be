#include "qsaprefctl.h"

#include "qsconfig.h"
#include "qslocale.h"
#include "qslogintype.h"
#include "qvmpcrypto.h"
#include "storefile.h"
#include "userdefaults.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

UserDefaults& defaults()
{
    return UserDefaults::standardUserDefaults();
}

void store(const char* key, const nlohmann::json& value)
{
    UserDefaults& d = defaults();
    d.setObject(key, value);
    d.synchronize();
}

// Why the last change of the session on this thread could not be stored.
thread_local int t_storeError = 0;

// One change of several keys (a null value removes its key): one write of
// the store, which holds all of it or none. When the file cannot be written
// the change is not made, in memory either.
bool storeChange(const nlohmann::json& change)
{
    if (defaults().commit(change))
        return true;
    t_storeError = errno;
    return false;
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
std::mutex s_ownerMutex;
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
void releaseOwnerLocked()
{
    HeldOwner& held = heldOwner();
    if (held.fd < 0)
        return;
    unlink(held.path.c_str());
    close(held.fd);
    held = HeldOwner();
}

void releaseOwner()
{
    std::lock_guard<std::mutex> lock(s_ownerMutex);
    releaseOwnerLocked();
}

// This run's sign, made and locked before its session goes aside: the file's
// name; "" where the file system keeps no locks (the session aside then names
// no run, as an earlier version's); none when no file can be made there
// (errno says why: the store could not be written either).
std::optional<std::string> holdOwner()
{
    std::lock_guard<std::mutex> lock(s_ownerMutex);
    // One switch at a time: a sign left from an earlier one goes.
    releaseOwnerLocked();
    const std::string folder = storeFolder();
    if (!storefile_makeFolder(folder))
        return std::nullopt;
    std::string path = folder + "/" + kOwnerPrefix + "XXXXXX" + kOwnerSuffix;
    const int fd = mkostemps(path.data(), static_cast<int>(strlen(kOwnerSuffix)), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        unlink(path.c_str());
        close(fd);
        return std::string();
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

// Whether the run that set the session aside is alive: this one, or another
// that holds the lock of the file it names. how: LOCK_SH to look, LOCK_EX to
// keep the file's lock while its session comes back (two runs never bring
// it back at once); the lock goes with the check.
class AsideOwnerCheck
{
public:
    AsideOwnerCheck(const nlohmann::json& aside, int how)
    {
        const auto owner = aside.find(kAsideOwner);
        if (owner == aside.end() || !owner->is_string() || owner->get<std::string>().empty()) {
            // An earlier version's, or set aside where locks are not kept.
            return;
        }
        const std::string name = owner->get<std::string>();
        if (!isOwnerName(name))
            return;
        {
            std::lock_guard<std::mutex> lock(s_ownerMutex);
            if (heldOwner().fd >= 0 && heldOwner().name == name) {
                alive_ = true;
                return;
            }
        }
        path_ = storeFolder() + "/" + name;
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
    // The ended run's file, removed once its session is back.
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

// The session aside replaces the session's keys, in one write: the file
// holds either session, never a mix.
bool putBack(const nlohmann::json& aside)
{
    nlohmann::json change = nlohmann::json::object();
    for (const char* key : kSessionKeys)
        change[key] = aside.contains(key) ? aside[key] : nlohmann::json();
    change[kSessionAside] = nullptr;
    return storeChange(change);
}

bool dropAside()
{
    if (!defaults().hasKey(kSessionAside))
        return true;
    return storeChange({{kSessionAside, nullptr}});
}

} // namespace

bool QSAPrefCtl::setQSSN(int64_t v) { return storeChange({{"qssn", v}}); }
int64_t QSAPrefCtl::qssn() { return readInt64("qssn", 0); }
bool QSAPrefCtl::setMasterKey(const std::string& v) { return storeChange({{"masterKey", v}}); }
std::string QSAPrefCtl::masterKey() { return readText("masterKey", ""); }
bool QSAPrefCtl::setQSToken(const std::string& v) { return storeChange({{"qsToken", v}}); }
std::string QSAPrefCtl::qsToken() { return readText("qsToken", ""); }
bool QSAPrefCtl::setLoginType(int32_t v) { return storeChange({{"loginType", v}}); }
int32_t QSAPrefCtl::loginType() { return readInt32("loginType", -1); }

bool QSAPrefCtl::setTempQSSN(int64_t v) { return storeChange({{"temp_qssn", v}}); }
int64_t QSAPrefCtl::tempQSSN() { return readInt64("temp_qssn", 0); }
bool QSAPrefCtl::setTempMasterKey(const std::string& v) { return storeChange({{"temp_masterKey", v}}); }
std::string QSAPrefCtl::tempMasterKey() { return readText("temp_masterKey", ""); }
bool QSAPrefCtl::setTempQSToken(const std::string& v) { return storeChange({{"temp_qsToken", v}}); }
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
    return "The session could not be saved: " + std::string(strerror(t_storeError ? t_storeError : EIO));
}

bool QSAPrefCtl::storeWritable()
{
    return storeChange(nlohmann::json::object());
}

bool QSAPrefCtl::removeAll()
{
    nlohmann::json change = nlohmann::json::object();
    for (const char* key : kSessionKeys)
        change[key] = nullptr;
    return storeChange(change);
}

bool QSAPrefCtl::keepSessionAside()
{
    // Held before the session goes aside: no run ever finds it aside
    // without a sign of this one.
    const std::optional<std::string> owner = holdOwner();
    if (!owner) {
        t_storeError = errno;
        return false;
    }
    UserDefaults& d = defaults();
    nlohmann::json aside = nlohmann::json::object();
    for (const char* key : kSessionKeys) {
        if (d.hasKey(key))
            aside[key] = d.objectForKey(key);
    }
    aside[kAsideOwner] = *owner;
    if (storeChange({{kSessionAside, aside}}))
        return true;
    releaseOwner();
    return false;
}

bool QSAPrefCtl::putSessionBack()
{
    const nlohmann::json aside = defaults().objectForKey(kSessionAside);
    const bool back = !aside.is_object() || putBack(aside);
    // Whether or not it is back: a session this run could not put back is
    // then one left by a run that ended, and the next call brings it back.
    releaseOwner();
    return back;
}

bool QSAPrefCtl::dropSessionAside()
{
    const bool dropped = dropAside();
    releaseOwner();
    return dropped;
}

void QSAPrefCtl::recoverSessionAside()
{
    const nlohmann::json aside = defaults().objectForKey(kSessionAside);
    if (!aside.is_object())
        return;
    const AsideOwnerCheck owner(aside, LOCK_EX);
    if (owner.alive())
        return;
    // Read again under the ended run's lock: another run may have brought
    // it back meanwhile.
    if (defaults().objectForKey(kSessionAside) != aside)
        return;
    // A session is stored whole, in one write: a login type means another
    // session took the place of the one aside.
    const bool done = loginType() != QSLoginType::LoginNone ? dropAside() : putBack(aside);
    if (done)
        owner.removeFile();
}

bool QSAPrefCtl::sessionAsideHeld()
{
    const nlohmann::json aside = defaults().objectForKey(kSessionAside);
    return aside.is_object() && AsideOwnerCheck(aside, LOCK_SH).alive();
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

bool QSAPrefCtl::setSession(int64_t qssn, const std::string& token, const std::optional<std::string>& masterKey,
                            int32_t loginType)
{
    nlohmann::json change = {{"qssn", qssn}, {"qsToken", token}, {"loginType", loginType}};
    if (masterKey)
        change["masterKey"] = *masterKey;
    return storeChange(change);
}

bool QSAPrefCtl::setTempSignIn(int64_t qssn, const std::optional<std::string>& token,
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
    return storeChange(change);
}

bool QSAPrefCtl::copyFromTempKeys()
{
    // Absent temporary values store their defaults.
    const int32_t type = tempLoginType();
    nlohmann::json change = {
        {"qssn", tempQSSN()}, {"qsToken", tempQSToken()}, {"masterKey", tempMasterKey()}, {"loginType", type}};
    if (type == QSLoginType::LoginEmail)
        change["email_id"] = enciphered(QSConfig::get().emailIdKey, tempEmailAccountID());
    return storeChange(change);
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
