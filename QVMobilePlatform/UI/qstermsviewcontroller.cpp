/*
 * Builds three sign-in terms screens on layouts registered once per process: an agreement screen
 * whose rows toggle each term's isAgree flag, a screen showing one term's full text, and a
 * read-only list of buttons that open each term's web page. The agreement screen makes one
 * QSTermItemView per term in viewDidLoad. A row's View button either pushes a
 * QSTermContentViewController or, when QSAPrefCtl::isGlobal() holds, opens the page from
 * qsui_termAddress. Agreeing and closing share ended_, so whichever ends the screen first
 * dismisses it and calls the completion block. The list lays buttons out in one column in portrait
 * and two in landscape.
 */
#include "qstermsviewcontroller.h"

#include "qsaccountscreens.h"
#include "qsaprefctl.h"
#include "qscodes.h"
#include "qsconfig.h"
#include "qskitlayouts.h"
#include "qsnavigationcontroller.h"
#include "qsplateviewcontroller.h"
#include "qsresource.h"
#include "qsuiutil.h"
#include "uilayouts.h"
#include "uitextinput.h"
#include "uiwindow.h"

namespace {

// Each layout is registered only if absent, so every constructor can call this without replacing
// an earlier registration. The frames here are starting values: viewDidLoad and draw move and
// resize the pieces.
void registerLayouts()
{
    if (!kitui::hasLayout("QSTermsViewController"))
        kitui::registerLayout("QSTermsViewController", [](kitui::LayoutBuilder& b) {
            const float w = b.root().frame().size().width;
            auto* content = b.add<kitui::View>("contentView", {0, 0, w, 300});
            content->setBackgroundColor(kitui::Color::white());
            // The header and the term rows share x 36 and width 248, so the rows line up under the
            // header text.
            auto* header = b.add<kitui::Label>("lblHeaderText", {36, 15, 248, 20}, content);
            header->setFont(kitui::Font::boldSystem(11));
            // Its height is set to the wrapped text's.
            header->setNumberOfLines(0);
            // Both buttons start at y 0; viewDidLoad moves them below the last term row.
            qsui_layoutButton(b, "btnAgree", {36, 0, 120, 40}, "agree:", content);
            qsui_layoutSecondButton(b, "btnDisagree", {164, 0, 120, 40}, "disagree:", content);
        });
    if (!kitui::hasLayout("QSTermContentViewController"))
        kitui::registerLayout("QSTermContentViewController", [](kitui::LayoutBuilder& b) {
            const auto size = b.root().frame().size();
            b.root().setBackgroundColor(kitui::Color::white());
            // The text area starts under the 44-point strip holding the close button and stretches
            // with the view.
            b.add<kitui::TextView>("tvContent", {0, 44, size.width, size.height - 44})
                ->setAutoresizingMask(kitui::FlexibleWidth | kitui::FlexibleHeight);
            qsui_layoutCorner(b, "btnClose", {size.width - 44, 0, 44, 44}, "close:", "X")
                ->setAutoresizingMask(kitui::FlexibleLeftMargin);
        });
    if (!kitui::hasLayout("QSTermsListViewController"))
        kitui::registerLayout("QSTermsListViewController", [](kitui::LayoutBuilder& b) {
            const auto size = b.root().frame().size();
            b.root().setBackgroundColor(kitui::Color::white());
            qsui_layoutTitleBar(b, "btnClose", "onCloseBtnClick:");
            // The list scrolls when its terms are taller than the screen.
            auto* scroll =
                b.add<kitui::ScrollView>("termsListScroll", {(size.width - 252) / 2, 40, 252, size.height - 40});
            // The scroll view is centred across: on a 320-wide screen, (320 - 252) / 2 puts it at
            // x 34.
            b.add<kitui::View>("termsList", {0, 0, 252, size.height - 40}, scroll);
            // These constraints start at 0; draw sets the three heights to the list's bottom and
            // the width to 252 or 438.
            for (const char* name : {"termsListViewHeight", "termsListViewWidth", "termsListMiddleViewHeight",
                                     "termsListScrollViewHeight"})
                b.constraint(name, 0);
        });
}

} // namespace

// Joins the configured mobile web base with the term path, so term 7 gives the base followed by
// term/text/7.
std::string qsui_termAddress(int termID)
{
    return QSConfig::get().mobileWebBase + "term/text/" + std::to_string(termID);
}

QSTermItemView::QSTermItemView(std::shared_ptr<QSTerm> term, QSTermsViewController* viewController)
    : term_(std::move(term)), viewController_(viewController)
{
    // setY later changes only the vertical position and keeps this x and size.
    setFrame({36, 0, 248, 40});
    auto background = std::make_shared<kitui::ImageView>();
    background->setFrame({0, 0, 248, 40});
    background->setImage("input_");
    addSubview(background);

    btnCheck = std::make_shared<kitui::Button>(kitui::Rect{5, 5, 30, 30});
    btnCheck->setTitle("");
    // A row starts with the image that check() uses for a term that is not agreed.
    btnCheck->setImage("check_t_");
    btnCheck->addTarget(kitui::ControlEvent::TouchUpInside, [this](kitui::View*) { check(); });
    addSubview(btnCheck);

    lblTitle = std::make_shared<kitui::Label>();
    lblTitle->setFrame({35, 5, 150, 30});
    // A term without a title shows an empty label.
    lblTitle->setText(term_->title.value_or(""));
    lblTitle->setBackgroundColor(kitui::Color::clear());
    lblTitle->setTextColor(kitui::Color::black());
    lblTitle->setFont(kitui::Font::system(12));
    lblTitle->setLineBreakMode(kitui::LineBreakMode::TruncateTail);
    addSubview(lblTitle);

    btnViewContent = std::make_shared<kitui::Button>(kitui::Rect{195, 9.5f, 45, 21});
    btnViewContent->setTitle(QSResource::textWithID(QSText::View));
    btnViewContent->titleLabel()->setFont(kitui::Font::system(8));
    btnViewContent->setTitleColor({0.5f, 0.5f, 0.5f, 1});
    btnViewContent->setBackgroundImage("btn_48_white_n_");
    btnViewContent->addTarget(kitui::ControlEvent::TouchUpInside, [this](kitui::View*) { showContent(); });
    addSubview(btnViewContent);
}

void QSTermItemView::check()
{
    // Any nonzero isAgree becomes 0 and 0 becomes 1; the flag lives in the shared QSTerm, so
    // agree() reads the row's state straight from the term array.
    term_->isAgree = term_->isAgree ? 0 : 1;
    btnCheck->setImage(term_->isAgree ? "check_n_" : "check_t_");
}

void QSTermItemView::showContent()
{
    // Outside the global service the full text is shown in the app by pushing a content screen;
    // without a navigation controller the tap does nothing.
    if (!QSAPrefCtl::isGlobal()) {
        if (auto* nav = viewController_->navigationController())
            nav->pushViewController(std::make_shared<QSTermContentViewController>(term_), true);
        return;
    }
    // The global service shows the term's web page instead, with the agreement screen as its
    // parent.
    qsui_account()->showWebWithParentViewController(viewController_->shared_from_this(), term_->title.value_or(""),
                                                    qsui_termAddress(term_->termID));
}

void QSTermItemView::setY(float y)
{
    setFrame({36, y, 248, 40});
}

// A null term array is replaced by an empty one, so count() can always be called, and with no
// terms agree() finds nothing unagreed.
QSTermsViewController::QSTermsViewController(std::shared_ptr<QSTermArray> terms, bool useSave,
                                             QSCompleteBlock completeBlock)
    : QSKitScreen("QSTermsViewController"), terms_(terms ? std::move(terms) : std::make_shared<QSTermArray>()),
      useSave_(useSave), completeBlock_(std::move(completeBlock))
{
    registerLayouts();
    setAction("agree:", [this](kitui::View*) { agree(); });
    // Disagreeing and the close button take the same path, so both end through close().
    setAction("disagree:", [this](kitui::View*) { close(); });
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QSTermsViewController> QSTermsViewController::initWithTerms(std::shared_ptr<QSTermArray> terms,
                                                                            QSCompleteBlock completeBlock)
{
    // This form passes useSave as false, so agree() sends the terms through the account.
    return initWithTerms(std::move(terms), false, std::move(completeBlock));
}

std::shared_ptr<QSTermsViewController> QSTermsViewController::initWithTerms(std::shared_ptr<QSTermArray> terms,
                                                                            bool useSave, QSCompleteBlock completeBlock)
{
    return std::make_shared<QSTermsViewController>(std::move(terms), useSave, std::move(completeBlock));
}

void QSTermsViewController::viewDidLoad()
{
    auto* content = outlet("contentView");
    auto* header = outlet<kitui::Label>("lblHeaderText");
    auto* agreeBtn = outlet<kitui::Button>("btnAgree");
    auto* disagreeBtn = outlet<kitui::Button>("btnDisagree");
    // If any outlet is missing, the layout stays untouched and no rows are added.
    if (!content || !header || !agreeBtn || !disagreeBtn)
        return;
    // bottom starts at 46, so with no terms the buttons sit at y 46; each row adds 46, e.g. two
    // terms give rows at 50 and 96 and a bottom of 142.
    float bottom = 46;
    for (size_t i = 0; i < terms_->count(); ++i) {
        auto row = std::make_shared<QSTermItemView>(terms_->itemAtIndex(i), this);
        const float y = 50 + 46 * static_cast<float>(i);
        row->setY(y);
        content->addSubview(row);
        // rows_ keeps a reference to each row and exposes them through rows().
        rows_.push_back(row);
        bottom = y + 46;
    }
    header->setText(QSResource::textWithID(QSText::AgreeToStartPlaying));
    kitui::Rect frame = header->frame();
    // The header keeps its width and takes the height of its wrapped text, measured with the same
    // bold 11-point font the layout set.
    frame.height = QSUIUtil::heightWithText(header->text(), kitui::Font::boldSystem(11), frame.width);
    header->setFrame(frame);
    agreeBtn->setTitle(QSResource::textWithID(QSText::Agree));
    disagreeBtn->setTitle(QSResource::textWithID(QSText::CancelTerms));
    for (kitui::Button* b : {agreeBtn, disagreeBtn}) {
        kitui::Rect f = b->frame();
        f.y = bottom;
        b->setFrame(f);
    }
    kitui::Rect c = content->frame();
    // The content height adds the button height and a 20-point margin, e.g. 142 + 40 + 20 = 202,
    // and the box is centred vertically in the view.
    c.height = bottom + agreeBtn->frame().height + 20;
    c.y = (view()->frame().height - c.height) * 0.5f;
    content->setFrame(c);
}

void QSTermsViewController::agree()
{
    for (size_t i = 0; i < terms_->count(); ++i) {
        // The first term whose isAgree is 0 stops the agreement with a notice, and nothing is
        // sent.
        if (terms_->itemAtIndex(i)->isAgree == 0) {
            alert_ = QSAlertView::initWithTitle(QSResource::textWithID(QSText::Notice),
                                                QSResource::textWithID(QSText::MustAgreeToTerms),
                                                {QSResource::textWithID(QSText::OK)});
            alert_->showWithClickedButton(nullptr, nullptr, nullptr);
            return;
        }
    }
    // This shared pointer keeps the screen alive until the server reply and the dismissal have
    // run.
    auto self = std::static_pointer_cast<QSTermsViewController>(shared_from_this());
    auto finish = [self](std::shared_ptr<QSResult> result) {
        // ended_ is shared with close(), so a reply arriving after the screen was closed neither
        // dismisses it again nor calls the completion block a second time.
        if (self->ended_)
            return;
        self->ended_ = true;
        self->dismissViewController(true, [self, result] {
            if (self->completeBlock_)
                self->completeBlock_(result);
        });
    };
    // With useSave the terms are not sent: a success result holding the same term array is built
    // here.
    if (useSave_) {
        auto result = std::make_shared<QSGetTermResult>();
        result->errorCode = 0;
        result->result = std::make_shared<QSGetTermResultSet>();
        result->result->terms = terms_;
        for (size_t i = 0; i < terms_->count(); ++i) {
            // Contents and titles become empty strings, not nullopt, before the array reaches the
            // completion block.
            terms_->itemAtIndex(i)->contents = std::string();
            terms_->itemAtIndex(i)->title = std::string();
        }
        finish(result);
        return;
    }
    qsui_account()->agree(terms_, [self, finish](std::shared_ptr<QSResult> result) {
        // A null reply is ignored and the screen stays open; an error reply shows its alert and
        // also leaves the screen open for another try.
        if (!result)
            return;
        if (result->errorCode != 0)
            self->showResultAlert(result);
        else
            finish(result);
    });
}

void QSTermsViewController::close()
{
    // The guard stops a second close, and any close after agree() has finished.
    if (ended_)
        return;
    ended_ = true;
    auto self = std::static_pointer_cast<QSTermsViewController>(shared_from_this());
    // An agreement the kit could not complete is no disagreement.
    std::shared_ptr<QSResult> result = failureShown();
    // If failureShown() gives no result, the completion block gets a UserCancel result built with
    // the LoginCancel text.
    if (!result)
        result = qs_makeResult<QSResult>(QSCode::UserCancel, QSResource::textWithID(QSText::LoginCancel),
                                         QSResource::textWithID(QSText::LoginCancel));
    // The completion block runs only after the dismissal animation ends.
    dismissViewController(true, [self, result] {
        if (self->completeBlock_)
            self->completeBlock_(result);
    });
}

QSTermContentViewController::QSTermContentViewController(std::shared_ptr<QSTerm> term)
    : QSKitScreen("QSTermContentViewController"), term_(std::move(term))
{
    registerLayouts();
    setAction("close:", [this](kitui::View*) { close(); });
}

void QSTermContentViewController::viewDidLoad()
{
    if (auto* text = outlet<kitui::TextView>("tvContent")) {
        // The text is the title, a blank line, then the contents; missing parts become empty
        // strings, and the view is read-only.
        text->setText(term_->title.value_or("") + "\n\n" + term_->contents.value_or(""));
        text->setEditable(false);
    }
}

void QSTermContentViewController::close()
{
    // A pushed screen, as showContent makes, is popped; one shown without a navigation controller
    // is dismissed.
    if (auto* nav = navigationController())
        nav->popViewController(true);
    else
        dismissViewController(true, [] {});
}

QSTermsListViewController::QSTermsListViewController(std::shared_ptr<QSGetTermResult> info, std::string title)
    : QSKitScreen("QSTermsListViewController"), info_(std::move(info)), title_(std::move(title))
{
    registerLayouts();
    // If any link in info is null, an empty array is used, so draw always has an array to count.
    terms_ = info_ && info_->result && info_->result->terms ? info_->result->terms : std::make_shared<QSTermArray>();
    setAction("onClickBtn:", [this](kitui::View* sender) { onClickBtn(sender); });
    setAction("onCloseBtnClick:", [this](kitui::View*) { onCloseBtnClick(); });
}

void QSTermsListViewController::viewDidLoad()
{
    if (auto* label = outlet<kitui::Label>("titleLabel"))
        label->setText(title_);
    const auto size = view()->frame().size();
    // The first draw takes its orientation from the view's own proportions.
    const bool landscape = size.width > size.height;
    draw(landscape, size.height);
}

void QSTermsListViewController::updateDrawView(InterfaceOrientation orientation, float height)
{
    const bool landscape = interfaceOrientation_isLandscape(orientation);
    // Only a change between portrait and landscape redraws; a turn within the same family keeps
    // the current buttons.
    if (landscape == landscape_)
        return;
    // The old buttons are removed first because draw only adds.
    removeItems();
    draw(landscape, height);
}

void QSTermsListViewController::drawPortrait(float height)
{
    draw(false, height);
}

void QSTermsListViewController::drawLandscape(float height)
{
    draw(true, height);
}

void QSTermsListViewController::draw(bool landscape, float height)
{
    landscape_ = landscape;
    auto* list = outlet("termsList");
    if (!list)
        return;
    const int n = static_cast<int>(terms_->count());
    // Landscape puts two buttons in each row, so 5 terms take (5 + 1) / 2 = 3 rows.
    const int rows = landscape ? (n + 1) / 2 : n;
    // The list is centred vertically when it fits. Three portrait rows at height 480 give 183 + 55
    // = 238 < 480 and top (480 - 40 - 168) / 2 = 136; otherwise the list starts at 0 and scrolls.
    const float top = 61.0f * rows + 55 < height ? (height - 40 - (61.0f * rows - 15)) * 0.5f : 0;
    float bottom = top;
    for (int i = 0; i < n; ++i) {
        const auto term = terms_->itemAtIndex(static_cast<size_t>(i));
        // Landscape rows advance every second term; odd indices take the right column at x 233, so
        // two 205-wide buttons span 438.
        const float y = top + 61.0f * static_cast<float>(landscape ? i / 2 : i);
        // The index i is passed with each button; onClickBtn reads a button's tag as a term index.
        auto button = qsui_plateButton(term->title.value_or(""),
                                       landscape ? kitui::Rect{i % 2 ? 233.0f : 0.0f, y, 205, 46}
                                                 : kitui::Rect{0, y, 252, 46},
                                       landscape, i, [this](kitui::View* sender) { onClickBtn(sender); });
        list->addSubview(button);
        // bottom ends at the last button's lower edge, or stays at top when there are no terms.
        bottom = y + 46;
    }
    // The scroll view, the middle view and the list all take the list's height, so scrolling
    // reaches every button.
    for (const char* name : {"termsListScrollViewHeight", "termsListMiddleViewHeight", "termsListViewHeight"})
        if (auto* c = constraint(name))
            c->setConstant(bottom);
    if (auto* c = constraint("termsListViewWidth"))
        c->setConstant(landscape ? 438 : 252);
    qsui_placeList(list, landscape, landscape ? 438 : 252, bottom);
}

void QSTermsListViewController::willRotateToInterfaceOrientation(InterfaceOrientation coming)
{
    const bool landscape = interfaceOrientation_isLandscape(coming);
    // The height comes from the screen size for the coming orientation, because before the turn
    // the view still has its old size.
    updateDrawView(coming, qsui_screenSize(landscape).height);
}

void QSTermsListViewController::removeItems()
{
    if (auto* list = outlet("termsList"))
        while (!list->subviews().empty())
            list->subviews().back()->removeFromSuperview();
}

void QSTermsListViewController::onClickBtn(kitui::View* sender)
{
    auto* button = dynamic_cast<kitui::Button*>(sender);
    // A sender that is not a button, or whose tag lies outside the term range, is ignored.
    if (!button || button->tag() < 0 || static_cast<size_t>(button->tag()) >= terms_->count())
        return;
    const auto term = terms_->itemAtIndex(static_cast<size_t>(button->tag()));
    // The loading indicator is shown before the term's web page is requested.
    qsui_account()->showLoading();
    qsui_account()->showWebWithParentViewController(shared_from_this(), term->title.value_or(""),
                                                    qsui_termAddress(term->termID));
}

void QSTermsListViewController::onCloseBtnClick()
{
    dismissViewController(true, [] {});
}
