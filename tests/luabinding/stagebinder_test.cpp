/*
 * Tests of the stage global: its orientation, which also reaches the Application; the clear flag
 * and background colour; its class and place in the tree; and that collecting the Lua object
 * leaves the native Stage with one reference.
 */
#include "bindertestutil.h"

#include "application.h"
#include "stage.h"

TEST_F(BinderTest, StageOrientation)
{
    // Names and constants are both accepted. nil and the unknown "sideways" leave the orientation
    // as it was, landscapeLeft.
    EXPECT_EQ(output(R"(
        print(stage:getOrientation(), Stage.LANDSCAPE_LEFT, stage:getNumChildren())
        stage:setOrientation(Stage.LANDSCAPE_RIGHT) print(stage:getOrientation())
        stage:setOrientation("landscapeLeft") print(stage:getOrientation())
        stage:setOrientation(nil) print(stage:getOrientation())
        stage:setOrientation("sideways") print(stage:getOrientation())
        stage:setOrientation(Stage.PORTRAIT_UPSIDE_DOWN) print(stage:getOrientation(), application:getOrientation())
    )"),
              "portrait\tlandscapeLeft\t0\nlandscapeRight\nlandscapeLeft\nlandscapeLeft\nlandscapeLeft\n"
              "portraitUpsideDown\tportraitUpsideDown\n");
    // The last orientation set from Lua is the Application's own.
    EXPECT_EQ(app_->getApplication()->getOrientation(), ePortraitUpsideDown);
}

TEST_F(BinderTest, StageColorsAndIdentity)
{
    EXPECT_EQ(output(R"(
        print(stage:getClearColorBuffer())
        stage:setClearColorBuffer(false) print(stage:getClearColorBuffer())
        stage:setBackgroundColor(0.5, 0.25, 1) print(stage:getBackgroundColor())
        print(getmetatable(stage) == Stage, stage:getParent(), stage.getX ~= nil)
    )"),
              "true\nfalse\n0.5\t0.25\t1\ntrue\tnil\ttrue\n");
    // setClearColorBuffer(false) reaches the Application's flag.
    EXPECT_FALSE(app_->getApplication()->getClearColorBuffer());
    EXPECT_EQ(run("stage:setBackgroundColor(1, 2)"),
              "test:1: bad argument #3 to 'setBackgroundColor' (number expected, got no value)");
    EXPECT_EQ(run("Stage.getOrientation(Sprite.new())"),
              "test:1: bad argument #1 to 'getOrientation' (Stage expected, got table)");
}

// The Lua object holds its own reference: collecting it leaves the Stage.
TEST_F(BinderTest, StageObjectCollectedLeavesStage)
{
    // After the global is dropped and collected twice, the Stage is still there with one
    // reference, so the Lua object's own reference was released.
    ASSERT_EQ(run("stage = nil"), "");
    collect();
    collect();
    EXPECT_NE(app_->getApplication()->getStage(), nullptr);
    EXPECT_EQ(app_->getApplication()->getStage()->refCount(), 1);
}
