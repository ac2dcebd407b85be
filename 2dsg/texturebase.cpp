/*
 * Routes every operation through the application's texture manager, or through one standalone
 * manager when there is no application. The destructor hands the TextureData back to that manager.
 * After any change of sizes, updateUvScales recomputes the ratio of pixels to logical size.
 * copyContentFrom detects a completed copy by a change in the platform handle.
 */
#include "texturebase.h"

#include "application.h"
#include "gtexture.h"
#include "texturemanager.h"

#include <cstdio>

TextureManager* TextureBase::textureManager(Application* application)
{
    // Without an application (tools, tests) there are no image scales to pick.
    static TextureManager standalone(nullptr);
    return application ? application->getTextureManager() : &standalone;
}

gtexture_handle TextureData::getInternalId() const
{
    return gtexture_getInternalId(id);
}

TextureBase::TextureBase(Application* application) : application_(application)
{
}

TextureBase::~TextureBase()
{
    // Data is null for a texture that was never given any. The manager deletes the record, so it
    // must not be used afterwards.
    if (data)
        textureManager(application_)->destroyTexture(data);
}

TextureParameters textureParameters(int filtering, int wrap, int format, bool maketransparent,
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

void TextureBase::updateUvScales()
{
    // A 200-pixel image with a base width of 100 gives a scale of 2. A zero base, as in empty
    // data, keeps the scale at 1 rather than dividing by zero.
    uvScaleX = data && data->baseWidth > 0 ? static_cast<float>(data->width) / data->baseWidth : 1.0f;
    uvScaleY = data && data->baseHeight > 0 ? static_cast<float>(data->height) / data->baseHeight : 1.0f;
}

void TextureBase::loadFromFile(const char* filename, int filtering, int wrap, int format, bool maketransparent,
                               unsigned int transparentcolor)
{
    textureManager(application_)->loadTextureFromFile(
        data, filename, textureParameters(filtering, wrap, format, maketransparent, transparentcolor));
    updateUvScales();
}

void TextureBase::copyContentFrom(TextureBase* other)
{
    if (!data || !other || !other->data) {
        std::fprintf(stderr, "TextureBase::copyContentFrom failed. My data(%p) or other data(%p) is null.\n",
                     static_cast<void*>(data), other ? static_cast<void*>(other->data) : nullptr);
        return;
    }
    // The handle changes only when the copy went through; a refused copy leaves the sizes as they
    // were.
    const gtexture_handle before = data->getInternalId();
    textureManager(application_)->copyTextureContent(other->data->id, data->id);
    // The GL texture now has the source's size: draw it with the source's
    // sizes too, or texture coordinates would be off.
    if (data->getInternalId() != before) {
        data->width = other->data->width;
        data->height = other->data->height;
        data->paddedWidth = other->data->paddedWidth;
        data->paddedHeight = other->data->paddedHeight;
        data->baseWidth = other->data->baseWidth;
        data->baseHeight = other->data->baseHeight;
        updateUvScales();
    }
}
