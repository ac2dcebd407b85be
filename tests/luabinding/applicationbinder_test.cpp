/*
 * Runs Lua snippets through the BinderTest fixture and checks both the printed text and the C++
 * Application state behind the bindings. output() returns what print wrote; run() returns the
 * error message, or an empty string when the snippet ends without an error.
 */
#include "bindertestutil.h"

#include "application.h"
#include "hostservices.h"

TEST_F(BinderTest, ApplicationGeometryAndColors)
{
    // Set on the C++ side before the script runs, so the first getLogicalWidth and
    // getLogicalHeight already read 320 and 480.
    app_->getApplication()->setLogicalDimensions(320, 480);
    // After LANDSCAPE_LEFT, the content width and height swap to 480 and 320, while the logical
    // values stay as set.
    EXPECT_EQ(output(R"(
        application:setBackgroundColor(0xff8000)
        print(string.format("%06x", application:getBackgroundColor()))
        print(application:getLogicalWidth(), application:getLogicalHeight(), application:getContentWidth(), application:getContentHeight())
        application:setOrientation(Application.LANDSCAPE_LEFT)
        print(application:getOrientation(), application:getContentWidth(), application:getContentHeight())
        application:setScaleMode("letterbox") print(application:getScaleMode())
        application:setLogicalDimensions(100, 200) print(application:getLogicalWidth(), application:getLogicalHeight())
        print(application:getApiVersion(), application:getDeviceWidth(), application:getDeviceHeight())
        print(type(application:getLogicalScaleX()), type(application:getLogicalTranslateY()), application:getDeviceOrientation())
    )"),
              "ff8000\n320\t480\t320\t480\nlandscapeLeft\t480\t320\nletterbox\n100\t200\n2015.03\t320\t480\n"
              "number\tnumber\tportrait\n");
    // The "letterbox" string set from Lua is stored as the mode value 3.
    EXPECT_EQ(app_->getApplication()->getLogicalScaleMode(), 3);
}

TEST_F(BinderTest, ApplicationSettings)
{
    // 0 is accepted as a frame rate, unlike -1 below, and the number 1 is accepted as a true flag.
    EXPECT_EQ(output(R"(
        application:setFps(30) print(application:getFps())
        application:setFps(0) print(application:getFps())
        application:setFps(60)
        application:showErrorInGL(false)
        application:setRestartAfterErrorFound(1)
        print(application:isPlayerMode(), type(application:getTextureMemoryUsage()), type(application:getLocale()))
    )"),
              "30\n0\ntrue\tnumber\tstring\n");
    // Both flags set from Lua reach the application object.
    EXPECT_FALSE(app_->getShowErrorInGL());
    EXPECT_TRUE(app_->getRestartAfterErrorFound());
}

TEST_F(BinderTest, ApplicationMisuse)
{
    struct Case { const char* code; const char* error; };
    // Values outside the accepted set report the parameter by name, while wrong types use Lua's
    // "bad argument" form; calling with a dot leaves self missing, and stage, a table, is not
    // accepted as an Application.
    const Case cases[] = {
        {"application:setOrientation('up')", "test:1: Parameter 'orientation' must be one of the accepted values."},
        {"print(select(2, pcall(application.setOrientation, application, 'up')))", ""},
        {"application:setScaleMode('zoom')", "test:1: Parameter 'scaleMode' must be one of the accepted values."},
        {"application:setFps(-1)", "test:1: Parameter 'fps' must be one of the accepted values."},
        {"application:setFps('x')", "test:1: bad argument #1 to 'setFps' (number expected, got string)"},
        {"application.getFps()", "test:1: bad argument #1 to 'getFps' (Application expected, got no value)"},
        {"application.getFps(stage)", "test:1: bad argument #1 to 'getFps' (Application expected, got table)"},
        {"application:setBackgroundColor()",
         "test:1: bad argument #1 to 'setBackgroundColor' (number expected, got no value)"},
        {"application:openUrl()", "test:1: bad argument #1 to 'openUrl' (string expected, got no value)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.error) << c.code;
    // The same pcall snippet that run() reported as no error prints the message here, since pcall
    // returned it as a value.
    EXPECT_EQ(output("print(select(2, pcall(application.setOrientation, application, 'up')))"),
              "test:1: Parameter 'orientation' must be one of the accepted values.\n");
}
