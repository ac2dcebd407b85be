// The next frame's logic runs while the render thread presents the previous
// frame, and logic that needs GL waits for that present to end.

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "application.h"
#include "glsurface.h"
#include "hosttestutil.h"
#include "luaapplication.h"
#include "playerhost.h"
#include "sprite.h"
#include "stage.h"

namespace {

// A surface whose presents wait until the test lets each one end; it counts
// context grabs by other threads while a present is in flight.
class GatedSurface : public GLSurface
{
public:
    // The wrapped surface does the real GL work; every override except makeCurrent and
    // presentFramebuffer only forwards to it.
    explicit GatedSurface(std::unique_ptr<GLSurface> inner) : inner_(std::move(inner)) {}

    bool makeCurrent() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A grab counts only while a present is held in the gate, and only from a thread other
            // than the presenting one, so the render thread's own makeCurrent calls are never
            // counted.
            if (presenting_ && std::this_thread::get_id() != presenter_)
                ++grabsDuringPresent;
        }
        return inner_->makeCurrent();
    }
    void release() override { inner_->release(); }
    bool isCurrent() const override { return inner_->isCurrent(); }
    bool setFramebuffer() override { return inner_->setFramebuffer(); }
    void deleteFramebuffer() override { inner_->deleteFramebuffer(); }
    unsigned framebuffer() const override { return inner_->framebuffer(); }
    int framebufferWidth() const override { return inner_->framebufferWidth(); }
    int framebufferHeight() const override { return inner_->framebufferHeight(); }

    bool presentFramebuffer() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        presenting_ = true;
        presenter_ = std::this_thread::get_id();
        ++started;
        cond_.notify_all();
        // The present blocks until open() has been called or allowOne() has been called at least
        // as many times as presents have started. With two allowOne calls, the first and second
        // presents end and the third waits.
        cond_.wait(lock, [this] { return open_ || allowed_ >= started; });
        presenting_ = false;
        ++done;
        cond_.notify_all();
        // The lock is dropped before the real present, so test threads calling doneCount or
        // allowOne are not held up while it runs.
        lock.unlock();
        return inner_->presentFramebuffer();
    }

    void allowOne()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++allowed_;
        cond_.notify_all();
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cond_.notify_all();
    }
    // Returns once at least n presents have entered presentFramebuffer, so the render thread is
    // known to be parked inside the gate.
    void waitStarted(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return started >= n; });
    }
    int doneCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return done;
    }
    int grabs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return grabsDuringPresent;
    }

private:
    std::unique_ptr<GLSurface> inner_;
    std::mutex mutex_;
    std::condition_variable cond_;
    bool presenting_ = false;
    std::thread::id presenter_;
    bool open_ = false;
    // A running quota compared with started, not a count of presents still waiting.
    int allowed_ = 0;
    int started = 0;
    int done = 0;
    int grabsDuringPresent = 0;
};

// Reads a Lua global as an integer and pops it, leaving the stack as it was; a global that is not
// a number reads as 0.
int luaInt(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const int value = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return value;
}

// Notes the thread each walk reaches it on and how many presents had ended.
class WalkProbe : public Sprite
{
public:
    WalkProbe(Application* application, GatedSurface& surface) : Sprite(application), surface_(surface) {}
    void drawSelf(const Matrix&, float, float, float, float) override
    {
        // Runs each time the scene is walked. presentsDone records how many presents had finished
        // at that moment.
        ++walks;
        thread = std::this_thread::get_id();
        presentsDone = surface_.doneCount();
    }

    int walks = 0;
    // -1 until the first walk.
    int presentsDone = -1;
    std::thread::id thread;

private:
    GatedSurface& surface_;
};

} // namespace

// The player on a gated 32x48 surface.
class FrameOverlap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        std::unique_ptr<GLSurface> headless = glsurface_createHeadless(32, 48, &error);
        ASSERT_NE(headless, nullptr) << error;
        // Releases the context on the test thread, so it is not held there when the player's
        // threads need it.
        headless->release();
        surface_ = std::make_unique<GatedSurface>(std::move(headless));
    }
    void TearDown() override
    {
        // Nothing to shut down when a test stopped before start() ran.
        if (!host_get())
            return;
        host_get()->suspend();
        host_cleanup();
        // Takes the context back on the test thread before the fixture destroys the surface.
        surface_->makeCurrent();
    }

    PlayerHost* start(const char* script)
    {
        project_.write("luafiles.txt", "main.lua\n");
        project_.write("main.lua", script);
        host_Directories dirs{project_.path(), documents_.path(), temp_.path()};
        // The player draws through the gated surface, so every present it makes passes the gate.
        host_init(surface_.get(), 1, 32, 48, false, dirs);
        return host_get();
    }

    std::unique_ptr<GatedSurface> surface_;
    TempDir project_, documents_, temp_;
};

TEST_F(FrameOverlap, LogicRunsDuringThePresentAndGlWaitsForIt)
{
    GatedSurface& surface = *surface_;
    PlayerHost* host = start("frames, made = 0, 0\n"
                             "stage:addEventListener(Event.ENTER_FRAME, function()\n"
                             "  frames = frames + 1\n"
                             "  if makeTarget then\n"
                             "    local t = RenderTarget.new(8, 8)\n"
                             "    t:clear(0xff0000, 1)\n"
                             "    made = made + 1\n"
                             "    makeTarget = false\n"
                             "  end\n"
                             "end)\n");
    lua_State* L = host->application()->getLuaState();
    host->resume();

    // Frame 1 is walked and its present held; frame 2's logic runs meanwhile.
    host->drawFrame();
    // Waiting for frame 1's present to be held in the gate before frame 2 runs makes a doneCount
    // of 0 proof that the two overlapped.
    surface.waitStarted(1);
    host->drawFrame();
    EXPECT_EQ(luaInt(L, "frames"), 2);
    EXPECT_EQ(surface.doneCount(), 0) << "frame 2's logic ran while frame 1 was presented";

    // Frame 3 makes a render target: it waits for the context, which frame
    // 2's submission and present hold.
    lua_pushboolean(L, 1);
    lua_setglobal(L, "makeTarget");
    // Frame 3 runs on its own thread because making the render target blocks until the render
    // thread lets the context go. On the test thread, that wait could not be ended by the allowOne
    // calls that follow.
    std::thread logic([host] { host->drawFrame(); });
    // The first allowOne frees frame 1's present. The render thread then submits frame 2 and holds
    // in the gate, seen by waitStarted(2). The second allowOne frees it, and only then can frame
    // 3's logic take the context.
    surface.allowOne();
    surface.waitStarted(2);
    surface.allowOne();
    logic.join();
    // From here every present passes with no quota, so waitForDrawing can return.
    surface.open();
    host->waitForDrawing();

    EXPECT_EQ(luaInt(L, "frames"), 3);
    EXPECT_EQ(luaInt(L, "made"), 1);
    EXPECT_EQ(surface.grabs(), 0) << "no thread took the context during a present";
    EXPECT_FALSE(host->scriptErrorSeen());
}

// The scene is walked on the logic thread right after the frame's logic,
// while the render thread still submits and presents the frame before.
TEST_F(FrameOverlap, TheWalkRunsOnTheLogicThreadWhileThePreviousFrameIsPresented)
{
    GatedSurface& surface = *surface_;
    PlayerHost* host = start("frames = 0\n"
                             "stage:addEventListener(Event.ENTER_FRAME, function() frames = frames + 1 end)\n");
    lua_State* L = host->application()->getLuaState();
    Application* application = host->application()->getApplication();
    WalkProbe* probe = new WalkProbe(application, surface);
    application->getStage()->addChild(probe);
    // The stage's reference keeps the probe alive once the test's own is dropped.
    probe->unref();
    host->resume();

    host->drawFrame();
    EXPECT_EQ(probe->walks, 1);
    // The walk of frame 1 runs inside drawFrame on the calling thread.
    EXPECT_EQ(probe->thread, std::this_thread::get_id());
    surface.waitStarted(1);
    host->drawFrame();
    EXPECT_EQ(luaInt(L, "frames"), 2);
    EXPECT_EQ(probe->walks, 2) << "frame 2 was walked after its logic, in its turn";
    EXPECT_EQ(probe->thread, std::this_thread::get_id());
    EXPECT_EQ(probe->presentsDone, 0) << "frame 2 was walked while frame 1 was presented";

    // Both held presents are released; a done count of 2 means the two frames each presented once.
    surface.open();
    host->waitForDrawing();
    EXPECT_EQ(surface.doneCount(), 2);
    EXPECT_EQ(surface.grabs(), 0);
}
