// The account's content: banners, boards and web pages, customer service and
// the plate, game information and terms, coupons, and game-data backup and
// restore.
#include "qsaccount.h"
#include "qscodes.h"

#include "browsersignin.h"
#include "gdevice.h"
#include "gprint.h"
#include "qsaprefctl.h"
#include "qsconfig.h"
#include "qsrequestcontent.h"
#include "qsrequestlogin.h"
#include "qsresource.h"
#include "qsscreenfactory.h"
#include "qsviewcontrolleraddition.h"
#include "qswebviewcontroller.h"
#include "qvutildatetime.h"
#include "uiwindow.h"

#include <algorithm>

namespace {

// Plate results that close the plate itself, or the whole flow over the game.
constexpr int32_t kPlateCloseAllTags[] = {QSTag::DataBackup, QSTag::DataRestore};

std::string text(int id)
{
    return QSResource::textWithID(id);
}

// Calls the completion only when one was given, so every caller below may pass an empty block; the
// result is moved into it.
void report(const QSCompleteBlock& completeBlock, std::shared_ptr<QSResult> result)
{
    if (completeBlock)
        completeBlock(std::move(result));
}

// The parent stays alive while an answer is awaited.
std::shared_ptr<kitui::ViewController> keep(kitui::ViewController* parent)
{
    // Gives null when the parent is null or is not owned by a shared_ptr, since weak_from_this
    // then locks to nothing. Request callbacks capture this as hold and never read it.
    return parent ? parent->weak_from_this().lock() : nullptr;
}

void showByKit(kitui::ViewController* parent, const std::shared_ptr<kitui::ViewController>& screen)
{
    // Nothing is presented when either the parent or the screen is missing, so a failed cast
    // upstream shows no screen.
    if (parent && screen)
        qsPresentKitFlow(*parent, screen);
}

// Parameters count only when they hold an entry.
std::optional<nlohmann::json> entries(const std::optional<nlohmann::json>& params)
{
    // For example, an empty object or empty array comes back as nullopt, the same as no parameters
    // at all.
    if (params && !params->is_null() && !params->empty())
        return params;
    return std::nullopt;
}

// Identifiers and tokens go into page addresses percent-encoded.
std::string encoded(const std::string& value)
{
    return BrowserSignIn::percentEncode(value);
}

} // namespace

// --- banners

void QSAccount::showBanner(kitui::ViewController* parent, int32_t groupCode, BannerClickBlock bannerClickBlock,
                           QSCompleteBlock failedBlock, DismissBlock dismissBannerBlock)
{
    // These members are read when the answer arrives, not when the request is sent, so a second
    // showBanner call before the first answer replaces the blocks that answer reports to.
    bannerClickBlockForApp = std::move(bannerClickBlock);
    bannerFailedBlockForApp = std::move(failedBlock);
    bannerDismissBlockForApp = std::move(dismissBannerBlock);
    auto request = std::make_shared<QSGetBannerListRequest>([this, parent, hold = keep(parent)](
                                                                 std::shared_ptr<QSResult> answer) {
        const auto failed = [this](std::shared_ptr<QSResult> result) {
            report(bannerFailedBlockForApp, std::move(result));
        };
        // A server error reaches the failed block as the original answer, with its own code and
        // text.
        if (answer->errorCode != 0) {
            failed(std::move(answer));
            return;
        }
        const auto* list = dynamic_cast<QSGetBannerListResult*>(answer.get());
        // A missing result object, a missing list and an empty list all end as NoBanner.
        const auto banners = list && list->result ? list->result->bannerList : nullptr;
        if (!banners || banners->count() == 0) {
            failed(qs_makeResult<QSGetBannerListResult>(QSCode::NoBanner, text(QSText::DoNotShowBannerToday),
                                                        text(QSText::DoNotShowBannerToday), QSTag::GetBannerList));
            return;
        }
        // A banner is kept unless its stored not-show string equals today's yyyyMMdd string
        // exactly. A value stored on an earlier day no longer matches, so the banner shows again
        // the next day.
        const std::string today = QVUtilDateTime::getFormatString("yyyyMMdd");
        auto kept = std::make_shared<QSBannerArray>();
        for (const auto& item : banners->array) {
            const auto* banner = dynamic_cast<const QSBanner*>(item.get());
            // Items that are not QSBanner objects are dropped along with the hidden ones.
            if (banner && QSAPrefCtl::notShowDateForBanner(banner->sn) != today)
                kept->addObject(item);
        }
        // Every banner hidden for today gives its own code, AllBannersHidden, apart from NoBanner,
        // but the same text.
        if (kept->count() == 0) {
            failed(qs_makeResult<QSGetBannerListResult>(QSCode::AllBannersHidden, text(QSText::DoNotShowBannerToday),
                                                        text(QSText::DoNotShowBannerToday), QSTag::GetBannerList));
            return;
        }
        // Only the banners that survived the filter reach the screen. A shown banner reports
        // nothing to the failed block.
        showByKit(parent, qsscreens::fullBanner(kept));
    });
    // The group code must be set before the request is sent.
    request->setGroupCode(groupCode);
    sendRequest(std::move(request));
}

void QSAccount::setNotShowDateForBanner(int32_t bannerSN, const std::string& notShowDate)
{
    // showBanner compares this value by plain string equality with today's yyyyMMdd string, so
    // only a string in that format hides a banner for the day.
    QSAPrefCtl::setNotShowDateForBanner(bannerSN, notShowDate);
}

void QSAccount::dismissBanner(const std::shared_ptr<kitui::ViewController>& bannerScreen)
{
    // The app's dismiss block runs even when no screen was passed.
    if (bannerScreen)
        bannerScreen->dismissViewController(true, [] {});
    if (bannerDismissBlockForApp)
        bannerDismissBlockForApp();
}

void QSAccount::clickBanner(const std::shared_ptr<kitui::ViewController>& bannerScreen,
                            const std::shared_ptr<QSBanner>& banner, int32_t clickType)
{
    // A null banner or landType 2 does nothing at all, not even the click count.
    if (!banner || banner->landType == 2)
        return;
    // The click count is sent for every other landType and its answer is ignored.
    auto count = std::make_shared<QSIncrBannerClickCountRequest>([](std::shared_ptr<QSResult>) {});
    count->setGroupCode("1", banner->sn, clickType);
    sendRequest(std::move(count));
    // With landType 0 the banner screen stays up and the app's click block is not called.
    if (banner->landType == 0) {
        // The address comes from the server: only the opener's schemes go
        // out of the application.
        const std::string url = banner->landURL.value_or(std::string());
        if (canOpenUrl(url.c_str()))
            openUrl(url.c_str());
        else
            gprint_error("banner %d: its address is not one the system opens", banner->sn);
        return;
    }
    // For every other landType the banner screen is dismissed first, then the app receives the
    // screen and the banner's landInfo.
    if (bannerScreen)
        qsscreens::dismissBannerViewController(bannerScreen);
    if (bannerClickBlockForApp)
        bannerClickBlockForApp(bannerScreen, banner->landInfo);
}

// --- boards and pages

std::string QSAccount::boardPage(int64_t boardType, const std::string& clientID, int32_t extraCode)
{
    // Notice and FAQ pages carry only the client identifier. The help center and the forum go
    // through the auth page with qssn, the token and a redirect. Any other type gives an empty
    // string.
    const std::string base = QSConfig::get().globalWebBase;
    const std::string id = encoded(clientID);
    switch (boardType) {
    case BoardNotice: return base + "notice?client_id=" + id;
    case BoardFAQ: return base + "faq?client_id=" + id;
    default: break;
    }
    std::string redirect;
    if (boardType == BoardHelpCenter)
        redirect = "/cc";
    else if (boardType == BoardForum)
        redirect = extraCode == -1 ? "/forum" : "/forum/" + std::to_string(extraCode);
    else
        return std::string();
    return base + "auth?client_id=" + id + "&qssn=" + std::to_string(QSAPrefCtl::qssn()) +
           "&qs_token=" + encoded(QSAPrefCtl::qsToken()) + "&redirect_uri=" + redirect;
}

std::string QSAccount::domesticBoardPage(int64_t boardType) const
{
    // With no service identifier the svcID parameter is empty. The board type goes in as a plain
    // decimal.
    return "https://" + QSConfig::get().domesticHost + "/view/noticeList.qv?svcID=" +
           encoded(serviceID_.value_or(std::string())) + "&boardID=" + std::to_string(boardType);
}

void QSAccount::showNotice(kitui::ViewController* parent, QSCompleteBlock dismissNoticeBlock)
{
    // Only the notice board passes a completion; it is answered through dismissBoard or, on the
    // global path, when no client identifier can be had.
    openBoard(parent, BoardNotice, std::move(dismissNoticeBlock));
}

void QSAccount::showFAQ(kitui::ViewController* parent)
{
    openBoard(parent, BoardFAQ);
}

void QSAccount::openBoard(kitui::ViewController* parent, int64_t boardType, QSCompleteBlock closed)
{
    // Domestic boards need no client identifier and are built at once from domesticBoardPage.
    if (QSAPrefCtl::isGlobal())
        openGlobalPage(parent, boardType, std::nullopt, -1, std::move(closed));
    else
        showBoard(parent, qsscreens::board(boardType, domesticBoardPage(boardType)), std::move(closed));
}

void QSAccount::showBoard(kitui::ViewController* parent, const std::shared_ptr<kitui::ViewController>& board,
                          QSCompleteBlock closed)
{
    // Boards gone without being dismissed leave their entries behind.
    std::erase_if(boardDismissBlocks, [](const auto& entry) { return entry.first.expired(); });
    // An entry is added only when there is both a completion and a screen. The weak key lets
    // dismissBoard find it by screen later.
    if (closed && board)
        boardDismissBlocks.emplace_back(board, std::move(closed));
    showByKit(parent, board);
}

// A stored client identifier of this service opens the page at once; none,
// or one of another service (then forgotten), fetches a new one first.
void QSAccount::openGlobalPage(kitui::ViewController* parent, int64_t boardType,
                               const std::optional<nlohmann::json>& meta, int32_t extraCode, QSCompleteBlock closed)
{
    const std::string stored = QSAPrefCtl::clientID();
    if (!stored.empty()) {
        const size_t colon = stored.find(':');
        // The stored form is "service:client". For example, with service abc, "abc:xyz" opens at
        // once with xyz, while "other:xyz" or a value with no colon is cleared and fetched again.
        if (colon != std::string::npos && stored.compare(0, colon, serviceID_.value_or(std::string())) == 0) {
            showPage(parent, boardType, stored.substr(colon + 1), meta, extraCode, std::move(closed));
            return;
        }
        QSAPrefCtl::setClientID(std::string());
    }
    showInnerWebView(parent, boardType, meta, extraCode, std::move(closed));
}

void QSAccount::showInnerWebView(kitui::ViewController* parent, int64_t boardType,
                                 const std::optional<nlohmann::json>& meta, int32_t extraCode, QSCompleteBlock closed)
{
    // Loading is hidden first thing in the answer, on every path.
    showLoading();
    sendRequest(std::make_shared<QSGetClientIDRequest>(
        [this, parent, hold = keep(parent), boardType, meta, extraCode, closed](std::shared_ptr<QSResult> answer) {
            hideLoading();
            // The notice board was asked with a completion: it hears why no
            // board came.
            const auto noBoard = [boardType, &closed](int32_t code, const std::optional<std::string>& message) {
                // Boards other than the notice board report nothing here; they only get the alert.
                if (boardType != BoardNotice || !closed)
                    return;
                auto result = std::make_shared<QSCloseResult>();
                result->screenName = "notice";
                result->errorCode = code;
                result->errorText = message;
                result->errorDetail = message;
                result->requestTag = QSTag::GetClientID;
                closed(std::move(result));
            };
            if (answer->errorCode != 0) {
                showNoticeAlert(answer->errorText);
                noBoard(answer->errorCode, answer->errorText);
                return;
            }
            const auto* id = dynamic_cast<QSGetClientIDResult*>(answer.get());
            const std::string clientID =
                id && id->result ? id->result->client_id.value_or(std::string()) : std::string();
            if (clientID.empty()) {
                // An answer with no client identifier counts as failure, with this fixed text and
                // NoResultObject.
                const std::string disabled = "Web authentication is disabled.";
                showNoticeAlert(disabled);
                noBoard(QSCode::NoResultObject, disabled);
                return;
            }
            // Stored with the service prefix so that openGlobalPage can match it on the next call.
            QSAPrefCtl::setClientID(serviceID_.value_or(std::string()) + ":" + clientID);
            showPage(parent, boardType, clientID, meta, extraCode, closed);
        }));
}

void QSAccount::showPage(kitui::ViewController* parent, int64_t boardType, const std::string& clientID,
                         const std::optional<nlohmann::json>& meta, int32_t extraCode, QSCompleteBlock closed)
{
    // With no parent nothing is shown, and the completion is neither registered nor called.
    if (!parent)
        return;
    const std::string page = boardPage(boardType, clientID, extraCode);
    switch (boardType) {
    case BoardNotice:
    // Only these two go through showBoard, so only they can answer a completion through
    // dismissBoard.
    case BoardFAQ: showBoard(parent, qsscreens::boardGlobal(boardType, page, true), std::move(closed)); break;
    case BoardHelpCenter:
        // The help center is presented modally with its parameters and takes no completion.
        qsModal(*parent, qsscreens::webPage(page, "", QSWebViewController::kTypeCommon, meta), true);
        break;
    case BoardForum: showByKit(parent, qsscreens::forumPage(page, meta, extraCode)); break;
    // Any other type shows nothing.
    default: break;
    }
}

void QSAccount::dismissBoard(const std::shared_ptr<kitui::ViewController>& board, int32_t errorCode,
                             const std::string& errorText)
{
    // The screen is dismissed whether or not it has a registered completion.
    if (board)
        board->dismissViewController(true, [] {});
    // The entry is found by locking each weak key; a null board never matches.
    const auto entry = std::find_if(boardDismissBlocks.begin(), boardDismissBlocks.end(),
                                    [&board](const auto& e) { return board && e.first.lock() == board; });
    if (entry != boardDismissBlocks.end()) {
        // Taken out first: the board answers once.
        const QSCompleteBlock dismissed = std::move(entry->second);
        boardDismissBlocks.erase(entry);
        auto closed = std::make_shared<QSCloseResult>();
        // The result is always named notice. The error fields are filled only when the code is not
        // Success.
        closed->screenName = "notice";
        if (errorCode != QSCode::Success) {
            closed->errorCode = errorCode;
            closed->errorText = errorText;
            closed->errorDetail = errorText;
        }
        dismissed(std::move(closed));
    }
}

void QSAccount::showHelpCenter(kitui::ViewController* parent, const std::optional<nlohmann::json>& params)
{
    // Outside the global service this does nothing; the same holds for showForum.
    if (QSAPrefCtl::isGlobal())
        openGlobalPage(parent, BoardHelpCenter, params, -1);
}

void QSAccount::showForum(kitui::ViewController* parent, int32_t forumId)
{
    if (QSAPrefCtl::isGlobal())
        openGlobalPage(parent, BoardForum, std::nullopt, forumId);
}

void QSAccount::showWeb(kitui::ViewController* parent, const std::string& title, const std::string& url)
{
    // The plain type shows the given title; showWebNotitle uses the common type with an empty
    // title.
    showByKit(parent, qsscreens::webPage(url, title, QSWebViewController::kTypePlain, std::nullopt));
}

void QSAccount::showWebNotitle(kitui::ViewController* parent, const std::string& url)
{
    showByKit(parent, qsscreens::webPage(url, "", QSWebViewController::kTypeCommon, std::nullopt));
}

void QSAccount::share(kitui::ViewController* parent, const std::string& title, const std::string& content,
                      const std::string& url, std::function<void(int code)> completeBlock)
{
    showByKit(parent, qsscreens::share(title, content, url, std::move(completeBlock)));
}

// --- customer service, plate, information and terms

void QSAccount::showCustomerService(kitui::ViewController* parent, const std::optional<nlohmann::json>& params,
                                    PlateActionBlock plateActionBlock)
{
    // In the global service, customer service is the plate with group 0.
    if (QSAPrefCtl::isGlobal()) {
        showPlate(parent, 0, params, std::move(plateActionBlock));
        return;
    }
    showLoading();
    sendRequest(std::make_shared<QSGetSvcInfoForCSRequest>(
        [this, parent, hold = keep(parent), params](std::shared_ptr<QSResult> answer) {
            hideLoading();
            auto info = std::dynamic_pointer_cast<QSGetSvcInfoForCSResult>(answer);
            // Each success is cached as JSON, so a later failure can reuse it.
            if (answer->errorCode == 0 && info) {
                QSAPrefCtl::setSvcInfoForCSJson(info->toJsonString());
            } else {
                // An earlier success stands in for the failed answer.
                const std::string cached = QSAPrefCtl::svcInfoForCSJson();
                // Parsing here throws nothing. For example, a cached "{}" becomes null and a
                // malformed string becomes a discarded value; neither is an object, so the error
                // alert shows instead.
                const nlohmann::json saved =
                    cached == "{}" ? nlohmann::json() : nlohmann::json::parse(cached, nullptr, false);
                if (!saved.is_object()) {
                    showNoticeAlert(answer->errorText);
                    return;
                }
                info = QSObject::qsobjectFromDictionary<QSGetSvcInfoForCSResult>(saved);
            }
            auto screen = qsscreens::customerService(info, entries(params));
            // The parent is checked only after the screen is built, and then nothing is presented.
            if (!parent)
                return;
            // On a pad the screen goes through the kit flow. Elsewhere it is presented over the
            // parent in the current context.
            if (kitui::userInterfaceIdiom() == kitui::UserInterfaceIdiom::Pad) {
                showByKit(parent, screen);
            } else {
                parent->setModalPresentationStyle(kitui::ModalPresentationStyle::CurrentContext);
                parent->presentViewController(screen, true, [] {});
            }
        }));
}

void QSAccount::showPlate(kitui::ViewController* parent, int32_t group, const std::optional<nlohmann::json>& params,
                          PlateActionBlock plateActionBlock)
{
    // Each call replaces the block that onPlateActionPerformed reports to.
    plateActionPerformedResultBlock = std::move(plateActionBlock);
    auto request = std::make_shared<QSGetPlateInfoRequest>(
        [this, parent, hold = keep(parent), params](std::shared_ptr<QSResult> answer) {
            // Loading is hidden in every answer, though this method does not show it.
            hideLoading();
            if (answer->errorCode != 0) {
                showNoticeAlert(answer->errorText);
                return;
            }
            // A failed cast passes a null result to the plate screen as it is.
            const auto plate = std::dynamic_pointer_cast<QSGetPlateInfoResult>(answer);
            showByKit(parent, qsscreens::plate(plate, entries(params)));
        });
    // The group must be set before the request is sent.
    request->setGroup(group);
    sendRequest(std::move(request));
}

void QSAccount::onPlateActionPerformed(const std::shared_ptr<kitui::ViewController>& plateScreen,
                                       const std::shared_ptr<QSResult>& result)
{
    // PlateAction closes only the plate, unanimated. The backup and restore tags close everything
    // from the presenter, either the navigation container's or the plate's own. Any other tag
    // closes nothing.
    if (plateScreen && result) {
        const int32_t tag = result->requestTag;
        if (tag == QSTag::PlateAction) {
            plateScreen->dismissViewController(false, [] {});
        } else if (std::find(std::begin(kPlateCloseAllTags), std::end(kPlateCloseAllTags), tag) !=
                   std::end(kPlateCloseAllTags)) {
            // The plate's container is presented over the game: its presenter
            // takes the whole flow away.
            kitui::ViewController* container = plateScreen->navigationController();
            kitui::ViewController* presenter =
                (container ? container : plateScreen.get())->presentingViewController();
            if (presenter)
                presenter->dismissViewController(false, [] {});
        }
    }
    // The app's block hears every result, including a null screen or a null result.
    if (plateActionPerformedResultBlock)
        plateActionPerformedResultBlock(plateScreen, result);
}

void QSAccount::showTermsList(kitui::ViewController* parent, const std::string& title)
{
    auto request = std::make_shared<QSGetTermsListRequest>(
        [this, parent, hold = keep(parent), title](std::shared_ptr<QSResult> answer) {
            hideLoading();
            if (answer->errorCode != 0) {
                showNoticeAlert(answer->errorText);
                return;
            }
            showByKit(parent, qsscreens::termsList(std::dynamic_pointer_cast<QSGetTermResult>(answer), title));
        });
    // The terms list is always asked with the method "baseplate".
    request->setTermsMethod("baseplate");
    sendRequest(std::move(request));
}

void QSAccount::showGameInfo(kitui::ViewController* parent)
{
    sendRequest(
        std::make_shared<QSGetGameInfoRequest>([this, parent, hold = keep(parent)](std::shared_ptr<QSResult> answer) {
            hideLoading();
            if (answer->errorCode != 0) {
                showNoticeAlert(answer->errorText);
                return;
            }
            // A failed cast reaches the game information screen as a null result.
            showByKit(parent, qsscreens::gameInfo(std::dynamic_pointer_cast<QSGetGameInfoResult>(answer)));
        }));
}

void QSAccount::showMyAccount(kitui::ViewController* parent, const std::string& title)
{
    // The user screen receives the current login type with the title.
    showByKit(parent, qsscreens::userInfo(loginType(), title));
}

void QSAccount::showTermsOfAgree(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    // Success stores both the agreed flag and the answer's JSON. The caller gets only code 0 or
    // TermsAgreeFailed, with empty texts and the answer's own error text dropped.
    goTermsAgree(parent, true, [completeBlock](std::shared_ptr<QSResult> answer) {
        const bool agreed = answer->errorCode == 0;
        if (agreed) {
            QSAPrefCtl::setIsTermsOfAgree(true);
            QSAPrefCtl::setSaveTerms(answer->toJsonString());
        }
        report(completeBlock,
               QSResult::initWithCode(agreed ? 0 : QSCode::TermsAgreeFailed, std::string(), std::string(),
                                      QSTag::TermsOfAgree));
    });
}

// --- coupons

void QSAccount::showInputCoupon(kitui::ViewController* parent, QSCompleteBlock completeBlock)
{
    // The coupon screen keeps the completion; nothing is sent from here.
    showByKit(parent, qsscreens::couponInput(std::move(completeBlock)));
}

void QSAccount::putCouponWithPin(const std::string& pin, QSCompleteBlock completeBlock)
{
    auto request = std::make_shared<QSPutCouponRequest>(
        [completeBlock](std::shared_ptr<QSResult> answer) { report(completeBlock, std::move(answer)); });
    request->setCouponPin(pin);
    sendRequest(std::move(request));
}

// --- game-data backup and restore

std::string QSAccount::getLoginType() const
{
    // Guests, no login, the selection state and any unknown type all give an empty label.
    switch (loginType()) {
    case LoginEmail: return text(QSText::Email);
    case LoginFacebook: return text(QSText::Facebook);
    case LoginGooglePlus: return text(QSText::GooglePlus);
    case LoginTwitter: return text(QSText::Twitter);
    case LoginQuarnCom: return text(QSText::Quarn);
    default: return std::string();
    }
}

void QSAccount::showDataBackup(kitui::ViewController* parent, const std::optional<std::string>& title,
                               QSCompleteBlock completeBlock)
{
    // Copied, not moved, because the guest request below captures the same block for its own
    // errors. dataBackupCompleteBlock reports to this stored copy.
    storedDataBackupCompleteBlock = completeBlock;
    const std::string heading = title && !title->empty() ? *title : text(QSText::DataBackup);
    const int32_t type = loginType();
    // Only a guest gets a backup code. A result without a token shows the backup screen with an
    // empty code.
    if (type == LoginGuest) {
        sendRequest(std::make_shared<QSCreateMGTokenRequest>(
            [parent, hold = keep(parent), heading, completeBlock](std::shared_ptr<QSResult> answer) {
                if (answer->errorCode != 0) {
                    report(completeBlock, std::move(answer));
                    return;
                }
                const auto* token = dynamic_cast<QSCreateMGTokenResult*>(answer.get());
                const std::string code =
                    token && token->result ? token->result->mgToken.value_or(std::string()) : std::string();
                showByKit(parent, qsscreens::dataBackup(code, heading));
            }));
    } else if (type != LoginNone && type != LoginSelect) {
        showByKit(parent, qsscreens::dataBackupMessage(heading, QSDataBackupMessage::AlreadyLoggedIn, getLoginType()));
    } else {
        // With no login or only the selection state, a message that backup is for guests is shown.
        showByKit(parent, qsscreens::dataBackupMessage(heading, QSDataBackupMessage::GuestOnly, std::nullopt));
    }
}

void QSAccount::showDataRestore(kitui::ViewController* parent, const std::optional<std::string>& title,
                                QSCompleteBlock completeBlock)
{
    // Each call replaces the block that dataRestoreCompleteBlock reports to.
    storedDataRestoreCompleteBlock = std::move(completeBlock);
    const std::string heading = title && !title->empty() ? *title : text(QSText::DataRestore);
    const int32_t type = loginType();
    // Guests, no login and the selection state get the restore screen; any other account is shown
    // its login type.
    if (type != LoginNone && type != LoginSelect && type != LoginGuest)
        showByKit(parent,
                  qsscreens::dataRestoreMessage(heading, QSDataRestoreMessage::AlreadyLoggedIn, getLoginType()));
    else
        showByKit(parent, qsscreens::dataRestore(heading));
}

void QSAccount::validateToken(const std::string& mgToken, QSCompleteBlock completeBlock)
{
    auto request = std::make_shared<QSValidateMGTokenRequest>(
        [completeBlock](std::shared_ptr<QSResult> answer) { report(completeBlock, std::move(answer)); });
    request->setMGToken(mgToken);
    sendRequest(std::move(request));
}

void QSAccount::dataRestoreByCode(const std::string& mgToken, QSCompleteBlock completeBlock)
{
    // Any running change, here or in another run, refuses the restore with a sign-in style result.
    if (refuseWhileChanging(completeBlock, QSTag::Migration, true))
        return;
    completeBlock = whileChanging(std::move(completeBlock));
    // On success the device takes the migrated qssn and token as a guest session, and done is
    // handed to setSession through qs_answerWhenStored. Any other answer goes to done unchanged.
    auto migrate = [this, mgToken](QSCompleteBlock done) {
        auto request = std::make_shared<QSMigrationRequest>([done](std::shared_ptr<QSResult> answer) {
            const auto* migration = dynamic_cast<QSMigrationResult*>(answer.get());
            if (answer->errorCode == 0 && migration && migration->result) {
                // The device is now the guest of the QSSN taken over.
                QSAPrefCtl::setSession(migration->result->qssn, migration->result->qsToken.value_or(std::string()),
                                       std::nullopt, LoginGuest, qs_answerWhenStored(answer, done));
                return;
            }
            report(done, std::move(answer));
        });
        request->setMGToken(mgToken);
        sendRequest(std::move(request));
    };
    // A guest's session is kept aside, the guest is signed out, and the migration then runs.
    // replaceSession wraps the block once more, so it registers a second change.
    if (loginType() == LoginGuest) {
        replaceSession(signOutGuest(), std::move(migrate), std::move(completeBlock));
        return;
    }
    // The server hands the account over once: it is asked only once the
    // store has taken a write, as a guest's restore keeps its session aside
    // first.
    QSAPrefCtl::checkStoreWritable(
        [migrate = std::move(migrate), completeBlock](const QSStoreOutcome& writable) {
            // An unwritable store fails with a login result of code 0 filled by failStore, and the
            // server is never asked.
            if (!writable) {
                auto failed = qs_makeResult<QSLoginResult>(0, std::nullopt, std::nullopt);
                failed->failStore(writable);
                report(completeBlock, std::move(failed));
                return;
            }
            migrate(completeBlock);
        },
        QSAPrefCtl::sessionSeen());
}

void QSAccount::dataRestoreByEmail(kitui::ViewController* parent, int64_t qssn, QSCompleteBlock completeBlock)
{
    // The tag is the one used for email sign-in, so the refusal looks like a refused email
    // sign-in.
    if (refuseWhileChanging(completeBlock, requestTypeFromLoginType(LoginEmail), true))
        return;
    completeBlock = whileChanging(std::move(completeBlock));
    qs_signin::LoginInfo info;
    // The saved login for this qssn must decipher with an Ok status; otherwise RestoreFailed is
    // reported without any request.
    if (qs_signin::decipherLoginInfo(QSAPrefCtl::tempUserLoginInfo(qssn), info) != qs_signin::LoginInfoStatus::Ok) {
        report(completeBlock,
               qs_makeResult<QSLoginResult>(QSCode::RestoreFailed, text(QSText::RestoreFailed),
                                            text(QSText::RestoreFailed)));
        return;
    }
    const int32_t type = loginType();
    // With no session the stored email credentials sign in directly. A guest is signed out first,
    // with its session kept aside.
    if (type == LoginNone || type == LoginSelect) {
        sendSignIn(parent, info.userID, info.passwd, LoginEmail, std::move(completeBlock));
    } else if (type == LoginGuest) {
        replaceSession(
            signOutGuest(),
            [this, parent, hold = keep(parent), info](QSCompleteBlock done) {
                sendSignIn(parent, info.userID, info.passwd, LoginEmail, std::move(done));
            },
            std::move(completeBlock));
    }
    // Signed in otherwise: the restore screens are never offered.
}

QSAccount::SwitchStep QSAccount::signOutGuest()
{
    // The change's own sign-out.
    return [this](QSCompleteBlock done) { endService(false, std::move(done)); };
}

QSCompleteBlock QSAccount::whileChanging(QSCompleteBlock completeBlock)
{
    // Finished or expired changes are pruned before the new one is added, so the list stays short.
    std::erase_if(changes_, [](const std::weak_ptr<Change>& change) {
        const auto running = change.lock();
        return !running || !running->running;
    });
    auto change = std::make_shared<Change>();
    // From the player's ask on, before anything of the change reaches the
    // store: the other window refuses its sign-ins and sign-outs at once.
    change->sign = QSAPrefCtl::holdChangeSign();
    changes_.push_back(change);
    // The returned block clears the running flag and releases the sign before reporting. Every
    // path that wraps a completion must call it for the change to end.
    return [change, completeBlock = std::move(completeBlock)](std::shared_ptr<QSResult> result) {
        // Over before the caller hears of it: what it does next is no
        // longer in the middle of the change.
        change->running = false;
        change->sign.reset();
        report(completeBlock, std::move(result));
    };
}

bool QSAccount::accountChangeRunning() const
{
    // Another run's switch too: its account would replace the one taken. A
    // session another run left aside as it ended starts coming back here,
    // and until it is back a change runs.
    QSAPrefCtl::recoverSessionAside();
    // True when any change of this object still runs, when a session is held aside, or when
    // another run is changing. The recovery call runs first on every check.
    return std::any_of(changes_.begin(), changes_.end(),
                       [](const std::weak_ptr<Change>& change) {
                           const auto running = change.lock();
                           return running && running->running;
                       }) ||
           QSAPrefCtl::sessionAsideHeld() || QSAPrefCtl::anotherRunChanging();
}

bool QSAccount::refuseWhileChanging(const QSCompleteBlock& completeBlock, int32_t tag, bool signIn, bool hidesLoading)
{
    if (!accountChangeRunning())
        return false;
    // Loading is hidden only when the caller asks for it.
    if (hidesLoading)
        hideLoading();
    // Sent after the change, a sign-in would replace the account it takes,
    // and a sign-out end it; sent before its put-back is written, a sign-in
    // would replace the session another run set aside.
    report(completeBlock, signIn ? qs_makeResult<QSLoginResult>(QSCode::SignInRunning, kAccountChangeRunningText,
                                                                kAccountChangeRunningText, tag)
                                 : qs_makeResult<QSResult>(QSCode::SignInRunning, kAccountChangeRunningText,
                                                           kAccountChangeRunningText, tag));
    return true;
}

void QSAccount::replaceSession(SwitchStep signOut, SwitchStep take, QSCompleteBlock completeBlock)
{
    // The order is: keep the session aside, sign out, take the new account, then either drop the
    // aside copy or put it back. The caller is told only after that last store step, whatever its
    // outcome.
    completeBlock = whileChanging(std::move(completeBlock));
    QSAPrefCtl::keepSessionAside([signOut = std::move(signOut), take = std::move(take),
                                  completeBlock](const QSStoreOutcome& aside) {
        if (!aside) {
            // Nothing is asked of the server: a session that could not come
            // back is never given up.
            auto failed = qs_makeResult<QSLoginResult>(0, std::nullopt, std::nullopt);
            failed->failStore(aside);
            report(completeBlock, std::move(failed));
            return;
        }
        signOut([take, completeBlock](std::shared_ptr<QSResult> answer) {
            // A failed sign-out only drops the aside copy and passes the sign-out answer on; the
            // take step never runs.
            if (answer->errorCode != 0) {
                // Still signed in as the server left it.
                QSAPrefCtl::dropSessionAside([completeBlock, answer](const QSStoreOutcome&) {
                    report(completeBlock, answer);
                });
                return;
            }
            take([completeBlock](std::shared_ptr<QSResult> taken) {
                const auto told = [completeBlock, taken](const QSStoreOutcome&) { report(completeBlock, taken); };
                // A successful take drops the aside copy. A failed take puts the earlier session
                // back, and the take's own answer is reported either way.
                if (taken->errorCode == 0)
                    QSAPrefCtl::dropSessionAside(told);
                else
                    QSAPrefCtl::putSessionBack(told);
            });
        });
    });
}

void QSAccount::dataBackupCompleteBlock(const std::shared_ptr<QSResult>& result)
{
    // The stored block is not cleared, so each further call reports again to the block of the last
    // showDataBackup.
    report(storedDataBackupCompleteBlock, result);
}

void QSAccount::dataRestoreCompleteBlock(const std::shared_ptr<QSResult>& result)
{
    // Likewise, each call reports to the block of the last showDataRestore.
    report(storedDataRestoreCompleteBlock, result);
}
