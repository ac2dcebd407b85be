#include "texture.h"

#include "texturemanager.h"

namespace {

TextureParameters makeParameters(int filtering, int wrap, int format, bool maketransparent,
                                 unsigned int transparentcolor)
{
    TextureParameters parameters;
    parameters.filtering = filtering;
    parameters.wrap = wrap;
    parameters.format = format;
    parameters.maketransparent = maketransparent;
    parameters.transparentcolor = transparentcolor;
    return parameters;
}

} // namespace

Texture::Texture(Application* application, const char* filename, int filtering, int wrap, int format,
                 bool maketransparent, unsigned int transparentcolor)
    : TextureBase(application)
{
    data = textureManager(application)->createTextureFromFile(
        filename, makeParameters(filtering, wrap, format, maketransparent, transparentcolor));
    updateUvScales();
}

Texture::Texture(Application* application, int width, int height, const char* filename, int filtering, int wrap,
                 int format, bool maketransparent, unsigned int transparentcolor)
    : TextureBase(application)
{
    data = textureManager(application)->createDelayedTexture(
        width, height, filename, makeParameters(filtering, wrap, format, maketransparent, transparentcolor));
    updateUvScales();
}
