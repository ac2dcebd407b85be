#pragma once

#include "gtexture.h"
#include "refptr.h"

class Application;
class TextureManager;

// The options a texture is made with, in the scene's own numbering; the
// platform codes follow from texturePlatformLayout (texturemanager.h).
struct TextureParameters
{
    enum Filter { eNearest = 0, eLinear = 1 };       // anything but eLinear filters nearest
    enum Wrap { eClamp = 0, eRepeat = 1 };           // anything but eClamp repeats
    enum Format { eRGBA8888 = 0, eRGB888 = 1, eRGB565 = 2, eRGBA4444 = 3, eRGBA5551 = 4 };

    int filtering = eNearest;
    int wrap = eClamp;
    int format = eRGBA8888;
    bool maketransparent = false;
    unsigned int transparentcolor = 0; // 0xRRGGBB
    bool mask = false;                 // dark-on-light image turned into white with alpha (bitmap fonts)
};

// The options as the loaders take them, one argument each.
TextureParameters textureParameters(int filtering, int wrap, int format, bool maketransparent = false,
                                    unsigned int transparentcolor = 0);

// The scene's description of one platform texture.
struct TextureData
{
    gtexture_id id = 0;
    TextureParameters parameters;
    int width = 0, height = 0;             // image content in pixels
    int paddedWidth = 0, paddedHeight = 0; // the GL texture
    int baseWidth = 0, baseHeight = 0;     // logical size at scale 1

    // The handle to bind.
    gtexture_handle getInternalId() const;
};

// A rectangle of a texture with the transparent margins around it (left, top,
// right, bottom), as texture packs trim their images.
struct TextureRegion
{
    int x, y, width, height;
    int dx1, dy1, dx2, dy2;

    // Each out-parameter may be null.
    void get(int* x, int* y, int* width, int* height, int* dx1, int* dy1, int* dx2, int* dy2) const
    {
        const int values[] = {this->x, this->y, this->width, this->height, this->dx1, this->dy1, this->dx2, this->dy2};
        int* const out[] = {x, y, width, height, dx1, dy1, dx2, dy2};
        for (int i = 0; i < 8; ++i)
            if (out[i])
                *out[i] = values[i];
    }
};

// Base of every texture the scene draws with (image files, texture packs,
// render targets). Owns its TextureData; the platform texture behind it may
// be shared with other textures loaded from the same file.
class TextureBase : public GReferenced
{
public:
    // Empty: no data yet (texture packs and render targets set their own).
    explicit TextureBase(Application* application);
    ~TextureBase() override;

    // New pixels from a file into this texture's own platform texture.
    // Throws VelmoraException on an image error; the texture is unchanged.
    void loadFromFile(const char* filename, int filtering, int wrap, int format, bool maketransparent,
                      unsigned int transparentcolor);
    // Fills this texture's placeholder with the other texture's pixels.
    void copyContentFrom(TextureBase* other);

    Application* application() const { return application_; }

    float sizeScaleX = 1, sizeScaleY = 1;
    float uvScaleX = 1, uvScaleY = 1;
    TextureData* data = nullptr;

protected:
    static TextureManager* textureManager(Application* application);
    void updateUvScales();

    Application* application_;
};
