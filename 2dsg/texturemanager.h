#pragma once

#include "texturebase.h"

#include <string>

class Application;
class Dib;

// Platform (format, type, wrap, filter) codes of a texture's parameters: the
// one place where the scene's numbering meets the texture registry's.
struct TexturePlatformLayout
{
    int format;
    int type;
    int wrap;
    int filter;
};
TexturePlatformLayout texturePlatformLayout(const TextureParameters& parameters);

// The application's texture factory: turns image files and image buffers into
// platform textures, shared between all users that load one file with the
// same parameters.
class TextureManager
{
public:
    explicit TextureManager(Application* application) : application_(application) {}

    // Throw VelmoraException on image errors. Callers own the returned data
    // and give it back through destroyTexture.
    TextureData* createTextureFromFile(const char* filename, const TextureParameters& parameters);
    // A placeholder of the given size until loadTextureFromFile or
    // copyTextureContent fills it; never shared.
    TextureData* createDelayedTexture(int width, int height, const char* filename,
                                      const TextureParameters& parameters);
    // Converts the image in place: callers done with theirs move it in.
    TextureData* createTextureFromDib(Dib dib, const TextureParameters& parameters);
    // White with coverage as alpha (glyph images), width x height padded to
    // powers of two. Stored as luminance and alpha, both the coverage, which
    // samples as the premultiplied white of an RGBA image does (the same
    // pixels) in half its memory; gtexture_update takes two bytes a pixel.
    // coverage holds one byte a pixel of the padded size, rows back to back,
    // or is null for a transparent texture. Never shared.
    TextureData* createCoverageTexture(int width, int height, const unsigned char* coverage,
                                       const TextureParameters& parameters);
    // A render target (texture and framebuffer, transparent black) of the
    // given logical size: pixelExact makes it width x height pixels, else the
    // size is scaled by the application's logical scale. The GL texture is
    // padded to powers of two; never shared.
    TextureData* createRenderTarget(int width, int height, const TextureParameters& parameters, bool pixelExact);
    void loadTextureFromFile(TextureData* data, const char* filename, const TextureParameters& parameters);
    void copyTextureContent(gtexture_id fromId, gtexture_id toId);
    void destroyTexture(TextureData* data);

    // The sharing key of a file: its name, the parameters and, for files
    // that may change, their modification time; empty when never shared.
    static std::string signature(const char* filename, const TextureParameters& parameters);

    // The pixel size of a render target of that logical size.
    static void renderTargetPixelSize(Application* application, int width, int height, bool pixelExact,
                                      int* pixelWidth, int* pixelHeight);

private:
    Application* application_;
};
