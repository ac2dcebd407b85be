#pragma once

#include <string>
#include <utility>
#include <vector>

#include "keycode.h"
#include "orientation.h"
#include "texturemanager.h"
#include "timerqueue.h"
#include "unrefpools.h"

class GReferenced;
class Event;
class Stage;
class Font;
struct ginput_TouchEvent;

// The scene-side application object, one per running script host. It owns
// the stage, the timer queue, the logical coordinate system that fits the
// script's space onto the screen, the image-scale table and the
// deferred-unref pools.
class Application
{
public:
    // One resolution variant of image files: "name" + suffix + ".ext" is
    // picked when the average logical scale reaches threshold.
    struct ImageScale
    {
        const char* suffix; // into imageScaleList_; null for the plain file
        float scale;
        float threshold;
    };

    Application();
    ~Application();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void initialize();
    void deinitialize();

    // Per frame: enterFrame on the main thread, then clearBuffers and
    // renderScene under the host's frame lock.
    void enterFrame();
    void clearBuffers();
    void renderScene();

    Stage* getStage() const { return stage_; }
    TextureManager* getTextureManager() { return &textureManager_; }
    TimerQueue* getTimerQueue() { return &timerQueue_; }

    // Geometry. Orientations are Orientation's (orientation.h). Scale modes: 0 noScale, 1 center,
    // 2 pixelPerfect, 3 letterbox, 4 crop, 5 stretch, 6 fitWidth, 7 fitHeight.
    void setResolution(int width, int height);
    void setLogicalDimensions(int width, int height);
    void setLogicalScaleMode(int mode);
    void setOrientation(Orientation orientation);
    void setHardwareOrientation(int orientation);
    void setDeviceOrientation(int orientation) { deviceOrientation_ = orientation; }
    int getDeviceOrientation() const { return deviceOrientation_; }
    Orientation getOrientation() const { return orientation_; }
    int getHardwareOrientation() const { return hardwareOrientation_; }
    int getLogicalScaleMode() const { return scaleMode_; }
    int getLogicalWidth() const { return logicalWidth_; }
    int getLogicalHeight() const { return logicalHeight_; }
    int getDeviceWidth() const { return hardwareWidth_; }
    int getDeviceHeight() const { return hardwareHeight_; }
    float getLogicalScaleX() const { return logicalScaleX_; }
    float getLogicalScaleY() const { return logicalScaleY_; }
    float getLogicalTranslateX() const { return logicalTranslateX_; }
    float getLogicalTranslateY() const { return logicalTranslateY_; }

    // Image scales: (suffix, scale) pairs; the plain file counts as scale 1.
    void setImageScales(const std::vector<std::pair<std::string, float>>& list);
    const std::vector<ImageScale>& getImageScales() const { return imageScales_; }
    // The suffix of the variant of name to load for the current logical
    // scale, or null for name itself; scale receives the variant's scale.
    const char* getImageSuffix(const char* name, float* scale = nullptr) const;

    // Deferred-unref pools: every walk that delivers events opens one, refs
    // each receiver and defers its release, then closes it.
    UnrefPools::Pool* pushUnrefPool() { return pools_.push(); }
    void deferUnref(GReferenced* obj) { pools_.defer(obj); }
    void popUnrefPools(UnrefPools::Pool* pool) { pools_.pop(pool); }

    void setBackgroundColor(float r, float g, float b);
    void getBackgroundColor(float* r, float* g, float* b) const;

    void setClearColorBuffer(bool clear) { clearColorBuffer_ = clear; }
    bool getClearColorBuffer() const { return clearColorBuffer_; }

    // Pixels per GL unit divisor; 0 is taken as 1 when drawing.
    void setContentScale(float scale) { contentScale_ = scale; }
    float getContentScale() const { return contentScale_; }

    // The embedded default font, created on first use (joined by the text
    // module; null until then).
    Font* getDefaultFont();

    void broadcastEvent(Event* event);

    // Input, on the main thread. Mouse points are integer hardware pixels;
    // touch records are mapped in place.
    void mouseDown(int x, int y);
    void mouseUp(int x, int y);
    void mouseMove(int x, int y);
    void touchesBegin(ginput_TouchEvent* event);
    void touchesMove(ginput_TouchEvent* event);
    void touchesEnd(ginput_TouchEvent* event);
    void touchesCancel(ginput_TouchEvent* event);
    void keyDown(KeyCode keyCode, int realCode);
    void keyUp(KeyCode keyCode, int realCode);

    void mapFromHardwareOrientation(int* x, int* y) const;
    void mapFromLogicalOrientation(int* x, int* y) const;

private:
    void computeLogicalTransform();
    void mapPoint(int* x, int* y) const;
    using MouseHandler = void (Stage::*)(int, int, float, float, float, float);
    using TouchHandler = void (Stage::*)(ginput_TouchEvent*, float, float, float, float);
    void sendMouse(MouseHandler handler, int x, int y);
    void sendTouches(TouchHandler handler, ginput_TouchEvent* event);

    TextureManager textureManager_;
    Stage* stage_;
    Orientation orientation_;
    int hardwareOrientation_;
    int deviceOrientation_;
    int hardwareWidth_, hardwareHeight_;
    int logicalWidth_, logicalHeight_;
    int scaleMode_;
    float logicalScaleX_, logicalScaleY_;
    float logicalTranslateX_, logicalTranslateY_;
    int fpsFrameCounter_;
    double fpsClock_;
    bool clearColorBuffer_;
    Font* defaultFont_;
    float contentScale_;
    std::vector<std::pair<std::string, float>> imageScaleList_;
    std::vector<ImageScale> imageScales_;
    float backgroundColor_[3];
    // The frame's projection, on the CPU (w, h: the hardware size in GL
    // units).
    void computeProjection(float w, float h, float* matrix) const;
    UnrefPools pools_; // before the timer queue, which uses it
    TimerQueue timerQueue_;
};
