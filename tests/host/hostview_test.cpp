/*
 * Checks HostView's switch to the retina scale against a surface that counts framebuffer
 * deletions. The view is built with a factor of 2 but starts at a scale of 1. A request for the
 * mode already in use deletes nothing, and each real change deletes the framebuffer once and moves
 * the scale between 1 and 2.
 */
#include "hostview.h"

#include <gtest/gtest.h>

namespace {

// Counts what the view asks of its surface.
class FakeSurface : public GLSurface
{
public:
    int deletes = 0;
    int presents = 0;
    bool makeCurrent() override { return true; }
    void release() override {}
    bool isCurrent() const override { return true; }
    bool setFramebuffer() override { return true; }
    bool presentFramebuffer() override
    {
        ++presents;
        return true;
    }
    void deleteFramebuffer() override { ++deletes; }
    unsigned framebuffer() const override { return 0; }
    int framebufferWidth() const override { return 0; }
    int framebufferHeight() const override { return 0; }
};

} // namespace

TEST(HostView, RetinaSwitch)
{
    FakeSurface surface;
    HostView view(&surface, 2);
    EXPECT_EQ(view.contentScaleFactor(), 1.0f);
    view.enableRetinaDisplay(false);  // unchanged: the framebuffer stays
    EXPECT_EQ(surface.deletes, 0);
    view.enableRetinaDisplay(true);
    EXPECT_EQ(view.contentScaleFactor(), 2.0f);
    EXPECT_EQ(surface.deletes, 1);
    view.enableRetinaDisplay(true);
    EXPECT_EQ(surface.deletes, 1);
    view.enableRetinaDisplay(false);
    EXPECT_EQ(view.contentScaleFactor(), 1.0f);
    EXPECT_EQ(surface.deletes, 2);
}
