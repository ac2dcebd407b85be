/*
 * Measures text and lays it out for labels. A TextMeasurer supplies per-code-point advances and
 * line heights: either one installed through setMeasurer or a FreeType measurer built on first
 * use, which loads four faces and caches widths. layoutText turns UTF-8 into lines by summing
 * advances and breaking at the last space or before the overflowing character. layoutLabelText
 * limits those lines by count and box height and cuts the rest with truncated(); textFits and
 * fittingFont rerun that layout to find a size that shows every visible character. The UTF-8 and
 * UTF-16 helpers work through char32_t strings, so UTF-16 ranges map onto code point indices.
 */
#include "uitextmeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace kitui {

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kNanum = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
const char* const kNanumBold = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";

// Set by setMeasurer and checked first by measurer(). It is never deleted here, so the caller
// keeps the measurer alive while it is installed.
TextMeasurer* installed = nullptr;

// The number of UTF-16 units a code point takes: those at or above 0x10000 need a surrogate pair.
size_t units(char32_t c)
{
    return c >= 0x10000 ? 2 : 1;
}

} // namespace

Font Font::named(const std::string& name, float size)
{
    // Bold is inferred only from the case-sensitive substring "Bold": "Title-Bold" is bold,
    // "title-bold" is not.
    return {name, size, name.find("Bold") != std::string::npos};
}

float FixedMetricMeasurer::advance(char32_t c, const Font& font)
{
    // Width scales with the UTF-16 unit count. At size 20, 'A' is 1 x 20 x 0.5 = 10 (bold 12), and
    // a code point above 0xFFFF counts twice, giving 20.
    return static_cast<float>(units(c)) * font.size * (font.bold ? 0.6f : 0.5f);
}

float FixedMetricMeasurer::lineHeight(const Font& font)
{
    // Size 20 gives a line height of 25.
    return font.size * 1.25f;
}

std::string fontFile(const Font& font)
{
    // Only the bold flag picks the file; the font's name plays no part.
    return font.bold ? kDejaVuBold : kDejaVu;
}

std::string fallbackFontFile(const Font& font)
{
    return font.bold ? kNanumBold : kNanum;
}

bool needsFallback(char32_t c)
{
    // DejaVu Sans has no CJK: Hangul, kana and ideographs come from Nanum.
    return (c >= 0x1100 && c <= 0x11ff) || (c >= 0x3000 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7af) ||
           (c >= 0xff00 && c <= 0xffef);
}

// Faces are indexed as fallback x 2 + bold, matching the files array in the constructor.
struct FreeTypeMeasurer::Impl
{
    FT_Library library = nullptr;
    // Regular, bold, fallback regular, fallback bold; null when missing.
    FT_Face faces[4] = {};
    // Makes the missing-font warning print at most once per measurer.
    bool warned = false;
    FixedMetricMeasurer fixed;
    // Cache of widths keyed by code point, size and bold, never evicted. The name is not part of
    // the key because face choice depends only on bold.
    std::unordered_map<uint64_t, float> advances;

    // Degrades step by step. A missing bold face gives way to the same family's regular face, and
    // a missing fallback family gives way to the primary family through the recursive call. The
    // result is null only when none of the faces tried is loaded.
    FT_Face face(const Font& font, bool fallback)
    {
        FT_Face f = faces[(fallback ? 2 : 0) + (font.bold ? 1 : 0)];
        if (!f)
            f = faces[fallback ? 2 : 0];
        if (!f && fallback)
            f = face(font, false);
        return f;
    }

    // The char size is 26.6 fixed point (size x 64) at 72 dpi, so one point is one pixel. A null
    // face or a FreeType error returns false, and callers then use fixed metrics.
    bool sized(FT_Face f, float size) { return f && FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72) == 0; }
};

FreeTypeMeasurer::FreeTypeMeasurer() : impl_(std::make_unique<Impl>())
{
    // If FreeType fails to start, the library and every face stay null, so all measuring goes
    // through fixed metrics.
    if (FT_Init_FreeType(&impl_->library) != 0) {
        impl_->library = nullptr;
        return;
    }
    const char* files[4] = {kDejaVu, kDejaVuBold, kNanum, kNanumBold};
    for (int i = 0; i < 4; ++i) {
        // A missing or unreadable file leaves its slot null, and face() then substitutes another
        // slot.
        if (FT_New_Face(impl_->library, files[i], 0, &impl_->faces[i]) != 0)
            impl_->faces[i] = nullptr;
    }
}

FreeTypeMeasurer::~FreeTypeMeasurer()
{
    // Faces are released before the library that owns them.
    for (FT_Face f : impl_->faces) {
        if (f)
            FT_Done_Face(f);
    }
    if (impl_->library)
        FT_Done_FreeType(impl_->library);
}

float FreeTypeMeasurer::advance(char32_t c, const Font& font)
{
    // Packs the code point from bit 24 up, size x 64 from bit 1 and bold in bit 0; for example,
    // size 17 contributes 1088 << 1.
    const uint64_t key = (static_cast<uint64_t>(c) << 24) | (static_cast<uint64_t>(font.size * 64) << 1) |
                         (font.bold ? 1 : 0);
    if (auto it = impl_->advances.find(key); it != impl_->advances.end())
        return it->second;
    // Starts with the family chosen by the code point's range. If that face has no glyph (index
    // 0), the other family is used, but only if it has one.
    FT_Face f = impl_->face(font, needsFallback(c));
    if (f && FT_Get_Char_Index(f, c) == 0) {
        if (FT_Face other = impl_->face(font, !needsFallback(c)); other && FT_Get_Char_Index(other, c) != 0)
            f = other;
    }
    float width;
    if (impl_->sized(f, font.size) && FT_Load_Char(f, c, FT_LOAD_DEFAULT) == 0) {
        // The advance is 26.6 fixed point, so 640 means 10 pixels.
        width = static_cast<float>(f->glyph->advance.x) / 64.0f;
    } else {
        // The warning fires only when no face was found at all; a face that fails to size or load
        // falls back silently.
        if (!f && !impl_->warned) {
            std::fprintf(stderr, "kitui: no font at %s; measuring text with fixed metrics\n", kDejaVu);
            impl_->warned = true;
        }
        width = impl_->fixed.advance(c, font);
    }
    // Fallback widths are cached too, so a failing character is not retried.
    impl_->advances.emplace(key, width);
    return width;
}

float FreeTypeMeasurer::lineHeight(const Font& font)
{
    // Line height always comes from the primary family, even for characters drawn from the
    // fallback face.
    FT_Face f = impl_->face(font, false);
    if (!impl_->sized(f, font.size))
        return impl_->fixed.lineHeight(font);
    // metrics.height is 26.6 fixed point, rounded up to whole pixels: 1216 gives 19.
    return std::ceil(static_cast<float>(f->size->metrics.height) / 64.0f);
}

TextMeasurer& measurer()
{
    // An installed measurer wins; setMeasurer(nullptr) brings back the shared FreeType one.
    if (installed)
        return *installed;
    // Never destroyed: a view's drawing may measure until the last frame.
    static auto* freeType = new FreeTypeMeasurer;
    return *freeType;
}

void setMeasurer(TextMeasurer* m)
{
    installed = m;
}

std::u32string decodeUtf8(const std::string& utf8)
{
    std::u32string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Classifies by the lead byte's high bits: 110xxxxx takes one continuation byte, 1110xxxx
        // two and 11110xxx three. Anything else, including a stray continuation byte, gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A sequence cut off by the end of input also counts as broken. Only one byte is consumed,
        // so each remaining byte is decoded on its own.
        if (extra < 0 || i + static_cast<size_t>(extra) >= utf8.size()) {
            // A broken sequence counts as one replacement character.
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07. For example, "é" is C3 A9:
        // 0xC3 & 0x1f = 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t code = extra == 0 ? c : c & (0x3f >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char n = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            if ((n & 0xc0) != 0x80) {
                ok = false;
                break;
            }
            code = (code << 6) | (n & 0x3f);
        }
        if (!ok) {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        out.push_back(code);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Writes one to four bytes, chosen by the code point's range; U+20AC becomes E2 82 AC.
std::string encodeUtf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

size_t utf16Length(const std::string& utf8)
{
    size_t n = 0;
    // "a" followed by U+1F600 counts 1 + 2 = 3.
    for (char32_t c : decodeUtf8(utf8))
        n += units(c);
    return n;
}

bool utf16Replace(std::string* utf8, size_t location, size_t length, const std::string& replacement)
{
    // Walks the code points, summing UTF-16 offsets; i runs to text.size() inclusive so a range
    // can end at the text's end. For "a", U+1F600, "b" the offsets are 0, 1, 3, 4: location 1 with
    // length 2 replaces the emoji, while location 2 never matches and returns false.
    const std::u32string text = decodeUtf8(*utf8);
    // Code point indices of the range's ends; -1 until found.
    size_t unit = 0;
    long start = -1, end = -1;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (unit == location)
            start = static_cast<long>(i);
        if (unit == location + length)
            end = static_cast<long>(i);
        if (i < text.size())
            unit += units(text[i]);
    }
    if (start < 0 || end < 0 || end < start)
        return false;
    *utf8 = encodeUtf8(text.substr(0, static_cast<size_t>(start))) + replacement +
            encodeUtf8(text.substr(static_cast<size_t>(end)));
    return true;
}

// Builds lines greedily. A line feed always ends a line; a non-space character that would pass
// maxWidth ends it after the last space (word modes) or just before that character.
std::vector<TextLine> layoutText(const std::string& text, const Font& font, float maxWidth, LineBreakMode mode)
{
    TextMeasurer& m = measurer();
    std::vector<TextLine> lines;
    const std::u32string all = decodeUtf8(text);
    std::u32string line;
    float width = 0;
    // Where the line may break: after its last space (index into line).
    size_t breakAt = 0;
    // The width before that space, so the flushed line leaves the space out.
    float breakWidth = 0;
    auto flush = [&](std::u32string part, float w) { lines.push_back({encodeUtf8(part), w}); };
    for (char32_t c : all) {
        if (c == '\n') {
            flush(line, width);
            line.clear();
            width = 0;
            breakAt = 0;
            continue;
        }
        const float a = m.advance(c, font);
        // Spaces never force a break, so trailing spaces may hang past maxWidth. An empty line
        // always takes its first character, so a glyph wider than maxWidth still gets a line.
        if (!line.empty() && width + a > maxWidth && c != ' ') {
            if (mode != LineBreakMode::CharWrap && breakAt > 0) {
                // With advances of 5 and maxWidth 20, "ab cd" would reach 25 at 'd': "ab" (width
                // 10) is flushed and "c" carries over, re-measured to 5.
                flush(line.substr(0, breakAt - 1), breakWidth);
                line = line.substr(breakAt);
                width = 0;
                for (char32_t k : line)
                    width += m.advance(k, font);
            } else {
                flush(line, width);
                line.clear();
                width = 0;
            }
            breakAt = 0;
        }
        if (c == ' ' && line.empty() && !lines.empty())
            continue; // a wrapped line starts at its next word
        line.push_back(c);
        width += a;
        if (c == ' ') {
            breakAt = line.size();
            breakWidth = width - a;
        }
    }
    // Empty input yields no lines, but a trailing line feed yields a final empty line: "ab\n"
    // gives "ab" and "".
    if (!line.empty() || !all.empty())
        flush(line, width);
    return lines;
}

namespace {

float widthOf(const std::u32string& text, const Font& font)
{
    TextMeasurer& m = measurer();
    float w = 0;
    for (char32_t c : text)
        w += m.advance(c, font);
    return w;
}

bool truncating(LineBreakMode mode)
{
    return mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
           mode == LineBreakMode::TruncateMiddle;
}

// The line cut to the width with the ellipsis where the mode puts it; cut
// marks it even when it fits (the text went on past it).
TextLine truncated(std::u32string line, const Font& font, float width, LineBreakMode mode, bool cut)
{
    float w = widthOf(line, font);
    if (w <= width && !cut)
        return {encodeUtf8(line), w};
    const std::u32string ellipsis = decodeUtf8(kEllipsis);
    // The room left for text once the ellipsis is reserved. If it is negative, only the ellipsis
    // is returned.
    const float room = width - widthOf(ellipsis, font);
    TextMeasurer& m = measurer();
    auto isSpace = [](char32_t c) { return c == ' ' || c == '\t'; };
    if (mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateMiddle) {
        // What fits of the end (and, in the middle mode, of the start).
        std::u32string head, tail;
        float used = 0;
        size_t front = 0, back = line.size();
        bool fromEnd = true;
        // Takes characters greedily: only from the end for TruncateHead, alternately end then
        // start for TruncateMiddle. The first character that does not fit stops both sides.
        while (front < back) {
            const bool end = mode == LineBreakMode::TruncateHead || fromEnd;
            const char32_t c = end ? line[back - 1] : line[front];
            const float a = m.advance(c, font);
            if (used + a > room)
                break;
            used += a;
            if (end)
                tail.insert(tail.begin(), line[--back]);
            else
                head.push_back(line[front++]);
            fromEnd = !fromEnd;
        }
        const std::u32string shown = head + ellipsis + tail;
        return {encodeUtf8(shown), widthOf(shown, font)};
    }
    // The tail: as much of the start as fits before the ellipsis, without
    // the spaces it would end in.
    while (!line.empty() && (w > room || isSpace(line.back()))) {
        w -= m.advance(line.back(), font);
        line.pop_back();
    }
    line += ellipsis;
    return {encodeUtf8(line), widthOf(line, font)};
}

} // namespace

std::vector<TextLine> layoutLabelText(const std::string& text, const Font& font, Size box, int numberOfLines,
                                      LineBreakMode mode)
{
    if (text.empty())
        return {};
    const float lineHeight = measurer().lineHeight(font);
    // Zero or a negative numberOfLines puts no limit on the count.
    size_t most = numberOfLines > 0 ? static_cast<size_t>(numberOfLines) : SIZE_MAX;
    if (box.height > 0 && lineHeight > 0)
        most = std::min(most, std::max<size_t>(1, static_cast<size_t>(std::floor(box.height / lineHeight + 0.01f))));
    if (most == 1 && mode != LineBreakMode::WordWrap && mode != LineBreakMode::CharWrap) {
        // One line, not wrapped: the first paragraph, cut to the width.
        const std::u32string all = decodeUtf8(text);
        const size_t feed = all.find(U'\n');
        const std::u32string first = all.substr(0, feed);
        // Clip returns the whole first paragraph, which may be wider than the box.
        if (mode == LineBreakMode::Clip)
            return {{encodeUtf8(first), widthOf(first, font)}};
        // cut is set when a line feed follows, so even a short first paragraph shows the ellipsis.
        return {truncated(first, font, box.width, mode, feed != std::u32string::npos)};
    }
    // Clip and the truncating modes wrap at words here.
    const LineBreakMode wrap = mode == LineBreakMode::CharWrap ? mode : LineBreakMode::WordWrap;
    std::vector<TextLine> lines = layoutText(text, font, box.width, wrap);
    if (lines.size() <= most)
        return lines;
    // The last line shown takes what is left and is cut with the sign.
    std::u32string rest;
    // The overflow from line most-1 onward is joined with spaces, so line feeds become spaces.
    // With cut set, the tail truncation always ends it in the ellipsis.
    for (size_t i = most - 1; i < lines.size(); ++i) {
        if (!rest.empty())
            rest.push_back(U' ');
        rest += decodeUtf8(lines[i].text);
    }
    // Non-truncating modes simply drop the extra lines.
    lines.resize(most);
    if (truncating(mode))
        lines.back() = truncated(rest, font, box.width, LineBreakMode::TruncateTail, true);
    return lines;
}

bool textFits(const std::string& text, const Font& font, Size box, int numberOfLines, LineBreakMode mode)
{
    // Spaces, tabs and line feeds are removed from both sides because wrapping drops them. Any
    // ellipsis or lost character makes the strings differ.
    auto visible = [](const std::string& utf8) {
        std::u32string out;
        for (char32_t c : decodeUtf8(utf8))
            if (c != ' ' && c != '\t' && c != '\n')
                out.push_back(c);
        return out;
    };
    std::string shown;
    for (const TextLine& line : layoutLabelText(text, font, box, numberOfLines, mode))
        shown += line.text;
    return visible(shown) == visible(text);
}

Font fittingFont(const std::string& text, const Font& font, Size box, int numberOfLines, LineBreakMode mode,
                 float minimumScale)
{
    // A scale outside (0, 1), or empty text, keeps the font unchanged.
    if (minimumScale <= 0 || minimumScale >= 1 || text.empty())
        return font;
    // Half a point at a time, as the sizes the fonts are drawn at.
    const float smallest = font.size * minimumScale;
    Font fitted = font;
    // Size 17 at scale 0.5 tries 17, 16.5 and so on down to 8.5 at most, stopping at the first
    // size that fits.
    while (!textFits(text, fitted, box, numberOfLines, mode) && fitted.size - 0.5f >= smallest)
        fitted.size -= 0.5f;
    return fitted;
}

Size measureText(const std::string& text, const Font& font)
{
    if (text.empty())
        return {};
    float widest = 0;
    // The huge width means only line feeds break lines; the height is one line's however many
    // there are.
    for (const TextLine& line : layoutText(text, font, 1e30f, LineBreakMode::Clip))
        widest = std::max(widest, line.width);
    return {widest, measurer().lineHeight(font)};
}

Size measureText(const std::string& text, const Font& font, Size maxSize, LineBreakMode mode)
{
    if (text.empty())
        return {};
    const std::vector<TextLine> lines = layoutText(text, font, maxSize.width, mode);
    const float lineHeight = measurer().lineHeight(font);
    size_t visible = lines.size();
    if (lineHeight > 0)
        visible = std::min(visible, static_cast<size_t>(std::floor(maxSize.height / lineHeight)));
    float widest = 0;
    for (size_t i = 0; i < visible; ++i)
        widest = std::max(widest, std::min(lines[i].width, maxSize.width));
    return {widest, static_cast<float>(visible) * lineHeight};
}

} // namespace kitui
