/*
 * Checks the Lua module "tunelua" against a recording attribution kit, comparing what scripts
 * print and log with the calls the kit receives. The fixture loads the module and defines a global
 * log function that prints level and text, so each expected output string interleaves those log
 * lines with print output. record() installs a fresh RecordingKit as the process-wide kit, and
 * TearDown clears that setting again. A test that never calls record() runs with no kit installed,
 * which the connect test uses as its failing case.
 */
#include <memory>
#include <string>
#include <vector>

#include "attribution.h"
#include "plugintestutil.h"
#include "tunelua.h"

namespace {

// The attribution kit as a test sees it: every call written down.
class RecordingKit : public services::AttributionKit
{
public:
    // Always answers true, so when connect fails with a kit installed, the module refused the
    // arguments before calling the kit.
    bool initialize(const std::string& advertiserId, const std::string& conversionKey) override
    {
        calls.push_back("initialize " + advertiserId + " " + conversionKey);
        return true;
    }
    void setDebugMode(bool enabled) override { calls.push_back(enabled ? "debug on" : "debug off"); }
    // Keeps the delegate so the test can later call succeeded and failed on it directly, as the
    // kit's own callbacks would.
    void setDelegate(std::shared_ptr<services::AttributionDelegate> d) override
    {
        delegate = std::move(d);
        calls.push_back("delegate");
    }
    // The whole event is kept so its fields can be checked; calls records only its name, for
    // ordering.
    void measureEvent(const services::AttributionEvent& event) override
    {
        events.push_back(event);
        calls.push_back("event " + event.name);
    }
    void measureEventName(const std::string& name) override { calls.push_back("event name " + name); }
    void measureSession() override { calls.push_back("session"); }
    void setUserId(const std::string& id) override { calls.push_back("user " + id); }
    void setPackageName(const std::string& name) override { calls.push_back("package " + name); }

    // One text per kit call, in arrival order. Tests clear it between cases and compare whole
    // vectors, so an extra or missing call fails the case.
    std::vector<std::string> calls;
    std::vector<services::AttributionEvent> events;
    std::shared_ptr<services::AttributionDelegate> delegate;
};

class TuneTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        // run returns the chunk's error text, so an empty string means the module loaded and the
        // log function was defined.
        ASSERT_EQ(run(R"(
            function log(level, text) print(level .. " " .. text) end
            tune = require "tunelua"
        )"),
                  "");
    }
    void TearDown() override
    {
        PluginTest::TearDown();
        // Resets the process-wide kit that record() set, so the next test starts with no kit at
        // all.
        services::setAttributionKit(nullptr);
    }

    // The test keeps one reference for inspection while the services layer holds another, so the
    // kit stays alive while it is installed.
    std::shared_ptr<RecordingKit> record()
    {
        auto kit = std::make_shared<RecordingKit>();
        services::setAttributionKit(kit);
        return kit;
    }
};

} // namespace

TEST_F(TuneTest, OneInstanceAndIdentity)
{
    // rawequal shows a second require gives back the same table, and the second value shows no
    // global TuneLua refers to it; each getter logs its INFO line before print shows the results.
    EXPECT_EQ(output(R"(
        print(rawequal(tune, require "tunelua"), tune ~= TuneLua)
        print(tune:getLibraryName(), tune:getVersion())
    )"),
              "true\ttrue\n"
              "INFO Tune C func call: getLibraryName\n"
              "INFO Tune C func call: getVersion\n"
              "Tune iOS SDK\t3.10.0\n");
}

// Linux has no attribution kit: connecting fails and nothing is sent.
TEST_F(TuneTest, ConnectIsABooleanAndFailsOnLinux)
{
    // With no kit installed connect logs and then returns false; after record() the same call
    // reaches the kit and returns true.
    EXPECT_EQ(output("print(tune:connect('adv', 'key'))"), "INFO Tune C func call: connect\nfalse\n");
    auto kit = record();
    EXPECT_EQ(output("print(tune:connect('adv', 'key'))"), "INFO Tune C func call: connect\ntrue\n");
    // A missing key makes connect return no value at all (select counts 0), not false; a nil
    // advertiser gives false. Neither reaches the kit, so only the one initialize is recorded.
    EXPECT_EQ(output("print(select('#', tune:connect('adv')))"), "INFO Tune C func call: connect\n0\n");
    EXPECT_EQ(output("print(tune:connect(nil, 'key'))"), "INFO Tune C func call: connect\nfalse\n");
    EXPECT_EQ(kit->calls, std::vector<std::string>{"initialize adv key"});
}

TEST_F(TuneTest, CallsReachTheKit)
{
    auto kit = record();
    // The Lua call, the kit calls it must cause, and the exact log output it must produce.
    struct Case { const char* call; std::vector<std::string> calls; const char* log; };
    // A numeric name reaches the kit as text, nil is logged as "(null)" and not sent, a table is
    // neither logged nor sent. setDebugEnabled acts only on booleans, and true also installs the
    // delegate. trackPurchase sends an event only with a fourth argument present and a price that
    // reads as a number ('0.99' does, 'cheap' does not). startSession and setPackageName log
    // nothing.
    const Case cases[] = {
        {"tune:trackEvent(42)", {"event name 42"}, "INFO Tune C func call: trackEvent, name: 42\n"},
        {"tune:trackEvent(nil)", {}, "INFO Tune C func call: trackEvent, name: (null)\n"},
        {"tune:trackEvent({})", {}, ""},
        {"tune:setDebugEnabled(1)", {}, "INFO Tune C func call: setDebugEnabled\n"},
        {"tune:setDebugEnabled(true)", {"debug on", "delegate"}, "INFO Tune C func call: setDebugEnabled\n"},
        {"tune:setDebugEnabled(false)", {"debug off"}, "INFO Tune C func call: setDebugEnabled\n"},
        {"tune:trackPurchase('gem_pack', 'USD', 0.99)", {}, "INFO Tune C func call: trackPurchase\n"},
        {"tune:trackPurchase('gem_pack', 'USD', 'cheap', nil)", {}, "INFO Tune C func call: trackPurchase\n"},
        {"tune:trackPurchase('gem_pack', 'USD', '0.99', nil)", {"event purchase"}, "INFO Tune C func call: trackPurchase\n"},
        {"tune:startSession()", {"session"}, ""},
        {"tune:setUserID('u1')", {"user u1"}, "INFO Tune C func call: setUserID\n"},
        {"tune:setUserID(nil)", {}, "INFO Tune C func call: setUserID\n"},
        {"tune:setPackageName('com.example')", {"package com.example"}, ""},
    };
    // Clearing the calls before each case makes every comparison cover only that case's own calls.
    for (const Case& c : cases) {
        kit->calls.clear();
        EXPECT_EQ(output(c.call), c.log) << c.call;
        EXPECT_EQ(kit->calls, c.calls) << c.call;
    }

    kit->events.clear();
    // A numeric price with the fourth argument present also sends the purchase; the event's fields
    // show how the arguments map.
    EXPECT_EQ(run("tune:trackPurchase('gem_pack', 'USD', 0.99, nil)"), "");
    ASSERT_EQ(kit->events.size(), 1u);
    EXPECT_EQ(kit->events[0].name, "purchase");
    EXPECT_EQ(kit->events[0].contentId, "gem_pack");
    EXPECT_EQ(kit->events[0].quantity, 1);
    EXPECT_EQ(kit->events[0].currencyCode, "USD");
    // Compared as a float, so the price reaches the event narrowed from Lua's double.
    EXPECT_EQ(kit->events[0].revenue, 0.99f);

    // The delegate was installed by setDebugEnabled(true) in the cases above; its reports go to
    // stderr.
    testing::internal::CaptureStderr();
    kit->delegate->succeeded("ok");
    kit->delegate->failed("offline");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("TUNE.success: ok"), std::string::npos) << log;
    EXPECT_NE(log.find("TUNE.failure: offline"), std::string::npos) << log;
}

TEST_F(TuneTest, LongEventNameIsCutInTheLogOnly)
{
    auto kit = record();
    // Redefining log to keep the text lets the test measure exactly what was logged.
    const std::string name(300, 'n');
    EXPECT_EQ(run("long = string.rep('n', 300) function log(level, text) logged = text end tune:trackEvent(long)"),
              "");
    EXPECT_EQ(kit->calls, std::vector<std::string>{"event name " + name});
    // The logged text stops at 255 characters: the 36-character prefix "Tune C func call:
    // trackEvent, name: " plus 219 of the 300 n's, while the kit got the full name.
    EXPECT_EQ(output("print(#logged, logged:sub(1, 37))"), "255\tTune C func call: trackEvent, name: n\n");
}

TEST_F(TuneTest, MissingLogIsACallError)
{
    // Each of these calls logs first, so with log removed every one fails on calling a nil value.
    for (const char* call : {"getLibraryName()", "connect('a', 'b')", "setUserID('u')", "trackEvent('e')"}) {
        const std::string error = run(std::string("log = nil tune:") + call);
        EXPECT_NE(error.find("attempt to call a nil value"), std::string::npos) << call << ": " << error;
    }
}

// Before request 0 and after request 1 the kit is never called.
TEST_F(TuneTest, NotStarted)
{
    auto kit = record();
    // Request 1 stops the module: the getters give empty strings (print shows only tabs), connect
    // gives false, and trackEvent still logs but reaches no kit.
    tunelua_pluginMain(L, 1);
    EXPECT_EQ(output("print(tune:getLibraryName(), tune:getVersion(), tune:connect('a', 'b')) tune:trackEvent('e')"),
              "INFO Tune C func call: getLibraryName\nINFO Tune C func call: getVersion\n"
              "INFO Tune C func call: connect\n\t\tfalse\nINFO Tune C func call: trackEvent, name: e\n");
    EXPECT_TRUE(kit->calls.empty());
    tunelua_pluginMain(L, 0);
    // Request 0 starts the module again and the getters return their values.
    EXPECT_EQ(output("print(tune:getLibraryName())"), "INFO Tune C func call: getLibraryName\nTune iOS SDK\n");
}
