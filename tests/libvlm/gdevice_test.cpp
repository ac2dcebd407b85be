/*
 * Checks the device layer built on the event queue. Application events enqueued through gdevice
 * reach the callbacks registered at delivery time, in order, and cleanup drops them. Screen
 * density follows the content scale, and device info, locale and language come from fixed values
 * and environment variables. Only web and mail URLs may be opened. The fixture starts the event
 * queue before the device layer and stops them in reverse order.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "gdevice.h"
#include "gevent.h"

namespace {

struct Received
{
    std::vector<int> types;
    std::vector<std::string> urls;
};

// Copies the URL at once, since the queue frees the event record.
void onEvent(int type, void* event, void* udata)
{
    auto* r = static_cast<Received*>(udata);
    r->types.push_back(type);
    if (type == GAPPLICATION_OPEN_URL_EVENT)
        r->urls.emplace_back(static_cast<gdevice_OpenUrlEvent*>(event)->url);
}

class GDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gevent_init();
        gdevice_init();
    }
    void TearDown() override
    {
        gdevice_cleanup();
        gevent_cleanup();
    }
};

TEST_F(GDeviceTest, ApplicationEventsReachTheListenersPresentAtDelivery)
{
    Received r;
    gdevice_enqueueEvent(GAPPLICATION_START_EVENT, nullptr, 0);
    // Callbacks are looked up at delivery, not at enqueue, so this one hears all three events, in
    // enqueue order.
    gdevice_addCallback(onEvent, &r); // added before delivery: hears the start
    void* url = gevent_createEventStruct1(sizeof(gdevice_OpenUrlEvent), offsetof(gdevice_OpenUrlEvent, url),
                                          "https://example.com/a?b=c");
    gdevice_enqueueEvent(GAPPLICATION_OPEN_URL_EVENT, url, 1); // the queue frees it (ASan checks)
    gdevice_enqueueEvent(GAPPLICATION_PAUSE_EVENT, nullptr, 0);
    gevent_tick();
    EXPECT_EQ(r.types, (std::vector<int>{3, 2, 5}));
    EXPECT_EQ(r.urls, (std::vector<std::string>{"https://example.com/a?b=c"}));

    gdevice_removeCallback(onEvent, &r);
    gdevice_enqueueEvent(GAPPLICATION_RESUME_EVENT, nullptr, 0);
    gevent_tick();
    // The removed callback misses the resume event, so the count stays at three.
    EXPECT_EQ(r.types.size(), 3u);
}

TEST_F(GDeviceTest, CleanupRemovesQueuedEvents)
{
    Received r;
    gdevice_addCallback(onEvent, &r);
    void* url = gevent_createEventStruct1(sizeof(gdevice_OpenUrlEvent), offsetof(gdevice_OpenUrlEvent, url), "x:y");
    gdevice_enqueueEvent(GAPPLICATION_OPEN_URL_EVENT, url, 1);
    gdevice_enqueueEvent(GAPPLICATION_EXIT_EVENT, nullptr, 0);
    // Cleanup before any tick discards both queued events, so nothing is delivered.
    gdevice_cleanup();
    gevent_tick();
    EXPECT_TRUE(r.types.empty());
}

TEST_F(GDeviceTest, ScreenDensityFollowsTheContentScale)
{
    // Density is 163 times the scale, truncated: 326 at 2, and 244.5 becomes 244 at 1.5. A scale
    // of 0 counts as 1.
    gdevice_setContentScale(2);
    EXPECT_EQ(gdevice_getScreenDensity(), 326);
    gdevice_setContentScale(1.5f);
    EXPECT_EQ(gdevice_getScreenDensity(), 244); // 244.5 truncated
    gdevice_setContentScale(0); // no scale: 1
    EXPECT_EQ(gdevice_getScreenDensity(), 163);
    // Restores scale 1 so later tests see the default.
    gdevice_setContentScale(1);
}

TEST_F(GDeviceTest, DeviceInfoLocaleAndLanguage)
{
    const std::vector<std::string> info = getDeviceInfo();
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[0], "iOS");
    EXPECT_FALSE(info[1].empty());
    EXPECT_FALSE(info[2].empty());
    EXPECT_EQ(info[3], "iPhone");
    EXPECT_FALSE(info[4].empty());

    struct Case { const char* lcAll; const char* lang; const char* language; const char* locale; const char* code; };
    // LC_ALL wins over LANG, and the encoding and modifier are cut off, so "fr_CA.UTF-8@x" gives
    // fr_CA. "C" falls back to en_US. The language code is the first entry of LANGUAGE when that
    // is set, otherwise the locale's language part.
    const Case cases[] = {
        {nullptr, "de_DE.UTF-8", nullptr, "de_DE", "de"},
        {"fr_CA.UTF-8@x", "de_DE", nullptr, "fr_CA", "fr"},
        {nullptr, "C", nullptr, "en_US", "en"},
        {nullptr, "ko_KR", "ja_JP:en", "ko_KR", "ja"},
    };
    for (const auto& c : cases) {
        for (auto [name, value] : {std::pair{"LC_ALL", c.lcAll}, std::pair{"LANG", c.lang}, std::pair{"LANGUAGE", c.language}}) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        // Cleared on every pass, so only the three variables above change the result.
        unsetenv("LC_MESSAGES");
        EXPECT_EQ(getLocale(), c.locale) << c.lang;
        EXPECT_EQ(getLanguage(), c.code) << c.lang;
    }
}

TEST_F(GDeviceTest, OnlyWebAndMailAddressesAreOpened)
{
    // With recording on, opened URLs are collected for gdevice_getOpenedUrls to return, in order.
    gdevice_setRecordOpenedUrls(true);
    gdevice_clearOpenedUrls();
    struct Case { const char* url; bool openable; };
    // Only http, https and mailto pass, with the scheme compared without regard to case. A space
    // is accepted but a newline is not, and paths, options and other schemes are refused.
    const Case cases[] = {
        {"http://example.com/", true},
        {"HTTPS://example.com/x y", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"-e", false},
        {"javascript:alert(1)", false},
        {"https://example.com/\nrm", false},
        {"", false},
        {"httpx://example.com", false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(canOpenUrl(c.url), c.openable) << c.url;
        openUrl(c.url);
        if (c.openable)
            expected.emplace_back(c.url);
    }
    EXPECT_FALSE(canOpenUrl(nullptr));
    EXPECT_EQ(gdevice_getOpenedUrls(), expected);
    gdevice_clearOpenedUrls();
}

} // namespace
