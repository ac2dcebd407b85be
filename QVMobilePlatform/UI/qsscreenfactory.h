#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qsdatamessage.h"
#include "qsresult.h"
#include "qsresultcontent.h"
#include "qvjoinscreen.h"

// The one place that makes the kit's screens, by what they are, one
// function per screen and initialiser.
namespace qsscreens {

using Screen = std::shared_ptr<kitui::ViewController>;

// Login choice: list form ("QSLoginSelectViewController") and icon form
// ("QSLoginATypeSelectViewController"), initWithNibName:loginItems:completeBlock:.
Screen loginSelect(const std::vector<std::string>& loginItems, QSCompleteBlock completeBlock);
Screen loginATypeSelect(const std::vector<std::string>& loginItems, QSCompleteBlock completeBlock);

// Maker-account login: initWithCompleteBlock:, initWithMode:completeBlock:.
Screen login(QSCompleteBlock completeBlock);
Screen loginWithMode(const std::string& mode, QSCompleteBlock completeBlock);

// E-mail account check: initWithCompleteBlock:, initWithMode:completeBlock:.
Screen emailLoginCheck(QSCompleteBlock completeBlock);
Screen emailLoginCheckWithMode(const std::string& mode, QSCompleteBlock completeBlock);
// The one the login choice grid pushes: initWithCompleteBlock:, then its
// entryPath set to "loginSelectView".
Screen emailLoginCheckFromLoginSelect(QSCompleteBlock completeBlock);

// Join pages (QVJoinWebViewController).
std::shared_ptr<QVJoinScreen> joinWithAppCrypt(const std::string& appCrypt);
std::shared_ptr<QVJoinScreen> joinWithAuthURL(const std::string& authURL, const std::string& postStr);
std::shared_ptr<QVJoinScreen> joinWithEmail(const std::string& email, const std::string& birthday,
                                            const std::string& nickname);
std::shared_ptr<QVJoinScreen> joinWithSearchID();
std::shared_ptr<QVJoinScreen> joinWithSearchPW();

// Content screens: the full-screen banners, boards, share sheet, customer
// service, plate, terms list, game and account information, coupon entry,
// game-data backup and restore. A missing login-type label is the short
// initialiser.
Screen fullBanner(const std::shared_ptr<QSBannerArray>& bannerList);
// The banner screen closing itself after a click that leaves the game.
void dismissBannerViewController(const Screen& bannerScreen);
Screen board(int64_t type, const std::string& url);
Screen boardGlobal(int64_t type, const std::string& url, bool isGlobal);
// The completion gets the code of the chosen target.
using ShareBlock = std::function<void(int code)>;
Screen share(const std::string& title, const std::string& content, const std::string& url, ShareBlock completeBlock);
// params none: the initialiser without parameters.
Screen customerService(const std::shared_ptr<QSGetSvcInfoForCSResult>& info,
                       const std::optional<nlohmann::json>& params);
Screen plate(const std::shared_ptr<QSGetPlateInfoResult>& plateInfo, const std::optional<nlohmann::json>& params);
Screen termsList(const std::shared_ptr<QSGetTermResult>& terms, const std::string& title);
// The agreement a sign-in asks for: initWithTerms:useSave:completeBlock:.
Screen termsAgree(const std::shared_ptr<QSTermArray>& terms, bool useSave, QSCompleteBlock completeBlock);
Screen gameInfo(const std::shared_ptr<QSGetGameInfoResult>& gameInfo);
Screen userInfo(int32_t loginType, const std::string& title);
Screen couponInput(QSCompleteBlock completeBlock);
Screen dataBackup(const std::string& mgToken, const std::string& title);
// messageType: a QSDataBackupMessage or QSDataRestoreMessage.
Screen dataBackupMessage(const std::string& title, int messageType, const std::optional<std::string>& loginType);
Screen dataRestore(const std::string& title);
Screen dataRestoreMessage(const std::string& title, int messageType, const std::optional<std::string>& loginType);

} // namespace qsscreens
