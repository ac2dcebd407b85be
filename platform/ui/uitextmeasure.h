#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "uigeometry.h"

// Fonts and text measuring of the view layer. Screens measure through
// measurer(): FreeType with the bundled font (DejaVu Sans, NanumGothic for
// what it lacks, such as Hangul) by default; tests install the
// fixed-metric measurer so sizes are plain arithmetic.
namespace kitui {

struct Font
{
    std::string name = "System";
    float size = 17;
    bool bold = false;

    static Font system(float size) { return {"System", size, false}; }
    static Font boldSystem(float size) { return {"System-Bold", size, true}; }
    // A name holding "Bold" is the bold face.
    static Font named(const std::string& name, float size);
    bool operator==(const Font&) const = default;
};

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    // Width of one character (a Unicode code point).
    virtual float advance(char32_t c, const Font& font) = 0;
    virtual float lineHeight(const Font& font) = 0;
};

// Each UTF-16 unit is 0.5 x size wide (0.6 x size bold); a line is
// 1.25 x size high.
class FixedMetricMeasurer : public TextMeasurer
{
public:
    float advance(char32_t c, const Font& font) override;
    float lineHeight(const Font& font) override;
};

// The bundled fonts through FreeType; without them it measures as the
// fixed-metric one, after one warning.
class FreeTypeMeasurer : public TextMeasurer
{
public:
    FreeTypeMeasurer();
    ~FreeTypeMeasurer() override;
    float advance(char32_t c, const Font& font) override;
    float lineHeight(const Font& font) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The font files the layer uses: the bundled face, and the fallback for
// characters it lacks.
std::string fontFile(const Font& font);
std::string fallbackFontFile(const Font& font);
// True when the bundled face has no glyph for the character.
bool needsFallback(char32_t c);

TextMeasurer& measurer();
// Null restores the FreeType measurer.
void setMeasurer(TextMeasurer* measurer);

struct TextLine
{
    std::string text;
    float width;
};

// The text broken into lines no wider than maxWidth: at line feeds, then
// between words (by characters for CharWrap, and for a word wider than a
// line).
std::vector<TextLine> layoutText(const std::string& text, const Font& font, float maxWidth, LineBreakMode mode);
// The lines a label shows in a box of that size: wrapped at words (or
// characters for CharWrap) into as many lines as numberOfLines allows (0:
// any) and the height holds, at least one; or one line when only one is
// allowed, wrapped only by the wrapping modes. Text that does not fit is
// cut: the truncating modes mark the cut with "…" (at the end of what fits
// for TruncateTail, and on the last line of several for every truncating
// mode; at the start or in the middle of a single line for TruncateHead and
// TruncateMiddle); Clip and the wrapping modes cut without a sign. A height
// of 0 or less sets no limit.
std::vector<TextLine> layoutLabelText(const std::string& text, const Font& font, Size box, int numberOfLines,
                                      LineBreakMode mode);
// Whether those lines show all of the text (white space aside).
bool textFits(const std::string& text, const Font& font, Size box, int numberOfLines, LineBreakMode mode);
// The font at the largest size, down to minimumScale times its own, whose
// label lines show all of the text; the smallest of them when none does.
// A scale of 0 or 1 keeps the font.
Font fittingFont(const std::string& text, const Font& font, Size box, int numberOfLines, LineBreakMode mode,
                 float minimumScale);
// The ellipsis the truncating modes draw.
inline constexpr const char* kEllipsis = "\u2026";
// One line, unbounded.
Size measureText(const std::string& text, const Font& font);
// Wrapped into the maximum size; only whole lines that fit the height
// count (the last visible line is truncated). Empty text measures 0 x 0.
Size measureText(const std::string& text, const Font& font, Size maxSize, LineBreakMode mode);

// Lengths and ranges in UTF-16 units, as the platform counts text.
size_t utf16Length(const std::string& utf8);
// Replaces the range; false (text unchanged) when the range is outside the
// text or splits a character.
bool utf16Replace(std::string* utf8, size_t location, size_t length, const std::string& replacement);
std::u32string decodeUtf8(const std::string& utf8);
std::string encodeUtf8(const std::u32string& text);

} // namespace kitui
