/*
 * Builds a modal dialog out of view-layer views in a window of its own and hands that window to a
 * screen overlay that draws it. update compares the requested overlay and window size with what
 * was last built, rebuilds only on a change, and then passes the window to the drawing. build lays
 * out the panel from measured text heights and keeps each button's rectangle in window points for
 * buttonAt.
 */
#include "dialogoverlay.h"

#include <algorithm>
#include <string>

#include "uicontrols.h"
#include "uitextmeasure.h"
#include "uiwindow.h"

namespace {

// A difference in any of these fields, or a new size, makes update rebuild the views.
bool sameContent(const SdlDialogPresenter::Overlay& a, const SdlDialogPresenter::Overlay& b)
{
    return a.visible == b.visible && a.focused == b.focused && a.pressed == b.pressed &&
           a.content.title == b.content.title && a.content.message == b.content.message &&
           a.content.text == b.content.text && a.content.buttons == b.content.buttons &&
           a.content.secure == b.content.secure && a.content.textInput == b.content.textInput && a.field == b.field;
}

float textHeight(const std::string& text, const kitui::Font& font, float width)
{
    if (text.empty())
        return 0;
    // Lines from a word-wrapped layout at the given width, counted as at least one once the text
    // is not empty, times the font's line height.
    const size_t lines = std::max<size_t>(1, kitui::layoutText(text, font, width, kitui::LineBreakMode::WordWrap).size());
    return kitui::measurer().lineHeight(font) * static_cast<float>(lines);
}

std::shared_ptr<kitui::View> box(kitui::Rect frame, kitui::Color color)
{
    auto view = std::make_shared<kitui::View>(frame);
    view->setBackgroundColor(color);
    return view;
}

std::shared_ptr<kitui::Label> label(kitui::Rect frame, const std::string& text, kitui::Font font,
                                    kitui::TextAlignment alignment)
{
    auto view = std::make_shared<kitui::Label>(frame);
    view->setText(text);
    view->setFont(font);
    view->setAlignment(alignment);
    view->setNumberOfLines(0);
    return view;
}

constexpr float kPad = 16, kButtonHeight = 44, kFieldHeight = 28;
const kitui::Color kSeparator{0.75f, 0.75f, 0.78f, 1};

} // namespace

DialogOverlay::DialogOverlay() = default;

DialogOverlay::~DialogOverlay()
{
    clear();
}

void DialogOverlay::clear()
{
    drawing_.clear();
    window_.reset();
    buttons_.clear();
    // Back to a default overlay, so the next update with visible content differs from it and
    // builds again.
    shown_ = SdlDialogPresenter::Overlay();
}

int DialogOverlay::buttonAt(float x, float y) const
{
    if (!shown_.visible)
        return -1;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // The rectangles were shifted into window points in build, and their order is the
        // content's button order, so the first match is the button's index.
        if (buttons_[i].contains({x, y}))
            return static_cast<int>(i);
    }
    return -1;
}

void DialogOverlay::update(Application* application, const SdlDialogPresenter::Overlay& overlay, float width,
                           float height)
{
    if (!sameContent(overlay, shown_) || width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        shown_ = overlay;
        build(overlay);
    }
    // Runs on every call, rebuilt or not; window_ is null here when nothing is visible or the size
    // is zero.
    drawing_.update(application, window_.get());
}

void DialogOverlay::build(const SdlDialogPresenter::Overlay& overlay)
{
    buttons_.clear();
    window_.reset();
    if (!overlay.visible || width_ <= 0 || height_ <= 0)
        return;
    window_ = std::make_shared<kitui::Window>(kitui::Rect{0, 0, width_, height_});
    auto dim = box({0, 0, width_, height_}, {0, 0, 0, 0.4f});
    window_->addSubview(dim);

    const DialogContent& c = overlay.content;
    // At most 270 points wide, with 10 points kept on each side: a 320-point window gives w = 270
    // and inner = 238, while a 200-point one gives w = 180.
    const float w = std::min(270.0f, width_ - 20);
    const float inner = w - 2 * kPad;
    const kitui::Font titleFont = kitui::Font::boldSystem(17), messageFont = kitui::Font::system(13);
    const float titleH = textHeight(c.title, titleFont, inner);
    const float messageH = textHeight(c.message, messageFont, inner);
    const int count = static_cast<int>(c.buttons.size());
    // Two buttons side by side, more stacked.
    const bool row = count <= 2;
    // Zero buttons take no height, one or two share a 44-point row, and three take 3 × 44 = 132.
    const float buttonsH = count == 0 ? 0 : row ? kButtonHeight : kButtonHeight * static_cast<float>(count);
    // The 4-point gap is added only when both the title and the message are shown.
    float textH = kPad + titleH + (titleH > 0 && messageH > 0 ? 4 : 0) + messageH;
    if (c.textInput)
        textH += 12 + kFieldHeight;
    textH += kPad;
    // Clamped to 20 points less than the window height; the buttons are placed up from the bottom
    // of this height.
    const float h = std::min(textH + buttonsH, height_ - 20);
    const float x = (width_ - w) / 2, y = (height_ - h) / 2;

    auto panel = box({x, y, w, h}, {0.97f, 0.97f, 0.97f, 1});
    panel->layer().cornerRadius = 12;
    panel->layer().masksToBounds = true;
    dim->addSubview(panel);
    float top = kPad;
    if (titleH > 0) {
        panel->addSubview(label({kPad, top, inner, titleH}, c.title, titleFont, kitui::TextAlignment::Center));
        top += titleH + 4;
    }
    if (messageH > 0) {
        panel->addSubview(label({kPad, top, inner, messageH}, c.message, messageFont, kitui::TextAlignment::Center));
        top += messageH;
    }
    if (c.textInput) {
        top += 12;
        auto frame = box({kPad, top, inner, kFieldHeight}, kSeparator);
        auto field = box({1, 1, inner - 2, kFieldHeight - 2}, kitui::Color::white());
        // The presenter's field draws itself: text, composition, caret and
        // selection, as the kit's fields do.
        if (overlay.field) {
            // The field sits inside the white box, which is inset one point into the
            // separator-coloured frame so that the frame shows as a border.
            overlay.field->setFrame({2, 0, inner - 6, kFieldHeight - 2});
            field->addSubview(overlay.field);
        }
        frame->addSubview(field);
        panel->addSubview(frame);
    }
    const float buttonsTop = h - buttonsH;
    panel->addSubview(box({0, buttonsTop, w, 1}, kSeparator));
    for (int i = 0; i < count; ++i) {
        // In a row each button is w / count wide: with w = 270 and two buttons, each is 135 wide,
        // at x = 0 and x = 135. Stacked buttons are full width and 44 points apart.
        const kitui::Rect r = row ? kitui::Rect{w / static_cast<float>(count) * static_cast<float>(i), buttonsTop,
                                                w / static_cast<float>(count), kButtonHeight}
                                  : kitui::Rect{0, buttonsTop + kButtonHeight * static_cast<float>(i), w, kButtonHeight};
        // pressed and focused are compared with the button index, so a value that matches no index
        // shades or bolds nothing.
        const kitui::Color shade = i == overlay.pressed ? kitui::Color{0.82f, 0.82f, 0.85f, 1} : kitui::Color::clear();
        auto button = box(r, shade);
        auto title = label({4, 0, r.width - 8, r.height}, c.buttons[static_cast<size_t>(i)],
                           i == overlay.focused ? kitui::Font::boldSystem(17) : kitui::Font::system(17),
                           kitui::TextAlignment::Center);
        title->setNumberOfLines(1);
        title->setTextColor({0, 0.48f, 1, 1});
        button->addSubview(title);
        panel->addSubview(button);
        if (i > 0)
            panel->addSubview(row ? box({r.x, r.y, 1, r.height}, kSeparator) : box({0, r.y, w, 1}, kSeparator));
        buttons_.push_back({x + r.x, y + r.y, r.width, r.height});
    }
}

void DialogOverlay::draw(uint64_t recording)
{
    drawing_.draw(recording);
}
