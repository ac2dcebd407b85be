/*
 * Wraps a render target from the texture manager, which supplies a texture and a framebuffer. The
 * static helpers check a size before anything is allocated. The constructor derives the scales
 * between logical size and pixel size. clear and draw each bind the target's framebuffer, do their
 * work, and rebind whatever framebuffer was bound before. When the GL extensions name GL_QCOM, a
 * scratch texture of the padded size is made at construction, and draw clears it in place of the
 * real attachment before drawing. Each entry point that calls GL first calls glcontext_need for
 * render-target use.
 */
#include "grendertarget.h"

#include <cstring>

#include "application.h"
#include "dib.h"
#include "glcontext.h"
#include "gloes.h"
#include "matrix.h"
#include "ogl.h"
#include "sprite.h"
#include "texturemanager.h"

namespace {

// Whether the GL extensions name "GL_QCOM": those drivers need the scratch
// attachment cleared before drawing into a target. -1 until first tested.
int s_qcom = -1;

// glGetString needs a current context; both callers call glcontext_need first. A null extensions
// string counts as no GL_QCOM, and the answer is cached for the life of the process.
bool hasQcom()
{
    if (s_qcom < 0) {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        s_qcom = extensions && std::strstr(extensions, "GL_QCOM") ? 1 : 0;
    }
    return s_qcom == 1;
}

} // namespace

void GRenderTarget::pixelSize(Application* application, int width, int height, bool pixelExact, int* pixelWidth,
                              int* pixelHeight)
{
    TextureManager::renderTargetPixelSize(application, width, height, pixelExact, pixelWidth, pixelHeight);
}

bool GRenderTarget::isValidSize(Application* application, int width, int height, bool pixelExact)
{
    // A coarse check on the logical size before pixelSize runs: sides below 1 or above 16 *
    // kMaxPixelSize (65536) are refused outright.
    if (width < 1 || height < 1 || width > kMaxPixelSize * 16 || height > kMaxPixelSize * 16)
        return false;
    int pw, ph;
    pixelSize(application, width, height, pixelExact, &pw, &ph);
    if (pw < 1 || ph < 1 || pw > kMaxPixelSize || ph > kMaxPixelSize)
        return false;
    GLint glMax = 0;
    glcontext_need(GlContextUse::RenderTarget);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMax);
    // Each pixel side is passed through Dib::nextpow2 and must not exceed GL_MAX_TEXTURE_SIZE. A
    // reported maximum of 0 or less lets any size through.
    return glMax <= 0 || (Dib::nextpow2(pw) <= glMax && Dib::nextpow2(ph) <= glMax);
}

GRenderTarget::GRenderTarget(Application* application, int width, int height, bool filtering, bool pixelExact)
    : TextureBase(application), tempTexture_(0)
{
    glcontext_need(GlContextUse::RenderTarget);
    TextureParameters parameters;
    parameters.filtering = filtering ? TextureParameters::eLinear : TextureParameters::eNearest;
    parameters.wrap = TextureParameters::eClamp;
    parameters.format = TextureParameters::eRGBA8888;

    data = textureManager(application)->createRenderTarget(width, height, parameters, pixelExact);
    const int pw = data->width, ph = data->height;

    // Pixel-exact targets map texture coordinates 1:1 and scale sizes by logical / non-exact pixel
    // size; for example, width 100 with a non-exact pixel width of 200 gives sizeScaleX 0.5.
    // Otherwise uvScale is pixels per logical unit: pw 200 for width 100 gives 2. Each zero
    // divisor falls back to 1.
    if (pixelExact) {
        int lw, lh;
        pixelSize(application, width, height, false, &lw, &lh);
        uvScaleX = uvScaleY = 1;
        sizeScaleX = lw > 0 ? static_cast<float>(width) / lw : 1.0f;
        sizeScaleY = lh > 0 ? static_cast<float>(height) / lh : 1.0f;
    } else {
        sizeScaleX = sizeScaleY = 1;
        uvScaleX = width > 0 ? static_cast<float>(pw) / width : 1.0f;
        uvScaleY = height > 0 ? static_cast<float>(ph) / height : 1.0f;
    }

    // The scratch texture uses the padded size and exists only for a made target on a GL_QCOM
    // driver; it is freed in the destructor.
    if (isMade() && hasQcom())
        tempTexture_ = gtexture_TempTextureCreate(data->paddedWidth, data->paddedHeight);
}

GRenderTarget::~GRenderTarget()
{
    if (tempTexture_)
        gtexture_TempTextureDelete(tempTexture_);
}

void GRenderTarget::clear(unsigned int color, float alpha)
{
    glcontext_need(GlContextUse::RenderTarget);
    // Saving the current binding lets clear run in the middle of another framebuffer's drawing and
    // hand it back unchanged.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previous);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, gtexture_RenderTargetGetFBO(data->id));

    glViewport(0, 0, data->width, data->height);
    // color is read as 0xRRGGBB and premultiplied by alpha: 0xff8000 with alpha 0.5 clears to
    // (0.5, about 0.251, 0, 0.5).
    const float r = static_cast<float>((color >> 16) & 0xff) / 255.0f;
    const float g = static_cast<float>((color >> 8) & 0xff) / 255.0f;
    const float b = static_cast<float>(color & 0xff) / 255.0f;
    glClearColor(r * alpha, g * alpha, b * alpha, alpha);
    glClear(GL_COLOR_BUFFER_BIT);

    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previous));
}

void GRenderTarget::draw(Sprite* sprite)
{
    glcontext_need(GlContextUse::RenderTarget);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previous);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, gtexture_RenderTargetGetFBO(data->id));

    // The clear hits only the scratch attachment; the real texture is attached again afterwards,
    // so its content persists as the class promises.
    if (hasQcom() && tempTexture_) {
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D,
                                  gtexture_glName(gtexture_TempTextureGetName(tempTexture_)), 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D,
                                  gtexture_glName(gtexture_getInternalId(data->id)), 0);
    }

    glViewport(0, 0, data->width, data->height);
    // Logical units, y up in the framebuffer.
    float projection[16];
    oglOrtho(0, data->baseWidth, 0, data->baseHeight, projection);
    oglSetProjection(projection);

    // The identity matrix places the sprite tree in the target's own coordinates; the last four
    // arguments span the target's full pixel size.
    sprite->draw(Matrix(), 0, 0, static_cast<float>(data->width), static_cast<float>(data->height));

    glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previous));
}
