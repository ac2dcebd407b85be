#pragma once

#include "qvdata.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a change of the session came to: stored, or not made, with the text
// the call that made it reports ("The session could not be saved: " and
// the reason: the system's, or the lock another run of the game kept).
struct QSStoreOutcome
{
    bool stored = true;
    std::string failure;

    explicit operator bool() const { return stored; }
};
// Called once, on the main thread, when the change is written or failed.
using QSStoreDone = std::function<void(const QSStoreOutcome&)>;

// The kit's persistent session and settings, over the standard user
// defaults. No write runs on the game's thread: the stores' writer makes
// them (platform/store/storewriter.h). A setting's setter changes it in
// memory at once and has it written behind. A change of the session writes
// its keys together (setSession, setTempSignIn, copyFromTempKeys, removeAll
// and the session aside) and answers whether it is stored through its
// QSStoreDone, after the write: one that cannot be written (a full disk, a
// folder that cannot be written, the store kept locked by another run) is
// not made, and the session is what the file holds. Until the answer the
// getters give the session as it was. The forms without a QSStoreDone wait
// for the write and answer at once (storeFailure says why one failed):
// never from the game's thread. A getter gives its default when the key is
// absent (or holds a value of another kind).
class QSAPrefCtl
{
public:
    // The session's keys, each a change of the session.
    static bool setQSSN(int64_t qssn);
    static void setQSToken(const std::string& token, QSStoreDone done);
    static void setTempQSToken(const std::string& token, QSStoreDone done);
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
    static void removeAll(QSStoreDone done);
    static bool removeAll();
    // Promotes the confirmed sign-in from the temporary keys (as the store
    // holds them when it is written).
    static void copyFromTempKeys(QSStoreDone done);
    static bool copyFromTempKeys();
    // The text of the last session change that a waiting form could not
    // store, as QSStoreOutcome::failure.
    static std::string storeFailure();

    // A session's keys change together, in one write of the store, so that
    // a run ending at any point leaves one session or the other, never a
    // mix: the stored session (the master key untouched when none is
    // given), and what a sign-in's answer leaves in the temporary keys (a
    // token, master key or identifier not given keeps its value).
    static void setSession(int64_t qssn, const std::string& token, const std::optional<std::string>& masterKey,
                           int32_t loginType, QSStoreDone done);
    static bool setSession(int64_t qssn, const std::string& token, const std::optional<std::string>& masterKey,
                           int32_t loginType);
    static void setTempSignIn(int64_t qssn, const std::optional<std::string>& token,
                              const std::optional<std::string>& masterKey, int32_t loginType,
                              const std::optional<std::string>& lastQuarnComID,
                              const std::optional<std::string>& emailAccountID, QSStoreDone done);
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
    // The file goes with the lock (once the change is written, or at the
    // run's end after its last writes); one a killed run left goes at the
    // next look at the store.
    static void keepSessionAside(QSStoreDone done);
    static bool keepSessionAside();
    // The other account was not taken: the session set aside replaces the
    // session's keys (nothing happens when none is aside).
    static void putSessionBack(QSStoreDone done);
    static bool putSessionBack();
    // The other account is stored: what was set aside goes.
    static void dropSessionAside(QSStoreDone done);
    static bool dropSessionAside();
    // A session set aside by a run that has ended (its sign gone) comes
    // back: put back, or let go when another session was stored since (as
    // the store holds them when it is written). One set aside by a run
    // alive, this one or another, stays. At the start and at each of the
    // account's calls, so that a run does not go on half signed out after
    // another ended in its switch.
    static void recoverSessionAside(QSStoreDone done = {});
    // Whether a run alive, this one or another, holds a session aside (an
    // account switch runs there), or one left is being brought back here.
    static bool sessionAsideHeld();
    // Whether the store takes a write now: a value of the session written
    // again as it stands (the outcome says why not). Asked before the
    // server ends something the store must then record.
    static void checkStoreWritable(QSStoreDone done);
    // The login type of the session set aside; none when none is.
    static std::optional<int32_t> loginTypeAside();

    // The per-user AES keys, derived from the stored serial numbers.
    static QVBytes getQSSNKey();
    static QVBytes getTempQSSNKey();
    static QVBytes qssnKeyFor(int64_t qssn);
};
