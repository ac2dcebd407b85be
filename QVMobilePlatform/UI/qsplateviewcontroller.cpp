/*
 * Shows a server-defined menu of buttons, one per plate item, as a single 252-wide column in
 * portrait or two 205-wide columns in landscape, inside a centred scroll view. The layout is
 * registered once by name. viewDidLoad then draws for the current orientation and records it in
 * viewOrientation_. viewWillAppear and willRotateToInterfaceOrientation go through updateDrawView,
 * which clears and redraws only when the orientation family changes. Each button's tag is its item
 * index, and onClickBtn uses it to find the item and dispatch on its code to the account screens,
 * an outside link or a result report.
 */
#include "qsplateviewcontroller.h"

#include <cstdlib>

#include "gdevice.h"
#include "qsaccountscreens.h"
#include "qsconfig.h"
#include "qscustomerserviceviewcontroller.h"
#include "qskitlayouts.h"
#include "uilayouts.h"
#include "uiwindow.h"

namespace {

void registerLayout()
{
    // The layout is registered globally under the screen's name, so later instances reuse the
    // first registration.
    if (kitui::hasLayout("QSPlateViewController"))
        return;
    kitui::registerLayout("QSPlateViewController", [](kitui::LayoutBuilder& b) {
        const auto size = b.root().frame().size();
        b.root().setBackgroundColor(kitui::Color::white());
        qsui_layoutTitleBar(b, "btnClose", "onCloseBtnClick:");
        // Below the title, scrolling when the items are taller than the screen.
        const float width = size.width > size.height ? 438 : 252;
        auto* scroll = b.add<kitui::ScrollView>("plateScroll", {(size.width - width) / 2, 40, width, size.height - 40});
        b.add<kitui::View>("itemsList", {0, 0, width, size.height - 40}, scroll);
        // All four constraints start at 0; draw sets them to the drawn content's height and width.
        for (const char* name : {"plateViewHeight", "plateViewWidth", "plateMiddleViewHeight", "plateScrollViewHeight"})
            b.constraint(name, 0);
    });
}

std::string metaText(const nlohmann::json& meta, const char* key)
{
    if (!meta.is_object())
        return {};
    const auto it = meta.find(key);
    if (it == meta.end())
        return {};
    // Non-string values come back as compact JSON text, with invalid UTF-8 replaced instead of
    // throwing; for example 12 gives "12" and true gives "true".
    return it->is_string() ? it->get<std::string>()
                           : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The integer value of a number or of a text's leading digits; -1 when
// missing.
int metaInteger(const nlohmann::json& meta, const char* key)
{
    if (!meta.is_object() || !meta.contains(key))
        return -1;
    const nlohmann::json& v = meta[key];
    if (v.is_number_integer())
        return v.get<int>();
    // Non-integer numbers are truncated toward zero, so 3.9 gives 3.
    if (v.is_number())
        return static_cast<int>(v.get<double>());
    // atoi reads leading digits: "12abc" gives 12 and "abc" gives 0; booleans, null, arrays and
    // objects also give 0.
    return v.is_string() ? std::atoi(v.get<std::string>().c_str()) : 0;
}

} // namespace

std::shared_ptr<kitui::Button> qsui_plateButton(const std::string& title, kitui::Rect frame, bool landscape, int tag,
                                               kitui::Control::Action action)
{
    const float grey = (landscape ? 166 : 182) / 255.0f;
    auto button = std::make_shared<kitui::Button>(frame);
    button->setTag(tag);
    button->setTitle(title);
    button->titleLabel()->setFont(kitui::Font::system(16));
    button->setTitleColor({grey, grey, grey, 1});
    // Stretchable with cap insets 21, 23, 21, 23; a long title stays off
    // the rounded ends.
    button->setBackgroundImage("btn92_plate_n_");
    button->setTitleEdgeInsets({0, 16, 0, 16});
    button->addTarget(kitui::ControlEvent::TouchUpInside, std::move(action));
    return button;
}

QSPlateViewController::QSPlateViewController(std::shared_ptr<QSGetPlateInfoResult> plateInfo,
                                             std::optional<nlohmann::json> params)
    : QSKitScreen("QSPlateViewController"), plateInfo_(std::move(plateInfo)), params_(std::move(params))
{
    registerLayout();
    // arrPlateItem_ is never null: missing plate info, result or items fall back to an empty
    // array, so draw and onClickBtn call count() without checks.
    arrPlateItem_ = plateInfo_ && plateInfo_->result && plateInfo_->result->items ? plateInfo_->result->items
                                                                                   : std::make_shared<QSPlateInfoArray>();
    setAction("onClickBtn:", [this](kitui::View* sender) { onClickBtn(sender); });
    setAction("onCloseBtnClick:", [this](kitui::View*) { onCloseBtnClick(); });
}

std::shared_ptr<QSPlateViewController>
QSPlateViewController::initWithGetPlateInfoForResult(std::shared_ptr<QSGetPlateInfoResult> plateInfo,
                                                     std::optional<nlohmann::json> params)
{
    // onClickBtn calls shared_from_this, so the screen must be owned by a shared_ptr, as this
    // factory ensures.
    return std::make_shared<QSPlateViewController>(std::move(plateInfo), std::move(params));
}

bool QSPlateViewController::isLandscape()
{
    return kitui::statusBarIsLandscape();
}

void QSPlateViewController::viewDidLoad()
{
    if (auto* label = outlet<kitui::Label>("titleLabel"))
        label->setText(plateInfo_ && plateInfo_->result ? plateInfo_->result->title.value_or("") : "");
    // The layer reports platform 8.0: the application frame is already
    // turned with the interface, so its height is the available height.
    const float height = kitui::applicationFrame().height;
    // The drawn orientation is recorded so that updateDrawView can skip a rotation that stays
    // within the same family.
    if (isLandscape()) {
        viewOrientation_ = true;
        drawLandscape(height);
    } else {
        viewOrientation_ = false;
        drawPortrait(height);
    }
}

void QSPlateViewController::viewWillAppear(InterfaceOrientation current)
{
    const kitui::Rect f = kitui::applicationFrame();
    // The frame already matches the current orientation, so its height is the height to draw in;
    // it goes in the mainWidth slot, which draw receives.
    updateDrawView(current, f.height, f.width);
}

void QSPlateViewController::willRotateToInterfaceOrientation(InterfaceOrientation coming)
{
    const kitui::Rect f = kitui::applicationFrame();
    // Before a rotation the frame still has the old shape, so its width is the height the coming
    // orientation will have.
    updateDrawView(coming, f.width, f.height);
}

void QSPlateViewController::updateDrawView(InterfaceOrientation orientation, float mainWidth, float)
{
    if (orientation == eInterfaceUnknown)
        return;
    const bool landscape = interfaceOrientation_isLandscape(orientation);
    if (landscape == viewOrientation_)
        return;
    // The old buttons go first, or the new layout would stack on them; viewOrientation_ changes
    // only after the redraw.
    removeItems();
    if (landscape)
        drawLandscape(mainWidth);
    else
        drawPortrait(mainWidth);
    viewOrientation_ = landscape;
}

void QSPlateViewController::drawPortrait(float height)
{
    draw(false, height);
}

void QSPlateViewController::drawLandscape(float height)
{
    draw(true, height);
}

void QSPlateViewController::draw(bool landscape, float height)
{
    auto* list = outlet("itemsList");
    if (!list)
        return;
    const int n = static_cast<int>(arrPlateItem_->count());
    const int rows = landscape ? (n + 1) / 2 : n;
    // Each row is 46 tall with 15 between rows, so the content is 61*rows - 15; 5 landscape items
    // give 3 rows. With room for the content plus 70, the block is centred below the 40-point
    // title, else it starts at 0. Example: portrait, 3 items, height 500: (500 - 40 - 168) / 2 =
    // 146.
    float y = height > 61.0f * rows + 55 ? (height - 40 - (61.0f * rows - 15)) / 2 : 0;
    for (int i = 0; i < n; ++i) {
        // In landscape each even index from 2 starts a new row; odd indexes share the row's y at x
        // 233.
        if (landscape && i >= 2 && i % 2 == 0)
            y += 61;
        const kitui::Rect frame =
            landscape ? kitui::Rect{i % 2 ? 233.0f : 0.0f, y, 205, 46} : kitui::Rect{0, y, 252, 46};
        // The tag is the item index that onClickBtn looks up.
        auto button = qsui_plateButton(arrPlateItem_->itemAtIndex(static_cast<size_t>(i))->title.value_or(""), frame,
                                       landscape, i, [this](kitui::View* sender) { onClickBtn(sender); });
        list->addSubview(button);
        // y ends as the content's bottom: portrait adds 61 between buttons and 46 after the last,
        // while landscape adds 61 once after the last row. Example: landscape, 3 items, height
        // 300: start 76.5, third button at 137.5, final 198.5.
        if (!landscape)
            y += i + 1 < n ? 61 : 46;
        else if (i + 1 == n)
            y += 61;
    }
    // The final y, top offset included, sizes the scroll content and the list.
    for (const char* name : {"plateMiddleViewHeight", "plateScrollViewHeight", "plateViewHeight"})
        if (auto* c = constraint(name))
            c->setConstant(y);
    if (auto* c = constraint("plateViewWidth"))
        c->setConstant(landscape ? 438 : 252);
    qsui_placeList(list, landscape, landscape ? 438 : 252, y);
}

void QSPlateViewController::removeItems()
{
    if (auto* list = outlet("itemsList"))
        while (!list->subviews().empty())
            list->subviews().back()->removeFromSuperview();
}

std::string QSPlateViewController::itemAddress(const nlohmann::json& meta) const
{
    std::string address = metaText(meta, "url");
    if (meta.is_object() && meta.contains("query"))
        address += "?" + metaText(meta, "query");
    const std::string support = QSConfig::get().supportHost;
    // The question parameters are appended only when the configured support host is non-empty and
    // appears anywhere in the address.
    if (!support.empty() && address.find(support) != std::string::npos)
        address += qsui_questionParameters(params_);
    return address;
}

void QSPlateViewController::onClickBtn(kitui::View* sender)
{
    auto* button = dynamic_cast<kitui::Button*>(sender);
    // Non-button senders and tags outside the item list are ignored.
    if (!button || button->tag() < 0 || static_cast<size_t>(button->tag()) >= arrPlateItem_->count())
        return;
    const auto item = arrPlateItem_->itemAtIndex(static_cast<size_t>(button->tag()));
    const std::string code = item->code.value_or("");
    const std::string title = item->title.value_or("");
    // Missing meta becomes an empty object, so metaText gives empty text and metaInteger gives -1.
    const nlohmann::json meta = item->meta.value_or(nlohmann::json::object());
    QSAccountScreens* account = qsui_account();
    // self is the parent for every screen opened below; codes not matched do nothing.
    auto self = shared_from_this();
    if (code == "notice") {
        account->showNoticeWithParentViewController(self);
    } else if (code == "faq") {
        account->showFAQWithParentViewController(self);
    } else if (code == "terms") {
        account->showTermsListWithParentViewController(self, title);
    } else if (code == "gameinfo") {
        account->showGameInfoWithParentViewController(self);
    } else if (code == "account") {
        account->showMyAccountWithParentViewController(self, title);
    } else if (code == "cc") {
        account->showHelpCenterWithParentViewController(self, params_.value_or(nlohmann::json()));
    } else if (code == "url") {
        account->showWebWithParentViewController(self, title, itemAddress(meta));
    } else if (code == "url_extern") {
        // The external link is the url alone, without query or parameters.
        openUrl(metaText(meta, "url").c_str());
    } else if (code == "meta_js") {
        account->onPlateActionPerformedResultBlock(self, QSPlateActionPerformedResult::withPlateInfo(*item));
    } else if (code == "forum") {
        account->showForumWithParentViewController(self, metaInteger(meta, "forumId"));
    } else if (code == "game_data_migration_backup" || code == "game_data_migration_restore") {
        // The report holds self, keeping the screen alive until the backup or restore result
        // arrives, and fetches the account object again at that time.
        auto report = [self](std::shared_ptr<QSResult> result) {
            qsui_account()->onPlateActionPerformedResultBlock(self, result);
        };
        if (code == "game_data_migration_backup")
            account->showDataBackup(self, report);
        else
            account->showDataRestore(self, report);
    }
}

void QSPlateViewController::onCloseBtnClick()
{
    dismissViewController(true, [] {});
}
