#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bmglyphtable.h"
#include "fontbase.h"

class GStatus;
struct GFILE;
struct TextureData;

// A bitmap font: a glyph description file (the BMFont text format, or a
// numeric glyph list that starts with "0") and its image. Also the embedded
// default font of the application.
class Font : public BMFontBase
{
public:
    using TextureGlyph = BMGlyph;

    // Load errors (6000 or 6024, the image errors, 6016, 6020 for another form
    // of the format, 6025 for a font of several pages, 6026 for glyphs beyond
    // the image) go to status when given; the font is left as far as the load
    // got. An image of another size than the glyph file states, or one
    // without alpha, is named on standard error and loaded.
    Font(Application* application, const char* glyphfile, const char* imagefile, bool filtering,
         GStatus* status);
    // The embedded default font.
    explicit Font(Application* application);
    ~Font() override;

    void drawText(GraphicsBase* graphics, const uint32_t* text, float r, float g, float b,
                  float letterSpacing) override;
    void getBounds(const char* text, float letterSpacing, float* minx, float* miny, float* maxx,
                   float* maxy) override;
    float getAdvanceX(const char* text, float letterSpacing, int count = -1) override;
    float getAscender() override;
    float getLineHeight() override;
    int getFontType() const override { return eFont; }

    bool tintable() const { return tintable_; }
    const BMGlyphTable& glyphTable() const { return table_; }
    const TextureData* textureData() const { return data_; }

private:
    enum GlyphFileKind { eNumericList, eBMFont };

    void load(const char* glyphfile, const char* imagefile, bool filtering);
    static GlyphFileKind glyphFileKind(const char* glyphfile);
    void readTextGlyphs(const char* glyphfile);
    // Returns the page size its "common" line states (0 where it states none).
    std::pair<long, long> readBMFont(const char* glyphfile);

    int lineHeight_ = 0;
    int ascender_ = 0;
    bool tintable_ = false;
    BMGlyphTable table_;
    BMGlyphTable::Scales scales_;
    TextureData* data_ = nullptr;
    std::vector<uint32_t> scratch_;
};
