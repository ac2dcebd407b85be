#include "playerhost.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appdelegate.h"
#include "fixtures/images/imagefixtures.h"
#include "gclock.h"
#include "glsurface.h"
#include "gtexture.h"
#include "hosttestutil.h"
#include "sdlwindowsurface.h"
#include "uicontrols.h"
#include "uiscrollview.h"
#include "uitextinput.h"
#include "uiviewcontroller.h"
#include "uiwindow.h"
#include "windowtestutil.h"

namespace {

const char* const kInner = "VELMORA_SCREENS_UNDER_XVFB";

GLImage capture(PlayerHost* host)
{
    return captureWindowFrame(host);
}

void tap(float x, float y)
{
    host_Touch t{1, x, y};
    host_touchesBegan(&t, 1, &t, 1);
    host_touchesEnded(&t, 1, &t, 1);
}

// Taps, lets a frame deliver what the game got, and returns what it printed.
std::string tapAndPrinted(PlayerHost* host, std::initializer_list<std::pair<float, float>> points)
{
    StdoutCapture out;
    for (const auto& p : points)
        tap(p.first, p.second);
    capture(host);
    return out.text();
}

// Runs in a window on a virtual X server (the outer test starts it there).
void drawScreensInAWindow()
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    std::string error;
    auto surface = SdlWindowSurface::create("screens", 80, 120, &error);
    ASSERT_NE(surface, nullptr) << error;
    surface->release();

    TempDir project, documents, temp;
    project.write("luafiles.txt", "main.lua\n");
    project.write("main.lua", "application:setBackgroundColor(0xff0000)\n"
                              "stage:addEventListener(Event.TOUCHES_BEGIN, function() print('stage touched') end)\n");
    AppDelegate delegate;
    delegate.makeWindow(80, 120);
    host_init(surface.get(), 1, 80, 120, false, {project.path(), documents.path(), temp.path()});
    PlayerHost* host = host_get();
    host->setWindowScreens(delegate.window().get());
    host_drawFirstFrame();
    host_resume();

    GLImage frame = capture(host);
    EXPECT_EQ(frame.rgbaAt(5, 110), 0xff0000ffu);

    // A screen with a blue lower half and a green button on it.
    auto screen = std::make_shared<kitui::ViewController>();
    auto box = std::make_shared<kitui::View>(kitui::Rect{0, 60, 80, 60});
    box->setBackgroundColor({0, 0, 1, 1});
    auto button = std::make_shared<kitui::Button>(kitui::Rect{10, 10, 60, 30});
    button->setBackgroundColor({0, 1, 0, 1});
    int taps = 0;
    button->addTarget(kitui::ControlEvent::TouchUpInside, [&](kitui::View*) { ++taps; });
    button->setTitle("OK");
    box->addSubview(button);
    // Hangul comes from the fallback face.
    auto label = std::make_shared<kitui::Label>(kitui::Rect{40, 40, 40, 20});
    label->setText("\xed\x95\x9c\xea\xb8\x80");
    box->addSubview(label);
    screen->view()->addSubview(box);
    getRootViewController()->presentViewController(screen, false, nullptr);

    frame = capture(host);
    EXPECT_EQ(frame.rgbaAt(40, 20), 0xff0000ffu); // the stage, under the clear screen
    EXPECT_EQ(frame.rgbaAt(5, 110), 0x0000ffffu);
    EXPECT_EQ(frame.rgbaAt(12, 72), 0x00ff00ffu);
    // The title is drawn over the button.
    bool titleSeen = false;
    for (int x = 10; x < 70; ++x)
        titleSeen = titleSeen || frame.rgbaAt(x, 85) != 0x00ff00ffu;
    EXPECT_TRUE(titleSeen);
    bool hangulSeen = false;
    for (int y = 100; y < 120; ++y) {
        for (int x = 40; x < 80; ++x)
            hangulSeen = hangulSeen || frame.rgbaAt(x, y) != 0x0000ffffu;
    }
    EXPECT_TRUE(hangulSeen);
    // The screen takes touches first, even over its clear part.
    const std::string printed = tapAndPrinted(host, {{40, 85}, {40, 20}});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(printed, "");

    screen->dismissViewController(false, nullptr);
    capture(host); // the dismissal completes at this frame's clock step
    frame = capture(host);
    EXPECT_EQ(frame.rgbaAt(5, 110), 0xff0000ffu);
    EXPECT_EQ(frame.rgbaAt(40, 85), 0xff0000ffu);
    EXPECT_EQ(tapAndPrinted(host, {{40, 85}}), "stage touched\n");
    EXPECT_EQ(taps, 1);

    host_terminate();
    host_cleanup();
    surface.reset();
    SDL_Quit();
}

TEST(ScreenOverlay, PresentedScreensDrawOverTheStageAndTakeTouchesFirst)
{
    runInWindow(kInner, drawScreensInAWindow);
}

const uint32_t kRed = 0xff0000ffu, kBlue = 0x0000ffffu, kGreen = 0x00ff00ffu, kWhite = 0xffffffffu;

// 20 x 10: the left half blue, the right half green.
std::vector<uint8_t> halves()
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            const uint8_t green = x < 10 ? 0 : 255;
            rgba.insert(rgba.end(), {0, green, static_cast<uint8_t>(255 - green), 255});
        }
    }
    return rgba;
}

std::shared_ptr<kitui::PixelBuffer> buffer(int width, int height, std::vector<uint8_t> rgba)
{
    auto pixels = std::make_shared<kitui::PixelBuffer>();
    pixels->width = width;
    pixels->height = height;
    pixels->rgba = std::move(rgba);
    return pixels;
}

// The host drawing headless over a red stage (80 x 120 points), with a
// window of the view layer whose screens it draws.
class OverlayImages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        surface_ = glsurface_createHeadless(80, 120, &error).release();
        ASSERT_NE(surface_, nullptr) << error;
        surface_->release();
        project_.write("luafiles.txt", "main.lua\n");
        project_.write("main.lua", "application:setBackgroundColor(0xff0000)\n");
        ASSERT_TRUE(imagefixtures::writeRgbaPng(project_.file("halves.png"), 20, 10, halves()));
        ASSERT_TRUE(imagefixtures::writeRgbaPng(project_.file("dot.png"), 4, 4, std::vector<uint8_t>(64, 255)));
        project_.write("junk.png", "not a picture");
        window_ = std::make_shared<kitui::Window>(kitui::Rect{0, 0, 80, 120});
        window_->setRootViewController(std::make_shared<kitui::ViewController>());
        host_init(surface_, 1, 80, 120, false, {project_.path(), documents_.path(), temp_.path()});
        host_get()->setWindowScreens(window_.get());
        host_drawFirstFrame();
        host_resume();
    }
    void TearDown() override
    {
        if (host_get()) {
            host_terminate();
            host_cleanup();
        }
        window_.reset();
        if (surface_) {
            surface_->makeCurrent();
            delete surface_;
        }
    }

    GLImage frame() { return capture(host_get()); }

    // A view in the window, over the stage.
    template <class T>
    std::shared_ptr<T> show(std::shared_ptr<T> view)
    {
        window_->addSubview(view);
        return view;
    }

    GLSurface* surface_ = nullptr;
    TempDir project_, documents_, temp_;
    std::shared_ptr<kitui::Window> window_;
};

// Each content mode, from a kit image file and from memory, in the box
// (10, 20, 60, 60). The image is 2:1.
TEST_F(OverlayImages, ContentModesPlaceTheImage)
{
    struct Probe
    {
        int x, y;
        uint32_t rgba;
    };
    const struct
    {
        kitui::ContentMode mode;
        bool clip;
        std::vector<Probe> probes;
    } cases[] = {
        {kitui::ContentMode::ScaleToFill, false, {{15, 25, kBlue}, {65, 75, kGreen}, {5, 50, kRed}}},
        // 60 x 30, from y 35 to 65.
        {kitui::ContentMode::AspectFit, false, {{15, 50, kBlue}, {65, 50, kGreen}, {40, 25, kRed}, {40, 75, kRed}}},
        // 120 x 60 from x -20: past the box unless it clips.
        {kitui::ContentMode::AspectFill, false, {{15, 50, kBlue}, {65, 50, kGreen}, {5, 50, kBlue}, {75, 50, kGreen}}},
        {kitui::ContentMode::AspectFill, true, {{15, 50, kBlue}, {65, 50, kGreen}, {5, 50, kRed}, {75, 50, kRed}}},
        // 20 x 10 at (30, 45).
        {kitui::ContentMode::Center, false, {{35, 50, kBlue}, {45, 50, kGreen}, {25, 50, kRed}, {40, 40, kRed}}},
    };
    for (bool inMemory : {false, true}) {
        for (const auto& c : cases) {
            auto view = show(std::make_shared<kitui::ImageView>(kitui::Rect{10, 20, 60, 60}));
            view->setContentMode(c.mode);
            view->layer().masksToBounds = c.clip;
            if (inMemory)
                view->setPixels(buffer(20, 10, halves()));
            else
                view->setImage("halves");
            const GLImage image = frame();
            for (const Probe& p : c.probes)
                EXPECT_EQ(image.rgbaAt(p.x, p.y), p.rgba) << "mode " << static_cast<int>(c.mode) << " clip " << c.clip
                                                        << (inMemory ? " in memory" : " file") << " at " << p.x << ","
                                                        << p.y;
            view->removeFromSuperview();
        }
    }
}

// The view's alpha (and its superview's) blends the image over what lies
// under it; straight alpha in memory is blended as such.
TEST_F(OverlayImages, AlphaBlendsTheImage)
{
    auto holder = show(std::make_shared<kitui::View>(kitui::Rect{0, 0, 80, 120}));
    holder->setAlpha(0.5f);
    auto file = std::make_shared<kitui::ImageView>(kitui::Rect{0, 0, 40, 40});
    file->setImage("dot.png");
    holder->addSubview(file);
    auto memory = std::make_shared<kitui::ImageView>(kitui::Rect{40, 0, 40, 40});
    memory->setPixels(buffer(1, 1, {255, 255, 255, 128}));
    holder->addSubview(memory);
    const GLImage image = frame();
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift : {24, 16, 8}) {
            if (std::abs(static_cast<int>((got >> shift) & 0xff) - static_cast<int>((want >> shift) & 0xff)) > 2)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(near(image.rgbaAt(20, 20), 0xff8080ffu)) << std::hex << image.rgbaAt(20, 20);
    EXPECT_TRUE(near(image.rgbaAt(60, 20), 0xff4040ffu)) << std::hex << image.rgbaAt(60, 20);
}

// A button shows its background image stretched and its image centred, in
// the state's own or the normal state's.
TEST_F(OverlayImages, ButtonImages)
{
    auto button = show(std::make_shared<kitui::Button>(kitui::Rect{10, 10, 60, 30}));
    button->setBackgroundImage("halves");
    button->setImage("dot");
    GLImage image = frame();
    EXPECT_EQ(image.rgbaAt(12, 12), kBlue);
    EXPECT_EQ(image.rgbaAt(68, 38), kGreen);
    EXPECT_EQ(image.rgbaAt(39, 24), kWhite);
    EXPECT_EQ(image.rgbaAt(35, 24), kBlue);

    button->setSelected(true);
    button->setBackgroundImage("", kitui::StateSelected);
    image = frame();
    EXPECT_EQ(image.rgbaAt(12, 12), kRed);
    EXPECT_EQ(image.rgbaAt(39, 24), kWhite);
}

TEST_F(OverlayImages, TextFieldBackgroundIsStretched)
{
    auto field = show(std::make_shared<kitui::TextField>(kitui::Rect{10, 10, 60, 30}));
    field->setBackground("halves", {14, 11, 14, 11});
    const GLImage image = frame();
    EXPECT_EQ(image.rgbaAt(12, 38), kBlue);
    EXPECT_EQ(image.rgbaAt(68, 12), kGreen);
    EXPECT_EQ(image.rgbaAt(5, 5), kRed);
}

// Drawing follows the tree: a label over an image shows its text, an image
// over a label hides it.
TEST_F(OverlayImages, TreeOrderHoldsForImagesAndText)
{
    auto countBlack = [](const GLImage& image, int x0, int x1) {
        int dark = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = x0; x < x1; ++x)
                dark += (image.rgbaAt(x, y) >> 24) < 0x80 && ((image.rgbaAt(x, y) >> 16) & 0xff) < 0x80;
        }
        return dark;
    };
    auto label = [](float x) {
        auto l = std::make_shared<kitui::Label>(kitui::Rect{x, 0, 40, 30});
        l->setText("WW");
        l->setFont(kitui::Font::boldSystem(20));
        return l;
    };
    auto image = [](float x) {
        auto v = std::make_shared<kitui::ImageView>(kitui::Rect{x, 0, 40, 30});
        v->setImage("dot");
        return v;
    };
    auto screen = show(std::make_shared<kitui::View>(kitui::Rect{0, 0, 80, 120}));
    screen->addSubview(image(0));
    screen->addSubview(label(0));
    screen->addSubview(label(40));
    screen->addSubview(image(40));
    const GLImage shot = frame();
    EXPECT_GT(countBlack(shot, 0, 40), 10);
    EXPECT_EQ(countBlack(shot, 40, 80), 0);
}

// A new frame in memory shows at the next frame without a rebuild of the
// screen, in the same texture; the overlay lets go of frames it uploaded,
// so the producer can reuse them.
TEST_F(OverlayImages, NewFramesReplaceTheTextureInPlace)
{
    auto view = show(std::make_shared<kitui::ImageView>(kitui::Rect{0, 0, 80, 120}));
    auto first = buffer(20, 10, halves());
    view->setPixels(first);
    EXPECT_EQ(frame().rgbaAt(10, 60), kBlue);
    const int textures = gtexture_textureCount();
    const int64_t memory = gtexture_getMemoryUsage();
    const uint64_t generation = kitui::displayGeneration();

    auto second = buffer(20, 10, std::vector<uint8_t>(800, 255));
    view->setPixels(second);
    EXPECT_EQ(frame().rgbaAt(10, 60), kWhite);
    EXPECT_EQ(kitui::displayGeneration(), generation);
    EXPECT_EQ(gtexture_textureCount(), textures);
    EXPECT_EQ(gtexture_getMemoryUsage(), memory);
    EXPECT_EQ(first.use_count(), 1);

    // A frame that does not match its size shows nothing.
    view->setPixels(buffer(20, 10, std::vector<uint8_t>(10, 255)));
    EXPECT_EQ(frame().rgbaAt(10, 60), kRed);
    view->setPixels(nullptr);
    EXPECT_EQ(frame().rgbaAt(10, 60), kRed);

    // Gone with the view.
    view->removeFromSuperview();
    frame();
    EXPECT_EQ(gtexture_textureCount(), textures - 1);
}

// A frame drawn larger keeps its edges' colours to the view's edges: its
// last column and row are repeated into the texture's padding, for an
// opaque frame (a video's, uploaded without a copy, and let go once its
// upload ran) as for one with alpha.
TEST_F(OverlayImages, FramesKeepTheirEdgesDrawnLarger)
{
    // Blue, its last column green and its last row white.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            rgba.insert(rgba.end(), y == 9 ? std::initializer_list<uint8_t>{255, 255, 255, 255}
                                    : x == 19 ? std::initializer_list<uint8_t>{0, 255, 0, 255}
                                              : std::initializer_list<uint8_t>{0, 0, 255, 255});
    for (const bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque" : "with alpha");
        auto view = show(std::make_shared<kitui::ImageView>(kitui::Rect{0, 0, 80, 120}));
        auto pixels = buffer(20, 10, rgba);
        pixels->opaque = opaque;
        view->setPixels(pixels);
        const GLImage image = frame();
        EXPECT_EQ(image.rgbaAt(10, 60), kBlue);
        EXPECT_EQ(image.rgbaAt(79, 60), kGreen);
        EXPECT_EQ(image.rgbaAt(40, 119), kWhite);
        EXPECT_EQ(image.rgbaAt(79, 119), kWhite);
        view->setPixels(buffer(20, 10, rgba));
        frame();
        EXPECT_EQ(pixels.use_count(), 1);
        view->removeFromSuperview();
    }
}

// A slide-in that ends between two frames: the first frame after its end
// shows the screen at rest, not where the last frame before it left it.
TEST_F(OverlayImages, AnimationEndIsDrawnAtRest)
{
    struct ManualClock
    {
        ManualClock() { clockSetManualTime(1000); }
        ~ManualClock() { clockClearManualTime(); }
    } manual;
    auto screen = show(std::make_shared<kitui::View>(kitui::Rect{0, 120, 80, 120}));
    screen->setBackgroundColor({0, 0, 1, 1});
    frame();
    kitui::animate(0.25, [&] { screen->setFrame({0, 0, 80, 120}); });
    clockSetManualTime(1000.2);
    GLImage image = frame();
    EXPECT_EQ(image.rgbaAt(40, 2), kRed);
    EXPECT_EQ(image.rgbaAt(40, 118), kBlue);
    clockSetManualTime(1000.3);
    image = frame();
    EXPECT_EQ(image.rgbaAt(40, 2), kBlue);
    clockSetManualTime(1000.4);
    EXPECT_EQ(frame().rgbaAt(40, 2), kBlue);
}

// A background takes the view's corner radius: the corner shows what lies
// under it, the edges' middles and the inside the colour.
TEST_F(OverlayImages, CornerRadiusRoundsTheBackground)
{
    auto box = show(std::make_shared<kitui::View>(kitui::Rect{10, 10, 60, 60}));
    box->setBackgroundColor({0, 0, 1, 1});
    box->layer().cornerRadius = 20;
    const GLImage image = frame();
    for (const auto& [x, y] : {std::pair{11, 11}, std::pair{68, 11}, std::pair{11, 68}, std::pair{68, 68}})
        EXPECT_EQ(image.rgbaAt(x, y), kRed) << x << "," << y;
    for (const auto& [x, y] : {std::pair{40, 11}, std::pair{11, 40}, std::pair{40, 40}, std::pair{68, 40}})
        EXPECT_EQ(image.rgbaAt(x, y), kBlue) << x << "," << y;
}

// A view that masks to its bounds keeps its subviews inside its round
// corners: a blue child filling it, and an image spilling past it, show in
// the corners' curve and the box only; one that does not mask lets both
// show past its corners.
TEST_F(OverlayImages, RoundCornersClipWhatTheViewHolds)
{
    for (const bool masks : {true, false}) {
        auto box = show(std::make_shared<kitui::View>(kitui::Rect{10, 10, 60, 60}));
        box->layer().cornerRadius = 20;
        box->layer().masksToBounds = masks;
        auto fill = std::make_shared<kitui::View>(kitui::Rect{0, 0, 60, 60});
        fill->setBackgroundColor({0, 0, 1, 1});
        box->addSubview(fill);
        auto image = std::make_shared<kitui::ImageView>(kitui::Rect{0, 50, 60, 40});
        image->setPixels(buffer(20, 10, halves()));
        box->addSubview(image);
        const GLImage shown = frame();
        const uint32_t corner = masks ? kRed : kBlue;
        for (const auto& [x, y] : {std::pair{11, 11}, std::pair{68, 11}})
            EXPECT_EQ(shown.rgbaAt(x, y), corner) << masks << " " << x << "," << y;
        for (const auto& [x, y] : {std::pair{40, 11}, std::pair{11, 40}, std::pair{40, 40}})
            EXPECT_EQ(shown.rgbaAt(x, y), kBlue) << masks << " " << x << "," << y;
        // The image: inside, its halves; in the lower corners and below the
        // box, only without the mask.
        EXPECT_EQ(shown.rgbaAt(20, 65), kBlue) << masks;
        EXPECT_EQ(shown.rgbaAt(60, 65), kGreen) << masks;
        EXPECT_EQ(shown.rgbaAt(11, 68), masks ? kRed : kBlue) << masks;
        EXPECT_EQ(shown.rgbaAt(25, 85), masks ? kRed : kBlue) << masks;
        box->removeFromSuperview();
    }
}

// A turning activity indicator shows its brightest spoke elsewhere a
// quarter of a second later, without a rebuild; a stopped one stays.
TEST_F(OverlayImages, ActivityIndicatorTurns)
{
    struct ManualClock
    {
        ManualClock() { clockSetManualTime(2000); }
        ~ManualClock() { clockClearManualTime(); }
    } manual;
    auto spinner = show(std::make_shared<kitui::ActivityIndicator>(kitui::ActivityIndicatorStyle::WhiteLarge));
    spinner->setFrame({20, 40, 40, 40});
    spinner->startAnimating();
    // The spoke's brightness at the top of the indicator, minus the red.
    auto top = [](const GLImage& image) { return (image.rgbaAt(40, 44) >> 16) & 0xff; };
    const GLImage first = frame();
    const uint64_t generation = kitui::displayGeneration();
    clockSetManualTime(2000.25);
    const GLImage later = frame();
    EXPECT_EQ(kitui::displayGeneration(), generation);
    EXPECT_NE(top(first), top(later));
    EXPECT_NE(first.rgbaAt(40, 44), kRed);

    spinner->stopAnimating();
    spinner->setHidesWhenStopped(false);
    spinner->setHidden(false);
    const GLImage stopped = frame();
    clockSetManualTime(2000.5);
    EXPECT_EQ(frame().rgbaAt(40, 44), stopped.rgbaAt(40, 44));
}

// A missing or undecodable kit image shows nothing and is logged once.
TEST_F(OverlayImages, MissingImagesShowNothingAndLogOnce)
{
    testing::internal::CaptureStderr();
    auto missing = show(std::make_shared<kitui::ImageView>(kitui::Rect{0, 0, 40, 40}));
    missing->setImage("nowhere");
    auto junk = show(std::make_shared<kitui::ImageView>(kitui::Rect{40, 0, 40, 40}));
    junk->setImage("junk");
    frame();
    missing->setAlpha(0.9f); // a rebuild
    const GLImage image = frame();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(image.rgbaAt(20, 20), kRed);
    EXPECT_EQ(image.rgbaAt(60, 20), kRed);
    for (const char* name : {"\"nowhere\"", "\"junk\""}) {
        const size_t at = log.find(name);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(name, at + 1), std::string::npos) << log;
    }
}

} // namespace

namespace {

// A scroll view shows its content moved up by the offset and nothing of it
// outside its own box: rectangles and images are cut at its edges.
TEST_F(OverlayImages, ScrolledContentStaysInsideItsView)
{
    auto scroll = show(std::make_shared<kitui::ScrollView>(kitui::Rect{10, 20, 60, 60}));
    auto band = std::make_shared<kitui::View>(kitui::Rect{0, 100, 60, 10});
    band->setBackgroundColor({0, 0, 1, 1});
    scroll->addSubview(band);
    auto image = std::make_shared<kitui::ImageView>(kitui::Rect{0, 150, 60, 20});
    image->setImage("halves");
    scroll->addSubview(image);
    auto top = std::make_shared<kitui::View>(kitui::Rect{0, 0, 60, 10});
    top->setBackgroundColor({1, 1, 1, 1});
    scroll->addSubview(top);
    scroll->setContentSize({60, 300});
    scroll->setContentOffset({0, 100});
    const GLImage shown = frame();
    EXPECT_EQ(shown.rgbaAt(40, 25), kBlue);
    EXPECT_EQ(shown.rgbaAt(20, 75), kBlue);  // the image's left half, inside
    EXPECT_EQ(shown.rgbaAt(60, 75), kGreen);
    EXPECT_EQ(shown.rgbaAt(20, 85), kRed);   // its part below the view is cut
    EXPECT_EQ(shown.rgbaAt(40, 15), kRed);   // the content's top lies above: cut
}

// A focused field shows its caret at the text's start.
TEST_F(OverlayImages, FocusedFieldShowsItsCaret)
{
    auto field = show(std::make_shared<kitui::TextField>(kitui::Rect{0, 0, 80, 30}));
    field->setBackgroundColor({1, 1, 1, 1});
    EXPECT_EQ(frame().rgbaAt(5, 15), kWhite);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_NE(frame().rgbaAt(5, 15), kWhite);
    field->resignFirstResponder();
}

} // namespace
