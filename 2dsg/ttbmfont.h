#pragma once

#include <vector>

#include "bmglyphtable.h"
#include "fontbase.h"

class GStatus;
struct TextureData;

// A TrueType font rendered once for a given set of characters, packed into
// one texture, and from then on laid out like a bitmap font. Text is always
// tinted; letter spacing counts in whole device pixels.
class TTBMFont : public BMFontBase
{
public:
    using TextureGlyph = BMGlyph;

    // Load errors (6000 or 6024, 6012, 6017) go to status when given.
    TTBMFont(Application* application, const char* filename, float size, const char* chars, bool filtering,
             GStatus* status);
    ~TTBMFont() override;

    void drawText(GraphicsBase* graphics, const uint32_t* text, float r, float g, float b,
                  float letterSpacing) override;
    void getBounds(const char* text, float letterSpacing, float* minx, float* miny, float* maxx,
                   float* maxy) override;
    float getAdvanceX(const char* text, float letterSpacing, int count = -1) override;
    float getAscender() override;
    float getLineHeight() override;
    int getFontType() const override { return eTTBMFont; }

    const BMGlyphTable& glyphTable() const { return table_; }
    const TextureData* textureData() const { return data_; }

private:
    void load(const char* filename, float size, const char* chars, bool filtering);
    float spacing(float letterSpacing) const;

    int lineHeight_ = 0;
    int ascender_ = 0;
    BMGlyphTable table_;
    BMGlyphTable::Scales scales_;
    TextureData* data_ = nullptr;
    std::vector<uint32_t> scratch_;
};
