/*
 * Runs a form for entering a coupon number. confirm checks the length of the typed text, then
 * sends it through the account object with the loading indicator up, and either shows the error or
 * finishes. cancle finishes with a CouponCancelled result. finish dismisses the screen once and
 * then passes the result to the caller's block; ended_ stops any later confirm or finish.
 */
#include "qscouponinputviewcontroller.h"

#include "qsaccountscreens.h"
#include "qscodes.h"
#include "qskitlayouts.h"
#include "qsresource.h"
#include "qsresultcontent.h"
#include "uilayouts.h"

namespace {

void registerLayout()
{
    if (kitui::hasLayout("QSCouponInputViewController"))
        return;
    kitui::registerLayout("QSCouponInputViewController", [](kitui::LayoutBuilder& b) {
        const auto size = b.root().frame().size();
        // The 280x160 box is centred: a 320x480 root puts it at x 20, y 160.
        const float x = (size.width - 280) / 2, y = (size.height - 160) / 2;
        auto* box = b.add<kitui::View>("", {x, y, 280, 160});
        box->setBackgroundColor(kitui::Color::white());
        b.add<kitui::Label>("lblTitle", {10, 10, 260, 24}, box)->setAlignment(kitui::TextAlignment::Center);
        b.add<kitui::TextField>("tfCoupon", {10, 50, 260, 40}, box);
        qsui_layoutSecondButton(b, "btnCancle", {10, 106, 125, 44}, "cancle:", box);
        qsui_layoutButton(b, "btnConfirm", {145, 106, 125, 44}, "confirm:", box);
    });
}

} // namespace

QSCouponInputViewController::QSCouponInputViewController(QSCompleteBlock completeBlock)
    : QSKitScreen("QSCouponInputViewController"), completeBlockForUser_(std::move(completeBlock))
{
    registerLayout();
    hasTextFields = true;
    relaysOut = true;
    setAction("confirm:", [this](kitui::View*) { confirm(); });
    setAction("cancle:", [this](kitui::View*) { cancle(); });
}

std::shared_ptr<QSCouponInputViewController> QSCouponInputViewController::initWithCompleteBlock(QSCompleteBlock completeBlock)
{
    return std::make_shared<QSCouponInputViewController>(std::move(completeBlock));
}

void QSCouponInputViewController::viewDidLoad()
{
    if (auto* title = outlet<kitui::Label>("lblTitle"))
        title->setText(QSResource::textWithID(QSText::RegisterCoupon));
    if (auto* field = outlet<kitui::TextField>("tfCoupon")) {
        field->setPlaceholder(QSResource::textWithID(QSText::EnterCouponNumber));
        field->setReturnKeyType(kitui::ReturnKeyType::Done);
        field->setDelegate(this);
    }
    if (auto* cancel = outlet<kitui::Button>("btnCancle"))
        cancel->setTitle(QSResource::textWithID(QSText::CancelCoupon));
    if (auto* ok = outlet<kitui::Button>("btnConfirm"))
        ok->setTitle(QSResource::textWithID(QSText::Confirm));
}

void QSCouponInputViewController::notice(const std::string& message)
{
    // Each notice replaces the stored alert, which also keeps itself alive while shown.
    alert_ = QSAlertView::initWithTitle(QSResource::textWithID(QSText::Notice), message,
                                        {QSResource::textWithID(QSText::OK)});
    alert_->showWithClickedButton(nullptr, nullptr, nullptr);
}

void QSCouponInputViewController::confirm()
{
    if (ended_)
        return;
    auto* field = outlet<kitui::TextField>("tfCoupon");
    const std::string pin = field ? field->text() : std::string();
    // Length counts UTF-16 units: four ASCII digits count 4 and are refused, while a character
    // outside the Basic Multilingual Plane counts 2. Refused input sends no request.
    if (kitui::utf16Length(pin) < kMinLength) {
        notice(QSResource::textWithID(QSText::CheckCouponCode));
        return;
    }
    qsui_account()->showLoading();
    // The callback holds the screen, so it lives until the answer arrives.
    auto self = std::static_pointer_cast<QSCouponInputViewController>(shared_from_this());
    qsui_account()->putCouponWithPin(pin, [self](std::shared_ptr<QSResult> result) {
        qsui_account()->hideLoading();
        // A null result only hides the indicator; the form stays open.
        if (!result)
            return;
        // An error keeps the form open for another try. Success without a block shows a notice
        // instead of closing.
        if (result->errorCode != 0)
            self->showResultAlert(result);
        else if (self->completeBlockForUser_)
            self->finish(result);
        else
            self->notice("CompleteBlock is null");
    });
}

void QSCouponInputViewController::cancle()
{
    const std::string text = QSResource::textWithID(QSText::UserCancel);
    // Both text fields of the result get the same cancel text. Going through finish means a cancel
    // after the end is ignored.
    finish(qs_makeResult<QSPutCouponResult>(QSCode::CouponCancelled, text, text, QSTag::PutCoupon));
}

void QSCouponInputViewController::finish(const std::shared_ptr<QSResult>& result)
{
    if (ended_)
        return;
    ended_ = true;
    auto self = std::static_pointer_cast<QSCouponInputViewController>(shared_from_this());
    // The caller's block runs only after the dismissal completes, with the screen held by the
    // capture.
    dismissViewController(true, [self, result] {
        if (self->completeBlockForUser_)
            self->completeBlockForUser_(result);
    });
}
