#pragma once

#include <cstdint>

// Every code of the kit, named once: the error codes of results (from the
// maker's server, the request layer, the account and the connectors) and
// the request tags the kit puts on results it makes itself. A code is
// handled where its name is used: look the name up rather than the number.

// Error codes of results (QSResult::errorCode); 0 is success.
namespace QSCode {
inline constexpr int32_t Success = 0;

// Answers of the maker's server.
// A social network's account is linked to another player: the sign-in
// signs that network out (unless a guest may link networks).
inline constexpr int32_t SnsLinkedElsewhere = 1201;
// The credentials belong to another player: the flow offers to resolve it
// (QSAccount::resolveAlreadyLoginUser) and keeps the withdrawal record.
inline constexpr int32_t AlreadyLoginUser = 1202;
// No QSSN for these credentials (a QSSN query).
inline constexpr int32_t NoQssn = 1203;
// A withdrawn account: the sign-in keeps the credentials for recovery
// (QSAccount::recoverUser) and the screens end their flow with the result.
inline constexpr int32_t WithdrawnAccount = 1301;
inline constexpr int32_t WrongPassword = 1405;
// A maker account that needs the real-name confirmation pages.
inline constexpr int32_t NeedConfirmUser = 2012;
// The stored session is no longer valid: every setting is removed. A failed
// user-information fetch of the account answers it too.
inline constexpr int32_t InvalidSession = 5001;
// The service token expired: the request renews it once and is sent again.
inline constexpr int32_t TokenExpired = 5002;
// A broken stored sign-in (with 5001, 5002 and the connectors' session
// failures): QSAccount::isAuthCrashError clears the session.
inline constexpr int32_t SnsSessionBroken = 90707;

// Made by the request layer.
inline constexpr int32_t AnswerUndecipherable = 10001;
inline constexpr int32_t AnswerNotUTF8 = 10002;
inline constexpr int32_t NoResultObject = 10003;
inline constexpr int32_t NetworkFailed = 10004;
// Missing or bad arguments, found before sending.
inline constexpr int32_t ArgumentError = 10005;
// The player cancelled a sign-in, a screen's flow or a connector's page.
inline constexpr int32_t UserCancel = 10006;
inline constexpr int32_t RequestCancelled = 10007;
inline constexpr int32_t TimedOut = 10008;
inline constexpr int32_t NotConnected = 10009;
inline constexpr int32_t ConnectionLost = 10010;

// Made by the account and its screens.
// Signed in with another type than guest: sign out first.
inline constexpr int32_t AlreadyLoggedIn = 10011;
// Our own: a sign-in asked while another one runs, unlike it (one like it
// joins it and hears its answer).
inline constexpr int32_t SignInRunning = 10012;
// Our own: a change of the session the store could not write (a full disk,
// a folder that cannot be written); the session is what the store holds.
inline constexpr int32_t StoreFailed = 10013;
inline constexpr int32_t CouponCancelled = 10101;
inline constexpr int32_t NoBanner = 90001;
inline constexpr int32_t AllBannersHidden = 90002;
// A QSSN query for the login type the player is signed in with.
inline constexpr int32_t UnauthorizedLoginType = 90014;
inline constexpr int32_t MissingQssnData = 90015;
// Game-data backup and restore.
inline constexpr int32_t BackupGuestOnly = 90101;
inline constexpr int32_t NoSuchEmailAccount = 90102;
inline constexpr int32_t BackupClosed = 90104;
inline constexpr int32_t RestoreClosed = 90105;
inline constexpr int32_t RestoreFailed = 90106;
inline constexpr int32_t BackupAlreadyLinked = 90107;
inline constexpr int32_t FriendsFailed = 91001;
// Social-network links: the network signed in with, or a guest.
inline constexpr int32_t SnsAlreadyLoggedIn = 91003;
inline constexpr int32_t SnsLoggedInCannotUnlink = 91004;
inline constexpr int32_t SnsGuestCannotLink = 91005;
inline constexpr int32_t TermsAgreeFailed = 99001;
// The screens' operation is not there (no account), or no withdrawal
// record to resolve with.
inline constexpr int32_t NotAvailable = 99002;
inline constexpr int32_t WithdrawalDecryptFailed = 99003;
inline constexpr int32_t WithdrawalParseFailed = 99004;
// A network the account has no connector for.
inline constexpr int32_t SnsNotSupported = -1;
} // namespace QSCode

// Result codes that connectors report; the outside kits' own codes pass
// through beside them.
namespace QSSnsCode {
inline constexpr int32_t UserCancel = QSCode::UserCancel;
inline constexpr int32_t NaverRefreshFailed = 5003;
inline constexpr int32_t NaverLoginFailed = 32003;
inline constexpr int32_t FacebookLoginFailed = 90501;
inline constexpr int32_t FacebookSessionInvalid = 90502;
inline constexpr int32_t FacebookFriendsFailed = 90504;
inline constexpr int32_t FacebookNotConnected = 90509;
inline constexpr int32_t FacebookNoToken = 90510;
inline constexpr int32_t FacebookOtherError = 90511;
inline constexpr int32_t GPlusNoToken = 90602;
inline constexpr int32_t GPlusProfileNotSignedIn = 90603;
inline constexpr int32_t GPlusFriendsFailed = 90606;
inline constexpr int32_t GPlusWebProfileFailed = 90608;
inline constexpr int32_t GPlusProfileFailed = 90609;
inline constexpr int32_t GPlusLoginFailed = 90610;
inline constexpr int32_t GPlusNotConnected = 90611;
inline constexpr int32_t TwitterLoginFailed = 90801;
inline constexpr int32_t TwitterCredentialsRejected = 90803;
inline constexpr int32_t TwitterProfileFailed = 90805;
inline constexpr int32_t TwitterKeysMissing = 90806;
inline constexpr int32_t TwitterNoToken = 90808;
inline constexpr int32_t TwitterFriendsFailed = 90809;
inline constexpr int32_t NaverTokenDeleteFailed = 90900;
// Our own: an operation that the connector does not offer.
inline constexpr int32_t NotProvided = QSCode::SnsNotSupported;
} // namespace QSSnsCode

// Request tags (QSResult::requestTag): the type of every request, which
// its results carry, and the tags of the results the kit makes itself.
// Each request class's kType is its name here.
namespace QSTag {
// The catalogue's requests.
inline constexpr int32_t GetTerms = 1;
inline constexpr int32_t AgreeTerms = 2;
// Sign-out; its connector report (and unregistering's) carries it too.
inline constexpr int32_t Logout = 3;
inline constexpr int32_t Unregister = 4;
// User information; its failures made by the account carry it too.
inline constexpr int32_t GetUserInfo = 5;
inline constexpr int32_t CreateToken = 6;
inline constexpr int32_t RegisterPush = 8;
inline constexpr int32_t UnregisterPush = 9;
inline constexpr int32_t GetSvcInfo = 10;
inline constexpr int32_t EncryptForJoinWithGPlus = 11;
inline constexpr int32_t EncryptForRealNameAuthentication = 12;
// The banner list; "no banner to show" carries it too.
inline constexpr int32_t GetBannerList = 14;
inline constexpr int32_t GetQuarnSN = 15;
// Coupons; a cancelled coupon entry carries it too.
inline constexpr int32_t PutCoupon = 17;
inline constexpr int32_t IncrBannerClickCount = 18;
inline constexpr int32_t GetSvcInfoForCS = 19;
// The type the account gives the recovery (QSRecoverUserRequest).
inline constexpr int32_t RecoverUser = 20;
inline constexpr int32_t CheckEmailAccountRegistered = 21;
inline constexpr int32_t EmailAccountSignUp = 22;
inline constexpr int32_t EmailAccountResetPassword = 23;
inline constexpr int32_t GetClientID = 24;
inline constexpr int32_t GetPlateInfo = 25;
inline constexpr int32_t GetTermsList = 26;
inline constexpr int32_t GetGameInfo = 27;
inline constexpr int32_t GetQSSNs = 28;
inline constexpr int32_t GetCountry = 32;
inline constexpr int32_t GetEmailUserInfo = 33;
inline constexpr int32_t CreateMGToken = 34;
inline constexpr int32_t ValidateMGToken = 35;
inline constexpr int32_t Migration = 37;
inline constexpr int32_t LinkMemIDToQSSN = 7000;
inline constexpr int32_t UnlinkMemIDToQSSN = 7050;

// Made by the account: the tags of its own results, and the types it gives
// the sign-in family's requests.
inline constexpr int32_t Friends = 13;
// The terms agreement on request.
inline constexpr int32_t TermsOfAgree = 31;
// QSSN queries by login type; 6000 for a type without its own.
inline constexpr int32_t QssnQuery = 6000;
inline constexpr int32_t QssnQueryTwitter = 6001;
inline constexpr int32_t QssnQueryEmail = 6002;
inline constexpr int32_t QssnQueryNaverChannel = 6004;
inline constexpr int32_t QssnQueryGooglePlus = 6005;
inline constexpr int32_t QssnQueryFacebook = 6006;
inline constexpr int32_t QssnQueryGuest = 6007;
inline constexpr int32_t QssnQueryQuarnCom = 6008;
inline constexpr int32_t QssnQueryNaver = 6009;
// Social-network links: login type plus the base.
inline constexpr int32_t SnsConnectBase = 6900;
inline constexpr int32_t SnsDisconnectBase = 6950;
inline constexpr int32_t SnsUserInfoBase = 6999;
inline constexpr int32_t SnsConnectionStatus = 7200;
inline constexpr int32_t DataBackup = 7500;
inline constexpr int32_t DataRestore = 7501;
inline constexpr int32_t PlateAction = 7600;
// Sign-ins by login type; 9000 for a type without its own, and for a flow
// the player cancelled.
inline constexpr int32_t SignInQuarnCom = 0;
inline constexpr int32_t SignIn = 9000;
inline constexpr int32_t SignInNaver = 9991;
inline constexpr int32_t SignInTwitter = 9992;
inline constexpr int32_t SignInEmail = 9993;
inline constexpr int32_t SignInNaverChannel = 9995;
inline constexpr int32_t SignInKakao = 9996;
inline constexpr int32_t SignInGooglePlus = 9997;
inline constexpr int32_t SignInFacebook = 9998;
inline constexpr int32_t SignInGuest = 9999;
} // namespace QSTag

// Ids of the kit's texts (QSResource::textWithID), as texts.json numbers them.
namespace QSText {
inline constexpr int LoginTitle = 0; // "Login"
inline constexpr int LoginButton = 3; // "Login"
inline constexpr int FindIDPassword = 5; // "Find ID/PW"
inline constexpr int FindYourAccount = 6; // "Find your Account"
inline constexpr int FindID = 7; // "Find ID"
inline constexpr int FindPassword = 8; // "Find Password"
inline constexpr int CancelSelect = 9; // "Cancel"
inline constexpr int QuarnItem = 10; // "Quarn"
inline constexpr int FacebookItem = 11; // "Facebook"
inline constexpr int GooglePlusItem = 12; // "Google+"
inline constexpr int StartAsGuest = 14; // "Start as Guest"
inline constexpr int StartWith = 15; // "Start with"
inline constexpr int EnterID = 16; // "Please enter ID"
inline constexpr int EnterPassword = 17; // "Please enter password"
inline constexpr int AgreeToStartPlaying = 18; // "Please agree to Terms to start playing."
inline constexpr int Agree = 19; // "Agree"
inline constexpr int CancelTerms = 20; // "Cancel"
inline constexpr int View = 21; // "View"
inline constexpr int MustAgreeToTerms = 23; // "You must agree to Terms to start using this service."
inline constexpr int DataLoading = 24; // "Data loading"
inline constexpr int SignUp = 26; // "Sign Up"
inline constexpr int StandardSignUp = 27; // "Standard Sign Up"
inline constexpr int GoogleAccountSignUp = 28; // "Google Account Sign Up"
inline constexpr int JoinWithGooglePlus = 29; // "You can join quickly without email confirmation when usin..."
inline constexpr int Notification = 31; // "Notification"
inline constexpr int Yes = 32; // "Yes"
inline constexpr int No = 33; // "No"
inline constexpr int NeedConfirmUser = 34; // "Need to confirm user. Would you like to proceed?"
inline constexpr int RegisterCoupon = 38; // "Register Coupon"
inline constexpr int EnterCouponNumber = 39; // "Please enter coupon number."
inline constexpr int Confirm = 40; // "Confirm"
inline constexpr int CancelCoupon = 41; // "Cancel"
inline constexpr int OK = 42; // "OK"
inline constexpr int CheckCouponCode = 43; // "Please check your coupon code"
inline constexpr int ShareWithFriends = 44; // "Share this game with friends!"
inline constexpr int ShareTwitter = 47; // "Twitter"
inline constexpr int ShareFacebook = 48; // "Facebook"
inline constexpr int ShareBand = 49; // "Band"
inline constexpr int ShareLine = 50; // "Line"
inline constexpr int ShareSMS = 51; // "SMS"
inline constexpr int Email = 52; // "Email"
inline constexpr int DoNotShowToday = 58; // "Do not show today"
inline constexpr int SelectWayToStart = 61; // "Select the way to start"
inline constexpr int CheckPassword = 65; // "Check out password"
inline constexpr int CheckEmail = 66; // "Check out E-mail again"
inline constexpr int PasswordTooShort = 68; // "Your password must be at least 6 characters long."
inline constexpr int Success = 69; // "Success !"
inline constexpr int ResetLinkSent = 70; // "Thanks! Please check (_emailAddress_) for a link to reset..."
inline constexpr int LogIn = 74; // "Log in"
inline constexpr int Forgot = 76; // "Forgot?"
inline constexpr int ResetPassword = 77; // "Reset Password"
inline constexpr int GoBack = 78; // "Go Back"
inline constexpr int TermsAndPolicy = 79; // "Terms & Policy"
inline constexpr int EmailPlaceholder = 80; // "E-mail"
inline constexpr int PasswordPlaceholder = 81; // "password"
inline constexpr int LogInButton = 83; // "Log in"
inline constexpr int SignUpButton = 85; // "Sign up"
inline constexpr int ResetPasswordButton = 86; // "Reset Password"
inline constexpr int Facebook = 87; // "Facebook"
inline constexpr int GooglePlus = 88; // "Google +"
inline constexpr int Twitter = 89; // "Twitter"
inline constexpr int Quarn = 90; // "Quarn"
inline constexpr int PlayingAsQuarn = 92; // "Playing as Quarn account."
inline constexpr int PlayingAsEmail = 93; // "Playing as Email account."
inline constexpr int PlayingAsFacebook = 94; // "Playing as Facebook account."
inline constexpr int PlayingAsGoogle = 95; // "Playing as Google account."
inline constexpr int PlayingAsTwitter = 96; // "Playing as Twitter account."
inline constexpr int PlayingAsGuest = 97; // "You prefer to login an account."
inline constexpr int Welcome = 98; // "Welcome!"
inline constexpr int AlreadyLoggedIn = 99; // "User already logged in."
inline constexpr int LoginFailed = 101; // "Login failed"
inline constexpr int LoginCancel = 102; // "Login cancel"
inline constexpr int NeedEmail = 103; // "Need email information"
inline constexpr int NeedNickname = 104; // "Need nickname information"
inline constexpr int IDOrPasswordError = 106; // "ID or password error"
inline constexpr int RequestFailed = 107; // "Request failed. Please check your network settings."
inline constexpr int DoNotShowBannerToday = 111; // "Do not show banner today"
inline constexpr int NaverLoginFailed = 117; // "login failed to NAVER"
inline constexpr int NaverLoggedOut = 118; // "You're logouted from NAVER"
inline constexpr int Notice = 121; // "Notice"
inline constexpr int Cancel = 122; // "Cancel"
inline constexpr int UserCancel = 128; // "User cancel"
inline constexpr int FriendsFailed = 136; // "Fail to search Friends list"
inline constexpr int FriendsMismatch = 138; // "Fail to search Friends list."
inline constexpr int UserInfoFailed = 142; // "Failed to get user info."
inline constexpr int GuestCannotConnectSns = 144; // "Guest account can not use social connect."
inline constexpr int GuestDataWillBeDeleted = 145; // "Caution! Your Guest Mode play data will be deleted. Would..."
inline constexpr int DataBackup = 146; // "Data Backup"
inline constexpr int DataRestore = 147; // "Data Restore"
inline constexpr int Restore = 148; // "Restore"
inline constexpr int LoginAsEmailAccount = 151; // "Login as Email Account"
inline constexpr int ContinueWithLinkCode = 152; // "You can continue to play to input linking code on new dev..."
inline constexpr int ContinueWithEmailAccount = 153; // "Using Email Account, you can easily continue to play on a..."
inline constexpr int AlreadyLoggedInAs = 154; // "Logging-in has already done as %s Account.    If you log ..."
inline constexpr int AlreadyLinkedToGameData = 155; // "%s account have already been linked to a game data."
inline constexpr int AlreadyLoggedInElsewhere = 156; // "%s account have already been logged in.    If you login o..."
inline constexpr int GuestOnly = 157; // "Only guest user can use."
inline constexpr int EnterLinkCode = 158; // "Please enter the link code you got on old device. You can..."
inline constexpr int ContinueEasilyWithEmail = 159; // "If you login as Email Account, you can continue the game ..."
inline constexpr int RestoreLosesData = 161; // "If you restore, You lost game data on this device. Are yo..."
inline constexpr int RestoreFinished = 162; // "Restoring is successfully finished.   Now restarting.."
inline constexpr int CheckCode = 163; // "Please check your code."
inline constexpr int NoSuchAccount = 164; // "There is no this account in the game."
inline constexpr int RestoreFailed = 165; // "Failed to restore."
inline constexpr int JoinOnWebSiteOnly = 166; // "Sign-up and finding your ID or password are available onl..."
inline constexpr int NaverItem = 167; // "Naver"
} // namespace QSText
