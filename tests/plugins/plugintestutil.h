#pragma once

#include <string>

#include "host/hosttestutil.h"
#include "luabinding/bindertestutil.h"
#include "pluginlist.h"
#include "testutil/drives.h"

// A script host with every plugin registered, as the player starts it, and
// the drives set up on throw-away folders ("|D|" is documents_).
class PluginTest : public BinderTest
{
protected:
    void SetUp() override
    {
        plugins_registerAll();
        testutil::setUpDrives(resource_.path().c_str(), documents_.path().c_str(), temporary_.path().c_str());
        BinderTest::SetUp();
    }

    void TearDown() override
    {
        BinderTest::TearDown();
        gpath_init();
    }

    // What the chunk wrote on standard error (the engine's log).
    std::string logOf(const std::string& code)
    {
        testing::internal::CaptureStderr();
        const std::string error = run(code);
        const std::string log = testing::internal::GetCapturedStderr();
        return error.empty() ? log : "error: " + error;
    }

    TempDir resource_;
    TempDir documents_;
    TempDir temporary_;
};
