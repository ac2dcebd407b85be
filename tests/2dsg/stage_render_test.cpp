/*
 * Renders a whole Application stage into the shared headless surface and checks where its pixels
 * land. The first test runs every pair of hardware and logical orientations with logical scale
 * modes 0 to 7. For each, it finds the red marker's box in the read-back frame and checks the box
 * size against the logical scale. It then sends a mouse-down at the box centre, which must map
 * back inside the marker's logical square. The second test checks an upright marker's exact
 * pixels, and that a frame drawn without colour clearing keeps the last one.
 */
#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <string>

#include "application.h"
#include "event.h"
#include "glsurface.h"
#include "sprite_testutil.h"
#include "stage.h"

namespace {

// Marker pixels: red, on a blue background.
bool isMarker(const GLImage& image, int x, int y)
{
    const uint8_t* p = image.pixel(x, y);
    // Red above 200 with blue below 50, so the blue background never counts.
    return p[0] > 200 && p[2] < 50;
}

struct Box
{
    // Starts inverted, so the first marker pixel sets every edge; x1 stays -1 only if no pixel
    // matched, which is what empty() tests.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
};

Box findMarker(const GLImage& image)
{
    Box b;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (isMarker(image, x, y)) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

class Grab : public EventDispatcher
{
public:
    void on(MouseEvent* e)
    {
        // Undoes the event's logical transform into stage units; e.g. y 100 with translateY 80 and
        // scaleY 2 gives 10.
        lx = (e->x - e->translateX) / e->scaleX;
        ly = (e->y - e->translateY) / e->scaleY;
    }
    float lx = -1, ly = -1;
};

// Hardware 32x48 pixels; the logical space 20x24 with a 4x4 marker at (8, 6).
// Wherever the scale mode and the two orientations put the marker, a touch
// on its pixels must come back to the marker's logical square.
TEST(StageRender, EveryOrientationAndScaleModeDrawsWhereInputMapsBack)
{
    GLSurface* surface = spriteTestSurface();
    ASSERT_NE(surface, nullptr);

    const Orientation orientations[] = {ePortrait, eLandscapeLeft, ePortraitUpsideDown, eLandscapeRight};
    for (Orientation hardware : orientations)
        for (Orientation logical : orientations)
            for (int mode = 0; mode < 8; ++mode) {
                const std::string what = "hardware " + std::to_string(hardware) + " logical " +
                                         std::to_string(logical) + " mode " + std::to_string(mode);
                Application app;
                app.setHardwareOrientation(hardware);
                app.setResolution(32, 48);
                app.initialize();
                app.setLogicalDimensions(20, 24);
                app.setOrientation(logical);
                app.setLogicalScaleMode(mode);
                app.setBackgroundColor(0, 0, 1);

                auto* marker = new RectSprite(&app, 8, 6, 12, 10, 1, 0, 0, 1);
                app.getStage()->addChild(marker);
                marker->unref();

                surface->setFramebuffer();
                app.clearBuffers();
                app.renderScene();

                const bool turned = orientation_isLandscape(hardware);
                GLImage image;
                // A landscape hardware orientation gives a framebuffer 48 wide and 32 high, so the
                // read swaps the two sizes.
                ASSERT_TRUE(gl_readPixels(0, 0, turned ? 48 : 32, turned ? 32 : 48, &image)) << what;
                const Box box = findMarker(image);
                ASSERT_FALSE(box.empty()) << what;

                // The marker's size on screen is its logical size times the scale.
                const float sx = app.getLogicalScaleX(), sy = app.getLogicalScaleY();
                const int w = box.x1 - box.x0 + 1, h = box.y1 - box.y0 + 1;
                // An odd sum of the two orientation values is taken as a quarter turn between
                // them, so the logical width shows as screen height.
                const bool sideways = (hardware + logical) % 2 == 1;
                // A slack of 1.01 accepts one pixel either way, e.g. 5 to 7 when 4 * scale is 6.
                EXPECT_NEAR(sideways ? h : w, 4 * sx, 1.01) << what;
                EXPECT_NEAR(sideways ? w : h, 4 * sy, 1.01) << what;

                Grab grab;
                app.getStage()->addEventListener(MouseEvent::MOUSE_DOWN, &grab, &Grab::on);
                // The box centre in framebuffer pixels; the half-unit slack below accepts a
                // logical point on the marker's edge.
                app.mouseDown((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
                EXPECT_GT(grab.lx, 8 - 0.5f) << what;
                EXPECT_LT(grab.lx, 12 + 0.5f) << what;
                EXPECT_GT(grab.ly, 6 - 0.5f) << what;
                EXPECT_LT(grab.ly, 10 + 0.5f) << what;

                app.getStage()->removeEventListeners(&grab);
                app.deinitialize();
            }
}

TEST(StageRender, UprightMarkerLandsOnItsPixelsAndClearingCanBeTurnedOff)
{
    GLSurface* surface = spriteTestSurface();
    ASSERT_NE(surface, nullptr);
    Application app;
    app.setResolution(32, 48);
    app.setContentScale(0); // taken as 1
    app.initialize();
    auto* marker = new RectSprite(&app, 4, 8, 8, 12, 1, 0, 0, 1);
    app.getStage()->addChild(marker);
    marker->unref();

    surface->setFramebuffer();
    app.setBackgroundColor(0, 0, 1);
    app.clearBuffers();
    app.renderScene();
    EXPECT_EQ(app.getContentScale(), 1);
    GLImage image;
    ASSERT_TRUE(gl_readPixels(0, 0, 32, 48, &image));
    const Box box = findMarker(image);
    EXPECT_EQ(box.x0, 4);
    EXPECT_EQ(box.y0, 8);
    // x1 and y1 are inclusive: the rectangle from 4 to 8 covers pixels 4 through 7.
    EXPECT_EQ(box.x1, 7);
    EXPECT_EQ(box.y1, 11);
    EXPECT_EQ(image.rgbaAt(0, 0), 0x0000ffffu);

    // Without clearing, the previous frame stays under a moved marker.
    app.setClearColorBuffer(false);
    app.setBackgroundColor(0, 1, 0);
    marker->set("x", 10);
    app.clearBuffers();
    app.renderScene();
    ASSERT_TRUE(gl_readPixels(0, 0, 32, 48, &image));
    // The marker drawn at x 4 in the last frame stays, and the moved one is at 4 + 10 = 14.
    EXPECT_TRUE(isMarker(image, 4, 8));
    EXPECT_TRUE(isMarker(image, 14, 8));
    // Still blue rather than the new green, since no clear ran.
    EXPECT_EQ(image.rgbaAt(0, 0), 0x0000ffffu);
    app.deinitialize();
}

} // namespace
