/*
 * Builds a texture by asking the texture manager for its data. The first constructor loads it from
 * an image file, possibly sharing an earlier load; the second makes a delayed placeholder of the
 * given size. Both then derive the UV scales from the sizes they got.
 */
#include "texture.h"

#include "texturemanager.h"

Texture::Texture(Application* application, const char* filename, int filtering, int wrap, int format,
                 bool maketransparent, unsigned int transparentcolor)
    : TextureBase(application)
{
    data = textureManager(application)->createTextureFromFile(
        filename, textureParameters(filtering, wrap, format, maketransparent, transparentcolor));
    updateUvScales();
}

Texture::Texture(Application* application, int width, int height, const char* filename, int filtering, int wrap,
                 int format, bool maketransparent, unsigned int transparentcolor)
    : TextureBase(application)
{
    data = textureManager(application)->createDelayedTexture(
        width, height, filename, textureParameters(filtering, wrap, format, maketransparent, transparentcolor));
    updateUvScales();
}
