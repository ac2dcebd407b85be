#pragma once

#include "qvdata.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The kit's persistent session and settings, over the standard user
// defaults. Every setter writes its key and forces the defaults to storage
// at once; a change of the session writes its keys together (setSession,
// setTempSignIn, copyFromTempKeys, removeAll and the session aside) and
// answers whether it is stored: one that cannot be written (a full disk, a
// folder that cannot be written) is not made, and the session is what the
// file holds (storeFailure says why). A getter gives its default when the
// key is absent (or holds a value of another kind).
class QSAPrefCtl
{
public:
    // The session's keys, each a change of the session.
    static bool setQSSN(int64_t qssn);
    static int64_t qssn();
    static bool setMasterKey(const std::string& key);
    static std::string masterKey();
    static bool setQSToken(const std::string& token);
    static std::string qsToken();
    static bool setLoginType(int32_t type);
    static int32_t loginType();

    static bool setTempQSSN(int64_t qssn);
    static int64_t tempQSSN();
    static bool setTempMasterKey(const std::string& key);
    static std::string tempMasterKey();
    static bool setTempQSToken(const std::string& token);
    static std::string tempQSToken();
    static bool setTempLoginType(int32_t type);
    static int32_t tempLoginType();

    static void setMemID(const std::string& memID);
    static std::string memID();
    // Stored enciphered.
    static void setLastQuarnComID(const std::string& identifier);
    static std::string lastQuarnComID();
    static void setSvcInfoForCSJson(const std::string& json);
    static std::string svcInfoForCSJson();
    static void setClientID(const std::string& clientID);
    static std::string clientID();

    // Stored enciphered.
    static void setEmailId(const std::string& identifier);
    static std::string emailId();
    static void setPushKey(const std::string& key);
    static std::string pushKey();
    static void setTempEmailAccountID(const std::string& identifier);
    static std::string tempEmailAccountID();
    static void setNotShowDateForBanner(int banner, const std::string& date);
    static std::string notShowDateForBanner(int banner);
    static void setTempSnsConnectionInfo(const std::string& json);
    static std::string tempSnsConnectionInfo();
    static void setCountry(int32_t country);
    static int32_t country();
    static void setLocale(int32_t locale);
    static int32_t locale();
    static void setIsGlobal(bool global);
    static bool isGlobal();
    static void setIsTermsOfAgree(bool agreed);
    static bool getIsTermsOfAgree();
    static void setSaveTerms(const std::string& json);
    static std::string getSaveTerms();

    // Kept in memory only, for the life of the process.
    static void setWithDrawalUserInfo(const QVOptBytes& info);
    static QVOptBytes withDrawalUserInfo();
    static void setTempUserLoginInfo(int64_t qssn, const QVBytes& info);
    static QVOptBytes tempUserLoginInfo(int64_t qssn);
    static void clearTempUserLoginInfo();

    // The keys of the signed-in session, which removeAll removes.
    static std::vector<std::string> keys();
    static bool removeAll();
    // Promotes the confirmed sign-in from the temporary keys.
    static bool copyFromTempKeys();
    // The text of a session change that could not be stored, with the
    // system's reason, as the call that made it reports it.
    static std::string storeFailure();
    // Whether the store takes a write now: the file written again as it
    // stands (storeFailure says why not). Asked before the server ends
    // something the store must then record.
    static bool storeWritable();

    // A session's keys change together, in one write of the store, so that
    // a run ending at any point leaves one session or the other, never a
    // mix: the stored session (the master key untouched when none is
    // given), and what a sign-in's answer leaves in the temporary keys (a
    // token, master key or identifier not given keeps its value).
    static bool setSession(int64_t qssn, const std::string& token, const std::optional<std::string>& masterKey,
                           int32_t loginType);
    static bool setTempSignIn(int64_t qssn, const std::optional<std::string>& token,
                              const std::optional<std::string>& masterKey, int32_t loginType,
                              const std::optional<std::string>& lastQuarnComID,
                              const std::optional<std::string>& emailAccountID);

    // A guest's session while another account takes its place: set aside
    // in the store (removeAll leaves it) before the sign-out, so that a run
    // ending before the other account is stored leaves it to the next start.
    // The store names this run beside it, and the run holds a lock of a file
    // of the store's folder, "sessionaside-XXXXXX.lock", from before it sets
    // the session aside until it is back or let go: a sign that the run is
    // alive, which the system takes away when the run ends, however it ends.
    static bool keepSessionAside();
    // The other account was not taken: the session set aside replaces the
    // session's keys (nothing happens when none is aside).
    static bool putSessionBack();
    // The other account is stored: what was set aside goes.
    static bool dropSessionAside();
    // A session set aside by a run that has ended (its sign gone) comes
    // back: put back, or let go when another session was stored since. One
    // set aside by a run alive, this one or another, stays. At the start and
    // at each of the account's calls, so that a run does not go on half
    // signed out after another ended in its switch.
    static void recoverSessionAside();
    // Whether a run alive, this one or another, holds a session aside: an
    // account switch runs there.
    static bool sessionAsideHeld();
    // The login type of the session set aside; none when none is.
    static std::optional<int32_t> loginTypeAside();

    // The per-user AES keys, derived from the stored serial numbers.
    static QVBytes getQSSNKey();
    static QVBytes getTempQSSNKey();
    static QVBytes qssnKeyFor(int64_t qssn);
};
