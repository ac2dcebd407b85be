#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "graphicsbase.h"
#include "texturebase.h"
#include "uicontrols.h"

class Application;
class TTFont;
class TTTextField;

namespace kitui {
class TextField;
class Window;
}

// A filled rectangle for the host's overlays, in the shared drawing layer.
GraphicsBase overlay_rect(float x, float y, float w, float h, float r, float g, float b, float a);
// The same with round corners of the radius.
GraphicsBase overlay_roundedRect(float x, float y, float w, float h, float radius, float r, float g, float b, float a);

// The window host's drawing of the view layer: the presented screens,
// toasts and loading views, over the stage, in the window's points.
// Rebuilt on the main thread under the frame lock when the layer changed
// (or while it animates) and drawn there too, into the frame's recording
// through the shared drawing layer, in the tree's order (a label over an
// image stays over it); the render thread replays it.
// With nothing but the game's own view in the window it draws nothing.
//
// Image views and buttons' images are drawn by their content mode (a
// button's background image fills it, its image is centred, shrunk to fit).
// Kit images are decoded once per name by the engine's image decoders and
// kept while some view shows them; a missing or undecodable one shows
// nothing and is logged once. An image view's in-memory frames have one
// texture per view: a new frame is looked for at every update without a
// rebuild, and uploaded by the next draw into the same texture (an opaque
// one, a video's picture, without a copy: the texture work holds it until
// its upload ran); a web view's frames likewise, each told to its page once
// it was presented.
// Background colours take the corner radius; shadows are not drawn. The control
// with the key focus (a button, a table row) shows a blue ring inside its edge.
// Activity indicators turn by the view layer's clock without a rebuild.
// Scroll views and text views show their content shifted by their offset.
//
// Clipping: a view that masks to its bounds keeps what it and its subviews
// draw inside its box, round corners included; scroll views, text inputs
// and web views always do (round corners only when they mask). Every item
// is triangles, text too (the glyph quads of a line, placed in the window),
// so the clip cuts them on the CPU against one convex outline (the boxes'
// intersection, each corner an arc of eight steps), interpolating the
// texture coordinates: no scissor or stencil state, the same pixels in a
// recording, and the items still batch. Lines are labels' lines: wrapped and
// cut by the label's lines, height and line-break mode (a cut shown "…").
class ScreenOverlay
{
public:
    ScreenOverlay() = default;
    ~ScreenOverlay();
    ScreenOverlay(const ScreenOverlay&) = delete;
    ScreenOverlay& operator=(const ScreenOverlay&) = delete;

    // presented: the last recording on screen; recording: the one drawn
    // into (numbers from the host, rising).
    void update(Application* application, kitui::Window* window, uint64_t presented = 0);
    void draw(uint64_t recording = 0);
    // Drops what refers to the application (before it goes), textures too;
    // the GL context must be current.
    void clear();
    bool visible() const { return visible_; }

private:
    // Triangles in window points: a rectangle, an image or a page of a
    // line's glyphs (text: the line, holding its glyphs' textures).
    struct Item
    {
        GraphicsBase graphics;
        TTTextField* text = nullptr;
    };
    // The convex outline drawing is kept inside, in window points; all: no
    // clip. An empty outline shows nothing.
    struct Clip
    {
        bool all = true;
        std::vector<kitui::Point> outline;
        float winding = 1; // the sign of the outline's area
    };
    struct ClipVertex
    {
        float x, y, u, v;
    };
    // A kit image's texture; data null when it could not be loaded.
    struct NamedImage
    {
        TextureData* data = nullptr;
        bool used = false;
    };
    // The texture of one view's in-memory frames.
    struct FrameTexture
    {
        TextureData data;                                  // id 0 until the first upload
        uint64_t version = 0;                              // of the frame placed last
        std::shared_ptr<const kitui::PixelBuffer> pending; // for the next draw to upload
        std::vector<uint8_t> staging; // premultiplied RGBA, with an edge row and column (opaque: the column)
        uint64_t uploadedVersion = 0;                      // waiting for its present (0: none)
        uint64_t uploadedIn = 0;                           // the recording that drew it first
        bool used = false;
        bool reported = false;
    };
    // A view with in-memory frames, checked for new ones every update.
    struct FrameView
    {
        std::weak_ptr<const kitui::View> view;
        const kitui::FrameSource* source; // the view's, valid while it lives
        FrameTexture* texture;
        size_t item;
        kitui::Rect box;
        float alpha;
        Clip clip;
    };

    // An activity indicator's spokes: items from item on.
    struct Spinner
    {
        size_t item;
        float value, alpha;
        bool turning;
    };
    static constexpr int kSpokes = 12;

    void addView(const std::shared_ptr<kitui::View>& view, float x, float y, float alpha);
    void addSpinner(const kitui::ActivityIndicator& indicator, kitui::Rect box, float alpha);
    void turnSpinner(const Spinner& spinner);
    void addRect(float x, float y, float w, float h, float r, float g, float b, float a);
    // The item's triangles kept inside the current clip; dropped when none
    // is left.
    void addClipped(GraphicsBase&& graphics);
    // align: 0 left, 1 centre, 2 right. Lines as a label lays them out in
    // the box, centred in its height (a height of 0: from the top, no limit).
    void addText(const std::string& text, const kitui::Font& style, kitui::Rect box, int align, kitui::Color color,
                 int lines, kitui::LineBreakMode mode);
    void addTextRun(const std::string& run, const kitui::Font& style, bool fallback, float x, float baseline,
                    kitui::Color color);
    void addFieldText(const kitui::TextField& field, kitui::Rect box, int align, float alpha);
    // centre: a button's image, centred and shrunk to fit; else by the mode.
    void addNamedImage(const std::string& name, kitui::Rect box, kitui::ContentMode mode, bool centre, float alpha);
    // The clip narrowed to the box, with round corners of the radius.
    static Clip narrowed(const Clip& clip, kitui::Rect box, float radius);
    // Cuts the triangles to the clip (GL_TRIANGLES; other modes are kept).
    void clipGraphics(GraphicsBase& g, const Clip& clip);
    // Cuts the polygon to the outline, in place (Sutherland-Hodgman; scratch
    // is working space).
    static void clipPolygon(std::vector<ClipVertex>& polygon, std::vector<ClipVertex>& scratch, const Clip& clip);
    void addFrames(const std::shared_ptr<const kitui::View>& view, const kitui::FrameSource& source, kitui::Rect box,
                   float alpha);
    void placeFrame(const FrameView& frame, const kitui::View& view);
    void uploadFrame(FrameTexture& texture, uint64_t recording);
    // fallback: the face for what the bundled one lacks (Hangul).
    TTFont* font(bool bold, float size, bool fallback);
    void dropContent();
    // Frees the textures no view used in the last rebuild (all: every one).
    void releaseTextures(bool all);

    Application* application_ = nullptr;
    uint64_t generation_ = 0;
    bool builtAnimating_ = false;
    bool visible_ = false;
    float width_ = 0, height_ = 0;
    // What is drawn is kept inside, while views are added.
    Clip clip_;
    // Reused by the clipping, so that placing a frame allocates nothing.
    std::vector<ClipVertex> polygon_, polygonScratch_;
    std::vector<Point2<float>> clippedVertices_, clippedTexcoords_;
    std::vector<uint16_t> clippedIndices_;
    std::vector<Item> items_;
    std::vector<FrameView> frameViews_;
    std::vector<Spinner> spinners_;
    std::map<std::tuple<bool, int, bool>, TTFont*> fonts_;
    std::map<std::string, NamedImage> namedImages_;
    std::map<const kitui::View*, FrameTexture> frameTextures_;
};
