#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "graphicsbase.h"

class Application;
class TTFont;
class TTTextField;

namespace kitui {
class View;
class Window;
}

// The window host's drawing of the view layer: the presented screens,
// toasts and loading views, over the stage, in the window's points.
// Rebuilt on the main thread under the frame lock when the layer changed
// (or while it animates), drawn by the render thread through the shared
// drawing layer. With nothing but the game's own view in the window it
// draws nothing. Images are not drawn; corner radius and shadow are not
// either (rectangles only).
class ScreenOverlay
{
public:
    ScreenOverlay() = default;
    ~ScreenOverlay();
    ScreenOverlay(const ScreenOverlay&) = delete;
    ScreenOverlay& operator=(const ScreenOverlay&) = delete;

    void update(Application* application, kitui::Window* window);
    void draw();
    // Drops what refers to the application (before it goes).
    void clear();
    bool visible() const { return visible_; }

private:
    struct Text
    {
        TTTextField* field;
        float x, y;
    };

    void addView(kitui::View& view, float x, float y, float alpha);
    void addRect(float x, float y, float w, float h, float r, float g, float b, float a);
    void addText(const std::string& text, bool bold, float size, float x, float y, float width, int align,
                 unsigned int rgb, float alpha, int lines, float height);
    // fallback: the face for what the bundled one lacks (Hangul).
    TTFont* font(bool bold, float size, bool fallback);
    void dropContent();

    Application* application_ = nullptr;
    uint64_t generation_ = 0;
    bool visible_ = false;
    float width_ = 0, height_ = 0;
    std::vector<GraphicsBase> rects_;
    std::vector<Text> texts_;
    std::map<std::tuple<bool, int, bool>, TTFont*> fonts_;
};
