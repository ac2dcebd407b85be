#include "tttextfield.h"

#include "application.h"
#include "dib.h"
#include "texturemanager.h"
#include "ttfont.h"

TTTextField::TTTextField(Application* application, TTFont* font) : TTTextField(application, font, nullptr) {}

TTTextField::TTTextField(Application* application, TTFont* font, const char* text)
    : TextFieldBase(application), font_(font)
{
    font_->ref();
    if (text)
        text_ = text;
    updateWideText();
    createGraphics();
}

TTTextField::~TTTextField()
{
    if (data_)
        application()->getTextureManager()->destroyTexture(data_);
    font_->unref();
}

void TTTextField::ownBounds(float* minx, float* miny, float* maxx, float* maxy) const
{
    if (minx)
        *minx = minx_;
    if (miny)
        *miny = miny_;
    if (maxx)
        *maxx = maxx_;
    if (maxy)
        *maxy = maxy_;
}

void TTTextField::drawSelf(const Matrix&, float, float, float, float)
{
    graphics_.draw();
}

void TTTextField::setText(const char* text)
{
    if (text_ == text)
        return;
    text_ = text;
    updateWideText();
    createGraphics();
}

void TTTextField::setTextColor(unsigned int color)
{
    textColor_ = color;
    applyColor();
}

void TTTextField::setLetterSpacing(float letterSpacing)
{
    if (letterSpacing == letterSpacing_)
        return;
    letterSpacing_ = letterSpacing;
    createGraphics();
}

void TTTextField::applyColor()
{
    graphics_.setColor(static_cast<float>((textColor_ >> 16) & 0xFF) / 255,
                       static_cast<float>((textColor_ >> 8) & 0xFF) / 255,
                       static_cast<float>(textColor_ & 0xFF) / 255, 1);
}

void TTTextField::createGraphics()
{
    if (data_) {
        application()->getTextureManager()->destroyTexture(data_);
        data_ = nullptr;
    }

    int minx = 0, miny = 0, maxx = 0, maxy = 0;
    std::unique_ptr<Dib> dib;
    if (!wtext_.empty())
        dib = font_->renderText(wtext_.c_str(), letterSpacing_, &minx, &miny, &maxx, &maxy);
    // No glyph at all (or no text): nothing to show, and no image sized from
    // bounds that were never set.
    if (!dib) {
        graphics_.clear();
        graphics_.bounds(&minx_, &miny_, &maxx_, &maxy_);
        return;
    }

    TextureParameters parameters;
    parameters.filtering = font_->smoothing() ? TextureParameters::eLinear : TextureParameters::eNearest;
    data_ = application()->getTextureManager()->createTextureFromDib(*dib, parameters);

    const float sx = application()->getLogicalScaleX(), sy = application()->getLogicalScaleY();
    const float w = static_cast<float>(dib->width()), h = static_cast<float>(dib->height());
    const float x0 = static_cast<float>(minx - 1) / sx, y0 = static_cast<float>(miny - 1) / sy;
    const float x1 = (static_cast<float>(minx - 1) + w) / sx, y1 = (static_cast<float>(miny - 1) + h) / sy;
    const float u = w / static_cast<float>(dib->paddedWidth()), v = h / static_cast<float>(dib->paddedHeight());

    graphics_.mode = GL_TRIANGLE_STRIP;
    graphics_.texture = data_;
    graphics_.vertices.assign({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    graphics_.texcoords.assign({{0, 0}, {u, 0}, {u, v}, {0, v}});
    graphics_.indices.assign({0, 1, 3, 2});
    applyColor();

    minx_ = static_cast<float>(minx) / sx;
    miny_ = static_cast<float>(miny) / sy;
    maxx_ = static_cast<float>(maxx) / sx;
    maxy_ = static_cast<float>(maxy) / sy;
}
