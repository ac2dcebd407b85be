/*
 * Two modal information screens. One draws the game's age icon, its descriptor icons and an
 * information table from a game-info result. The other shows which kind of account the player
 * uses, with a plate, an icon and a text. Both register their layouts by name, fill their outlets
 * in viewDidLoad and dismiss themselves animated from the close corner.
 */
#include "qsgameinfoviewcontroller.h"

#include "qscodes.h"
#include "qscustomerserviceviewcontroller.h"
#include "qskitlayouts.h"
#include "qslogintype.h"
#include "qsresource.h"
#include "qsuiutil.h"
#include "uilayouts.h"

namespace {

// Only missing names are registered, so each screen's constructor can call this.
void registerLayouts()
{
    if (!kitui::hasLayout("QSGameInfoViewController"))
        kitui::registerLayout("QSGameInfoViewController", [](kitui::LayoutBuilder& b) {
            const auto size = b.root().frame().size();
            b.root().setBackgroundColor(kitui::Color::white());
            b.add<kitui::Label>("titleLabel", {44, 0, size.width - 88, 40})->setAlignment(kitui::TextAlignment::Center);
            qsui_layoutCorner(b, "btnClose", {size.width - 44, 0, 44, 40}, "onCloseBtnClick:", "X");
            b.add<kitui::View>("grbRatingView", {10, 60, size.width - 20, 66});
            // Both stay zero until viewDidLoad sizes the rating view to its icons.
            b.constraint("grbInfoViewWidth", 0);
            b.constraint("grbInfoViewHeight", 0);
            qsui_addInfoTable(b, {10, 140, size.width - 20, 100});
        });
    if (!kitui::hasLayout("QSUserInfoViewController"))
        kitui::registerLayout("QSUserInfoViewController", [](kitui::LayoutBuilder& b) {
            const auto size = b.root().frame().size();
            b.root().setBackgroundColor(kitui::Color::white());
            b.add<kitui::Label>("titleLabel", {44, 0, size.width - 88, 40})->setAlignment(kitui::TextAlignment::Center);
            qsui_layoutCorner(b, "btnClose", {size.width - 44, 0, 44, 40}, "onCloseBtnClick:", "X");
            // 252 x 54, centered horizontally and 80 below the top; the plate image and the icon
            // view share this frame, so the icon and text sit on the plate.
            const kitui::Rect box{(size.width - 252) / 2, 80, 252, 54};
            b.add<kitui::ImageView>("userInfoBackImage", box);
            auto* info = b.add<kitui::View>("userInfoView", box);
            // As high as the plate: the guest's longer text takes three lines.
            auto* text = b.add<kitui::Label>("loginText", {68, 0, 176, box.height}, info);
            text->setFont(kitui::Font::boldSystem(13));
            // Read on the dark plate behind it.
            text->setTextColor(kitui::Color::white());
            // "Playing as Facebook account." takes two lines at this width.
            text->setNumberOfLines(2);
            b.constraint("loginInfoTextHeightConstraints", 40);
        });
}

} // namespace

QSGameInfoViewController::QSGameInfoViewController(std::shared_ptr<QSGetGameInfoResult> gameInfoResult)
    : QSKitScreen("QSGameInfoViewController"), gameInfoResult_(std::move(gameInfoResult))
{
    registerLayouts();
    setAction("onCloseBtnClick:", [this](kitui::View*) { onCloseBtnClick(); });
}

std::shared_ptr<QSGameInfoViewController>
QSGameInfoViewController::initWithGetGameInfoResult(std::shared_ptr<QSGetGameInfoResult> gameInfoResult)
{
    return std::make_shared<QSGameInfoViewController>(std::move(gameInfoResult));
}

void QSGameInfoViewController::viewDidLoad()
{
    // A missing result or result set falls back to an empty set: the title reads "" and the icons
    // and table get that set's values.
    const auto info = gameInfoResult_ && gameInfoResult_->result ? gameInfoResult_->result
                                                                 : std::make_shared<QSGetGameInfoResultSet>();
    if (auto* label = outlet<kitui::Label>("titleLabel"))
        label->setText(info->title.value_or(""));
    if (auto* icons = outlet("grbRatingView")) {
        // The age icon takes the first 60 x 66 slot, at x 0.
        qsui_addIcon(*icons, qsui_ageIcon(info->grbRating), {0, 0, 60, 66});
        int placed = 0;
        for (const auto& icon : qsui_descriptorIcons(info->grbField))
            qsui_addIcon(*icons, icon, {64.0f * static_cast<float>(++placed), 0, 60, 66});
        if (auto* c = constraint("grbInfoViewHeight"))
            c->setConstant(66);
        if (auto* c = constraint("grbInfoViewWidth"))
            c->setConstant(64.0f * static_cast<float>(1 + placed));
    }
    qsui_setupInfoTable(*this, info->grbRating, info->title, info->company, info->companyNo);
}

void QSGameInfoViewController::onCloseBtnClick()
{
    dismissViewController(true, [] {});
}

QSUserInfoViewController::QSUserInfoViewController(int loginTypeCode, std::string title)
    : QSKitScreen("QSUserInfoViewController"), loginTypeCode_(loginTypeCode), title_(std::move(title))
{
    registerLayouts();
    setAction("onCloseBtnClick:", [this](kitui::View*) { onCloseBtnClick(); });
}

std::shared_ptr<QSUserInfoViewController> QSUserInfoViewController::initWithUserTypeCode(int loginTypeCode,
                                                                                        const std::string& title)
{
    return std::make_shared<QSUserInfoViewController>(loginTypeCode, title);
}

void QSUserInfoViewController::onCloseBtnClick()
{
    dismissViewController(true, [] {});
}

void QSUserInfoViewController::viewDidLoad()
{
    if (auto* label = outlet<kitui::Label>("titleLabel"))
        label->setText(title_);
    drawloginIcon();
}

void QSUserInfoViewController::drawloginIcon()
{
    // Stretchable with cap insets 21, 23, 21, 23.
    if (auto* back = outlet<kitui::ImageView>("userInfoBackImage"))
        back->setImage("btn92_plate_n_");
    // A code outside the switch keeps this default icon and text.
    const char* icon = "btn_account_quarn_";
    int text = QSText::PlayingAsQuarn;
    switch (loginTypeCode_) {
    case QSLoginType::LoginEmail: icon = "btn_account_email_"; text = QSText::PlayingAsEmail; break;
    case QSLoginType::LoginFacebook: icon = "btn_account_facebook_"; text = QSText::PlayingAsFacebook; break;
    case QSLoginType::LoginTwitter: icon = "btn_account_twitter_"; text = QSText::PlayingAsTwitter; break;
    case QSLoginType::LoginGooglePlus: icon = "btn_account_google_"; text = QSText::PlayingAsGoogle; break;
    case QSLoginType::LoginGuest: icon = "btn_account_guest_"; text = QSText::PlayingAsGuest; break;
    default: break;
    }
    auto* label = outlet<kitui::Label>("loginText");
    if (label)
        label->setText(QSResource::textWithID(text));
    // Only the guest text may wrap freely; its height constraint takes the measured height at bold
    // 13 over the label's width in place of 40.
    if (loginTypeCode_ == QSLoginType::LoginGuest && label) {
        label->setNumberOfLines(0);
        if (auto* height = constraint("loginInfoTextHeightConstraints"))
            height->setConstant(
                QSUIUtil::heightWithText(label->text(), kitui::Font::boldSystem(13), label->frame().width));
    }
    if (auto* info = outlet("userInfoView"))
        qsui_addIcon(*info, icon, {20, 7, 40, 40});
}
