/*
 * Builds every kit screen in every locale and walks each view tree, collecting text layout
 * problems into one list that is reported at the end. checkTexts recurses from a root view. Labels
 * and button titles are measured at the font they would shrink to. Non-editable text views are
 * checked by content height. Views whose size follows their text are also checked against their
 * superview's height and against sibling controls they overlap. The test first sets up a recording
 * account, a scripted fetcher and the config, then loops over locales and, inside that, over
 * screens, so each screen factory runs once per locale.
 */
#include "kittest.h"
#include "screenaccount.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "qsaprefctl.h"
#include "qsboardviewcontroller.h"
#include "qsemailloginviewcontroller.h"
#include "qsemailresetpasswordviewcontroller.h"
#include "qskitscreen.h"
#include "qslocale.h"
#include "qsloginviewcontroller.h"
#include "qsscreenfactory.h"
#include "qsresource.h"
#include "qsshareviewcontroller.h"
#include "qstermsviewcontroller.h"
#include "qswebviewcontroller.h"
#include "qvjoinwebviewcontroller.h"
#include "scriptedwebfetcher.h"
#include "uitestdriver.h"
#include "uitextinput.h"
#include "uiwebview.h"
#include "uitextmeasure.h"

namespace {

// Builds a kit object of type T from a JSON literal, so fixtures can be written in the same shape
// the objects are read from.
template <class T>
std::shared_ptr<T> fromJson(const nlohmann::json& json)
{
    return QSObject::qsobjectFromDictionary<T>(json);
}

// The problems of one view's text as the drawing lays it out: cut lines, a
// text view taller than its frame, a frame outside its superview or over a
// control beside it.
void checkTexts(const kitui::View& view, const std::string& where, std::vector<std::string>& problems)
{
    // Hidden or fully transparent views are skipped together with everything under them, because
    // the recursion at the end is never reached.
    if (view.hidden() || view.alpha() <= 0)
        return;
    const kitui::Rect f = view.frame();
    // Each problem line reads where/viewName: what "text". For the layout checks the quoted part
    // is the view name.
    auto say = [&](const std::string& what, const std::string& text) {
        problems.push_back(where + "/" + view.name() + ": " + what + " \"" + text + "\"");
    };
    // As the drawing lays it out: at the size it fits, when it may shrink.
    auto laidOut = [&](const std::string& text, const kitui::Label& style, kitui::Size box) {
        // The font is first shrunk as far as minimumScaleFactor allows for this box. The text is
        // reported as cut only if it still does not fit at that font.
        const kitui::Font font = kitui::fittingFont(text, style.font(), box, style.numberOfLines(),
                                                    style.lineBreakMode(), style.minimumScaleFactor());
        if (!kitui::textFits(text, font, box, style.numberOfLines(), style.lineBreakMode()))
            say("cut", text);
    };
    bool sized = false;
    if (auto* label = dynamic_cast<const kitui::Label*>(&view); label && !label->text().empty()) {
        laidOut(label->text(), *label, f.size());
        // Only labels whose numberOfLines is not 1 count as sized for their text. A single-line
        // label is checked for cutting only.
        sized = label->numberOfLines() != 1;
    } else if (auto* button = dynamic_cast<const kitui::Button*>(&view); button && !button->currentTitle().empty()) {
        // The title is measured in the frame minus its insets. For example, a 100×40 button with
        // 10-point left and right insets gives an 80×40 box.
        const kitui::EdgeInsets in = button->titleEdgeInsets();
        laidOut(button->currentTitle(), *button->titleLabel(),
                {f.width - in.left - in.right, f.height - in.top - in.bottom});
    } else if (auto* text = dynamic_cast<const kitui::TextView*>(&view);
               text && !text->editable() && !text->text().empty()) {
        // Half a point of slack absorbs rounding: a content height of 40.4 in a 40-point frame
        // passes, and 40.6 fails.
        if (text->contentHeight() > f.height + 0.5f)
            say("taller than its frame", text->text());
        // A non-editable text view with text counts as sized even when it passes the height check.
        sized = true;
    }
    // A view sized for its text stays inside what holds it and off the
    // controls beside it.
    const kitui::View* parent = view.superview();
    // Only vertical bounds are checked, in the superview's coordinates, with the same half-point
    // slack.
    if (sized && parent && (f.y < -0.5f || f.y + f.height > parent->frame().height + 0.5f))
        say("outside its superview", view.name());
    // When the view is not sized or has no superview, the loop runs over an empty list.
    for (const auto& sibling : parent && sized ? parent->subviews() : std::vector<std::shared_ptr<kitui::View>>{}) {
        const kitui::Rect s = sibling->frame();
        const bool control = dynamic_cast<const kitui::Control*>(sibling.get()) != nullptr;
        // The x overlap must be strict and the y overlap more than half a point, so controls that
        // only touch an edge are not reported. The view itself and hidden siblings are skipped.
        if (control && sibling.get() != &view && !sibling->hidden() && s.x < f.x + f.width && f.x < s.x + s.width && s.y < f.y + f.height - 0.5f &&
            f.y < s.y + s.height - 0.5f)
            say("over " + sibling->name(), view.name());
    }
    // Children are checked whether or not this view was sized.
    for (const auto& sub : view.subviews())
        checkTexts(*sub, where, problems);
}

// Every kit screen, in every language of the kit, shows its own texts whole
// with the bundled fonts: labels the screens size for their text hold all
// of it, buttons their titles, description texts their lines.
TEST_F(KitTest, ScreensShowTheirTextsWhole)
{
    kitui::TestDriver driver;
    kitui::setMeasurer(nullptr);
    ScreenAccount account;
    ScriptedWebFetcher net;
    // The current config is read, changed and written back, so only the maker web host differs
    // from it.
    QSConfigValues config = QSConfig::get();
    config.makerWebHosts = "a.test";
    QSConfig::set(config);
    const std::string email = "player.name@example.com";
    auto term = fromJson<QSTerm>({{"termID", 1}, {"title", "Terms of Service"}, {"contents", "The terms."}});
    auto terms = std::make_shared<QSTermArray>();
    terms->addObject(term);
    auto banners = std::make_shared<QSBannerArray>();
    banners->addObject(fromJson<QSBanner>({{"sn", 1}, {"imgURL", "https://a.test/b.png"}, {"buttonText", "Go"}}));
    // A screen whose message area shows the text given.
    auto withMessage = [](std::shared_ptr<kitui::ViewController> screen, int text) {
        screen->view();
        screen->outlet<kitui::Label>("messageArea")->setText(QSResource::textWithID(text));
        std::static_pointer_cast<QSKitScreen>(screen)->visibleMessageText(false);
        return screen;
    };
    // Each entry pairs the label used in problem lines with a factory. The factories run again for
    // each locale, so every locale gets freshly built views.
    const std::vector<std::pair<std::string, std::function<qsscreens::Screen()>>> screens = {
        {"login choice", [] { return qsscreens::loginSelect({"QuarnCom", "FaceBook", "GooglePlus", "NaverCh", "Guest"}, nullptr); }},
        {"login grid",
         [] { return qsscreens::loginATypeSelect({"FaceBook", "GooglePlus", "Twitter", "QuarnCom", "Naver", "Email", "Guest"}, nullptr); }},
        {"maker login", [] { return qsscreens::login(nullptr); }},
        {"maker serial number", [] { return QSGetQuarnSNViewController::initWithCompleteBlock(nullptr); }},
        {"e-mail check", [&] { return withMessage(qsscreens::emailLoginCheck(nullptr), QSText::CheckEmail); }},
        {"e-mail login",
         [&] { return withMessage(QSEmailLoginViewController::initWithEmailString(email, nullptr), QSText::CheckPassword); }},
        {"sign-up",
         [&] { return withMessage(QSEmailSignUpViewController::initWithEmailString(email), QSText::PasswordTooShort); }},
        {"password reset",
         [&] { return withMessage(QSEmailResetPasswordViewController::initWithEmailString(email), QSText::CheckEmail); }},
        {"password reset sent", [&] { return QSEmailResetPasswordSuccessViewController::initWithEmailString(email); }},
        {"terms agreement", [&] { return qsscreens::termsAgree(terms, false, nullptr); }},
        {"terms list",
         [] { return qsscreens::termsList(fromJson<QSGetTermResult>({{"result", {{"terms", {{{"termID", 1}, {"title", "Privacy"}}}}}}}), "Terms"); }},
        {"term text", [&] { return std::make_shared<QSTermContentViewController>(term); }},
        {"web page", [] { return QSWebViewController::initWithUrl("https://a.test/", "Notice", 0, std::nullopt); }},
        {"board", [] { return qsscreens::board(1, "https://a.test/"); }},
        {"banner", [&] { return qsscreens::fullBanner(banners); }},
        {"plate",
         [] {
             return qsscreens::plate(
                 fromJson<QSGetPlateInfoResult>(
                     {{"result", {{"title", "Menu"}, {"items", {{{"code", "notice"}, {"title", "Notice"}}}}}}}),
                 std::nullopt);
         }},
        {"customer service",
         [] { return qsscreens::customerService(fromJson<QSGetSvcInfoForCSResult>({{"result", {{"title", "CS"}}}}), std::nullopt); }},
        {"game information", [] { return qsscreens::gameInfo(fromJson<QSGetGameInfoResult>({{"result", {{"company", "Co"}}}})); }},
        {"account information", [] { return qsscreens::userInfo(101, "Account"); }},
        {"guest account information", [] { return qsscreens::userInfo(9999, "Account"); }},
        {"coupon", [] { return qsscreens::couponInput(nullptr); }},
        {"share", [] { return qsscreens::share("Velmora", "Play with me", "https://a.test/", nullptr); }},
        {"backup", [] { return qsscreens::dataBackup("ABCD1234EFGH5678", "Backup"); }},
        {"restore", [] { return qsscreens::dataRestore("Restore"); }},
        {"join choice", [] { return QVJoinSelectViewController::initWithNibName("QVJoinSelectViewController"); }},
    };
    std::vector<std::string> problems;
    // Locales run from 0 to localeCount() - 1. The locale is set before any screen is built for
    // it.
    for (int locale = 0; locale < QSLocale::localeCount(); ++locale) {
        QSAPrefCtl::setLocale(locale);
        const std::string language = QSLocale::localeToString(locale);
        for (const auto& [name, make] : screens)
            checkTexts(*make()->view(), language + " " + name, problems);
        // Each backup message type from 0 to 3, and each restore message type from 0 to 6, gets
        // its own screen and its own label in the report.
        for (int type = 0; type <= 3; ++type)
            checkTexts(*qsscreens::dataBackupMessage("Backup", type, email)->view(),
                       language + " backup message " + std::to_string(type), problems);
        for (int type = 0; type <= 6; ++type)
            checkTexts(*qsscreens::dataRestoreMessage("Restore", type, email)->view(),
                       language + " restore message " + std::to_string(type), problems);
    }
    std::string report;
    for (const std::string& problem : problems)
        report += problem + "\n";
    // The report is attached so that a failure prints every problem at once.
    EXPECT_TRUE(problems.empty()) << report;
}

} // namespace
