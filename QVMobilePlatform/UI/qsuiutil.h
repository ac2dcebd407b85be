#pragma once

#include <optional>
#include <string>

#include "uitextmeasure.h"

// Text measuring of the kit's screens, through the view layer's measurer.
class QSUIUtil
{
public:
    // One line; an absent text measures 0 x 0.
    static kitui::Size sizeWithText(const std::optional<std::string>& text, const kitui::Font& font);
    // Word-wrapped into the maximum size.
    static kitui::Size sizeWithText(const std::optional<std::string>& text, const kitui::Font& font,
                                    kitui::Size maxSize);
    // The height of the text word-wrapped into the width, with no limit on
    // the height (the screens' sizeWithText:font:maxSize: with a height of
    // 9999).
    static float heightWithText(const std::optional<std::string>& text, const kitui::Font& font, float width);
    // The wrapped text's bounding size, unrounded; only whole lines that fit
    // the height count.
    static kitui::Size sizeWithText(const std::optional<std::string>& text, const kitui::Font& font,
                                    kitui::Size maxSize, kitui::LineBreakMode mode);
};
