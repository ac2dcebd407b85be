/*
 * Builds transient message bubbles and shows them over the main window. viewForMessage lays out an
 * optional image, title and message in a rounded dark box. showQSToast centres the box by position
 * and fades it in, then records it in a process-wide map keyed by the view and starts a timer.
 * When the timer fires, hideToast fades the toast out, removes it and erases its map entry. Until
 * that erase, the entry's owner keeps the QSToast alive.
 */
#include "qstoast.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <strings.h>

#include "uiclock.h"
#include "uicontrols.h"
#include "uiwindow.h"

namespace {

// What a shown toast keeps until it is gone: its timer (which keeps the
// QSToast alive) and its tap callback.
struct Attached
{
    // The clock id of the hide timer, cancelled when the toast is hidden.
    uint64_t timer = 0;
    std::shared_ptr<QSToast> owner;
    std::function<void()> tapCallback;
};

// Never destroyed; emptied by the view layer's end, when the toasts go.
std::map<const kitui::View*, Attached>& attachments()
{
    static auto* map = new std::map<const kitui::View*, Attached>;
    return *map;
}

void forgetAttachments()
{
    // Dropping every entry also releases each QSToast and tap callback the entries held.
    attachments().clear();
}

bool sameText(const std::string& a, const char* b)
{
    // The comparison ignores letter case, so Top and TOP both match top.
    return strcasecmp(a.c_str(), b) == 0;
}

std::shared_ptr<kitui::Label> toastLabel(const std::string& text, const kitui::Font& font,
                                         kitui::TextAlignment alignment)
{
    auto label = std::make_shared<kitui::Label>();
    // With zero lines the label wraps to whatever height its frame gets; viewForMessage sizes the
    // frame from the measured text.
    label->setNumberOfLines(0);
    label->setFont(font);
    label->setAlignment(alignment);
    label->setLineBreakMode(kitui::LineBreakMode::WordWrap);
    label->setTextColor(kitui::Color::white());
    label->setBackgroundColor(kitui::Color::clear());
    label->setAlpha(1);
    label->setText(text);
    return label;
}

} // namespace

void QSToast::makeQSToast(const std::optional<std::string>& message)
{
    makeQSToast(message, kDefaultDuration, QSToastPosition());
}

void QSToast::makeQSToast(const std::optional<std::string>& message, double duration,
                          const QSToastPosition& position)
{
    makeQSToast(message, duration, position, std::nullopt, std::nullopt);
}

void QSToast::makeQSToast(const std::optional<std::string>& message, double duration,
                          const QSToastPosition& position, const std::optional<std::string>& title,
                          const std::optional<std::string>& image)
{
    showQSToast(viewForMessage(message, title, image), duration, position);
}

kitui::Size QSToast::sizeForString(const std::string& text, const kitui::Font& font, kitui::Size constraint,
                                   kitui::LineBreakMode mode)
{
    const kitui::Size size = kitui::measureText(text, font, constraint, mode);
    // Both sides are rounded up, e.g. 99.2 by 17.6 becomes 100 by 18.
    return {std::ceil(size.width), std::ceil(size.height)};
}

std::shared_ptr<kitui::View> QSToast::viewForMessage(const std::optional<std::string>& message,
                                                     const std::optional<std::string>& title,
                                                     const std::optional<std::string>& image)
{
    auto window = kitui::mainWindow();
    // With nothing to show, or no window to measure against, the result is null, and showQSToast
    // then does nothing.
    if ((!message && !title && !image) || !window)
        return nullptr;
    // Text may take at most 80 % of the window each way, less the image width across.
    const float maxWidth = window->bounds().width * 0.8f;
    const float maxHeight = window->bounds().height * 0.8f;

    std::shared_ptr<kitui::ImageView> imageView;
    float imageLeft = 0, imageWidth = 0, imageHeight = 0;
    if (image) {
        imageView = std::make_shared<kitui::ImageView>(kitui::Rect{10, 10, 40, 40});
        imageView->setContentMode(kitui::ContentMode::AspectFit);
        imageView->setImage(*image);
        // With an image, text starts at 10 + 40 + 10 = 60; without one, imageLeft and imageWidth
        // stay 0 and text starts at 10.
        imageLeft = 10;
        imageWidth = imageHeight = 40;
    }

    std::shared_ptr<kitui::Label> titleLabel;
    kitui::Size titleSize;
    if (title) {
        titleLabel = toastLabel(*title, kitui::Font::boldSystem(16), kitui::TextAlignment::Left);
        titleSize = sizeForString(*title, titleLabel->font(), {maxWidth - imageWidth, maxHeight},
                                  kitui::LineBreakMode::WordWrap);
    }
    std::shared_ptr<kitui::Label> messageLabel;
    kitui::Size messageSize;
    if (message) {
        messageLabel = toastLabel(*message, kitui::Font::system(16), kitui::TextAlignment::Right);
        messageSize = sizeForString(*message, messageLabel->font(), {maxWidth - imageWidth, maxHeight},
                                    kitui::LineBreakMode::WordWrap);
    }

    const float titleLeft = titleLabel ? imageLeft + imageWidth + 10 : 0;
    const float titleTop = titleLabel ? 10 : 0;
    const float messageLeft = messageLabel ? imageLeft + imageWidth + 10 : 0;
    // Without a title, titleTop and titleSize.height are 0, so the message starts at 10.
    const float messageTop = messageLabel ? titleTop + titleSize.height + 10 : 0;

    // The width fits the wider text plus a 10-point right margin, or the image with its margins.
    // An image, a title 100 wide and a message 150 wide give max(60, 60 + 150 + 10) = 220.
    const float width = std::max(imageWidth + 20, std::max(titleLeft, messageLeft) +
                                                      std::max(titleSize.width, messageSize.width) + 10);
    // A toast with a title and no message is as high as its title needs
    // (the message's line alone would leave the title outside the box).
    const float height = std::max({messageTop + messageSize.height + 10, imageHeight + 20,
                                   titleLabel ? titleTop + titleSize.height + 10 : 0.0f});

    // With the same image, a 20-high title and a 40-high message, the message starts at 40 and the
    // box is max(40 + 40 + 10, 60, 40) = 90 high.
    auto toast = std::make_shared<kitui::View>(kitui::Rect{0, 0, width, height});
    // Flexible margins keep the box's size while the window resizes around it.
    toast->setAutoresizingMask(kitui::FlexibleLeftMargin | kitui::FlexibleRightMargin | kitui::FlexibleTopMargin |
                               kitui::FlexibleBottomMargin);
    kitui::LayerLook& look = toast->layer();
    look.cornerRadius = 10;
    look.shadowColor = kitui::Color::black();
    look.shadowOpacity = 0.8f;
    look.shadowRadius = 6;
    look.shadowOffset = {4, 4};
    toast->setBackgroundColor(kitui::Color::black(0.9f));
    if (titleLabel) {
        titleLabel->setFrame({titleLeft, titleTop, titleSize.width, titleSize.height});
        toast->addSubview(titleLabel);
    }
    if (messageLabel) {
        messageLabel->setFrame({messageLeft, messageTop, messageSize.width, messageSize.height});
        toast->addSubview(messageLabel);
    }
    if (imageView)
        toast->addSubview(imageView);
    return toast;
}

kitui::Point QSToast::centerPointForPosition(const QSToastPosition& position, const kitui::View& toast) const
{
    auto window = kitui::mainWindow();
    const kitui::Rect bounds = window ? window->bounds() : kitui::Rect{};
    const float w = bounds.width, h = bounds.height, toastHeight = toast.frame().height;
    // Only top and center are recognised; any other string, like the empty variant, falls through
    // to the bottom.
    if (const auto* text = std::get_if<std::string>(&position)) {
        if (sameText(*text, "top"))
            return {w / 2, toastHeight / 2 + 10};
        if (sameText(*text, "center"))
            return {w / 2, h / 2};
    } else if (const auto* point = std::get_if<kitui::Point>(&position)) {
        return *point;
    }
    // This puts the bottom edge 10 points above the window's bottom, e.g. a 90-high toast in a
    // 480-high window is centred at y 425; without a window the bounds are zero.
    return {w / 2, h - toastHeight / 2 - 10};
}

void QSToast::showQSToast(const std::shared_ptr<kitui::View>& toast)
{
    showQSToast(toast, kDefaultDuration, QSToastPosition());
}

void QSToast::showQSToast(const std::shared_ptr<kitui::View>& toast, double duration,
                          const QSToastPosition& position)
{
    showQSToast(toast, duration, position, nullptr);
}

void QSToast::showQSToast(const std::shared_ptr<kitui::View>& toast, double duration,
                          const QSToastPosition& position, std::function<void()> tapCallback)
{
    auto window = kitui::mainWindow();
    if (!toast || !window)
        return;
    toast->setCenter(centerPointForPosition(position, *toast));
    // The toast is placed before it is added and starts transparent, so the fade-in starts from
    // nothing.
    toast->setAlpha(0);
    // A message in passing: the keyboard stays with the screen or game.
    toast->setPassesKeyboard(true);
    window->addSubview(toast);
    auto self = shared_from_this();
    kitui::AnimationOptions options;
    options.curve = kitui::AnimationCurve::EaseOut;
    options.allowUserInteraction = true;
    kitui::animate(
        kFadeDuration, [&] { toast->setAlpha(1); },
        [self, toast, duration, tapCallback = std::move(tapCallback)](bool) {
            // The timer and the map entry are set up only once the fade-in completes, so the
            // duration counts from then.
            kitui::atViewLayerEnd(forgetAttachments);
            Attached& attached = attachments()[toast.get()];
            // The entry holds the QSToast until hideToast erases it.
            attached.owner = self;
            attached.tapCallback = tapCallback;
            // When the timer fires, the same QSToast hides this toast.
            attached.timer = kitui::clock().schedule(duration, [self, toast] { self->toastTimerDidFinish(toast); });
        },
        options);
}

void QSToast::toastTimerDidFinish(const std::shared_ptr<kitui::View>& toast)
{
    hideToast(toast);
}

void QSToast::hideToast(const std::shared_ptr<kitui::View>& toast)
{
    if (!toast)
        return;
    kitui::AnimationOptions options;
    options.curve = kitui::AnimationCurve::EaseIn;
    // The fade-out begins from the toast's current alpha.
    options.beginFromCurrentState = true;
    kitui::animate(
        kFadeDuration, [&] { toast->setAlpha(0); },
        [toast](bool) {
            toast->removeFromSuperview();
            // Only a toast that has an entry gets its timer cancelled; erasing the entry releases
            // the QSToast and the tap callback it held.
            auto it = attachments().find(toast.get());
            if (it != attachments().end()) {
                kitui::clock().cancel(it->second.timer);
                attachments().erase(it);
            }
        },
        options);
}
