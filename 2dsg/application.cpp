/*
 * Holds the scene-side application state and turns screen geometry and input into the script's
 * logical space. The setters for resolution, logical size, scale mode and script orientation each
 * recompute one scale and offset. renderScene folds that scale and offset into a projection built
 * on the CPU, together with the hardware and script orientation turns and the content scale. Input
 * takes the reverse path: a point is turned back by the hardware orientation and then by the
 * script orientation, and reaches the stage with the logical scale and offset for it to undo.
 * Until initialize creates the stage, frames and input stop short of it; deinitialize releases the
 * stage, the default font and pending HTTP loads.
 */
#include "application.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <GLES/gl.h>

#include "eventdispatcher.h"
#include "font.h"
#include "gclock.h"
#include "ghttp.h"
#include "ginput.h"
#include "gprint.h"
#include "gtexture.h"
#include "gvfs.h"
#include "ogl.h"
#include "orientation.h"
#include "refptr.h"
#include "stage.h"

// The defaults are a 320x480 portrait screen with noScale, so the constructor's
// computeLogicalTransform leaves an identity transform. The fps counter and clock start at -1 to
// mark the measurement as not started, and the first renderScene starts it.
Application::Application()
    : textureManager_(this), stage_(nullptr), orientation_(ePortrait), hardwareOrientation_(ePortrait), deviceOrientation_(ePortrait), hardwareWidth_(320),
      hardwareHeight_(480), logicalWidth_(320), logicalHeight_(480), scaleMode_(0), logicalScaleX_(1),
      logicalScaleY_(1), logicalTranslateX_(0), logicalTranslateY_(0), fpsFrameCounter_(-1), fpsClock_(-1.0),
      clearColorBuffer_(true), defaultFont_(nullptr), contentScale_(1), backgroundColor_{0, 0, 0},
      timerQueue_(this, &pools_)
{
    computeLogicalTransform();
}

// The destructor drops only the default font's reference; the stage is released by deinitialize
// alone.
Application::~Application()
{
    if (defaultFont_)
        defaultFont_->unref();
}

void Application::setResolution(int width, int height)
{
    hardwareWidth_ = width;
    hardwareHeight_ = height;
    computeLogicalTransform();
}

void Application::setLogicalDimensions(int width, int height)
{
    logicalWidth_ = width;
    logicalHeight_ = height;
    computeLogicalTransform();
}

void Application::setLogicalScaleMode(int mode)
{
    scaleMode_ = mode;
    computeLogicalTransform();
}

void Application::setOrientation(Orientation orientation)
{
    orientation_ = orientation;
    computeLogicalTransform();
}

// No recompute here: the hardware turn enters only the projection and the input mapping, and both
// read this field each time they run.
void Application::setHardwareOrientation(int orientation)
{
    hardwareOrientation_ = orientation;
}

// For a landscape script orientation, both the hardware size and the logical size are swapped, so
// the fit is worked out in the script's turned frame. wide is true when the logical area is
// relatively wider than the screen. Example: hardware 320x480 and logical 320x320 give wide true.
// Letterbox then yields s=1, tx=0 and ty=(480-320)/2=80. Crop yields s=1.5, tx=(320-480)/2=-80 and
// ty=0.
void Application::computeLogicalTransform()
{
    const bool landscape = orientation_isLandscape(orientation_);
    const int iW = landscape ? hardwareHeight_ : hardwareWidth_;
    const int iH = landscape ? hardwareWidth_ : hardwareHeight_;
    const int iLW = landscape ? logicalHeight_ : logicalWidth_;
    const int iLH = landscape ? logicalWidth_ : logicalHeight_;
    const double W = iW, H = iH, LW = iLW, LH = iLH;
    const bool wide = LW / LH > W / H;

    double sx, sy, tx, ty;
    switch (scaleMode_) {
    case 0: // noScale
        sx = sy = 1;
        tx = ty = 0;
        break;
    case 1: // center
        sx = sy = 1;
        tx = (iW - iLW) * 0.5;
        ty = (iH - iLH) * 0.5;
        break;
    case 2: { // pixelPerfect: whole multiples, or whole fractions below 1
        const double s0 = wide ? W / LW : H / LH;
        // The fit scale is floored to a whole multiple, or below 1 rounded down to 1/n. The small
        // epsilon lets a value like 1.999999 count as 2. Examples: s0=2.7 gives 2, s0=0.6 gives
        // 1/ceil(1.67)=0.5, and s0=0.4 gives 1/3.
        const double s = s0 >= 0.99999 ? std::floor(s0 + 0.00001) : 1.0 / std::ceil(1.0 / s0 - 0.00001);
        sx = sy = s;
        tx = (W - LW * s) * 0.5;
        ty = (H - LH * s) * 0.5;
        break;
    }
    case 3: { // letterbox
        const double s = wide ? W / LW : H / LH;
        sx = sy = s;
        tx = wide ? 0 : (W - LW * s) * 0.5;
        ty = wide ? (H - LH * s) * 0.5 : 0;
        break;
    }
    case 4: { // crop
        const double s = wide ? H / LH : W / LW;
        sx = sy = s;
        tx = wide ? (W - LW * s) * 0.5 : 0;
        ty = wide ? 0 : (H - LH * s) * 0.5;
        break;
    }
    case 5: // stretch
        sx = W / LW;
        sy = H / LH;
        tx = ty = 0;
        break;
    case 6: { // fitWidth
        const double s = W / LW;
        sx = sy = s;
        tx = 0;
        ty = (H - LH * s) * 0.5;
        break;
    }
    case 7: { // fitHeight
        const double s = H / LH;
        sx = sy = s;
        tx = (W - LW * s) * 0.5;
        ty = 0;
        break;
    }
    // For an unknown mode the mode is stored, but the previous scale and offset stay in place.
    default:
        return;
    }
    logicalScaleX_ = static_cast<float>(sx);
    logicalScaleY_ = static_cast<float>(sy);
    logicalTranslateX_ = static_cast<float>(tx);
    logicalTranslateY_ = static_cast<float>(ty);
}

// The pairs are copied first because each ImageScale keeps a pointer into its string in
// imageScaleList_. The plain file joins as scale 1 with a null suffix. The stable sort puts scales
// largest first and keeps the given order for equal scales. Each threshold is the midpoint to the
// next smaller scale, and the last entry keeps threshold 0. Example: @2x=2 and @4x=4 sort to 4, 2,
// 1 with thresholds 3, 1.5 and 0.
void Application::setImageScales(const std::vector<std::pair<std::string, float>>& list)
{
    imageScaleList_ = list;
    imageScales_.clear();
    for (const auto& entry : imageScaleList_)
        imageScales_.push_back({entry.first.c_str(), entry.second, 0.0f});
    imageScales_.push_back({nullptr, 1.0f, 0.0f});
    std::stable_sort(imageScales_.begin(), imageScales_.end(),
                     [](const ImageScale& a, const ImageScale& b) { return a.scale > b.scale; });
    for (std::size_t i = 0; i + 1 < imageScales_.size(); ++i)
        imageScales_[i].threshold = (imageScales_[i].scale + imageScales_[i + 1].scale) * 0.5f;
}

const char* Application::getImageSuffix(const char* name, float* scale) const
{
    const float average = (logicalScaleX_ + logicalScaleY_) * 0.5f;

    // The split is at the last dot, and ext keeps the dot, so "a/b.png" becomes "a/b" + suffix +
    // ".png"; a name with no dot gets the suffix at its end.
    const char* dot = std::strrchr(name, '.');
    const std::string base = dot ? std::string(name, dot) : std::string(name);
    const char* ext = dot ? dot : "";

    for (const ImageScale& entry : imageScales_) {
        if (average < entry.threshold)
            continue;
        std::string candidate = base;
        if (entry.suffix)
            candidate += entry.suffix;
        candidate += ext;
        if (GFILE* f = gvfs_fopen(candidate.c_str(), "rb")) {
            gvfs_fclose(f);
            if (scale)
                *scale = entry.scale;
            return entry.suffix;
        }
    }
    if (scale)
        *scale = 1.0f;
    return nullptr;
}

void Application::setBackgroundColor(float r, float g, float b)
{
    backgroundColor_[0] = r;
    backgroundColor_[1] = g;
    backgroundColor_[2] = b;
}

void Application::getBackgroundColor(float* r, float* g, float* b) const
{
    if (r)
        *r = backgroundColor_[0];
    if (g)
        *g = backgroundColor_[1];
    if (b)
        *b = backgroundColor_[2];
}

void Application::broadcastEvent(Event* event)
{
    EventDispatcher::broadcastEvent(event);
}

// Each run starts with a white clear color, even though the constructor sets black; the stage
// created here is released by deinitialize.
void Application::initialize()
{
    backgroundColor_[0] = backgroundColor_[1] = backgroundColor_[2] = 1.0f;
    stage_ = new Stage(this);
}

void Application::deinitialize()
{
    timerQueue_.stopAllTimers();
    timerQueue_.resumeAllTimers();
    // No answer of this run's loads may reach the next one.
    ghttp_closeAll();
    if (defaultFont_) {
        defaultFont_->unref();
        defaultFont_ = nullptr;
    }
    if (stage_) {
        stage_->unref();
        stage_ = nullptr;
    }
}

// Timers tick before the stage's own frame step in every frame.
void Application::enterFrame()
{
    timerQueue_.tick();
    if (stage_)
        stage_->enterFrame();
}

Font* Application::getDefaultFont()
{
    // Made on first use; the application holds one reference until
    // deinitialize.
    if (!defaultFont_)
        defaultFont_ = new Font(this);
    return defaultFont_;
}

// With clearColorBuffer_ off, the frame is drawn over the previous contents; the clear always uses
// alpha 1.
void Application::clearBuffers()
{
    if (clearColorBuffer_) {
        oglClear(backgroundColor_[0], backgroundColor_[1], backgroundColor_[2], 1);
    }
}

namespace {

// A 2D affine map: x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine
{
    // The defaults form the identity map.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    // This map after other (as GL's matrix calls multiply on the right).
    Affine operator*(const Affine& o) const
    {
        // The product applies o first and this second. Example: translate(5,0)*scale(2,2) sends
        // x=1 to 2 and then to 7.
        return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, a * o.tx + c * o.ty + tx,
                b * o.tx + d * o.ty + ty};
    }
    static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
    static Affine turn(QuarterTurn t) { return {double(t.c), double(t.s), double(-t.s), double(t.c), 0, 0}; }
};

// The scene turned for an orientation: about the centre the orientation
// names (for landscape left a square of the width, for landscape right one
// of the height), by turns quarter turns; both from the hardware size.
Affine orientationTurn(int orientation, int turns, double w, double h)
{
    // An invalid orientation and portrait both need no turn, so they return the identity.
    if (!orientation_isValid(orientation) || orientation == ePortrait)
        return {};
    const double cx = (orientation == eLandscapeRight ? h : w) / 2;
    const double cy = (orientation == eLandscapeLeft ? w : h) / 2;
    // The centre is moved to the origin, turned there, then moved back.
    return Affine::translate(cx, cy) * Affine::turn(quarterTurn(turns)) * Affine::translate(-cx, -cy);
}

} // namespace

// Each m = m * X applies X before what is already in m. A point therefore goes through the logical
// scale, then the logical offset, then the content scale, then the script turn, then the hardware
// turn back, and finally the ortho.
void Application::computeProjection(float w, float h, float* matrix) const
{
    // An ortho of the surface, y down.
    const bool turned = orientation_isLandscape(hardwareOrientation_);
    const double ow = turned ? h : w, oh = turned ? w : h;
    // The ortho maps x 0..ow to -1..1 and y 0..oh to 1..-1. With ow=320, x=160 lands at 0.
    Affine m = {2 / ow, 0, 0, -2 / oh, -1, 1};
    if (!orientation_isValid(hardwareOrientation_))
        m = {};
    // The surface's turn back first, then the script's.
    m = m * orientationTurn(hardwareOrientation_, -hardwareOrientation_, w, h);
    m = m * orientationTurn(orientation_, orientation_, w, h);
    m = m * Affine::scale(1.0 / contentScale_, 1.0 / contentScale_);
    m = m * Affine::translate(logicalTranslateX_, logicalTranslateY_);
    m = m * Affine::scale(logicalScaleX_, logicalScaleY_);
    oglAffineProjection(m.a, m.b, m.c, m.d, m.tx, m.ty, matrix);
}

// Every 60 frames, the rate and the live GReferenced count are logged. Example: 60 frames in 1.5 s
// log 40 fps.
void Application::renderScene()
{
    if (fpsFrameCounter_ < 0 || fpsClock_ < 0) {
        fpsFrameCounter_ = 0;
        fpsClock_ = clockSeconds();
    }
    if (++fpsFrameCounter_ == 60) {
        const double now = clockSeconds();
        const double fps = 60 / (now - fpsClock_);
        fpsClock_ = now;
        gprint_verbose("fps: %g %d", fps, GReferenced::instanceCount());
        fpsFrameCounter_ = 0;
    }

    oglReset();
    gtexture_tick();

    // A content scale of 0 is stored back as 1, which keeps the divisions below finite.
    if (contentScale_ == 0)
        contentScale_ = 1;
    // This is the hardware size in GL units: 640x960 at content scale 2 gives 320x480.
    const float w = hardwareWidth_ / contentScale_;
    const float h = hardwareHeight_ / contentScale_;

    // The viewport is set only for a valid hardware orientation, and its sides are swapped when
    // the surface is landscape.
    if (orientation_isValid(hardwareOrientation_)) {
        const bool turned = orientation_isLandscape(hardwareOrientation_);
        oglViewport(0, 0, static_cast<GLsizei>(turned ? h : w), static_cast<GLsizei>(turned ? w : h));
    }

    float projection[16];
    computeProjection(w, h, projection);
    oglSetProjection(projection);

    // The projection is set even when there is no stage to draw.
    if (!stage_)
        return;
    // The visible rectangle in stage coordinates comes from inverting the logical transform at the
    // screen corners (0,0) and (wp,hp). Example: letterbox with s=1 and ty=80 on a height of 480
    // shows stage rows -80 to 400.
    const bool landscape = orientation_isLandscape(orientation_);
    const float wp = static_cast<float>(landscape ? hardwareHeight_ : hardwareWidth_);
    const float hp = static_cast<float>(landscape ? hardwareWidth_ : hardwareHeight_);
    const float sx = -logicalTranslateX_ / logicalScaleX_;
    const float sy = -logicalTranslateY_ / logicalScaleY_;
    const float ex = (wp - logicalTranslateX_) / logicalScaleX_;
    const float ey = (hp - logicalTranslateY_) / logicalScaleY_;
    stage_->draw(Matrix(), sx, sy, ex, ey);
}

// Input comes back by the projection's turns undone: the surface's, then
// the script's.
void Application::mapFromHardwareOrientation(int* x, int* y) const
{
    if (!orientation_isValid(hardwareOrientation_))
        return;
    const bool turned = orientation_isLandscape(hardwareOrientation_);
    const int width = turned ? hardwareHeight_ : hardwareWidth_;
    const int height = turned ? hardwareWidth_ : hardwareHeight_;
    quarterTurn_mapPixel(quarterTurn(hardwareOrientation_), width - 1, height - 1, x, y);
}

void Application::mapFromLogicalOrientation(int* x, int* y) const
{
    if (!orientation_isValid(orientation_))
        return;
    // This undoes the script turn with the negative quarter turn, over the hardware size.
    quarterTurn_mapPixel(quarterTurn(-orientation_), hardwareWidth_ - 1, hardwareHeight_ - 1, x, y);
}

void Application::mapPoint(int* x, int* y) const
{
    // The order reverses the projection's: the surface turn is undone first, then the script's.
    mapFromHardwareOrientation(x, y);
    mapFromLogicalOrientation(x, y);
}

// Input reaches the stage in the logical orientation, with the logical
// transform for the events to undo.
void Application::sendMouse(MouseHandler handler, int x, int y)
{
    // A pointer to a Stage member lets down, up and move share one path.
    mapPoint(&x, &y);
    if (stage_)
        (stage_->*handler)(x, y, logicalScaleX_, logicalScaleY_, logicalTranslateX_, logicalTranslateY_);
}

void Application::sendTouches(TouchHandler handler, ginput_TouchEvent* event)
{
    // The primary touch and every entry in allTouches are rewritten in the caller's event, even
    // when there is no stage.
    mapPoint(&event->touch.x, &event->touch.y);
    for (unsigned int i = 0; i < event->allTouchesCount; ++i)
        mapPoint(&event->allTouches[i].x, &event->allTouches[i].y);
    if (stage_)
        (stage_->*handler)(event, logicalScaleX_, logicalScaleY_, logicalTranslateX_, logicalTranslateY_);
}

void Application::mouseDown(int x, int y)
{
    sendMouse(&Stage::mouseDown, x, y);
}

void Application::mouseUp(int x, int y)
{
    sendMouse(&Stage::mouseUp, x, y);
}

void Application::mouseMove(int x, int y)
{
    sendMouse(&Stage::mouseMove, x, y);
}

void Application::touchesBegin(ginput_TouchEvent* event)
{
    sendTouches(&Stage::touchesBegin, event);
}

void Application::touchesMove(ginput_TouchEvent* event)
{
    sendTouches(&Stage::touchesMove, event);
}

void Application::touchesEnd(ginput_TouchEvent* event)
{
    sendTouches(&Stage::touchesEnd, event);
}

void Application::touchesCancel(ginput_TouchEvent* event)
{
    sendTouches(&Stage::touchesCancel, event);
}

// Key codes need no mapping and go straight to the stage, when there is one.
void Application::keyDown(KeyCode keyCode, int realCode)
{
    if (stage_)
        stage_->keyDown(keyCode, realCode);
}

void Application::keyUp(KeyCode keyCode, int realCode)
{
    if (stage_)
        stage_->keyUp(keyCode, realCode);
}
