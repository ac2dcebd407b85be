#pragma once

#include "qscodes.h"
#include "qvdata.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a change of the session came to: stored, or not made, with the code
// and text the call that made it reports: QSCode::StoreFailed with "The
// session could not be saved: " and the reason (the system's, the lock
// another run of the game kept, or another run's change of the session
// since the call was asked), or QSCode::SignInRunning when another run's
// restore or switch holds the session.
struct QSStoreOutcome
{
    bool stored = true;
    std::string failure;
    int32_t code = QSCode::StoreFailed;

    explicit operator bool() const { return stored; }
};
// Called once, on the main thread, when the change is written or failed.
using QSStoreDone = std::function<void(const QSStoreOutcome&)>;

// The account a change of the session replaces: the serial number and login
// type the store held when the change was asked (QSAPrefCtl::sessionSeen).
// A change given one is made only over that account (or over the one this
// run itself stored since): one that finds another run's account there, or
// another run's restore or switch holding the session, fails instead, so
// that a change answered as done in one window is never undone by a late
// answer in the other.
struct QSSessionSeen
{
    int64_t qssn = 0;
    int32_t loginType = -1;

    bool operator==(const QSSessionSeen&) const = default;
};

// This run's sign while a restore or an account switch of its runs (see
// QSAPrefCtl::holdChangeSign).
class QSChangeSign;

// The kit's persistent session and settings, over the standard user
// defaults. No write runs on the game's thread: the stores' writer makes
// them (platform/store/storewriter.h). A setting's setter changes it in
// memory at once and has it written behind. A change of the session writes
// its keys together (setSession, setTempSignIn, copyFromTempKeys,
// commitSignIn, removeAll and the session aside) and answers whether it is
// stored through its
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
    // Why a change is refused while another run's restore or switch holds
    // the session (QSCode::SignInRunning).
    static constexpr const char* kAccountChangeRunningText = "A restore or an account switch is running";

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
    // replaces, when given: only over that account (QSSessionSeen).
    static void removeAll(QSStoreDone done, const std::optional<QSSessionSeen>& replaces = std::nullopt);
    static bool removeAll();
    // Promotes the confirmed sign-in from the temporary keys (as the store
    // holds them when it is written); replaces as for removeAll.
    static void copyFromTempKeys(QSStoreDone done, const std::optional<QSSessionSeen>& replaces = std::nullopt);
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
    // A confirmed sign-in's answer and its promotion (copyFromTempKeys) in
    // one write, made over the account it replaces only: one job of the
    // stores' writer, which a run's end makes whole once it is asked.
    static void commitSignIn(int64_t qssn, const std::optional<std::string>& token,
                             const std::optional<std::string>& masterKey, int32_t loginType,
                             const std::optional<std::string>& lastQuarnComID,
                             const std::optional<std::string>& emailAccountID, const QSSessionSeen& replaces,
                             QSStoreDone done);
    // The same for the terms agreement that confirms a sign-in: its token
    // in the temporary keys, and the promotion.
    static void commitAgreement(const std::string& token, const std::optional<QSSessionSeen>& replaces,
                                QSStoreDone done);
    // The account the store holds now, as a change made later replaces it.
    static QSSessionSeen sessionSeen();

    // This run's sign while a restore or an account switch of its runs: a
    // lock of a file of the store's folder, "sessionaside-XXXXXX.lock",
    // held while a value given lives (one file for all of them), which the
    // system takes away when the run ends, however it ends. Another run sees
    // it at once (anotherRunChanging), before any write of the change has
    // reached the store, and refuses its sign-ins and sign-outs from the
    // moment the player asks for the change. None (errno says why) when no
    // file can be made there; one that names no file where the file system
    // keeps no locks. The file goes with the lock: when no value lives (the
    // session aside's hold goes on the writer once it is back or let go), or
    // at the run's end after its last writes; one a killed run left goes at
    // the next look at the store.
    static std::shared_ptr<QSChangeSign> holdChangeSign();
    // Whether another run alive holds its sign: a restore or a switch runs
    // there.
    static bool anotherRunChanging();

    // A guest's session while another account takes its place: set aside
    // in the store (removeAll leaves it) before the sign-out, so that a run
    // ending before the other account is stored leaves it to the next start.
    // It names this run's sign (holdChangeSign), held from before it is set
    // aside until it is back or let go: a sign that the run is alive. Not
    // made while another run alive holds a session aside
    // (QSCode::SignInRunning).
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
    // server ends something the store must then record; replaces as for
    // removeAll.
    static void checkStoreWritable(QSStoreDone done, const std::optional<QSSessionSeen>& replaces = std::nullopt);
    // The login type of the session set aside; none when none is.
    static std::optional<int32_t> loginTypeAside();

    // The per-user AES keys, derived from the stored serial numbers.
    static QVBytes getQSSNKey();
    static QVBytes getTempQSSNKey();
    static QVBytes qssnKeyFor(int64_t qssn);
};
