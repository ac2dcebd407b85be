#pragma once

#include "qscatalogrequest.h"
#include "qscodes.h"
#include "qsresultlogin.h"

#include <vector>

// The sign-in's commands: the sign-in family (sign-in, recovery, QSSN
// queries, e-mail sign-up), the service's login settings, the terms
// agreement, e-mail account checks and the join pages' values.

// The sign-in family: the shared body, argument checks and stores.
template <class Result>
class QSSignInRequest : public QSCatalogRequest<Result>
{
public:
    const std::optional<std::string>& userID() const { return userID_; }
    // The password as the request keeps it (plain, or the digest for the
    // classes that keep the digest).
    const std::optional<std::string>& password() const { return password_; }
    int32_t loginType() const { return loginType_; }
    // Set by the account, whose sign-in completion takes the answer: an
    // answer whose terms are all agreed is stored with its promotion, in one
    // write, over the account given only (QSAPrefCtl::commitSignIn), so that
    // a run that ends once it is asked still makes all of it. Without, an
    // answer fills the temporary keys alone.
    void commitOver(const QSSessionSeen& replaces) { replaces_ = replaces; }

protected:
    QSSignInRequest(int32_t type, const char* command, std::optional<std::string> userID,
                    std::optional<std::string> password, int32_t loginType, QSCompleteBlock completeBlock)
        : QSCatalogRequest<Result>(type, command, QSKeyKind::Common, QSKeyKind::Common, std::move(completeBlock)),
          userID_(std::move(userID)), password_(std::move(password)), loginType_(loginType)
    {
    }

    std::optional<std::string> userID_;
    std::optional<std::string> password_;
    int32_t loginType_;
    std::optional<QSSessionSeen> replaces_;
};

// Shared steps of the sign-in family.
namespace qs_signin {
// The maker-account password as sent: the upper-case HMAC-SHA256 when the
// identifier holds "@", else the password itself.
std::string makerPassword(const std::string& userID, const std::string& password);
// "userID" (not for guests), "passwd", "uuid", "memType" and, when asked,
// "uuid2".
void addBody(QSRequest& request, const std::string& userID, const std::string& sentPassword, int32_t loginType,
             bool withUUID2);
// {"userID", "passwd", "memType"} enciphered under the device identifier.
QVOptBytes encipherLoginInfo(const std::string& userID, const std::string& password, int32_t loginType);
// A stored credentials record, as encipherLoginInfo seals it.
struct LoginInfo
{
    std::optional<std::string> userID;
    std::optional<std::string> passwd;
    int32_t memType = 0;
};
enum class LoginInfoStatus { Ok, Missing, DecryptFailed, ParseFailed };
// The record as a JSON object.
LoginInfoStatus decipherLoginRecord(const QVOptBytes& sealed, nlohmann::json& record);
LoginInfoStatus decipherLoginInfo(const QVOptBytes& sealed, LoginInfo& info);
// What a successful sign-in leaves in the temporary keys, promoted with them
// when the request commits (QSSignInRequest::commitOver) and the terms are
// all agreed; the answer goes to the caller once they are written, or failed
// when the store cannot write them or refuses (QSResult::failStore).
void storeTempSignIn(const std::shared_ptr<QSResult>& result, int32_t loginType, const std::string& userID,
                     bool storeLastID, bool storeEmailID, const std::optional<QSSessionSeen>& replaces,
                     const QSCompleteBlock& answer);
// True when the sign-in's answer lists no term the player has not agreed to.
bool termsAgreed(const QSResult& signInResult);
// Whether a sign-in's answer holds a session: a serial number and a token.
bool holdsSession(const QSResult& result);
// The detail of a refused sign-in; the password is never shown.
std::string refusedDetail(const std::optional<std::string>& userID, const std::optional<std::string>& password,
                          const int32_t* loginType);
} // namespace qs_signin

// Signs in with any login type; the type number is the caller's.
class QSLoginRequest : public QSSignInRequest<QSLoginResult>
{
public:
    QSLoginRequest(std::optional<std::string> userID, std::optional<std::string> password, int32_t loginType,
                   int32_t requestType, QSCompleteBlock completeBlock);
    bool onPreExec() override;
    bool onPostExec(const std::shared_ptr<QSResult>& result) override;
    // A session: a serial number and a token.
    bool answerComplete(const QSResult& result) override;
};

// Restores a withdrawn account; keeps the digest as its password.
class QSRecoverUserRequest : public QSSignInRequest<QSLoginResult>
{
public:
    QSRecoverUserRequest(std::optional<std::string> userID, std::optional<std::string> password, int32_t loginType,
                         int32_t requestType, QSCompleteBlock completeBlock);
    bool onPreExec() override;
    bool onPostExec(const std::shared_ptr<QSResult>& result) override;
    // A session: a serial number and a token.
    bool answerComplete(const QSResult& result) override;
};

// Queries the serial number of a sign-in without signing in.
class QSGetQssnRequest : public QSSignInRequest<QSGetQssnResult>
{
public:
    QSGetQssnRequest(std::optional<std::string> userID, std::optional<std::string> password, int32_t loginType,
                     int32_t requestType, QSCompleteBlock completeBlock);
    bool onPreExec() override;
    bool onPostExec(const std::shared_ptr<QSResult>& result) override;
    // A serial number.
    bool answerComplete(const QSResult& result) override;
};

// Makes an e-mail account (login type 4); the password is sent plain.
class QSEmailAccountSignUpRequest : public QSSignInRequest<QSLoginResult>
{
public:
    static constexpr int32_t kType = QSTag::EmailAccountSignUp;
    QSEmailAccountSignUpRequest(std::optional<std::string> userID, std::optional<std::string> password,
                                QSCompleteBlock completeBlock);
    bool onPreExec() override;
    bool onPostExec(const std::shared_ptr<QSResult>& result) override;
    // A session: a serial number and a token.
    bool answerComplete(const QSResult& result) override;
};

// The maker-account serial number of an identifier and password; keeps the
// digest as its password.
class QSGetQuarnSNRequest : public QSSignInRequest<QSGetQuarnSNResult>
{
public:
    static constexpr int32_t kType = QSTag::GetQuarnSN;
    QSGetQuarnSNRequest(std::optional<std::string> userID, std::optional<std::string> password,
                        QSCompleteBlock completeBlock);
    bool onPreExec() override;
};

class QSGetSvcInfoRequest : public QSCatalogRequest<QSServiceInfoResult>
{
public:
    static constexpr int32_t kType = QSTag::GetSvcInfo;
    explicit QSGetSvcInfoRequest(QSCompleteBlock completeBlock = nullptr);
    // The service's settings: the ways it offers.
    bool answerComplete(const QSResult& result) override;
};

// Sent before the sign-in is confirmed: temporary keys and header values.
class QSAgreeTermsRequest : public QSCatalogRequest<QSAgreeTermResult>
{
public:
    static constexpr int32_t kType = QSTag::AgreeTerms;
    explicit QSAgreeTermsRequest(QSCompleteBlock completeBlock = nullptr);
    // Every listed term is sent as agreed, in order.
    void setTerms(const std::vector<std::shared_ptr<QSTerm>>& terms);
    void setTerms(const QSTermArray& terms);
    // Set by the account for the agreement that confirms its sign-in: the
    // answer's token and the sign-in's promotion in one write, over the
    // account given only, when one is (QSAPrefCtl::commitAgreement).
    // Without, the token goes into the temporary keys alone.
    void commitSignIn(const std::optional<QSSessionSeen>& replaces)
    {
        commits_ = true;
        replaces_ = replaces;
    }
    bool onPostExec(const std::shared_ptr<QSResult>& result) override;
    // The token the agreed session goes on with.
    bool answerComplete(const QSResult& result) override;

private:
    bool commits_ = false;
    std::optional<QSSessionSeen> replaces_;
};

class QSEncryptForJoinQVKWithGPlusRequest : public QSCatalogRequest<QSQVKEncryptResult>
{
public:
    static constexpr int32_t kType = QSTag::EncryptForJoinWithGPlus;
    QSEncryptForJoinQVKWithGPlusRequest(std::optional<std::string> email, std::optional<std::string> quarnName,
                                        std::optional<std::string> birthDay, QSCompleteBlock completeBlock = nullptr);
    bool onPreExec() override;
    // The value the sign-up page is opened with.
    bool answerComplete(const QSResult& result) override;

private:
    std::optional<std::string> email_;
    std::optional<std::string> quarnName_;
    std::optional<std::string> birthDay_;
};

class QSEncryptForQVKRealNameAuthenticationRequest : public QSCatalogRequest<QSQVKEncryptResult>
{
public:
    static constexpr int32_t kType = QSTag::EncryptForRealNameAuthentication;
    explicit QSEncryptForQVKRealNameAuthenticationRequest(QSCompleteBlock completeBlock = nullptr);
    // The value the verification page is opened with.
    bool answerComplete(const QSResult& result) override;
};

class QSCheckEmailAccountRegisteredRequest : public QSCatalogRequest<QSCheckEmailAccountRegisteredResult>
{
public:
    static constexpr int32_t kType = QSTag::CheckEmailAccountRegistered;
    explicit QSCheckEmailAccountRegisteredRequest(QSCompleteBlock completeBlock = nullptr);
    void setUserID(const std::string& userID);
};

class QSEmailAccountResetPasswordRequest : public QSCatalogRequest<QSEmailAccountResetPasswordResult>
{
public:
    static constexpr int32_t kType = QSTag::EmailAccountResetPassword;
    explicit QSEmailAccountResetPasswordRequest(QSCompleteBlock completeBlock = nullptr);
    void setUserID(const std::string& userID);
};
