#pragma once

#include "texturebase.h"

// A texture made from an image file, or a delayed one that shows a
// transparent placeholder of its final size until pixels are loaded or copied
// into it.
class Texture : public TextureBase
{
public:
    // Throws VelmoraException when the image cannot be loaded.
    Texture(Application* application, const char* filename, int filtering, int wrap, int format,
            bool maketransparent, unsigned int transparentcolor);
    // Delayed: no file is read; filename only keys the sharing with other
    // delayed textures (never with loads of the file).
    Texture(Application* application, int width, int height, const char* filename, int filtering, int wrap,
            int format, bool maketransparent, unsigned int transparentcolor);
    ~Texture() override = default;
};
