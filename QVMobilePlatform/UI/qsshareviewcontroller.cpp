/*
 * Presents a share sheet anchored to the bottom of the screen, with six targets in a three-column
 * grid and a close button. Each target's action builds a percent-encoded link from the title,
 * content and address. It opens that link, or the app's store page when the link can't be opened.
 * closeWithClicked then dismisses the sheet and passes the target's code to the completion once
 * the dismissal finishes. The first close of either kind sets closing_, after which the guarded
 * actions return at once. The sheet also animates its own presentation by sliding up.
 */
#include "qsshareviewcontroller.h"

#include "gdevice.h"
#include "qscodes.h"
#include "qsconfig.h"
#include "qscustomerserviceviewcontroller.h"
#include "qskitlayouts.h"
#include "qsnavigationcontroller.h"
#include "qsresource.h"
#include "qsuiutil.h"
#include "uilayouts.h"

namespace {

void registerLayout()
{
    if (kitui::hasLayout("QSShareViewController"))
        return;
    kitui::registerLayout("QSShareViewController", [](kitui::LayoutBuilder& b) {
        const auto size = b.root().frame().size();
        // The sheet is 220 tall at the bottom; viewDidLoad makes the root clear so the screen
        // beneath stays visible above it.
        auto* sheet = b.add<kitui::View>("", {0, size.height - 220, size.width, 220});
        sheet->setBackgroundColor(kitui::Color::white());
        auto* header = b.add<kitui::Label>("lblHeaderText", {20, 10, size.width - 84, 20}, sheet);
        // The screen measures the heading in this font for its height.
        header->setFont(kitui::Font::boldSystem(15));
        // Zero lines lets the heading wrap, which is why viewDidLoad measures its height.
        header->setNumberOfLines(0);
        qsui_layoutCorner(b, "btnClose", {size.width - 44, 0, 44, 44}, "close:", "X", sheet);
        // Each row holds an action name, a label outlet and a button image; the names match the
        // actions bound in the constructor and the labels captioned in viewDidLoad.
        static const char* const targets[][3] = {{"band:", "lblBand", "btn_share_band_"},
                                                 {"facebook:", "lblFacebook", "btn_share_facebook_"},
                                                 {"line:", "lblLine", "btn_share_line_"},
                                                 {"twitter:", "lblTwitter", "btn_share_twitter_"},
                                                 {"sms:", "lblSMS", "btn_share_sms_"},
                                                 {"email:", "lblEmail", "btn_share_email_"}};
        // Cells are a third of the width inside 10-point margins, the 48-point icon is centred in
        // its cell, and rows are 80 apart. Example: width 320 gives cell 100, so index 4 sits at x
        // 110, y 130, with its icon at x 136.
        const float cell = (size.width - 20) / 3;
        for (int i = 0; i < 6; ++i) {
            const float x = 10 + cell * static_cast<float>(i % 3), y = 50.0f + 80.0f * static_cast<float>(i / 3);
            auto* button = b.add("", {x + (cell - 48) / 2, y, 48, 48}, targets[i][0], sheet);
            button->setTitle("");
            button->setImage(targets[i][2]);
            b.add<kitui::Label>(targets[i][1], {x, y + 50, cell, 20}, sheet)->setAlignment(kitui::TextAlignment::Center);
        }
    });
}

} // namespace

QSShareViewController::QSShareViewController(std::string title, std::string content, std::string url,
                                             ShareCompleteBlock completeBlock)
    : QSKitScreen("QSShareViewController"), contentTitle_(std::move(title)), content_(std::move(content)),
      url_(std::move(url)), shareCompleteBlock_(std::move(completeBlock))
{
    registerLayout();
    setAction("band:", [this](kitui::View*) { band(); });
    setAction("facebook:", [this](kitui::View*) { facebook(); });
    setAction("line:", [this](kitui::View*) { line(); });
    setAction("twitter:", [this](kitui::View*) { twitter(); });
    setAction("sms:", [this](kitui::View*) { sms(); });
    setAction("email:", [this](kitui::View*) { email(); });
    setAction("close:", [this](kitui::View*) { close(); });
}

std::shared_ptr<QSShareViewController> QSShareViewController::initWithTitle(const std::string& title,
                                                                            const std::string& content,
                                                                            const std::string& url,
                                                                            ShareCompleteBlock completeBlock)
{
    return std::make_shared<QSShareViewController>(title, content, url, std::move(completeBlock));
}

std::string QSShareViewController::encodeURL(const std::string& text)
{
    return qsui_encodeURL(text);
}

std::string QSShareViewController::longForm() const
{
    // Example: title "A", content "B" and address "u" give "[A] B\nu".
    return shortForm() + "\n" + url_;
}

std::string QSShareViewController::shortForm() const
{
    return "[" + contentTitle_ + "] " + content_;
}

void QSShareViewController::viewDidLoad()
{
    view()->setBackgroundColor(kitui::Color::clear());
    const std::pair<const char*, int> captions[] = {
        {"lblLine", QSText::ShareLine},       {"lblEmail", QSText::Email},
        {"lblSMS", QSText::ShareSMS},         {"lblTwitter", QSText::ShareTwitter},
        {"lblFacebook", QSText::ShareFacebook}, {"lblBand", QSText::ShareBand}};
    for (const auto& [name, text] : captions)
        if (auto* label = outlet<kitui::Label>(name))
            label->setText(QSResource::textWithID(text));
    if (auto* header = outlet<kitui::Label>("lblHeaderText")) {
        header->setText(QSResource::textWithID(QSText::ShareWithFriends));
        kitui::Rect f = header->frame();
        // The height comes from the text at the label's fixed width, so a long caption takes more
        // lines instead of being cut.
        f.height = QSUIUtil::heightWithText(header->text(), kitui::Font::boldSystem(15), f.width);
        header->setFrame(f);
    }
}

void QSShareViewController::openApp(const std::string& link, const std::string& storePage)
{
    // The app's own link is used when the device can open it, else its store page.
    openUrl(canOpenUrl(link.c_str()) ? link.c_str() : storePage.c_str());
}

void QSShareViewController::band()
{
    if (closing_)
        return;
    // Band and LINE get the long form, address included, as one encoded text.
    openApp("bandapp://create/post?text=" + encodeURL(longForm()), QSConfig::get().bandStoreURL);
    closeWithClicked(Band);
}

void QSShareViewController::line()
{
    if (closing_)
        return;
    openApp("line://msg/text/" + encodeURL(longForm()), QSConfig::get().lineStoreURL);
    closeWithClicked(Line);
}

void QSShareViewController::twitter()
{
    if (closing_)
        return;
    // Twitter gets the short form and the address as separate encoded parameters on the configured
    // host.
    const std::string page = "https://" + QSConfig::get().twitterShareHost + "/share?text=" + encodeURL(shortForm()) +
                             "&url=" + encodeURL(url_);
    openUrl(page.c_str());
    closeWithClicked(Twitter);
}

void QSShareViewController::facebook()
{
    if (closing_)
        return;
    // No share dialog of the network's kit here: its own fallback.
    openUrl(QSConfig::get().facebookStoreURL.c_str());
    closeWithClicked(Facebook);
}

void QSShareViewController::sms()
{
    // No message composer on this platform: the device sends no messages,
    // so the screen stays and nothing is reported.
}

void QSShareViewController::email()
{
    if (closing_)
        return;
    // The subject is the title alone; the body is the content, a space and the address.
    const std::string link =
        "mailto:?subject=" + encodeURL(contentTitle_) + "&body=" + encodeURL(content_ + " " + url_);
    openUrl(link.c_str());
    closeWithClicked(Email);
}

void QSShareViewController::animateTransition(const std::shared_ptr<kitui::TransitionContext>& context)
{
    // Slides the presented sheet up over transitionDuration, 0.25 s.
    qsui_slideUp(context, transitionDuration(*context));
}

void QSShareViewController::closeWithClicked(int code)
{
    if (closing_)
        return;
    // It is set before dismissing, so taps during the dismissal animation neither dismiss nor
    // report a second time.
    closing_ = true;
    auto self = std::static_pointer_cast<QSShareViewController>(shared_from_this());
    // The completion holds a strong pointer, keeping the screen and its block alive until the
    // dismissal finishes; an empty block reports nothing.
    dismissViewController(true, [self, code] {
        if (self->shareCompleteBlock_)
            self->shareCompleteBlock_(code);
    });
}

void QSShareViewController::close()
{
    if (closing_)
        return;
    // Closing without a target also sets closing_, so later target taps open no links.
    closing_ = true;
    dismissViewController(true, [] {});
}
