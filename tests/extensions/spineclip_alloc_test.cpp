/*
 * Loads each fixture skeleton again and again, with the n-th allocation on this thread failing for
 * n = 1, 2, and so on. This continues until a load finishes without reaching the failing
 * allocation. Each round checks that std::bad_alloc escaped exactly when an allocation failed. It
 * then drops the clip, so every partial state of a load is destroyed once. The texture and path
 * systems are set up around the whole run and torn down after the application leaves its scope.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "testutil/allocationcounter.h"
#include "application.h"
#include "gpath.h"
#include "gtexture.h"
#include "refptr.h"
#include "spineclip.h"
#include "texture.h"

// A load that runs out of memory anywhere leaves with std::bad_alloc (which
// the Lua host turns into "not enough memory" and the end of the run), and
// the clip can still be destroyed: nothing aborts on the way.
TEST(SpineClipAllocations, ALoadOutOfMemoryUnwindsCleanly)
{
    if (!allocationsCounted())
        GTEST_SKIP() << "allocations are not failed in sanitizer builds";
    gtexture_init();
    gpath_init();
    gpath_setAbsolutePathFlags(GPATH_RO | GPATH_REAL);
    {
        Application app;
        // take adopts the reference that new gives, so the texture is released when the RefPtr
        // goes.
        const auto texture = RefPtr<Texture>::take(new Texture(&app, 64, 32, "hero.png", 1, 0, 0, false, 0));
        const std::string fixtures = std::string(VELMORA_FIXTURES) + "/spine/";
        struct Case { const char* skeleton; const char* atlas; const char* animation; };
        const Case cases[] = {{"hero.json", nullptr, "walk"}, {"hero.json", "hero.atlas", "jump"},
                              {"rig.json", nullptr, "wave"}};
        for (const Case& c : cases) {
            const std::string skeleton = fixtures + c.skeleton;
            bool finished = false;
            long n = 1;
            for (; !finished && n < 100000; ++n) {
                // Construction and the atlas texture happen outside the failing scope, so only the
                // four load steps meet the failure.
                auto* clip = c.atlas ? new SpineClip(&app, skeleton.c_str(), (fixtures + c.atlas).c_str())
                                     : new SpineClip(&app, skeleton.c_str());
                clip->addAtlasTexture(texture.get());
                bool outOfMemory = false;
                {
                    ThreadAllocations fail(n);
                    try {
                        clip->loadAttachmentNames();
                        clip->loadSkeleton(false);
                        clip->collectSpriteSlots();
                        clip->setAnimation(0, c.animation, true);
                    } catch (const std::bad_alloc&) {
                        outOfMemory = true;
                    }
                    // When the load made fewer than n allocations, nothing failed and the loop
                    // ends.
                    finished = !fail.failed();
                }
                EXPECT_EQ(outOfMemory, !finished) << c.skeleton << " at allocation " << n;
                // unref must destroy the clip whether the load stopped early or finished.
                clip->unref();
            }
            EXPECT_TRUE(finished) << c.skeleton;
            // n ends one past the round that finished: a load of 30 allocations finishes at n = 31
            // and leaves n at 32.
            EXPECT_GT(n, 20) << c.skeleton << ": the loads allocate";
        }
    }
    gpath_cleanup();
    gtexture_cleanup();
}
