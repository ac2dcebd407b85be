// TrueType fonts read through the engine's streams: the face is opened over
// the font's bytes, then a text is measured and rendered, so the image sizes
// come from the file's own metrics.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "application.h"
#include "dib.h"
#include "gstatus.h"
#include "memfiles.h"
#include "ttfont.h"

namespace {

Application* application()
{
    static Application* app = [] {
        memfiles::install();
        return new Application;
    }();
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Application* app = application();
    memfiles::put("font.ttf", data, size);

    GStatus status;
    auto* font = new TTFont(app, "font.ttf", 16, true, &status);
    if (!status.error()) {
        float minx, miny, maxx, maxy;
        font->getBounds("AgW A\xc3\xa9", 0.5f, &minx, &miny, &maxx, &maxy);
        (void)font->getAdvanceX("AgW A", 0, -1);
        (void)font->getLineHeight();
        (void)font->getAscender();
        // Images up to the cap (8192 a side, 256 MB) take seconds each under
        // the sanitizers: render the ones a glyph of a real font could make.
        font->getBounds("Ag\nW A", 1, &minx, &miny, &maxx, &maxy);
        if (maxx - minx <= 2048 && maxy - miny <= 2048) {
            const uint32_t text[] = {'A', 'g', '\n', 'W', ' ', 'A', 0};
            int x0, y0, x1, y1;
            const std::unique_ptr<Dib> image = font->renderText(text, 1, &x0, &y0, &x1, &y1);
            if (image && (image->width() > 2048 + 2 || image->height() > 2048 + 2))
                __builtin_trap(); // the image is the text's bounds and a margin
        }
    }
    font->unref();
    if (!memfiles::allClosed())
        __builtin_trap();
    return 0;
}
