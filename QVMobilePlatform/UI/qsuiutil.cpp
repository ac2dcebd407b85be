/*
 * Measures text through the view layer's measurer. Each overload gives 0 x 0 for an absent text,
 * and on platform versions below 7.0 rounds the measured width and height up to whole points. The
 * three-argument form and the height helper both pass through the four-argument form with word
 * wrapping.
 */
#include "qsuiutil.h"

#include <cmath>

#include "uiwindow.h"

namespace {

// Platforms before 7.0 measured with the older calls, which round up to
// whole points.
kitui::Size older(kitui::Size size)
{
    // Each side rounds up on its own; for example, 10.2 x 17.5 becomes 11 x 18.
    return {std::ceil(size.width), std::ceil(size.height)};
}

bool modern()
{
    // Compares the version as a number, so 7.0 and later keep the measurer's size unrounded.
    return kitui::systemVersionNumber() >= 7.0;
}

} // namespace

kitui::Size QSUIUtil::sizeWithText(const std::optional<std::string>& text, const kitui::Font& font)
{
    if (!text)
        return {};
    const kitui::Size size = kitui::measureText(*text, font);
    return modern() ? size : older(size);
}

kitui::Size QSUIUtil::sizeWithText(const std::optional<std::string>& text, const kitui::Font& font,
                                   kitui::Size maxSize)
{
    return sizeWithText(text, font, maxSize, kitui::LineBreakMode::WordWrap);
}

float QSUIUtil::heightWithText(const std::optional<std::string>& text, const kitui::Font& font, float width)
{
    return sizeWithText(text, font, {width, 9999}).height;
}

kitui::Size QSUIUtil::sizeWithText(const std::optional<std::string>& text, const kitui::Font& font,
                                   kitui::Size maxSize, kitui::LineBreakMode mode)
{
    if (!text)
        return {};
    const kitui::Size size = kitui::measureText(*text, font, maxSize, mode);
    return modern() ? size : older(size);
}
