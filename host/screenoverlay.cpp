#include "screenoverlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "application.h"
#include "dib.h"
#include "gimage.h"
#include "glcontext.h"
#include "gprint.h"
#include "gstatus.h"
#include "gtexture.h"
#include "matrix.h"
#include "ogl.h"
#include "texturemanager.h"
#include "ttfont.h"
#include "tttextfield.h"
#include "uiclock.h"
#include "uicontrols.h"
#include "uitableview.h"
#include "uitextinput.h"
#include "uiviewcontroller.h"
#include "uiwebview.h"
#include "uiwindow.h"
#include "velmoraexception.h"

#include <GLES/gl.h>

namespace {

unsigned int rgbOf(kitui::Color c)
{
    auto channel = [](float v) { return static_cast<unsigned int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

// Secure entry shows one mark per character.
std::string masked(const std::string& text)
{
    return std::string(kitui::decodeUtf8(text).size(), '*');
}

// Fills g with the quad of an image of iw x ih points placed in box by the
// mode, showing texture coordinates (0, 0) to (u, v); clip keeps it inside
// the box. Nothing when the image or what is left of it is empty.
void imageQuad(GraphicsBase* g, kitui::Rect box, float iw, float ih, float u, float v, kitui::ContentMode mode,
               bool clip)
{
    g->indices.clear();
    if (!(iw > 0 && ih > 0 && box.width > 0 && box.height > 0))
        return;
    float w = box.width, h = box.height;
    if (mode == kitui::ContentMode::AspectFit || mode == kitui::ContentMode::AspectFill) {
        const float sx = box.width / iw, sy = box.height / ih;
        const float scale = mode == kitui::ContentMode::AspectFit ? std::min(sx, sy) : std::max(sx, sy);
        w = iw * scale;
        h = ih * scale;
    } else if (mode == kitui::ContentMode::Center) {
        w = iw;
        h = ih;
    }
    float x0 = box.x + (box.width - w) / 2, y0 = box.y + (box.height - h) / 2;
    float x1 = x0 + w, y1 = y0 + h;
    float u0 = 0, v0 = 0, u1 = u, v1 = v;
    if (clip) {
        const float cx0 = std::max(x0, box.x), cy0 = std::max(y0, box.y);
        const float cx1 = std::min(x1, box.x + box.width), cy1 = std::min(y1, box.y + box.height);
        if (cx1 <= cx0 || cy1 <= cy0)
            return;
        u0 = (cx0 - x0) / w * u;
        u1 = (cx1 - x0) / w * u;
        v0 = (cy0 - y0) / h * v;
        v1 = (cy1 - y0) / h * v;
        x0 = cx0, y0 = cy0, x1 = cx1, y1 = cy1;
    }
    g->mode = GL_TRIANGLES;
    g->vertices.assign({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    g->texcoords.assign({{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}});
    g->indices.assign({0, 1, 2, 0, 2, 3});
}

bool frameUsable(const kitui::PixelBuffer& p)
{
    return p.width > 0 && p.height > 0 && gimageio_sizeAllowed(p.width, p.height) &&
           p.rgba.size() == static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4;
}

} // namespace

GraphicsBase overlay_rect(float x, float y, float w, float h, float r, float g, float b, float a)
{
    GraphicsBase rect;
    rect.mode = GL_TRIANGLES;
    rect.vertices = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    rect.indices = {0, 1, 2, 0, 2, 3};
    rect.setColor(r, g, b, a);
    return rect;
}

// A filled rectangle with round corners: a fan of triangles from its centre,
// six steps a corner.
GraphicsBase overlay_roundedRect(float x, float y, float w, float h, float radius, float r, float g, float b, float a)
{
    radius = std::min({radius, w / 2, h / 2});
    if (!(radius > 0.5f))
        return overlay_rect(x, y, w, h, r, g, b, a);
    constexpr int kSteps = 6;
    GraphicsBase shape;
    shape.mode = GL_TRIANGLES;
    shape.vertices.push_back({x + w / 2, y + h / 2});
    const float cx[4] = {x + w - radius, x + radius, x + radius, x + w - radius};
    const float cy[4] = {y + h - radius, y + h - radius, y + radius, y + radius};
    for (int corner = 0; corner < 4; ++corner) {
        for (int i = 0; i <= kSteps; ++i) {
            const double angle = (corner + static_cast<double>(i) / kSteps) * M_PI / 2;
            shape.vertices.push_back({cx[corner] + radius * static_cast<float>(std::cos(angle)),
                                      cy[corner] + radius * static_cast<float>(std::sin(angle))});
        }
    }
    const unsigned short rim = static_cast<unsigned short>(shape.vertices.size() - 1);
    for (unsigned short i = 1; i <= rim; ++i)
        shape.indices.insert(shape.indices.end(), {0, i, static_cast<unsigned short>(i == rim ? 1 : i + 1)});
    shape.setColor(r, g, b, a);
    return shape;
}

ScreenOverlay::~ScreenOverlay()
{
    clear();
}

void ScreenOverlay::dropContent()
{
    for (Item& item : items_) {
        if (item.text)
            item.text->unref();
    }
    items_.clear();
    frameViews_.clear();
    spinners_.clear();
    visible_ = false;
}

void ScreenOverlay::releaseTextures(bool all)
{
    for (auto it = namedImages_.begin(); it != namedImages_.end();) {
        // A name that failed stays, so that it is logged once.
        if (it->second.data && (all || !it->second.used)) {
            application_->getTextureManager()->destroyTexture(it->second.data);
            it = namedImages_.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
    if (all)
        namedImages_.clear();
    for (auto it = frameTextures_.begin(); it != frameTextures_.end();) {
        if (all || !it->second.used) {
            if (it->second.data.id)
                gtexture_delete(it->second.data.id);
            it = frameTextures_.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

void ScreenOverlay::clear()
{
    dropContent();
    releaseTextures(true);
    for (auto& entry : fonts_)
        entry.second->unref();
    fonts_.clear();
    application_ = nullptr;
    generation_ = 0;
}

TTFont* ScreenOverlay::font(bool bold, float size, bool fallback)
{
    const auto key = std::make_tuple(bold, static_cast<int>(std::lround(size * 4)), fallback);
    if (auto it = fonts_.find(key); it != fonts_.end())
        return it->second;
    const kitui::Font wanted = bold ? kitui::Font::boldSystem(size) : kitui::Font::system(size);
    const std::string file = fallback ? kitui::fallbackFontFile(wanted) : kitui::fontFile(wanted);
    GStatus status;
    auto* f = new TTFont(application_, file.c_str(), size, true, &status);
    if (status.error()) {
        f->unref();
        f = nullptr;
    }
    fonts_[key] = f;
    return f;
}

void ScreenOverlay::addRect(float x, float y, float w, float h, float r, float g, float b, float a)
{
    items_.emplace_back();
    items_.back().graphics = overlay_rect(x, y, w, h, r, g, b, a);
}

void ScreenOverlay::addNamedImage(const std::string& name, kitui::Rect box, kitui::ContentMode mode, bool centre,
                                  bool clip, float alpha)
{
    if (name.empty())
        return;
    auto [it, added] = namedImages_.try_emplace(name);
    NamedImage& image = it->second;
    if (added) {
        TextureParameters parameters;
        parameters.filtering = TextureParameters::eLinear;
        const std::string file = kitui::imageFile(name);
        try {
            image.data = application_->getTextureManager()->createTextureFromFile(file.c_str(), parameters);
        } catch (const VelmoraException& e) {
            gprint_error("kit image \"%s\" is not shown: %s", name.c_str(), e.what());
        }
    }
    image.used = true;
    const TextureData* data = image.data;
    if (!data || !data->id)
        return;
    const float iw = static_cast<float>(data->baseWidth), ih = static_cast<float>(data->baseHeight);
    if (centre)
        mode = iw <= box.width && ih <= box.height ? kitui::ContentMode::Center : kitui::ContentMode::AspectFit;
    items_.emplace_back();
    GraphicsBase& g = items_.back().graphics;
    imageQuad(&g, box, iw, ih, static_cast<float>(data->width) / static_cast<float>(data->paddedWidth),
              static_cast<float>(data->height) / static_cast<float>(data->paddedHeight), mode, clip);
    g.texture = data;
    g.setColor(1, 1, 1, alpha);
}

void ScreenOverlay::addFrames(const std::shared_ptr<const kitui::View>& view, const kitui::FrameSource& source,
                              kitui::Rect box, float alpha)
{
    FrameTexture& texture = frameTextures_[view.get()];
    texture.used = true;
    items_.emplace_back();
    frameViews_.push_back({view, &source, &texture, items_.size() - 1, box, alpha});
    // Placed again after a rebuild: the texture may hold the frame already.
    const bool uploaded = texture.data.id && !texture.pending && texture.version == source.pixelsVersion();
    placeFrame(frameViews_.back(), *view);
    if (uploaded)
        texture.pending.reset();
}

// Lays out the view's current frame and leaves it for the next draw.
void ScreenOverlay::placeFrame(const FrameView& frame, const kitui::View& view)
{
    FrameTexture& texture = *frame.texture;
    GraphicsBase& g = items_[frame.item].graphics;
    texture.version = frame.source->pixelsVersion();
    texture.pending.reset();
    g.indices.clear();
    const std::shared_ptr<const kitui::PixelBuffer>& pixels = frame.source->pixels();
    if (!pixels)
        return;
    if (!frameUsable(*pixels)) {
        if (!texture.reported)
            gprint_error("image view frame of %dx%d with %zu bytes is not shown", pixels->width, pixels->height,
                         pixels->rgba.size());
        texture.reported = true;
        return;
    }
    texture.pending = pixels;
    frame.source->frameTaken(texture.version);
    const float iw = static_cast<float>(pixels->width), ih = static_cast<float>(pixels->height);
    imageQuad(&g, frame.box, iw, ih, iw / static_cast<float>(Dib::nextpow2(pixels->width)),
              ih / static_cast<float>(Dib::nextpow2(pixels->height)), view.contentMode(), view.layer().masksToBounds);
    g.texture = &texture.data;
    g.setColor(1, 1, 1, frame.alpha);
}

// One texture update a frame; a new texture only when the padded size changes.
void ScreenOverlay::uploadFrame(FrameTexture& texture, uint64_t recording)
{
    const kitui::PixelBuffer& p = *texture.pending;
    const int pw = Dib::nextpow2(p.width), ph = Dib::nextpow2(p.height);
    // The edge pixels repeated once into the padding, so that filtering at
    // the image's edge does not blend in what lies beyond.
    const int sw = p.width < pw ? p.width + 1 : p.width, sh = p.height < ph ? p.height + 1 : p.height;
    const size_t row = static_cast<size_t>(p.width) * 4, stagingRow = static_cast<size_t>(sw) * 4;
    texture.staging.resize(stagingRow * static_cast<size_t>(sh));
    for (int y = 0; y < sh; ++y) {
        uint8_t* out = &texture.staging[stagingRow * static_cast<size_t>(y)];
        const uint8_t* in = &p.rgba[row * static_cast<size_t>(std::min(y, p.height - 1))];
        if (p.premultipliedBGRA) {
            for (size_t i = 0; i < row; i += 4) {
                out[i] = in[i + 2];
                out[i + 1] = in[i + 1];
                out[i + 2] = in[i];
                out[i + 3] = in[i + 3];
            }
        } else {
            std::memcpy(out, in, row);
        }
        if (sw > p.width)
            std::memcpy(out + row, out + row - 4, 4);
    }
    if (!p.premultipliedBGRA)
        gimageio_premultiplyAlpha(sw, sh, texture.staging.data());
    TextureData& data = texture.data;
    if (!data.id || data.paddedWidth != pw || data.paddedHeight != ph) {
        if (data.id)
            gtexture_delete(data.id);
        data.parameters.filtering = TextureParameters::eLinear;
        data.id = gtexture_create(pw, ph, GTEXTURE_RGBA, GTEXTURE_UNSIGNED_BYTE, GTEXTURE_CLAMP, GTEXTURE_LINEAR,
                                  nullptr, nullptr, 0);
        data.paddedWidth = pw;
        data.paddedHeight = ph;
    }
    data.width = data.baseWidth = p.width;
    data.height = data.baseHeight = p.height;
    gtexture_update(data.id, 0, 0, sw, sh, texture.staging.data());
    texture.pending.reset();
    texture.uploadedVersion = texture.version;
    texture.uploadedIn = recording;
}

// align: 0 left, 1 centre, 2 right; lines 0: as many as fit the height.
void ScreenOverlay::addText(const std::string& text, bool bold, float size, float x, float y, float width, int align,
                            unsigned int rgb, float alpha, int lines, float height)
{
    if (text.empty() || alpha <= 0)
        return;
    const kitui::Font measured = bold ? kitui::Font::boldSystem(size) : kitui::Font::system(size);
    const float lineHeight = kitui::measurer().lineHeight(measured);
    std::vector<kitui::TextLine> layout = kitui::layoutText(text, measured, width, kitui::LineBreakMode::WordWrap);
    size_t count = layout.size();
    if (lines > 0)
        count = std::min(count, static_cast<size_t>(lines));
    // Vertically centred in the box, as labels are.
    const float top = y + std::max(0.0f, (height - lineHeight * static_cast<float>(count)) / 2);
    for (size_t i = 0; i < count; ++i) {
        bool fallback = false;
        for (char32_t c : kitui::decodeUtf8(layout[i].text))
            fallback = fallback || kitui::needsFallback(c);
        TTFont* f = font(bold, size, fallback);
        if (!f && fallback)
            f = font(bold, size, false);
        if (!f)
            continue;
        auto* field = new TTTextField(application_, f, layout[i].text.c_str());
        field->setTextColor(rgb);
        field->setAlpha(alpha);
        const float w = std::min(layout[i].width, width);
        const float lx = align == 1 ? x + (width - w) / 2 : align == 2 ? x + width - w : x;
        items_.emplace_back();
        Item& item = items_.back();
        item.text = field;
        item.x = lx;
        item.y = top + lineHeight * static_cast<float>(i) + f->getAscender();
    }
}

// Twelve spokes round the centre, fading behind the brightest one; a
// turning indicator moves the brightest one a step at every update, by the
// view layer's clock, one turn a second.
void ScreenOverlay::addSpinner(const kitui::ActivityIndicator& indicator, kitui::Rect box, float alpha)
{
    const float v = indicator.style() != kitui::ActivityIndicatorStyle::Gray ? 1 : 0.5f;
    const float cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    const float outer = std::min(box.width, box.height) / 2, inner = outer * 0.45f;
    const float half = std::max(1.0f, outer * 0.09f);
    spinners_.push_back({items_.size(), v, alpha, indicator.isAnimating()});
    for (int i = 0; i < kSpokes; ++i) {
        const double angle = i * 2 * M_PI / kSpokes;
        const float dx = static_cast<float>(std::sin(angle)), dy = -static_cast<float>(std::cos(angle));
        const float px = -dy * half, py = dx * half;
        items_.emplace_back();
        GraphicsBase& g = items_.back().graphics;
        g.mode = GL_TRIANGLES;
        g.vertices = {{cx + dx * inner + px, cy + dy * inner + py},
                      {cx + dx * outer + px, cy + dy * outer + py},
                      {cx + dx * outer - px, cy + dy * outer - py},
                      {cx + dx * inner - px, cy + dy * inner - py}};
        g.indices = {0, 1, 2, 0, 2, 3};
    }
    turnSpinner(spinners_.back());
}

void ScreenOverlay::turnSpinner(const Spinner& spinner)
{
    const int lead = spinner.turning ? static_cast<int>(std::fmod(kitui::clock().now(), 1.0) * kSpokes) % kSpokes : 0;
    for (int i = 0; i < kSpokes; ++i) {
        const int behind = (lead - i + kSpokes) % kSpokes;
        const float fade = 1 - 0.75f * static_cast<float>(behind) / (kSpokes - 1);
        items_[spinner.item + static_cast<size_t>(i)].graphics.setColor(spinner.value, spinner.value, spinner.value,
                                                                         spinner.alpha * fade);
    }
}

void ScreenOverlay::addView(const std::shared_ptr<kitui::View>& shared, float px, float py, float parentAlpha)
{
    kitui::View& view = *shared;
    if (view.hidden())
        return;
    const float alpha = parentAlpha * view.presentationAlpha();
    if (alpha <= 0.001f)
        return;
    const kitui::Rect f = view.presentationFrame();
    const float x = px + f.x, y = py + f.y;
    const kitui::Color bg = view.backgroundColor();
    if (bg.a > 0) {
        items_.emplace_back();
        items_.back().graphics = overlay_roundedRect(x, y, f.width, f.height, view.layer().cornerRadius, bg.r, bg.g,
                                                     bg.b, bg.a * alpha);
    }

    auto align = [](kitui::TextAlignment a) { return a == kitui::TextAlignment::Center ? 1 : a == kitui::TextAlignment::Right ? 2 : 0; };
    if (auto* label = dynamic_cast<kitui::Label*>(&view)) {
        addText(label->text(), label->font().bold, label->font().size, x, y, f.width, align(label->alignment()),
                rgbOf(label->textColor()), alpha * label->textColor().a, label->numberOfLines(), f.height);
    } else if (auto* image = dynamic_cast<kitui::ImageView*>(&view)) {
        const kitui::Rect box{x, y, f.width, f.height};
        if (!image->image().empty())
            addNamedImage(image->image(), box, image->contentMode(), false, image->layer().masksToBounds, alpha);
        else
            addFrames(shared, *image, box, alpha);
    } else if (auto* button = dynamic_cast<kitui::Button*>(&view)) {
        const kitui::Rect box{x, y, f.width, f.height};
        const bool clip = button->layer().masksToBounds;
        addNamedImage(button->backgroundImage(button->state()), box, kitui::ContentMode::ScaleToFill, false, clip,
                      alpha);
        addNamedImage(button->image(button->state()), box, kitui::ContentMode::Center, true, clip, alpha);
        const kitui::Color c = button->titleColor(button->state());
        const kitui::Font& font = button->titleLabel()->font();
        addText(button->currentTitle(), font.bold, font.size, x, y, f.width, 1, rgbOf(c),
                alpha * c.a * (button->enabled() ? 1 : 0.5f), 1, f.height);
    } else if (auto* field = dynamic_cast<kitui::TextField*>(&view)) {
        // Stretched whole: the cap insets are not applied.
        addNamedImage(field->background(), {x, y, f.width, f.height}, kitui::ContentMode::ScaleToFill, false,
                      field->layer().masksToBounds, alpha);
        const bool empty = field->text().empty();
        const std::string shown = empty ? field->placeholder() : field->secureTextEntry() ? masked(field->text())
                                                                                          : field->text();
        const kitui::Color c = empty ? kitui::Color{0.7f, 0.7f, 0.7f, 1} : field->textColor();
        addText(shown, field->font().bold, field->font().size, x + 4, y, f.width - 8, align(field->alignment()),
                rgbOf(c), alpha * c.a, 1, f.height);
    } else if (auto* text = dynamic_cast<kitui::TextView*>(&view)) {
        addText(text->text(), text->font().bold, text->font().size, x + 4, y, f.width - 8, align(text->alignment()),
                rgbOf(text->textColor()), alpha * text->textColor().a, 0, f.height);
    } else if (auto* web = dynamic_cast<kitui::WebView*>(&view)) {
        addFrames(shared, *web, {x, y, f.width, f.height}, alpha);
    } else if (auto* indicator = dynamic_cast<kitui::ActivityIndicator*>(&view)) {
        addSpinner(*indicator, {x, y, f.width, f.height}, alpha);
    }
    for (const auto& sub : view.subviews())
        addView(sub, x, y, alpha);
}

void ScreenOverlay::update(Application* application, kitui::Window* window, uint64_t presented)
{
    // Pages draw their next frame once the last one was on screen.
    for (const FrameView& frame : frameViews_) {
        FrameTexture& texture = *frame.texture;
        if (texture.uploadedVersion && texture.uploadedIn <= presented) {
            if (!frame.view.expired())
                frame.source->framePresented(texture.uploadedVersion);
            texture.uploadedVersion = 0;
        }
    }
    if (application != application_) {
        clear();
        application_ = application;
    }
    if (!application || !window || !window->showsOverlay()) {
        if (visible_) {
            dropContent();
            releaseTextures(false);
        }
        generation_ = 0;
        return;
    }
    // Built while something moved: once more at rest, or the last frame
    // before an animation's end would stay.
    const bool animating = kitui::animationsRunning();
    if (visible_ && generation_ == kitui::displayGeneration() && !animating && !builtAnimating_) {
        for (const Spinner& spinner : spinners_) {
            if (spinner.turning)
                turnSpinner(spinner);
        }
        for (const FrameView& frame : frameViews_) {
            const auto view = frame.view.lock();
            if (view && frame.source->pixelsVersion() != frame.texture->version)
                placeFrame(frame, *view);
        }
        return;
    }
    dropContent();
    generation_ = kitui::displayGeneration();
    builtAnimating_ = animating;
    width_ = window->bounds().width;
    height_ = window->bounds().height;
    const auto& root = window->rootViewController();
    const kitui::View* rootView = root && root->isViewLoaded() ? root->view().get() : nullptr;
    for (const auto& sub : window->subviews()) {
        if (sub.get() != rootView)
            addView(sub, 0, 0, window->alpha());
    }
    releaseTextures(false);
    visible_ = true;
}

void ScreenOverlay::draw(uint64_t recording)
{
    if (!visible_)
        return;
    for (const FrameView& frame : frameViews_) {
        if (frame.texture->pending)
            uploadFrame(*frame.texture, recording);
    }
    // The layer's points, whatever the script's logical size.
    if (!projectionValid_ || projectionWidth_ != width_ || projectionHeight_ != height_) {
        glcontext_need();
        oglComputeProjection(
            [](void* overlay) {
                const ScreenOverlay* o = static_cast<const ScreenOverlay*>(overlay);
                glOrthof(0, o->width_, o->height_, 0, -1, 1);
            },
            this, projection_);
        projectionWidth_ = width_;
        projectionHeight_ = height_;
        projectionValid_ = true;
    }
    float scene[16];
    oglProjection(scene);
    oglSetProjection(projection_);
    oglBatchBegin();
    for (Item& item : items_) {
        if (item.text) {
            item.text->draw(Matrix(1, 0, 0, 1, item.x, item.y), 0, 0, width_, height_);
            // The text leaves its own placement as the model-view.
            oglLoadMatrix(Matrix().data());
        } else {
            item.graphics.draw();
        }
    }
    oglBatchEnd();
    oglSetProjection(scene);
}
