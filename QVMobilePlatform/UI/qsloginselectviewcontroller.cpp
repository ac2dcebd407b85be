/*
 * Provides the login choice screens: a shared base that starts a sign-in by type or presents the
 * QuarnCom login flow; a table picker with one styled cell per item; and an icon grid picker whose
 * items a stored disable list can hide. Both built-in layouts are registered on first
 * construction. In the icon picker, viewDidLoad and orientation changes rebuild rows of buttons
 * whose tags index loginItems_, and taps dispatch by item name. Both pickers close through
 * cancelFlow and send sign-in outcomes to doLoginComplete, apart from the icon picker's guest
 * sign-in, which handles its own.
 */
#include "qsloginselectviewcontroller.h"

#include "qscodes.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "qslogintype.h"
#include "qsaccountscreens.h"
#include "qsloginviewcontroller.h"
#include "qsnavigationcontroller.h"
#include "qsresource.h"
#include "qsscreenfactory.h"
#include "qsuiutil.h"
#include "qsviewcontrolleraddition.h"
#include "stringutil.h"
#include "uilayouts.h"
#include "uiwindow.h"
#include "userdefaults.h"

namespace {

// The side of each square icon button in the grid picker.
constexpr float kIconSize = 70;
// The distance between icon starts in portrait, both across and down: a 70-point icon plus a
// 12-point gap.
constexpr float kPortraitStep = 82;
// The distance between icon starts in the single landscape row: 70 plus 15.
constexpr float kLandscapeStep = 85;
// The deepest nesting the stored disable list may have before it is parsed.
constexpr int kMaxDisableListDepth = 64;

void registerLayouts()
{
    // Registering only when absent makes repeated construction harmless.
    if (!kitui::hasLayout("QSLoginSelectViewController"))
        kitui::registerLayout("QSLoginSelectViewController", [](kitui::LayoutBuilder& b) {
            const auto size = b.root().frame().size();
            auto* content = b.add<kitui::View>(
                "contentView", {(size.width - 280) / 2, std::max(0.0f, (size.height - 360) / 2), 280, 360});
            content->setAutoresizingMask(kitui::FlexibleLeftMargin | kitui::FlexibleRightMargin);
            // Opaque, and as large as the content whatever height its rows
            // give it: nothing of the game shows through the panel.
            auto* background = b.add<kitui::ImageView>("contentViewBg", {0, 0, 280, 360}, content);
            background->setBackgroundColor({0.16f, 0.16f, 0.16f, 1});
            background->setAutoresizingMask(kitui::FlexibleWidth | kitui::FlexibleHeight);
            auto* header = b.add<kitui::Label>("lblHeaderText", {20, 30, 240, 20}, content);
            header->setAlignment(kitui::TextAlignment::Center);
            header->setTextColor(kitui::Color::white());
            b.add<kitui::TableView>("loginSelectTable", {16, 55, 248, 270}, content);
            // The close button sits in the panel's top-right corner and sends close:.
            b.add("btnClose", {240, 0, 40, 40}, "close:", content)->setTitle("X");
        });
    if (!kitui::hasLayout("QSLoginATypeSelectViewController"))
        kitui::registerLayout("QSLoginATypeSelectViewController", [](kitui::LayoutBuilder& b) {
            const auto size = b.root().frame().size();
            b.root().setBackgroundColor({0.16f, 0.16f, 0.16f, 1});
            // The title lies between 44-point margins, so it never runs under the 44-point close
            // button.
            auto* title = b.add<kitui::Label>("titleLabel", {44, 0, size.width - 88, 44});
            title->setAlignment(kitui::TextAlignment::Center);
            title->setTextColor(kitui::Color::white());
            title->setFont(kitui::Font::boldSystem(17));
            // Title and close stay along the top when the window turns.
            title->setAutoresizingMask(kitui::FlexibleWidth);
            auto* close = b.add("btnClose", {size.width - 44, 0, 44, 44}, "onCloseBtnClick:");
            close->setTitle("X");
            close->setAutoresizingMask(kitui::FlexibleLeftMargin);
        });
}

// The login-type codes "disableLoginTypes" may name; "Naver" has none.
int64_t disableCode(const std::string& item)
{
    static constexpr std::pair<const char*, int64_t> codes[] = {
        {"FaceBook", QSLoginType::LoginFacebook}, {"GooglePlus", QSLoginType::LoginGooglePlus},
        {"Twitter", QSLoginType::LoginTwitter},   {"QuarnCom", QSLoginType::LoginQuarnCom},
        {"Email", QSLoginType::LoginEmail},       {"Guest", QSLoginType::LoginGuest}};
    for (const auto& [name, code] : codes)
        if (item == name)
            return code;
    // -1 marks an item the disable list cannot name, so isDisableAccountType always keeps it.
    return -1;
}

std::string iconImage(const std::string& item)
{
    static constexpr std::pair<const char*, const char*> images[] = {
        {"FaceBook", "btn_account_facebook"}, {"GooglePlus", "btn_account_google"},
        {"Twitter", "btn_account_twitter"},   {"QuarnCom", "btn_account_quarn"},
        {"Naver", "btn_account_naver"},       {"Email", "btn_account_email"},
        {"Guest", "btn_account_guest"}};
    for (const auto& [name, image] : images)
        if (item == name)
            return image;
    // An unknown item gets an empty image name, and its button shows no image.
    return std::string();
}

// An element's integer value as the platform reads it: numbers truncated,
// text by its leading integer. Null, arrays and objects have none.
std::optional<int64_t> integerValue(const nlohmann::json& element)
{
    // Unsigned first: the JSON library counts those as integers too, and
    // 2^64-5 read as int64_t would wrap to -5.
    if (element.is_number_unsigned()) {
        const uint64_t v = element.get<uint64_t>();
        // Values above the int64_t maximum saturate to it.
        return v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                               : static_cast<int64_t>(v);
    }
    if (element.is_number_integer())
        return element.get<int64_t>();
    if (element.is_number_float()) {
        // Floats truncate toward zero: 3.9 reads as 3, -2.5 as -2.
        const double v = std::trunc(element.get<double>());
        // Bounds just inside ±2^63 keep the cast in range; anything past them saturates.
        if (v >= 9.2e18)
            return std::numeric_limits<int64_t>::max();
        if (v <= -9.2e18)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(v);
    }
    if (element.is_boolean())
        return element.get<bool>() ? 1 : 0;
    if (element.is_string())
        return std::strtoll(element.get_ref<const std::string&>().c_str(), nullptr, 10);
    return std::nullopt;
}

} // namespace

QSLoginChoiceScreen::QSLoginChoiceScreen(std::string nibName, std::vector<std::string> loginItems,
                                         QSCompleteBlock completeBlock)
    : QSKitScreen(std::move(nibName), std::move(completeBlock)), loginItems_(std::move(loginItems))
{
    // Done in the constructor, so the layouts exist before any view of this screen loads.
    registerLayouts();
}

void QSLoginChoiceScreen::doQuarnComAction()
{
    auto login = QSLoginViewController::initWithCompleteBlock(doLoginCompleteBlock());
    // The QuarnCom login opens as a navigation flow of its own over this screen and sends its
    // outcome to this screen's sign-in handler.
    qsPresentFlowOverScreen(*this, QSNavigationController::initWithRootViewController(login));
}

void QSLoginChoiceScreen::loginWithType(int32_t loginType)
{
    // The account service signs in with this screen as parent; the outcome goes to
    // doLoginComplete.
    qsui_account()->loginWithType(loginType, shared_from_this(), doLoginCompleteBlock());
}

QSLoginItemCell::QSLoginItemCell(const std::string& reuseIdentifier) : kitui::TableViewCell(reuseIdentifier)
{
    setBackgroundColor(kitui::Color::clear());
    lblTitle = std::make_shared<kitui::Label>(kitui::Rect{60, 0, 208, 44});
    lblTitle->setFont(kitui::Font::system(15));
    lblTitle->setTextColor(kitui::Color::white());
    lblTitle->setBackgroundColor(kitui::Color::clear());
    bgImgView = std::make_shared<kitui::ImageView>(kitui::Rect{0, 0, 248, 44});
    bgSelImgView = std::make_shared<kitui::ImageView>(kitui::Rect{0, 0, 248, 44});
    backgroundView = std::make_shared<kitui::View>(bounds());
    backgroundView->addSubview(bgImgView);
    backgroundView->addSubview(lblTitle);
    selectedBackgroundView = std::make_shared<kitui::View>(bounds());
    selectedBackgroundView->addSubview(bgSelImgView);
    // Selection does not show: the selected background stays hidden.
    selectedBackgroundView->setHidden(true);
    insertSubviewAt(selectedBackgroundView, 0);
    // Both backgrounds go under every other subview; the normal one, inserted last at index 0,
    // ends at the very bottom.
    insertSubviewAt(backgroundView, 0);
}

void QSLoginItemCell::setName(const std::string& name)
{
    struct Look
    {
        const char* name;
        int title;
        const char* normal;
        const char* selected;
    };
    static constexpr Look looks[] = {
        {"QuarnCom", QSText::QuarnItem, "btn_log01_n", "btn_log01_t"},
        {"FaceBook", QSText::FacebookItem, "btn_log02_n", "btn_log02_t"},
        {"GooglePlus", QSText::GooglePlusItem, "btn_log04_n", "btn_log04_t"},
        {"Guest", QSText::StartAsGuest, "btn_log03_n", "btn_log03_t"},
        {"NaverCh", QSText::NaverItem, "btn_naver_n", "btn_naver_t"}};
    // The name is kept even when no look matches; the cell then keeps whatever images and title it
    // had.
    loginItemName = name;
    for (const Look& look : looks) {
        if (name != look.name)
            continue;
        bgImgView->setImage(look.normal);
        bgSelImgView->setImage(look.selected);
        lblTitle->setText(QSResource::textWithID(look.title));
        return;
    }
}

QSLoginSelectViewController::QSLoginSelectViewController(std::string nibName, std::vector<std::string> loginItems,
                                                         QSCompleteBlock completeBlock)
    : QSLoginChoiceScreen(std::move(nibName), std::move(loginItems), std::move(completeBlock))
{
    // close: is the action of the layout's X button.
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QSLoginSelectViewController> QSLoginSelectViewController::initWithNibName(
    const std::string& nibName, std::vector<std::string> loginItems, QSCompleteBlock completeBlock)
{
    return std::make_shared<QSLoginSelectViewController>(nibName, std::move(loginItems), std::move(completeBlock));
}

void QSLoginSelectViewController::viewDidLoad()
{
    auto* content = outlet("contentView");
    auto* header = outlet<kitui::Label>("lblHeaderText");
    auto* table = outlet<kitui::TableView>("loginSelectTable");
    if (!content || !header || !table)
        return;
    header->setText(QSResource::textWithID(QSText::StartWith));
    const size_t n = loginItems_.size();
    kitui::Rect c = content->frame();
    kitui::Rect h = header->frame();
    kitui::Rect t = table->frame();
    if (n == 2) {
        // Two items shrink the panel to two rows plus 86 and centre it again: a 480-high root and
        // a 200-high panel put it at y 140.
        c.height = kRowHeight * 2 + 86;
        c.y = (view()->bounds().height - c.height) * 0.5f;
        h.y = 30;
    } else if (n == 3) {
        // Three items keep the panel's frame and move the header down to 50.
        h.y = 50;
    } else {
        // Any other count, one or more than three included, uses the full 270-point table.
        h.y = 30;
        t.height = 270;
    }
    if (n == 2 || n == 3)
        t.height = kRowHeight * static_cast<float>(n);
    // The table starts 5 below the header: a header at 30 and 20 high puts it at 55.
    t.y = h.y + h.height + 5;
    content->setFrame(c);
    header->setFrame(h);
    table->setFrame(t);
    // The screen is its table's data source and delegate; reloadData fills the rows from
    // loginItems_.
    table->setDataSource(this);
    table->setDelegate(this);
    table->reloadData();
}

std::shared_ptr<kitui::TableViewCell> QSLoginSelectViewController::cellForRow(kitui::TableView* table, int row)
{
    // A queued cell is reused, else a new one is made; setName styles it either way.
    auto cell = std::dynamic_pointer_cast<QSLoginItemCell>(table->dequeueReusableCell(kCellIdentifier));
    if (!cell)
        cell = std::make_shared<QSLoginItemCell>(kCellIdentifier);
    cell->setName(loginItems_.at(static_cast<size_t>(row)));
    return cell;
}

void QSLoginSelectViewController::didSelectRow(kitui::TableView*, int row)
{
    // Rows outside loginItems_ are ignored.
    if (row < 0 || static_cast<size_t>(row) >= loginItems_.size())
        return;
    const std::string& item = loginItems_[static_cast<size_t>(row)];
    if (item == "QuarnCom") {
        doQuarnComAction();
    } else if (item == "FaceBook") {
        loginWithType(QSLoginType::LoginFacebook);
    } else if (item == "GooglePlus") {
        loginWithType(QSLoginType::LoginGooglePlus);
    } else if (item == "NaverCh") {
        loginWithType(QSLoginType::LoginNaverChannel);
    } else if (item == "Guest") {
        // Only the guest sign-in shows the loading view here; doLoginComplete hides it on failure.
        qsui_account()->showLoading();
        loginWithType(QSLoginType::LoginGuest);
    }
}

void QSLoginSelectViewController::close()
{
    // true: the cancel result is a login result.
    cancelFlow(QSTag::SignIn, true);
}

QSLoginATypeSelectViewController::QSLoginATypeSelectViewController(std::string nibName,
                                                                   std::vector<std::string> loginItems,
                                                                   QSCompleteBlock completeBlock)
    : QSLoginChoiceScreen(std::move(nibName), std::move(loginItems), std::move(completeBlock))
{
    setAction("onCloseBtnClick:", [this](kitui::View*) { onCloseBtnClick(); });
    // The disable list is stored as JSON text; any other stored type leaves every item in place.
    const nlohmann::json stored = UserDefaults::standardUserDefaults().objectForKey("disableLoginTypes");
    if (!stored.is_string())
        return;
    const std::string& text = stored.get_ref<const std::string&>();
    // Text of at most two UTF-16 units, such as an empty array, is skipped, as is text nested
    // deeper than 64, before any parsing.
    if (kitui::utf16Length(text) <= 2 || jsonNestsDeeperThan(text.data(), text.size(), kMaxDisableListDepth))
        return;
    // Parsed without exceptions: bad JSON gives a discarded value and the items stay.
    const nlohmann::json disabled = nlohmann::json::parse(text, nullptr, false);
    if (disabled.is_discarded())
        return;
    // Filtering keeps the items' order.
    std::vector<std::string> kept;
    for (const std::string& item : loginItems_)
        if (!isDisableAccountType(item, disabled))
            kept.push_back(item);
    loginItems_ = std::move(kept);
}

std::shared_ptr<QSLoginATypeSelectViewController> QSLoginATypeSelectViewController::initWithNibName(
    const std::string& nibName, std::vector<std::string> loginItems, QSCompleteBlock completeBlock)
{
    return std::make_shared<QSLoginATypeSelectViewController>(nibName, std::move(loginItems),
                                                              std::move(completeBlock));
}

bool QSLoginATypeSelectViewController::isDisableAccountType(const std::string& item, const nlohmann::json& disableList)
{
    const int64_t code = disableCode(item);
    // Items with no code are never disabled.
    return code >= 0 && hasDisableType(code, disableList);
}

bool QSLoginATypeSelectViewController::hasDisableType(int64_t code, const nlohmann::json& types)
{
    // A disable list that is not an array disables nothing.
    if (!types.is_array())
        return false;
    for (const nlohmann::json& element : types)
        if (integerValue(element) == code)
            return true;
    return false;
}

void QSLoginATypeSelectViewController::viewDidLoad()
{
    // drawAccountIconPort chooses the real count per row.
    perLine_ = 3;
    if (auto* title = outlet<kitui::Label>("titleLabel"))
        title->setText(QSResource::textWithID(QSText::LogInButton));
    accountTypeImgList_.clear();
    // One image per item, in the same order, so a button's tag indexes both lists.
    for (const std::string& item : loginItems_)
        accountTypeImgList_.push_back(iconImage(item));
    iconLayout_ = std::make_shared<kitui::View>();
    view()->addSubview(iconLayout_);
    const kitui::Size screen = view()->bounds().size();
    // landscape_ lets updateLayout skip a redraw when the orientation family has not changed.
    landscape_ = screen.width > screen.height;
    const kitui::Size frame = frameFor(landscape_);
    if (landscape_)
        drawAccountIconLand(frame.width, frame.height);
    else
        drawAccountIconPort(frame.width, frame.height);
}

kitui::Size QSLoginATypeSelectViewController::frameFor(bool landscape) const
{
    auto window = kitui::mainWindow();
    // Without a main window a 320×480 window is assumed.
    const kitui::Size s = window ? window->bounds().size() : kitui::Size{320, 480};
    const float shorter = std::min(s.width, s.height);
    const float longer = std::max(s.width, s.height);
    // The sides are sorted, so the size matches the orientation asked for whatever the window
    // reports now: 480×320 asked as portrait gives 320×480.
    return landscape ? kitui::Size{longer, shorter} : kitui::Size{shorter, longer};
}

std::shared_ptr<kitui::Button> QSLoginATypeSelectViewController::makeIcon(int index, float x)
{
    auto icon = std::make_shared<kitui::Button>(kitui::Rect{x, 0, kIconSize, kIconSize});
    const std::string& image = accountTypeImgList_.at(static_cast<size_t>(index));
    icon->setBackgroundImage(image, kitui::StateNormal);
    icon->setBackgroundImage(image, kitui::StateHighlighted);
    // The tag is the item's index, which onAccountTypeClick uses to find the item.
    icon->setTag(index);
    std::weak_ptr<kitui::ViewController> weakSelf = weak_from_this();
    // Captured weakly, so the button does not keep the screen alive; a tap once the screen is gone
    // does nothing.
    icon->addTarget(kitui::ControlEvent::TouchUpInside, [weakSelf](kitui::View* sender) {
        if (auto self = std::static_pointer_cast<QSLoginATypeSelectViewController>(weakSelf.lock()))
            self->onAccountTypeClick(sender);
    });
    return icon;
}

void QSLoginATypeSelectViewController::addCaption(float mainWidth, float y)
{
    auto caption = std::make_shared<kitui::Label>();
    // The tag lets removeIconViews find the caption among the view's subviews.
    caption->setTag(kCaptionTag);
    caption->setText(QSResource::textWithID(QSText::SelectWayToStart));
    caption->setNumberOfLines(0);
    caption->setBackgroundColor(kitui::Color::clear());
    caption->setFont(kitui::Font::boldSystem(15));
    caption->setAlignment(kitui::TextAlignment::Center);
    const float grey = 161.0f / 255.0f;
    caption->setTextColor({grey, grey, grey, 1});
    const float width = mainWidth - 20;
    const float height = QSUIUtil::heightWithText(caption->text(), caption->font(), width);
    // A 10-point margin on each side; the height fits the wrapped text at that width.
    caption->setFrame({10, y, width, height});
    view()->addSubview(caption);
}

void QSLoginATypeSelectViewController::drawAccountIconPort(float mainWidth, float mainHeight)
{
    const int count = static_cast<int>(loginItems_.size());
    // Four items go two per row as a 2×2 grid; other counts use three per row.
    perLine_ = count == 4 ? 2 : 3;
    // Ceiling division: 5 items at 3 per row give 2 rows, and 0 items still give 1.
    const int rows = (count - 1) / perLine_ + 1;
    float firstRowWidth = 0;
    kitui::View* secondRow = nullptr;
    for (int r = 0; r < rows; ++r) {
        // The last row takes what remains: for 5 items, 3 and then 2.
        const int icons = std::min(perLine_, count - r * perLine_);
        // No icon at all (every item disabled) leaves an empty row.
        const float width = icons > 0 ? kPortraitStep * static_cast<float>(icons - 1) + kIconSize : 0;
        // Each row is a view of its own, the rows 82 apart: row 1 starts at y 82.
        auto row = std::make_shared<kitui::View>(kitui::Rect{0, kPortraitStep * static_cast<float>(r), width, kIconSize});
        for (int i = 0; i < icons; ++i)
            row->addSubview(makeIcon(r * perLine_ + i, kPortraitStep * static_cast<float>(i)));
        iconLayout_->addSubview(row);
        if (r == 0)
            firstRowWidth = width;
        if (r == 1)
            secondRow = row.get();
    }
    const float f = std::trunc(firstRowWidth);
    // Only the five-item grid centres its short second row under the first: 234 wide against 152
    // gives x = 41.
    if (count == 5 && secondRow) {
        kitui::Rect frame = secondRow->frame();
        frame.x = std::trunc((f - frame.width) * 0.5f);
        secondRow->setFrame(frame);
    }
    // The grid's height is 70 per row plus 12 between rows; two rows give 152.
    const int g = 70 * rows + 12 * (rows - 1);
    // g/2 is integer division; a 480-high window and g 152 put the grid at y 164.
    const float y = std::trunc(mainHeight * 0.5f - static_cast<float>(g / 2));
    iconLayout_->setFrame({(mainWidth - f) * 0.5f, y, f, static_cast<float>(g)});
    // The caption sits 31 below the grid.
    addCaption(mainWidth, static_cast<float>(g) + y + 31);
}

void QSLoginATypeSelectViewController::drawAccountIconLand(float mainWidth, float mainHeight)
{
    const int count = static_cast<int>(loginItems_.size());
    // Landscape puts every icon in one row, 85 apart.
    for (int k = 0; k < count; ++k)
        iconLayout_->addSubview(makeIcon(k, kLandscapeStep * static_cast<float>(k)));
    // The row's width: 5 icons give 85×4+70 = 410.
    const float width = count > 0 ? kLandscapeStep * static_cast<float>(count - 1) + kIconSize : 0;
    // The row's middle sits at mid-height, 35 being half an icon.
    iconLayout_->setFrame({(mainWidth - width) * 0.5f, std::trunc(mainHeight * 0.5f - 35), width, kIconSize});
    // The caption sits at mid-height plus 61, 26 below the row's bottom.
    addCaption(mainWidth, std::trunc(mainHeight * 0.5f + 61));
}

void QSLoginATypeSelectViewController::removeIconViews()
{
    // Iterates over a copy, since removing a view changes the subviews list.
    for (auto sub : std::vector<std::shared_ptr<kitui::View>>(view()->subviews()))
        if (sub->tag() == kCaptionTag)
            sub->removeFromSuperview();
    if (iconLayout_)
        while (!iconLayout_->subviews().empty())
            iconLayout_->subviews().back()->removeFromSuperview();
}

void QSLoginATypeSelectViewController::updateLayout(InterfaceOrientation orientation, float mainWidth, float mainHeight)
{
    const bool landscape = interfaceOrientation_isLandscape(orientation);
    // Redraws only when the orientation family changes; before the view loads there is nothing to
    // redraw.
    if (!isViewLoaded() || landscape == landscape_)
        return;
    removeIconViews();
    if (landscape)
        drawAccountIconLand(mainWidth, mainHeight);
    else
        drawAccountIconPort(mainWidth, mainHeight);
    // Recorded after drawing, so the next call compares against what is on screen.
    landscape_ = landscape;
}

void QSLoginATypeSelectViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    const bool landscape = interfaceOrientation_isLandscape(orientation);
    // Sized from the window for the orientation to come, not from the view's current bounds.
    const kitui::Size frame = frameFor(landscape);
    updateLayout(orientation, frame.width, frame.height);
}

void QSLoginATypeSelectViewController::viewWillAppear()
{
    const kitui::Size screen = view()->bounds().size();
    // Any landscape-shaped view counts as landscape left; only the family matters to updateLayout.
    willRotateToInterfaceOrientation(screen.width > screen.height ? eInterfaceLandscapeLeft
                                                                  : eInterfacePortrait);
}

void QSLoginATypeSelectViewController::onAccountTypeClick(kitui::View* sender)
{
    auto* button = dynamic_cast<kitui::Button*>(sender);
    // A sender that is not a button, or whose tag falls outside loginItems_, is ignored.
    if (!button || button->tag() < 0 || static_cast<size_t>(button->tag()) >= loginItems_.size())
        return;
    const std::string& item = loginItems_[static_cast<size_t>(button->tag())];
    // Names match exactly; an unlisted name does nothing.
    if (item == "FaceBook")
        doFaceBookAction();
    else if (item == "GooglePlus")
        doGooglePlusAction();
    else if (item == "Twitter")
        doTwitterAction();
    else if (item == "QuarnCom")
        doQuarnComAction();
    else if (item == "Naver")
        doNaverAction();
    else if (item == "Email")
        doEmailAction();
    else if (item == "Guest")
        doGuestAction();
}

void QSLoginATypeSelectViewController::doEmailAction()
{
    if (auto* nav = navigationController())
        nav->pushViewController(qsscreens::emailLoginCheckFromLoginSelect(doLoginCompleteBlock()), true);
}

void QSLoginATypeSelectViewController::doGuestAction()
{
    qsui_account()->showLoading();
    auto self = std::static_pointer_cast<QSLoginATypeSelectViewController>(shared_from_this());
    // Handled here rather than by doLoginComplete: any non-zero code shows the alert, while code 0
    // or a null result ends the flow.
    qsui_account()->loginWithType(QSLoginType::LoginGuest, self, [self](std::shared_ptr<QSResult> result) {
        if (result && result->errorCode != 0) {
            // One refused before it was sent leaves the loading view here.
            qsui_account()->hideLoading();
            self->showResultAlert(result);
        } else {
            self->dismissFlowAndReport(result);
        }
    });
}

void QSLoginATypeSelectViewController::onCloseBtnClick()
{
    // false: the cancel result is a plain result, unlike the table picker's.
    cancelFlow(QSTag::SignIn, false);
}
