/*
 * Builds a flat list of drawable items from the window's kit views and draws them over the scene
 * in window points. update() walks the window's subviews (skipping the root view controller's
 * view) into items. Each item is clipped against a convex Clip outline that masking views narrow
 * and then restore. It rebuilds only when the display generation changes or something is
 * animating; otherwise it just recolours turning spinners and re-places changed frames. Named
 * images, frame textures and fonts are cached across builds, and a used-mark sweep frees what a
 * build no longer needs. draw() uploads pending frame pixels and then draws the items, so update
 * must run before draw for a frame.
 */
#include "screenoverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "application.h"
#include "dib.h"
#include "gimage.h"
#include "gprint.h"
#include "gstatus.h"
#include "gtexture.h"
#include "ogl.h"
#include "texturemanager.h"
#include "ttfont.h"
#include "tttextfield.h"
#include "uiclock.h"
#include "uicontrols.h"
#include "uiscrollview.h"
#include "uitableview.h"
#include "uitextinput.h"
#include "uiviewcontroller.h"
#include "uiwebview.h"
#include "uiwindow.h"
#include "velmoraexception.h"

#include <GLES/gl.h>

namespace {

// Fills g with the quad of an image of iw x ih points placed in box by the
// mode, showing texture coordinates (0, 0) to (u, v). Nothing when the image
// is empty.
void imageQuad(GraphicsBase* g, kitui::Rect box, float iw, float ih, float u, float v, kitui::ContentMode mode)
{
    // Cleared first so that every early return leaves g with no triangles; addClipped then drops
    // it because its indices are empty.
    g->indices.clear();
    // Written as a negation so that NaN sizes are rejected as well as zero and negative ones.
    if (!(iw > 0 && ih > 0 && box.width > 0 && box.height > 0))
        return;
    float w = box.width, h = box.height;
    // Fit takes the smaller scale and Fill the larger. Example: a box of 100x50 and an image of
    // 200x200 give sx 0.5 and sy 0.25; Fit draws 50x50 with x0 = box.x + 25, while Fill draws
    // 100x100 with y0 = box.y - 25, overflowing the box.
    if (mode == kitui::ContentMode::AspectFit || mode == kitui::ContentMode::AspectFill) {
        const float sx = box.width / iw, sy = box.height / ih;
        const float scale = mode == kitui::ContentMode::AspectFit ? std::min(sx, sy) : std::max(sx, sy);
        w = iw * scale;
        h = ih * scale;
    } else if (mode == kitui::ContentMode::Center) {
        w = iw;
        h = ih;
    }
    // Every mode centres its quad in the box; ScaleToFill and any other mode keep w and h at the
    // box size.
    const float x0 = box.x + (box.width - w) / 2, y0 = box.y + (box.height - h) / 2;
    const float x1 = x0 + w, y1 = y0 + h;
    // u and v are the fraction of the texture the image covers, which is less than 1 when the
    // texture is padded.
    const float u0 = 0, v0 = 0, u1 = u, v1 = v;
    g->mode = GL_TRIANGLES;
    g->vertices.assign({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    g->texcoords.assign({{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}});
    g->indices.assign({0, 1, 2, 0, 2, 3});
}

// Rejects empty sizes, sizes gimageio refuses, and buffers whose byte count is not exactly width x
// height x 4; the size_t casts keep that product from overflowing int.
bool frameUsable(const kitui::PixelBuffer& p)
{
    return p.width > 0 && p.height > 0 && gimageio_sizeAllowed(p.width, p.height) &&
           p.rgba.size() == static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4;
}

} // namespace

// A quad as two triangles in one colour. It is not clipped here; callers pass it through
// addClipped.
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
    // The radius is capped at half the shorter side. At half a point or less (or NaN), the plain
    // rectangle is used instead.
    radius = std::min({radius, w / 2, h / 2});
    if (!(radius > 0.5f))
        return overlay_rect(x, y, w, h, r, g, b, a);
    constexpr int kSteps = 6;
    GraphicsBase shape;
    shape.mode = GL_TRIANGLES;
    // Vertex 0 is the centre, and every fan triangle starts from it.
    shape.vertices.push_back({x + w / 2, y + h / 2});
    // Corner centres in the order the angles sweep them. Corner k covers angles k x 90 to (k + 1)
    // x 90 degrees, so with y growing down the corners run bottom-right, bottom-left, top-left,
    // top-right. Each corner gives kSteps + 1 points, making 28 rim vertices.
    const float cx[4] = {x + w - radius, x + radius, x + radius, x + w - radius};
    const float cy[4] = {y + h - radius, y + h - radius, y + radius, y + radius};
    for (int corner = 0; corner < 4; ++corner) {
        for (int i = 0; i <= kSteps; ++i) {
            const double angle = (corner + static_cast<double>(i) / kSteps) * M_PI / 2;
            shape.vertices.push_back({cx[corner] + radius * static_cast<float>(std::cos(angle)),
                                      cy[corner] + radius * static_cast<float>(std::sin(angle))});
        }
    }
    // With 29 vertices, rim is 28. The fan joins centre, i and i + 1, and the last triangle closes
    // back to vertex 1, giving 28 triangles.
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
    // The text fields handed to items by addTextRun are released here; cached textures and fonts
    // are left for the next build.
    for (Item& item : items_) {
        if (item.text)
            item.text->unref();
    }
    items_.clear();
    frameViews_.clear();
    spinners_.clear();
    visible_ = false;
}

// A sweep with all false frees every texture not marked used since the previous sweep and clears
// the marks on the rest. A build therefore has to mark what it shows before calling this.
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
    // Also drops the failed names, whose data is null, so that after a full clear they are tried
    // again.
    if (all)
        namedImages_.clear();
    for (auto it = frameTextures_.begin(); it != frameTextures_.end();) {
        if (all || !it->second.used) {
            // An id of 0 means no texture was ever created for the frame.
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
    // Everything cached here belongs to application_. The pointer is forgotten and generation_ is
    // reset so that the next update rebuilds from scratch.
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
    // Sizes are keyed in quarter points: 12.1 and 12.05 both round to 48 and share the first
    // request's TTFont.
    const auto key = std::make_tuple(bold, static_cast<int>(std::lround(size * 4)), fallback);
    if (auto it = fonts_.find(key); it != fonts_.end())
        return it->second;
    const kitui::Font wanted = bold ? kitui::Font::boldSystem(size) : kitui::Font::system(size);
    const std::string file = fallback ? kitui::fallbackFontFile(wanted) : kitui::fontFile(wanted);
    GStatus status;
    auto* f = new TTFont(application_, file.c_str(), size, true, &status);
    // A failed load is cached as nullptr so it is not retried. Every caller must handle a null
    // font.
    if (status.error()) {
        f->unref();
        f = nullptr;
    }
    fonts_[key] = f;
    return f;
}

void ScreenOverlay::addRect(float x, float y, float w, float h, float r, float g, float b, float a)
{
    // Written as a negation so that NaN sizes are skipped too.
    if (!(w > 0 && h > 0))
        return;
    addClipped(overlay_rect(x, y, w, h, r, g, b, a));
}

void ScreenOverlay::addClipped(GraphicsBase&& graphics)
{
    clipGraphics(graphics, clip_);
    // An item is added only if some triangle survives the current clip.
    if (graphics.indices.empty())
        return;
    items_.emplace_back();
    items_.back().graphics = std::move(graphics);
}

ScreenOverlay::Clip ScreenOverlay::narrowed(const Clip& clip, kitui::Rect box, float radius)
{
    // all is false from the start: an empty result outline therefore clips everything away.
    Clip out;
    out.all = false;
    // An empty box, or a parent clip that already shows nothing, gives an empty clip for the whole
    // subtree.
    if (!(box.width > 0 && box.height > 0) || (!clip.all && clip.outline.size() < 3))
        return out;
    radius = std::min({radius, box.width / 2, box.height / 2});
    const float x0 = box.x, y0 = box.y, x1 = box.x + box.width, y1 = box.y + box.height;
    if (!(radius > 0.5f)) {
        out.outline = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    } else {
        constexpr int kSteps = 8;
        const float cx[4] = {x1 - radius, x0 + radius, x0 + radius, x1 - radius};
        const float cy[4] = {y1 - radius, y1 - radius, y0 + radius, y0 + radius};
        for (int corner = 0; corner < 4; ++corner) {
            for (int i = 0; i <= kSteps; ++i) {
                const double angle = (corner + static_cast<double>(i) / kSteps) * M_PI / 2;
                out.outline.push_back({cx[corner] + radius * static_cast<float>(std::cos(angle)),
                                       cy[corner] + radius * static_cast<float>(std::sin(angle))});
            }
        }
    }
    // Twice the signed area, by the shoelace sum. Its sign sets winding so that the edge tests
    // come out non-negative inside, whichever way the outline runs.
    float area = 0;
    for (size_t i = 0; i < out.outline.size(); ++i) {
        const kitui::Point a = out.outline[i], b = out.outline[(i + 1) % out.outline.size()];
        area += a.x * b.y - b.x * a.y;
    }
    out.winding = area < 0 ? -1.0f : 1.0f;
    // Under an unclipped parent, the box outline is the clip as it is.
    if (clip.all)
        return out;
    // The new outline cut by the one it lies in (both convex).
    std::vector<ClipVertex> polygon, scratch;
    for (const kitui::Point& p : out.outline)
        polygon.push_back({p.x, p.y, 0, 0});
    // If fewer than three points survive, the outline is left empty, so nothing inside the view is
    // shown.
    clipPolygon(polygon, scratch, clip);
    out.outline.clear();
    if (polygon.size() >= 3)
        for (const ClipVertex& v : polygon)
            out.outline.push_back({v.x, v.y});
    return out;
}

// Cuts polygon by each edge of the convex clip outline in turn. Points with a non-negative
// winding-scaled cross product are kept, so points on an edge count as inside. Where an edge of
// polygon crosses the line, an interpolated point is added.
void ScreenOverlay::clipPolygon(std::vector<ClipVertex>& polygon, std::vector<ClipVertex>& scratch, const Clip& clip)
{
    const size_t n = clip.outline.size();
    // Stops early once nothing is left. On return, scratch holds only stale vertices.
    for (size_t e = 0; e < n && !polygon.empty(); ++e) {
        const kitui::Point a = clip.outline[e], b = clip.outline[(e + 1) % n];
        scratch.clear();
        for (size_t i = 0; i < polygon.size(); ++i) {
            const ClipVertex& p = polygon[i];
            const ClipVertex& q = polygon[(i + 1) % polygon.size()];
            const float sp = ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) * clip.winding;
            const float sq = ((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x)) * clip.winding;
            if (sp >= 0)
                scratch.push_back(p);
            if ((sp >= 0) != (sq >= 0)) {
                // The crossing lies at the fraction where the signed distance reaches zero. With
                // sp 2 and sq -6, t is 0.25, and u and v are interpolated the same way.
                const float t = sp / (sp - sq);
                scratch.push_back(
                    {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.u + (q.u - p.u) * t, p.v + (q.v - p.v) * t});
            }
        }
        polygon.swap(scratch);
    }
    if (polygon.size() < 3)
        polygon.clear();
}

void ScreenOverlay::clipGraphics(GraphicsBase& g, const Clip& clip)
{
    // Only triangle lists are clipped; other modes and unclipped graphics pass through unchanged.
    if (clip.all || g.indices.empty() || g.mode != GL_TRIANGLES)
        return;
    // A clip with no area shows nothing.
    if (clip.outline.size() < 3) {
        g.indices.clear();
        return;
    }
    auto inside = [&](const Point2<float>& p) {
        const size_t n = clip.outline.size();
        for (size_t e = 0; e < n; ++e) {
            const kitui::Point a = clip.outline[e], b = clip.outline[(e + 1) % n];
            if (((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) * clip.winding < 0)
                return false;
        }
        return true;
    };
    // Wholly inside, as most are: kept as they are.
    if (std::all_of(g.vertices.begin(), g.vertices.end(), inside))
        return;
    // Texture coordinates are carried through only when every vertex has one.
    const bool textured = g.texture && g.texcoords.size() >= g.vertices.size();
    // Member buffers are reused so that clipping makes no new allocations. The swaps at the end
    // hand them to g and take g's old storage in exchange.
    clippedVertices_.clear();
    clippedTexcoords_.clear();
    clippedIndices_.clear();
    for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
        polygon_.clear();
        for (size_t k = 0; k < 3; ++k) {
            const size_t i = g.indices[t + k];
            // A triangle with an out-of-range index is skipped whole.
            if (i >= g.vertices.size())
                break;
            const Point2<float> uv = textured ? g.texcoords[i] : Point2<float>{0, 0};
            polygon_.push_back({g.vertices[i].x, g.vertices[i].y, uv.x, uv.y});
        }
        if (polygon_.size() < 3)
            continue;
        clipPolygon(polygon_, polygonScratch_, clip);
        // A piece that would push the vertex count past the 16-bit index range is dropped, and so
        // is a piece clipped away.
        if (polygon_.empty() || clippedVertices_.size() + polygon_.size() > 65535)
            continue;
        const auto first = static_cast<uint16_t>(clippedVertices_.size());
        for (const ClipVertex& v : polygon_) {
            clippedVertices_.push_back({v.x, v.y});
            if (textured)
                clippedTexcoords_.push_back({v.u, v.v});
        }
        // A clipped triangle is still convex, so a fan from its first vertex triangulates it.
        for (size_t k = 1; k + 1 < polygon_.size(); ++k)
            clippedIndices_.insert(clippedIndices_.end(), {first, static_cast<uint16_t>(first + k),
                                                           static_cast<uint16_t>(first + k + 1)});
    }
    g.vertices.swap(clippedVertices_);
    g.indices.swap(clippedIndices_);
    if (textured)
        g.texcoords.swap(clippedTexcoords_);
}

void ScreenOverlay::addNamedImage(const std::string& name, kitui::Rect box, kitui::ContentMode mode, bool centre,
                                  float alpha)
{
    // Buttons and fields pass an empty name when they have no image.
    if (name.empty())
        return;
    auto [it, added] = namedImages_.try_emplace(name);
    NamedImage& image = it->second;
    // Only the first sight of a name loads the file. A failure is logged and leaves data null, and
    // releaseTextures keeps that entry, so the error is logged once.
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
    // Marks the texture for releaseTextures' sweep after this build.
    image.used = true;
    const TextureData* data = image.data;
    if (!data || !data->id)
        return;
    const float iw = static_cast<float>(data->baseWidth), ih = static_cast<float>(data->baseHeight);
    // For a button's foreground image, an image that fits is shown at its own size; a larger one
    // is shrunk to fit.
    if (centre)
        mode = iw <= box.width && ih <= box.height ? kitui::ContentMode::Center : kitui::ContentMode::AspectFit;
    GraphicsBase g;
    imageQuad(&g, box, iw, ih, static_cast<float>(data->width) / static_cast<float>(data->paddedWidth),
              static_cast<float>(data->height) / static_cast<float>(data->paddedHeight), mode);
    g.texture = data;
    g.setColor(1, 1, 1, alpha);
    addClipped(std::move(g));
}

void ScreenOverlay::addFrames(const std::shared_ptr<const kitui::View>& view, const kitui::FrameSource& source,
                              kitui::Rect box, float alpha)
{
    // Frame textures are keyed by the view's address. The item reserved here is filled by
    // placeFrame, now and again in later fast updates.
    FrameTexture& texture = frameTextures_[view.get()];
    texture.used = true;
    items_.emplace_back();
    // The current clip_ is stored with the frame, because placeFrame also runs outside the build,
    // after clip_ has been restored.
    frameViews_.push_back({view, &source, &texture, items_.size() - 1, box, alpha, clip_});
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
    // The version is recorded even when nothing is shown, so update re-places the frame only once
    // the source reports a new version.
    texture.version = frame.source->pixelsVersion();
    texture.pending.reset();
    g.indices.clear();
    const std::shared_ptr<const kitui::PixelBuffer>& pixels = frame.source->pixels();
    if (!pixels)
        return;
    if (!frameUsable(*pixels)) {
        // reported lasts as long as the texture entry, so a bad frame is logged once per view.
        if (!texture.reported)
            gprint_error("image view frame of %dx%d with %zu bytes is not shown", pixels->width, pixels->height,
                         pixels->rgba.size());
        texture.reported = true;
        return;
    }
    // The frame is held until draw uploads it, and the source is told which version was taken.
    texture.pending = pixels;
    frame.source->frameTaken(texture.version);
    const float iw = static_cast<float>(pixels->width), ih = static_cast<float>(pixels->height);
    // uploadFrame pads to powers of two. For example, 300x200 goes to 512x256, giving u = 300 /
    // 512, about 0.586, and v = 200 / 256 = 0.78125.
    imageQuad(&g, frame.box, iw, ih, iw / static_cast<float>(Dib::nextpow2(pixels->width)),
              ih / static_cast<float>(Dib::nextpow2(pixels->height)), view.contentMode());
    g.texture = &texture.data;
    g.setColor(1, 1, 1, frame.alpha);
    // Clipped with the clip stored when the frame was added, not with the current clip_.
    clipGraphics(g, frame.clip);
}

// One texture update a frame; a new texture only when the padded size changes.
void ScreenOverlay::uploadFrame(FrameTexture& texture, uint64_t recording)
{
    // Requires pending to be set; draw calls this only then.
    const kitui::PixelBuffer& p = *texture.pending;
    const int pw = Dib::nextpow2(p.width), ph = Dib::nextpow2(p.height);
    // The edge pixels repeated once into the padding, so that filtering at
    // the image's edge does not blend in what lies beyond.
    const int sw = p.width < pw ? p.width + 1 : p.width, sh = p.height < ph ? p.height + 1 : p.height;
    const size_t row = static_cast<size_t>(p.width) * 4;
    TextureData& data = texture.data;
    // The texture is recreated only when the padded size changes. It is created empty and filled
    // by the updates below.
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
    // Straight RGBA that is opaque needs no premultiplying, since every alpha is full. pending is
    // passed along with the pointer so the buffer outlives the upload.
    if (p.opaque && !p.premultipliedBGRA) {
        // Uploaded as it is, without a copy (the texture work holds the
        // frame until then); the edges beside and below it from the frame.
        gtexture_update(data.id, 0, 0, p.width, p.height, texture.pending, p.rgba.data());
        if (sh > p.height)
            gtexture_update(data.id, 0, p.height, p.width, 1, texture.pending, &p.rgba[row * (p.height - 1)]);
        if (sw > p.width) {
            // The column beside the image takes each row's last pixel (row - 4 bytes in). Its
            // extra bottom pixel repeats the last row's, covering the corner.
            texture.staging.resize(static_cast<size_t>(sh) * 4);
            for (int y = 0; y < sh; ++y)
                std::memcpy(&texture.staging[static_cast<size_t>(y) * 4],
                            &p.rgba[row * static_cast<size_t>(std::min(y, p.height - 1)) + row - 4], 4);
            gtexture_update(data.id, p.width, 0, 1, sh, texture.staging.data());
        }
    } else {
        // Otherwise every row, with its padding pixel, is staged. BGRA is swapped to RGBA, and
        // straight alpha is premultiplied afterwards.
        const size_t stagingRow = static_cast<size_t>(sw) * 4;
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
        gtexture_update(data.id, 0, 0, sw, sh, texture.staging.data());
    }
    texture.pending.reset();
    // update compares uploadedIn with the presented recording to tell the source when this version
    // reached the screen.
    texture.uploadedVersion = texture.version;
    texture.uploadedIn = recording;
}

void ScreenOverlay::addText(const std::string& text, const kitui::Font& style, kitui::Rect box, int align,
                            kitui::Color color, int lines, kitui::LineBreakMode mode)
{
    // Nothing is added for empty text or a fully transparent colour.
    if (text.empty() || color.a <= 0)
        return;
    // Only the style's boldness and size are used, mapped onto the system faces that the measurer
    // lays out.
    const kitui::Font measured = style.bold ? kitui::Font::boldSystem(style.size) : kitui::Font::system(style.size);
    const float lineHeight = kitui::measurer().lineHeight(measured);
    const std::vector<kitui::TextLine> layout =
        kitui::layoutLabelText(text, measured, {box.width, box.height}, lines, mode);
    // Vertically centred in the box, as labels are; the runs of a line share
    // the bundled face's baseline.
    const float count = static_cast<float>(layout.size());
    // Centred when the lines fit, and otherwise starting at the top. A box of height 0, as
    // TextView passes, always starts at the top.
    const float top = box.y + std::max(0.0f, (box.height - lineHeight * count) / 2);
    TTFont* primary = font(measured.bold, measured.size, false);
    // If the primary face failed to load, the baseline falls back to 0.8 of the line height.
    const float ascender = primary ? primary->getAscender() : lineHeight * 0.8f;
    for (size_t i = 0; i < layout.size(); ++i) {
        const float lineTop = top + lineHeight * static_cast<float>(i);
        // An empty clip would cut every glyph away, so no runs are built.
        if (!clip_.all && clip_.outline.empty())
            break;
        const float w = std::min(layout[i].width, box.width);
        // align is 1 for centre, 2 for right, and anything else for left.
        float runX = align == 1 ? box.x + (box.width - w) / 2 : align == 2 ? box.x + box.width - w : box.x;
        // In runs of one face: the bundled one, or the fallback for what it
        // lacks (Hangul), each placed where the measuring put it.
        const std::u32string chars = kitui::decodeUtf8(layout[i].text);
        for (size_t start = 0; start < chars.size();) {
            const bool fallback = kitui::needsFallback(chars[start]);
            size_t end = start;
            float runWidth = 0;
            while (end < chars.size() && kitui::needsFallback(chars[end]) == fallback)
                runWidth += kitui::measurer().advance(chars[end++], measured);
            addTextRun(kitui::encodeUtf8(chars.substr(start, end - start)), measured, fallback, runX,
                       lineTop + ascender, color);
            // The next run starts where the measurer's advances end, so the runs line up as the
            // layout measured them.
            runX += runWidth;
            start = end;
        }
    }
}

// One run of a line in one face, from x on the baseline.
void ScreenOverlay::addTextRun(const std::string& run, const kitui::Font& style, bool fallback, float x,
                               float baseline, kitui::Color color)
{
    TTFont* f = font(style.bold, style.size, fallback);
    // If the fallback face fails, the primary face is tried.
    if (!f && fallback)
        f = font(style.bold, style.size, false);
    if (!f)
        return;
    auto* field = new TTTextField(application_, f, run.c_str());
    // The run's glyph quads, page by page, placed in the window.
    size_t last = SIZE_MAX;
    for (const GraphicsBase& page : field->pageGraphics()) {
        if (page.indices.empty())
            continue;
        // Each page's quads are copied, moved to the run's place and clipped. The field itself is
        // not drawn.
        GraphicsBase g = page;
        for (Point2<float>& v : g.vertices) {
            v.x += x;
            v.y += baseline;
        }
        g.setColor(color.r, color.g, color.b, color.a);
        const size_t before = items_.size();
        addClipped(std::move(g));
        if (items_.size() > before)
            last = items_.size() - 1;
    }
    // The field's reference goes to the last item kept, so it lives until dropContent. If no page
    // survived clipping, it is released at once.
    if (last != SIZE_MAX)
        items_[last].text = field;
    else
        field->unref();
}

// Twelve spokes round the centre, fading behind the brightest one; a
// turning indicator moves the brightest one a step at every update, by the
// view layer's clock, one turn a second.
void ScreenOverlay::addSpinner(const kitui::ActivityIndicator& indicator, kitui::Rect box, float alpha)
{
    // Spokes are white except for the Gray style, which uses mid grey.
    const float v = indicator.style() != kitui::ActivityIndicatorStyle::Gray ? 1 : 0.5f;
    const float cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    const float outer = std::min(box.width, box.height) / 2, inner = outer * 0.45f;
    const float half = std::max(1.0f, outer * 0.09f);
    // Records the index of the first spoke. The kSpokes spoke items follow it in order, and
    // turnSpinner colours them by that index.
    spinners_.push_back({items_.size(), v, alpha, indicator.isAnimating()});
    for (int i = 0; i < kSpokes; ++i) {
        const double angle = i * 2 * M_PI / kSpokes;
        // Angle 0 points up, with y growing down, and the spokes run clockwise. Each spoke is a
        // quad 2 x half wide, from the inner radius to the outer one.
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
        // Kept when cut away: the spokes are found by their place.
        clipGraphics(g, clip_);
    }
    turnSpinner(spinners_.back());
}

void ScreenOverlay::turnSpinner(const Spinner& spinner)
{
    // The lead spoke is the fraction of the current second times kSpokes. With twelve spokes at a
    // clock of 3.37, it is spoke 4. A still indicator always leads with spoke 0.
    const int lead = spinner.turning ? static_cast<int>(std::fmod(kitui::clock().now(), 1.0) * kSpokes) % kSpokes : 0;
    for (int i = 0; i < kSpokes; ++i) {
        const int behind = (lead - i + kSpokes) % kSpokes;
        // The lead spoke is fully opaque. Each spoke behind it fades linearly, down to a quarter
        // of the alpha for the last one.
        const float fade = 1 - 0.75f * static_cast<float>(behind) / (kSpokes - 1);
        items_[spinner.item + static_cast<size_t>(i)].graphics.setColor(spinner.value, spinner.value, spinner.value,
                                                                         spinner.alpha * fade);
    }
}

void ScreenOverlay::addView(const std::shared_ptr<kitui::View>& shared, float px, float py, float parentAlpha)
{
    kitui::View& view = *shared;
    // A hidden or nearly transparent view skips its whole subtree.
    if (view.hidden())
        return;
    const float alpha = parentAlpha * view.presentationAlpha();
    if (alpha <= 0.001f)
        return;
    const kitui::Rect f = view.presentationFrame();
    // The frame is placed relative to the parent's content origin, which already includes any
    // scroll offset.
    const float x = px + f.x, y = py + f.y;
    const kitui::Rect box{x, y, f.width, f.height};
    const kitui::Color bg = view.backgroundColor();
    // The background is clipped by the parent's clip, before this view narrows it.
    if (bg.a > 0)
        addClipped(overlay_roundedRect(x, y, f.width, f.height, view.layer().cornerRadius, bg.r, bg.g, bg.b,
                                       bg.a * alpha));
    auto* scroll = dynamic_cast<kitui::ScrollView*>(&view);
    const bool masks = view.layer().masksToBounds;
    // From here on the view's own content and its subviews stay inside it.
    std::optional<Clip> outer;
    // Masking views, scroll views, text inputs and web views clip their content. Only masking
    // views round the clip by their corner radius. outer keeps the parent's clip so it can be
    // restored.
    if (masks || scroll || dynamic_cast<kitui::TextInput*>(&view) || dynamic_cast<kitui::WebView*>(&view)) {
        outer = clip_;
        clip_ = narrowed(*outer, box, masks ? view.layer().cornerRadius : 0);
    }

    auto align = [](kitui::TextAlignment a) { return a == kitui::TextAlignment::Center ? 1 : a == kitui::TextAlignment::Right ? 2 : 0; };
    auto faded = [alpha](kitui::Color c, float more = 1) { return kitui::Color{c.r, c.g, c.b, c.a * alpha * more}; };
    // The first matching cast decides how the view's own content is drawn.
    if (auto* label = dynamic_cast<kitui::Label*>(&view)) {
        addText(label->text(),
                kitui::fittingFont(label->text(), label->font(), box.size(), label->numberOfLines(),
                                   label->lineBreakMode(), label->minimumScaleFactor()),
                box, align(label->alignment()), faded(label->textColor()), label->numberOfLines(),
                label->lineBreakMode());
    } else if (auto* image = dynamic_cast<kitui::ImageView*>(&view)) {
        // An image view with no image name shows frames from its own frame source.
        if (!image->image().empty())
            addNamedImage(image->image(), box, image->contentMode(), false, alpha);
        else
            addFrames(shared, *image, box, alpha);
    } else if (auto* button = dynamic_cast<kitui::Button*>(&view)) {
        // The background image is stretched over the box. The foreground image is centred, or
        // shrunk if it does not fit.
        addNamedImage(button->backgroundImage(button->state()), box, kitui::ContentMode::ScaleToFill, false, alpha);
        addNamedImage(button->image(button->state()), box, kitui::ContentMode::Center, true, alpha);
        const kitui::Label& title = *button->titleLabel();
        const kitui::EdgeInsets in = button->titleEdgeInsets();
        const kitui::Rect titleBox{box.x + in.left, box.y + in.top, box.width - in.left - in.right,
                                   box.height - in.top - in.bottom};
        // A button's title is always centred in its inset box, at half alpha while the button is
        // disabled.
        addText(button->currentTitle(),
                kitui::fittingFont(button->currentTitle(), title.font(), titleBox.size(), title.numberOfLines(),
                                   title.lineBreakMode(), title.minimumScaleFactor()),
                titleBox, 1, faded(button->titleColor(button->state()), button->enabled() ? 1 : 0.5f),
                title.numberOfLines(), title.lineBreakMode());
    } else if (auto* field = dynamic_cast<kitui::TextField*>(&view)) {
        // Stretched whole: the cap insets are not applied.
        addNamedImage(field->background(), box, kitui::ContentMode::ScaleToFill, false, alpha);
        addFieldText(*field, box, align(field->alignment()), alpha);
    } else if (auto* text = dynamic_cast<kitui::TextView*>(&view)) {
        // From the top, scrolled by the offset.
        const kitui::EdgeInsets inset = text->textContainerInset();
        // A height of 0 makes addText start at the top. The negative offset scrolls the text up,
        // and the clip trims it.
        addText(text->text(), text->font(),
                {x + inset.left, y + inset.top - text->contentOffset(), f.width - inset.left - inset.right, 0},
                align(text->alignment()), faded(text->textColor()), 0, kitui::LineBreakMode::WordWrap);
    } else if (auto* web = dynamic_cast<kitui::WebView*>(&view)) {
        addFrames(shared, *web, box, alpha);
    } else if (auto* indicator = dynamic_cast<kitui::ActivityIndicator*>(&view)) {
        addSpinner(*indicator, box, alpha);
    }
    // A scroll view shows its content shifted by the offset.
    const kitui::Point offset = view.boundsOrigin();
    for (const auto& sub : view.subviews())
        addView(sub, x - offset.x, y - offset.y, alpha);
    // The scroll indicator is drawn after the content, so it lies above it and inside the view's
    // clip.
    if (scroll && scroll->indicatorVisible()) {
        const kitui::Rect bar = scroll->indicatorFrame();
        addRect(x + bar.x, y + bar.y, bar.width, bar.height, 0.4f, 0.4f, 0.4f, 0.6f * alpha);
    }
    // Restored before the focus ring, so the ring is clipped only by the parent's clip.
    if (outer)
        clip_ = std::move(*outer);
    // The focus mark of a control that types nothing (a field shows its
    // caret): a blue ring along the inside of its edge, over its content.
    if (&view == kitui::keyFocus() && view.tabStop() && !view.takesText()) {
        constexpr float t = 2;
        const float r = 0.15f, g = 0.5f, b = 1.0f, a = alpha;
        addRect(x, y, f.width, t, r, g, b, a);
        addRect(x, y + f.height - t, f.width, t, r, g, b, a);
        // The side bars fit between the top and bottom bars, so no corner is drawn twice.
        addRect(x, y + t, t, f.height - 2 * t, r, g, b, a);
        addRect(x + f.width - t, y + t, t, f.height - 2 * t, r, g, b, a);
    }
}

// One line: the text (masked for secure entry) with the input method's
// composition at the caret, underlined, and the blinking caret; scrolled
// left so that the caret stays inside the field. The placeholder when both
// are empty.
void ScreenOverlay::addFieldText(const kitui::TextField& field, kitui::Rect box, int align, float alpha)
{
    const kitui::Font& font = field.font();
    const float inset = 4, width = box.width - 2 * inset;
    const std::u32string chars = kitui::decodeUtf8(field.text());
    const std::u32string marked = kitui::decodeUtf8(field.markedText());
    // The placeholder is shown only with no text, no composition and no caret.
    if (chars.empty() && marked.empty() && !field.caretVisible()) {
        addText(field.placeholder(), font, {box.x + inset, box.y, width, box.height}, align, {0.7f, 0.7f, 0.7f, alpha},
                1, kitui::LineBreakMode::TruncateTail);
        return;
    }
    // The caret and the selection in characters of the text.
    auto character = [&](size_t units) {
        size_t i = 0;
        for (size_t u = 0; i < chars.size() && u < units; ++i)
            u += chars[i] >= 0x10000 ? 2 : 1;
        return i;
    };
    const size_t caret = character(field.caret());
    const size_t selFrom = character(field.selectionStart());
    const size_t selTo = character(field.selectionStart() + field.selectionLength());
    // Secure entry masks one '*' for each character. The composition is inserted at the caret
    // unmasked.
    std::u32string shown = field.secureTextEntry() ? std::u32string(chars.size(), U'*') : chars;
    shown.insert(caret, marked);
    const size_t markEnd = caret + marked.size();
    kitui::TextMeasurer& m = kitui::measurer();
    auto advance = [&](size_t from, size_t to) {
        float w = 0;
        for (size_t i = from; i < to; ++i)
            w += m.advance(shown[i], font);
        return w;
    };
    // The first character shown: as many before the caret as fit, counted
    // back from it (so a long text costs no more than its length).
    size_t first = markEnd;
    // Walks back from the composition's end while the characters fit in the width. shown[first,
    // markEnd) then always fits, and the character that overflowed is left out.
    for (float before = 0; first > 0; --first) {
        before += m.advance(shown[first - 1], font);
        if (before > width)
            break;
    }
    size_t last = first;
    float lineWidth = 0;
    // Extends forward from first while the line still fits.
    for (; last < shown.size(); ++last) {
        const float next = lineWidth + m.advance(shown[last], font);
        if (next > width)
            break;
        lineWidth = next;
    }
    // Alignment applies only when the line starts at the first character; a scrolled line is
    // always left-aligned.
    const float left = first > 0 || align == 0 ? box.x + inset
                       : align == 1           ? box.x + inset + (width - lineWidth) / 2
                                              : box.x + inset + width - lineWidth;
    const kitui::Color c = field.textColor();
    const float lineHeight = m.lineHeight(font);
    const float top = box.y + (box.height - lineHeight) / 2;
    // The selection behind its text (the composition never has one).
    if (selTo > selFrom && marked.empty()) {
        const size_t from = std::clamp(selFrom, first, last), to = std::clamp(selTo, first, last);
        addRect(left + advance(first, from), top, advance(from, to), lineHeight, 0.7f, 0.82f, 1, alpha);
    }
    // Wide enough that the one line is never cut.
    addText(kitui::encodeUtf8(shown.substr(first, last - first)), font, {left, box.y, lineWidth + 1, box.height}, 0,
            {c.r, c.g, c.b, alpha * c.a}, 1, kitui::LineBreakMode::Clip);
    if (!marked.empty()) {
        const float from = left + advance(first, std::max(first, caret));
        // A 1-point underline at the foot of the line, covering only the visible part of the
        // composition.
        addRect(from, top + lineHeight - 1, advance(std::max(first, caret), std::min(last, markEnd)), 1, c.r, c.g, c.b,
                alpha * c.a);
    }
    if (field.caretVisible())
        addRect(left + advance(first, std::min(last, markEnd)), top, 2, lineHeight, 0.2f, 0.4f, 1, alpha);
}

void ScreenOverlay::update(Application* application, kitui::Window* window, uint64_t presented)
{
    // Pages draw their next frame once the last one was on screen.
    for (const FrameView& frame : frameViews_) {
        FrameTexture& texture = *frame.texture;
        // Tells each source once that its uploaded frame has been presented; uploadedVersion is
        // zeroed so it is not told again. Expired views are not told.
        if (texture.uploadedVersion && texture.uploadedIn <= presented) {
            if (!frame.view.expired())
                frame.source->framePresented(texture.uploadedVersion);
            texture.uploadedVersion = 0;
        }
    }
    // A new application invalidates every cache, since they were made by the old one.
    if (application != application_) {
        clear();
        application_ = application;
    }
    if (!application || !window || !window->showsOverlay()) {
        // The last build's sweep cleared every mark, so this frees every loaded texture. Failed
        // names stay.
        if (visible_) {
            dropContent();
            releaseTextures(false);
        }
        // A generation of 0 forces a full build when the overlay is shown again.
        generation_ = 0;
        return;
    }
    // Built while something moved: once more at rest, or the last frame
    // before an animation's end would stay.
    const bool animating = kitui::animationsRunning();
    // Fast path: only turning spinners are recoloured, and frames whose source version changed are
    // re-placed.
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
    clip_ = Clip();
    generation_ = kitui::displayGeneration();
    builtAnimating_ = animating;
    width_ = window->bounds().width;
    height_ = window->bounds().height;
    const auto& root = window->rootViewController();
    // The root view controller's loaded view is skipped; only the window's other subviews are
    // drawn here.
    const kitui::View* rootView = root && root->isViewLoaded() ? root->view().get() : nullptr;
    for (const auto& sub : window->subviews()) {
        if (sub.get() != rootView)
            addView(sub, 0, 0, window->alpha());
    }
    // Frees the textures this build did not mark as used.
    releaseTextures(false);
    visible_ = true;
}

void ScreenOverlay::draw(uint64_t recording)
{
    if (!visible_)
        return;
    for (const FrameView& frame : frameViews_) {
        // Uploads happen before drawing, and each upload records this recording so update can
        // later match it to a presented one.
        if (frame.texture->pending)
            uploadFrame(*frame.texture, recording);
    }
    // The layer's points, whatever the script's logical size.
    float projection[16];
    // Top 0 and bottom height make y grow down in window points. The scene's projection is saved
    // and set back afterwards.
    oglOrtho(0, width_, height_, 0, projection);
    float scene[16];
    oglProjection(scene);
    oglSetProjection(projection);
    oglBatchBegin();
    for (Item& item : items_)
        item.graphics.draw();
    oglBatchEnd();
    oglSetProjection(scene);
}
