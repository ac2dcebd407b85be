// Glyph files of bitmap fonts (the BMFont text form and the numeric list
// that starts with "0"), loaded with a fixed small image; the glyphs the
// file declares are then laid out, measured and bounded, since their values
// are the file's own.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "application.h"
#include "font.h"
#include "graphicsbase.h"
#include "gstatus.h"
#include "gtexture.h"
#include "memfiles.h"

namespace {

// 16 x 8 RGBA PNG.
const uint8_t kImage[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf0, 0x76, 0x7f, 0x97, 0x00,
    0x00, 0x00, 0x18, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0x8f, 0x04, 0x18, 0x80, 0x00, 0x17,
    0x9f, 0x01, 0x17, 0x18, 0x01, 0x06, 0x8c, 0x00, 0x00, 0x00, 0x72, 0xd5, 0x97, 0x69, 0x5a, 0xc6, 0xe2,
    0xdf, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

Application* application()
{
    // No GL context: texture uploads go nowhere, which is all a parser needs.
    static Application* app = [] {
        memfiles::install();
        memfiles::put("font.png", kImage, sizeof kImage);
        gtexture_init();
        return new Application;
    }();
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Application* app = application();
    memfiles::put("font.txt", data, size);

    GStatus status;
    Font* font = new Font(app, "font.txt", "font.png", false, &status);

    // The declared characters, a few times over with a line break.
    std::vector<uint32_t> text;
    for (const auto& entry : font->glyphTable().glyphs) {
        if (text.size() >= 8)
            break;
        if (entry.first != 0)
            text.push_back(entry.first);
    }
    const size_t once = text.size();
    text.push_back('\n');
    text.insert(text.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(once));
    text.push_back(0);

    GraphicsBase graphics;
    font->drawText(&graphics, text.data(), 1, 1, 1, 0.5f);
    float minx, miny, maxx, maxy;
    const BMGlyphTable::Scales scales;
    font->glyphTable().bounds(text.data(), text.size() - 1, scales, 1, &minx, &miny, &maxx, &maxy);
    (void)font->glyphTable().advanceX(text.data(), text.size() - 1, -1, scales, 1);
    (void)font->getLineHeight();
    (void)font->getAscender();

    font->unref();
    if (!memfiles::allClosed())
        __builtin_trap();
    return 0;
}
