#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "host/hosttestutil.h"
#include "luabinding/bindertestutil.h"
#include "md5.h"
#include "pluginlist.h"
#include "testutil/drives.h"

// The 16 bytes of the MD5 of the bytes.
inline std::string md5Digest(const std::string& bytes)
{
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, bytes.data(), bytes.size());
    unsigned char digest[16];
    MD5Final(digest, &context);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

// Lua: show(event) prints the event's type and its plain fields, sorted.
inline constexpr const char* kShowEventLua = R"(
    function show(event)
        local keys = {}
        for k, v in pairs(event) do
            local plain = type(v) ~= "table" and type(v) ~= "function" and type(v) ~= "userdata"
            if plain and not k:find("^__") then keys[#keys + 1] = k .. "=" .. tostring(v) end
        end
        table.sort(keys)
        print(event:getType(), table.concat(keys, " "))
    end
)";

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

    // Plays frames until the condition holds, for results that worker or
    // network threads queue (bounded against a hang).
    bool framesUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            const std::string error = frameAt(clock_ += 0.016);
            EXPECT_EQ(error, "");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    double clock_ = 1000.0;
    TempDir resource_;
    TempDir documents_;
    TempDir temporary_;
};
