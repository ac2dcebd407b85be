/*
 * Runs the customer-service screen and provides the heading, rating-table and rating-icon helpers
 * that other screens share. The constructor picks one of three interface files by device idiom and
 * status-bar shape. viewDidLoad fills the heading, the icon row, the info table, the menu and the
 * telephone line from the service info, or from an empty result set when that is absent. Selecting
 * a menu row opens a web address, the help centre with question parameters, the notice or FAQ
 * board, or a fetched term. qsui_addHeading with qsui_setupHeading, and qsui_addInfoTable with
 * qsui_setupInfoTable, work as pairs: the first builds outlets by name in a layout, the second
 * looks them up by those names.
 */
#include "qscustomerserviceviewcontroller.h"

#include <cmath>
#include <cstdlib>

#include "gdevice.h"
#include "orientation.h"
#include "qsaccountscreens.h"
#include "qsdeviceutil.h"
#include "qskitlayouts.h"
#include "qsresource.h"
#include "qstermsviewcontroller.h"
#include "qsuiutil.h"
#include "stringutil.h"
#include "qswebviewcontroller.h"
#include "uiwindow.h"

namespace {

const char* const kPhone = "QSCustomerServiceViewController";
const char* const kLandscape = "QSCustomerServiceViewController_landscape";
const char* const kPad = "QSCustomerServiceViewController_ipad";

// Maps 0 to 255 to 0 to 1 and makes the colour opaque: 255 gives 1.0 and 128 about 0.502.
kitui::Color rgb(int r, int g, int b)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1};
}

struct RatingLook
{
    kitui::Color table, separator, value, caption;
    const char* grade;
};

RatingLook ratingLook(int grbRating)
{
    // Ratings 12, 15 and 18 have their own colours and grade text. Every other value gets the
    // green look, and 99 gets a grade text of its own within it.
    switch (grbRating) {
    case 12:
        return {rgb(0, 0, 119), rgb(0, 0, 86), kitui::Color::white(), rgb(128, 128, 187), "12세이용가"};
    case 15:
        return {rgb(255, 204, 0), rgb(204, 163, 0), kitui::Color::black(), rgb(127, 102, 0), "15세이용가"};
    case 18:
        return {rgb(68, 0, 0), rgb(54, 0, 0), kitui::Color::white(), rgb(162, 128, 128), "청소년이용불가"};
    default:
        return {rgb(0, 85, 0), rgb(0, 60, 0), kitui::Color::white(), rgb(128, 170, 128),
                grbRating == 99 ? "평가판" : "전체이용가"};
    }
}

// Caption outlet names; each value label is the same name plus "Value". The order matches the
// captions in qsui_addInfoTable.
const char* const kRows[] = {"lblServiceTitle", "lblCompany", "lblGrade", "lblRegistNum"};

// One layout per interface file: the heading, the icon row, the table, the
// menu and the telephone line, placed for the screen's shape.
void addCustomerServiceLayout(const char* name, kitui::Rect icons, kitui::Rect table, kitui::Rect menu,
                              kitui::Rect tel)
{
    if (kitui::hasLayout(name))
        return;
    // The rects are captured by value because the builder runs later, when the layout is used.
    kitui::registerLayout(name, [=](kitui::LayoutBuilder& b) {
        const float w = b.root().frame().width;
        b.root().setBackgroundColor(kitui::Color::white());
        b.add<kitui::View>("viewContainer", b.root().bounds());
        qsui_addHeading(b, w);
        qsui_layoutCorner(b, "btnClose", {w - 44, 0, 44, 44}, "close:", "X");
        b.add<kitui::View>("iconContentView", icons);
        qsui_addInfoTable(b, table);
        b.add<kitui::TableView>("tvItemView", menu);
        b.add<kitui::Label>("lblTel", tel)->setAlignment(kitui::TextAlignment::Center);
    });
}

void registerLayouts()
{
    // The phone icon rects have zero width; setupIcons gives the row its real frame.
    addCustomerServiceLayout(kPhone, {0, 82, 0, 44}, {10, 136, 300, 100}, {10, 246, 300, 180}, {10, 436, 300, 20});
    addCustomerServiceLayout(kLandscape, {0, 92, 0, 44}, {50, 146, 245, 100}, {305, 50, 165, 230},
                             {305, 290, 165, 20});
    // The iPad icon row is 652 wide, the figure setupIconsForiPad offsets its icons within.
    addCustomerServiceLayout(kPad, {58, 120, 652, 88}, {84, 240, 600, 160}, {84, 420, 600, 480},
                             {84, 920, 600, 30});
}

std::string interfaceFile()
{
    // An iPad always gets its own file, whatever its orientation.
    if (kitui::userInterfaceIdiom() == kitui::UserInterfaceIdiom::Pad)
        return kPad;
    return QSCustomerServiceViewController::isLandscape() ? kLandscape : kPhone;
}

std::string text(const std::optional<nlohmann::json>& value)
{
    if (!value)
        return {};
    // Strings are used as they are. Other values are dumped compactly with invalid UTF-8 replaced:
    // 42 gives "42", and an absent value gives "".
    return value->is_string() ? value->get<std::string>()
                              : value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::string qsui_ageIcon(int grbRating)
{
    // Only 12, 15, 18 and 99 have their own icons; every other rating uses icon_ageall_.
    switch (grbRating) {
    case 12:
        return "icon_age12_";
    case 15:
        return "icon_age15_";
    case 18:
        return "icon_age18_";
    case 99:
        return "icon_test_";
    default:
        return "icon_ageall_";
    }
}

std::vector<std::string> qsui_descriptorIcons(const std::optional<nlohmann::json>& grbField)
{
    static const std::pair<const char*, const char*> table[] = {
        {"폭력성", "icon_violence_"}, {"선정성", "icon_sexuality_"}, {"언어의 부적절성", "icon_language_"},
        {"공포", "icon_horror_"},     {"사행성", "icon_gambling_"},  {"약물", "icon_drug_"},
        {"범죄", "icon_crime_"},
    };
    std::vector<std::string> icons;
    if (!grbField || !grbField->is_array())
        return icons;
    // Entries keep their JSON order. Non-strings and unknown names are skipped, and a repeated
    // name gives a repeated icon.
    for (const auto& field : *grbField) {
        if (!field.is_string())
            continue;
        for (const auto& [name, icon] : table) {
            if (field.get<std::string>() == name) {
                icons.emplace_back(icon);
                break;
            }
        }
    }
    return icons;
}

void qsui_addIcon(kitui::View& parent, const std::string& image, kitui::Rect frame)
{
    auto icon = std::make_shared<kitui::ImageView>(frame);
    icon->setImage(image);
    parent.addSubview(icon);
}

void qsui_setupInfoTable(kitui::ViewController& screen, int grbRating, const std::optional<std::string>& title,
                         const std::optional<std::string>& company, const std::optional<std::string>& companyNo)
{
    auto value = [&](const char* row) { return screen.outlet<kitui::Label>(std::string(row) + "Value"); };
    if (auto* l = value("lblCompany"))
        l->setText(company.value_or(""));
    if (auto* l = value("lblServiceTitle"))
        l->setText(title.value_or(""));
    if (auto* l = value("lblRegistNum"))
        l->setText(companyNo.value_or(""));
    const RatingLook look = ratingLook(grbRating);
    if (auto* table = screen.outlet("vInfoTable"))
        table->setBackgroundColor(look.table);
    // vSep1 to vSep6 are the lines qsui_addInfoTable creates.
    for (int i = 1; i <= 6; ++i)
        if (auto* sep = screen.outlet("vSep" + std::to_string(i)))
            sep->setBackgroundColor(look.separator);
    for (const char* row : kRows) {
        if (auto* l = value(row))
            l->setTextColor(look.value);
        // Captions and values get different colours from the same rating.
        if (auto* l = screen.outlet<kitui::Label>(row))
            l->setTextColor(look.caption);
    }
    if (auto* l = value("lblGrade"))
        l->setText(look.grade);
}

void qsui_addInfoTable(kitui::LayoutBuilder& b, kitui::Rect frame)
{
    static const char* const captions[] = {"게임명", "상호", "등급", "등급분류번호"};
    auto* table = b.add<kitui::View>("vInfoTable", frame);
    // A 300x100 table gives rows 25 high and a column line at 100.
    const float row = frame.height / 4;
    const float split = std::floor(frame.width / 3);
    for (int i = 0; i < 4; ++i) {
        auto* caption = b.add<kitui::Label>(kRows[i], {6, row * i, split - 6, row}, table);
        caption->setText(captions[i]);
        // Bold: the captions' given colours are close to the table's.
        caption->setFont(kitui::Font::boldSystem(12));
        // Value labels start 6 past the column line and stop 6 short of the edge: x 106, width 188
        // for a 300-wide table.
        b.add<kitui::Label>(std::string(kRows[i]) + "Value", {split + 6, row * i, frame.width - split - 12, row}, table)
            ->setFont(kitui::Font::boldSystem(12));
    }
    // Three lines between the rows, the column line and the two borders.
    for (int i = 1; i <= 3; ++i)
        b.add<kitui::View>("vSep" + std::to_string(i), {0, row * i, frame.width, 1}, table);
    b.add<kitui::View>("vSep4", {split, 0, 1, frame.height}, table);
    b.add<kitui::View>("vSep5", {0, 0, frame.width, 1}, table);
    b.add<kitui::View>("vSep6", {0, frame.height - 1, frame.width, 1}, table);
}

void qsui_addHeading(kitui::LayoutBuilder& b, float width)
{
    auto* heading = b.add<kitui::View>("titleView", {0, 0, width, 44});
    b.add<kitui::ImageView>("ivLogo", {0, 10, 24, 24}, heading)->setImage("logo_");
    // The label starts with zero width; qsui_setupHeading sizes it to the text.
    b.add<kitui::Label>("lblTitle", {28, 12, 0, 20}, heading)->setFont(kitui::Font::boldSystem(17));
}

void qsui_setupHeading(kitui::ViewController& screen, const std::string& title)
{
    auto* heading = screen.outlet("titleView");
    auto* logo = screen.outlet("ivLogo");
    auto* label = screen.outlet<kitui::Label>("lblTitle");
    // Without the heading container or the logo, only the text is set and nothing is moved.
    if (label && (!heading || !logo)) {
        label->setText(title);
        return;
    }
    if (!label)
        return;
    const kitui::Size size = QSUIUtil::sizeWithText(title, kitui::Font::boldSystem(17));
    const float l = logo->frame().width;
    // Text 100 wide with a 24-wide logo gives g = 128, and a 320-wide view puts the heading at x
    // 96 with the label at x 28.
    const float g = std::trunc(size.width + 4 + l);
    const kitui::Rect h = heading->frame();
    heading->setFrame({(screen.view()->frame().width - g) / 2, h.y, g, h.height});
    label->setFrame({l + 4, label->frame().y, size.width, size.height});
    label->setText(title);
}

std::string qsui_encodeURL(const std::string& text)
{
    return percentEncode(text);
}

std::string qsui_questionParameters(const std::optional<nlohmann::json>& params)
{
    // P1 is the encoded device model, and P2 is "iOS+" followed by the system version, which is
    // not encoded.
    std::string out = "&P1=" + qsui_encodeURL(QSDeviceUtil::deviceModel()) + "&P2=iOS+" + kitui::systemVersion();
    if (!params || !params->is_object() || params->empty())
        return out;
    const auto infos = params->find("questionInfos");
    if (infos == params->end() || !infos->is_array())
        return out;
    int i = 0;
    // Entries are numbered from 3: the first questionInfos entry becomes P3, the second P4, each
    // turned to text and encoded.
    for (const auto& entry : *infos)
        out += "&P" + std::to_string(i++ + 3) + "=" + qsui_encodeURL(text(entry));
    return out;
}

QSCustomerServiceViewController::QSCustomerServiceViewController(std::shared_ptr<QSGetSvcInfoForCSResult> svcInfoForCS,
                                                                 std::optional<nlohmann::json> params)
    : QSKitScreen(interfaceFile()), svcInfoForCS_(std::move(svcInfoForCS)), params_(std::move(params))
{
    registerLayouts();
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QSCustomerServiceViewController>
QSCustomerServiceViewController::initWithGetSvcInfoForCSResult(std::shared_ptr<QSGetSvcInfoForCSResult> svcInfoForCS,
                                                               std::optional<nlohmann::json> params)
{
    return std::make_shared<QSCustomerServiceViewController>(std::move(svcInfoForCS), std::move(params));
}

bool QSCustomerServiceViewController::isLandscape()
{
    return kitui::statusBarIsLandscape();
}

unsigned QSCustomerServiceViewController::supportedInterfaceOrientations()
{
    // isLandscape reads the status bar on each call, so the allowed orientations follow the shape
    // at the time of asking.
    return isLandscape() ? interfaceOrientation_mask(eInterfaceLandscapeRight) | interfaceOrientation_mask(eInterfaceLandscapeLeft)
                         : interfaceOrientation_mask(eInterfacePortrait);
}

void QSCustomerServiceViewController::close()
{
    dismissViewController(true, [] {});
}

void QSCustomerServiceViewController::viewDidLoad()
{
    // A missing result becomes an empty result set, so every field below falls back to its
    // default.
    const auto info = svcInfoForCS_ && svcInfoForCS_->result ? svcInfoForCS_->result
                                                             : std::make_shared<QSGetSvcInfoForCSResultSet>();
    setupTitleView("고객센터");
    if (auto* table = outlet<kitui::TableView>("tvItemView")) {
        table->setDataSource(this);
        table->setDelegate(this);
    }
    if (kitui::userInterfaceIdiom() == kitui::UserInterfaceIdiom::Pad)
        setupIconsForiPad(info->grbField, info->grbRating);
    else
        setupIcons(info->grbField, info->grbRating);
    qsui_setupInfoTable(*this, info->grbRating, info->title, info->company, info->companyNo);
    setupItemTable(info->items);
    if (auto* tel = outlet<kitui::Label>("lblTel"))
        tel->setText("전화문의 " + info->tel.value_or(""));
}

void QSCustomerServiceViewController::setupTitleView(const std::string& title)
{
    qsui_setupHeading(*this, title);
}

void QSCustomerServiceViewController::setupIcons(const std::optional<nlohmann::json>& grbField, int grbRating)
{
    auto* icons = outlet("iconContentView");
    if (!icons)
        return;
    // The age icon is at x 0, and descriptor icons follow every 42 points: 42, 84 and so on.
    qsui_addIcon(*icons, qsui_ageIcon(grbRating), {0, 0, 38, 44});
    int placed = 0;
    for (const auto& icon : qsui_descriptorIcons(grbField))
        qsui_addIcon(*icons, icon, {42.0f * static_cast<float>(++placed), 0, 38, 44});
    // Two descriptors give b = 126, a row 122 wide with the last gap dropped. That puts it at x 99
    // in portrait and x 50 + 59 = 109 in landscape, with integer division.
    const int b = 42 * (1 + placed);
    const bool landscape = isLandscape();
    const int x = landscape ? 50 + (245 - b) / 2 : (324 - b) / 2;
    icons->setFrame({static_cast<float>(x), landscape ? 92.0f : 82.0f, static_cast<float>(b - 4), 44});
}

void QSCustomerServiceViewController::setupIconsForiPad(const std::optional<nlohmann::json>& grbField, int grbRating)
{
    auto* icons = outlet("iconContentView");
    if (!icons)
        return;
    // With autoresizing off, the row keeps its layout frame when the view resizes.
    icons->setAutoresizingMask(0);
    const auto descriptors = qsui_descriptorIcons(grbField);
    // Two descriptors give x = (652 - 168) / 2 = 242, so the icons sit at 242, 326 and 410.
    const float x = static_cast<float>((652 - 84 * static_cast<int>(descriptors.size())) / 2);
    qsui_addIcon(*icons, qsui_ageIcon(grbRating), {x, 0, 76, 88});
    for (size_t i = 0; i < descriptors.size(); ++i)
        qsui_addIcon(*icons, descriptors[i], {x + 84.0f * static_cast<float>(i + 1), 0, 76, 88});
}

void QSCustomerServiceViewController::setupItemTable(const std::shared_ptr<QSCSMetaItemArray>& items)
{
    // A null list becomes an empty one, giving zero rows.
    arrMetaItem_ = items ? items : std::make_shared<QSCSMetaItemArray>();
    if (auto* table = outlet<kitui::TableView>("tvItemView"))
        table->reloadData();
}

int QSCustomerServiceViewController::numberOfRows(kitui::TableView*)
{
    return arrMetaItem_ ? static_cast<int>(arrMetaItem_->count()) : 0;
}

std::shared_ptr<kitui::TableViewCell> QSCustomerServiceViewController::cellForRow(kitui::TableView* table, int row)
{
    const auto item = arrMetaItem_->itemAtIndex(static_cast<size_t>(row));
    const std::string title = item->title.value_or("");
    // Only new cells get the alignment, the font and the 1-point top line; a reused cell keeps its
    // earlier settings and just gets the new text.
    auto cell = table->dequeueReusableCell("SDKMenuCell");
    if (!cell) {
        cell = std::make_shared<kitui::TableViewCell>("SDKMenuCell");
        kitui::Label* label = cell->textLabel();
        label->setAlignment(kitui::TextAlignment::Center);
        kitui::Font font =
            kitui::Font::boldSystem(kitui::userInterfaceIdiom() == kitui::UserInterfaceIdiom::Pad ? 24 : 12);
        const float width = QSUIUtil::sizeWithText(title, font).width;
        // The label shrinks its font to fit its width.
        if (width > label->frame().width)
            font.size *= label->frame().width / width;
        label->setFont(font);
        auto line = std::make_shared<kitui::View>(kitui::Rect{0, 0, cell->frame().width, 1});
        line->setBackgroundColor(rgb(238, 238, 238));
        line->setAutoresizingMask(kitui::FlexibleWidth);
        cell->addSubview(line);
    }
    cell->textLabel()->setText(title);
    return cell;
}

void QSCustomerServiceViewController::didSelectRow(kitui::TableView*, int row)
{
    // Rows outside the list are ignored.
    if (!arrMetaItem_ || row < 0 || static_cast<size_t>(row) >= arrMetaItem_->count())
        return;
    const auto item = arrMetaItem_->itemAtIndex(static_cast<size_t>(row));
    const std::string type = item->type.value_or("");
    const std::string code = item->code.value_or("");
    const std::string meta = item->meta.value_or("");
    // "url" items either open the help centre, for code "question", or open meta as an address.
    // "sdk" items open the notice or FAQ board or a term, and any other type or code does nothing.
    if (type == "url") {
        if (code == "question")
            presentViewController(QSHelpCenterViewController::initWithURL(questionAddress(meta)), true, [] {});
        else
            openUrl(meta.c_str());
    } else if (type == "sdk") {
        if (code == "notice")
            qsui_account()->showNoticeWithParentViewController(shared_from_this());
        else if (code == "faq")
            qsui_account()->showFAQWithParentViewController(shared_from_this());
        else if (code == "term")
            loadTerm(meta);
    }
}

std::string QSCustomerServiceViewController::questionAddress(const std::string& meta) const
{
    // The parameters are appended directly, starting with "&P1=", and no '?' is added.
    return meta + qsui_questionParameters(params_);
}

void QSCustomerServiceViewController::loadTerm(const std::string& meta)
{
    qsui_account()->showLoading();
    auto self = std::static_pointer_cast<QSCustomerServiceViewController>(shared_from_this());
    // atoi turns a non-numeric meta into 0.
    qsui_account()->getTerm(std::atoi(meta.c_str()), [self](std::shared_ptr<QSResult> answer) {
        qsui_account()->hideLoading();
        if (!answer)
            return;
        if (answer->errorCode != 0) {
            self->showResultAlert(answer);
            return;
        }
        // An answer without any term opens nothing.
        auto terms = std::dynamic_pointer_cast<QSGetTermResult>(answer);
        // Only the first term returned is shown.
        if (!terms || !terms->result || !terms->result->terms || terms->result->terms->count() == 0)
            return;
        self->presentViewController(
            std::make_shared<QSTermContentViewController>(terms->result->terms->itemAtIndex(0)), true, [] {});
    });
}
