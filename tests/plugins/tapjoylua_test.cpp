/*
 * Drives the tapjoylua module against a recording services::OfferWallKit: the kit is installed
 * before the script requires the module, the module hands it listeners, and the tests check either
 * the calls that Lua arguments turned into or the Lua events shown at the next frame after
 * reporting through the kept listeners. The script's global log prints each log line, and show
 * prints each listened event. TapjoyLinuxTest leaves the kit out to check the unavailable path.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "offerwall.h"
#include "plugintestutil.h"

namespace {

// The offer-wall kit as a test drives it: calls written down, listeners
// kept so the test can report through them.
class RecordingWall : public services::OfferWallKit
{
public:
    // Listeners are kept, not called, so a test can report through them later, from any thread.
    void setViewListener(std::shared_ptr<services::OfferWallViewListener> l) override { view = std::move(l); }
    void setVideoListener(std::shared_ptr<services::OfferWallVideoListener> l) override { video = std::move(l); }
    void setEarnedCurrencyListener(std::shared_ptr<services::OfferWallEarnedCurrencyListener> l) override
    {
        earned = std::move(l);
    }
    // The currency listener arrives only with a spend, so a test must spend before reporting a
    // response.
    void spendCurrency(int amount, std::shared_ptr<services::OfferWallCurrencyListener> l) override
    {
        calls.push_back("spend " + std::to_string(amount));
        currency = std::move(l);
    }
    void trackEvent(const services::OfferWallEvent& event) override { events.push_back(event); }
    void setUserLevel(int level) override { calls.push_back("level " + std::to_string(level)); }

    std::vector<std::string> calls;
    std::vector<services::OfferWallEvent> events;
    std::shared_ptr<services::OfferWallViewListener> view;
    std::shared_ptr<services::OfferWallVideoListener> video;
    std::shared_ptr<services::OfferWallEarnedCurrencyListener> earned;
    std::shared_ptr<services::OfferWallCurrencyListener> currency;
};

class TapjoyTest : public PluginTest
{
protected:
    // The base SetUp builds the state first; the kit is installed before the module is required.
    // log turns the module's log calls into output lines, and show is registered for seven event
    // names.
    void SetUp() override
    {
        PluginTest::SetUp();
        wall_ = std::make_shared<RecordingWall>();
        if (recording_)
            services::setOfferWallKit(wall_);
        ASSERT_EQ(run(kShowEventLua), "");
        ASSERT_EQ(run(R"(
            function log(level, text) print(level .. " " .. text) end
            tapjoy = require "tapjoylua"
            for _, name in ipairs{"tapjoyEarnedCurrency", "tapjoyVideoError", "tapjoyVideoStart",
                                  "tapjoyViewDidOpen", "tapjoySpendCurrencyResponse",
                                  "tapjoySpendCurrencyResponseFailure", "tapjoyGetCurrencyBalanceResponseFailure"} do
                tapjoy:addEventListener(name, show)
            end
        )"),
                  "");
    }
    void TearDown() override
    {
        // The kit is removed after the host closes, so no later test meets this one's recording.
        PluginTest::TearDown();
        services::setOfferWallKit(nullptr);
    }

    // TapjoyLinuxTest clears it in its constructor, which runs before SetUp reads it.
    bool recording_ = true;
    std::shared_ptr<RecordingWall> wall_;
};

class TapjoyLinuxTest : public TapjoyTest
{
protected:
    TapjoyLinuxTest() { recording_ = false; }
};

} // namespace

// With no kit, connect and isConnected give false and getCurrencyBalance returns nothing, printed
// as an empty line; out_ is cleared so only the frame's output is compared, where the failure
// arrives as an event.
TEST_F(TapjoyLinuxTest, NotAvailable)
{
    EXPECT_EQ(output("print(tapjoy:connect('key'), tapjoy:isConnected()) print(tapjoy:getCurrencyBalance())"),
              "INFO Tapjoy C func call: connect\nINFO Tapjoy C func call: isConnected\nfalse\tfalse\n"
              "INFO Tapjoy C func call: getCurrencyBalance\n\n");
    out_.clear();
    EXPECT_EQ(frameAt(1), "");
    EXPECT_EQ(out_,
              "INFO Tapjoy event dispatched! type: 10, tapjoyGetCurrencyBalanceResponseFailure\n"
              "tapjoyGetCurrencyBalanceResponseFailure\terror=Offer wall is not available on this platform. "
              "type=tapjoyGetCurrencyBalanceResponseFailure\n");
}

// Numbers and numeric strings reach the kit, and 7.9 spends 7; text, nothing, 2^31, NaN, infinity
// and a boolean make no call, while -2^31 still fits. log is a no-op so each call stays quiet.
TEST_F(TapjoyTest, ArgumentReaders)
{
    struct Case { const char* call; std::vector<std::string> calls; };
    const Case cases[] = {
        {"spendCurrency('10')", {"spend 10"}},
        {"spendCurrency(7.9)", {"spend 7"}},
        {"spendCurrency('ten')", {}},
        {"spendCurrency()", {}},
        {"spendCurrency(2^31)", {}},
        {"spendCurrency(0/0)", {}},
        {"spendCurrency(1/0)", {}},
        {"setUserLevel(-2^31)", {"level -2147483648"}},
        {"setUserLevel(true)", {}},
    };
    for (const Case& c : cases) {
        wall_->calls.clear();
        EXPECT_EQ(run(std::string("log = function() end tapjoy:") + c.call), "") << c.call;
        EXPECT_EQ(wall_->calls, c.calls) << c.call;
    }
}

// The log line always reports the argument count. Tracked forms are name; name and number;
// category, name and number; and category, name and two parameters followed by whole name-number
// pairs. An odd pair, a nil category or text where a number belongs tracks nothing.
TEST_F(TapjoyTest, TrackEventForms)
{
    struct Case { const char* args; int tracked; const char* log; };
    const Case cases[] = {
        {"'level_up'", 1, "numParams: 1, category: (null), name: level_up"},
        {"'level_up', 2^40", 1, "numParams: 2, category: (null), name: level_up"},
        {"'game', 'win', 3", 1, "numParams: 3, category: game, name: win"},
        {"'game', 'win', 'p1', 'p2'", 1, "numParams: 4, category: game, name: win"},
        {"'game', 'win', 'p1', 'p2', 'gold', 5, 'gems', 6", 1, "numParams: 8, category: game, name: win"},
        {"'game', 'win', 'p1', 'p2', 'a', 1, 'b', 2, 'c', 3", 1, "numParams: 10, category: game, name: win"},
        {"'game', 'win', 'p1', 'p2', 'a', 1, 'b'", 0, "numParams: 7, category: (null), name: (null)"},
        {"nil, 'win', 3", 0, "numParams: 3, category: (null), name: win"},
        {"'game', 'win', 'many'", 0, "numParams: 3, category: game, name: win"},
        {"", 0, "numParams: 0, category: (null), name: (null)"},
    };
    for (const Case& c : cases) {
        wall_->events.clear();
        EXPECT_EQ(output(std::string("tapjoy:trackEvent(") + c.args + ")"),
                  std::string("INFO Tapjoy C func call: trackEvent, ") + c.log + "\n")
            << c.args;
        EXPECT_EQ(static_cast<int>(wall_->events.size()), c.tracked) << c.args;
    }

    wall_->events.clear();
    // 2^40 must reach the kit as a whole int64, the one-name form has no category, and pairs keep
    // their order.
    ASSERT_EQ(run("tapjoy:trackEvent('level_up', 2^40) tapjoy:trackEvent('g', 'n', 'p1', 'p2', 'a', 1, 'b', 2)"), "");
    ASSERT_EQ(wall_->events.size(), 2u);
    EXPECT_EQ(wall_->events[0].value, int64_t(1) << 40); // whole, not wrapped
    EXPECT_FALSE(wall_->events[0].category);
    const std::vector<std::pair<std::string, int64_t>> values = {{"a", 1}, {"b", 2}};
    EXPECT_EQ(wall_->events[1].values, values);
    EXPECT_EQ(wall_->events[1].parameter2, "p2");
}

// Reports from the kit's threads arrive at the next frame as events.
TEST_F(TapjoyTest, ReportsBecomeEvents)
{
    // The spend gives the kit a currency listener. The worker thread reports and is joined, so all
    // five reports are queued before the frame, which delivers them in report order.
    ASSERT_EQ(run("tapjoy:spendCurrency(5)"), "");
    std::thread worker([&] {
        wall_->earned->earnedCurrency("coins", 25);
        wall_->video->videoError(3);
        wall_->video->videoStart();
        wall_->view->viewDidOpen(1);
        wall_->currency->currencyResponse("coins", 20);
    });
    worker.join();
    out_.clear();
    EXPECT_EQ(frameAt(1), "");
    EXPECT_EQ(out_,
              "INFO Tapjoy event dispatched! type: 8, tapjoyEarnedCurrency\n"
              "tapjoyEarnedCurrency\tamount=25 currencyName=coins type=tapjoyEarnedCurrency\n"
              "INFO Tapjoy event dispatched! type: 15, tapjoyVideoError\n"
              "tapjoyVideoError\tstatusCode=3 type=tapjoyVideoError\n"
              "INFO Tapjoy event dispatched! type: 13, tapjoyVideoStart\n"
              "tapjoyVideoStart\ttype=tapjoyVideoStart\n"
              "INFO Tapjoy event dispatched! type: 5, tapjoyViewDidOpen\n"
              "tapjoyViewDidOpen\ttype=tapjoyViewDidOpen viewType=1\n"
              "INFO Tapjoy event dispatched! type: 11, tapjoySpendCurrencyResponse\n"
              "tapjoySpendCurrencyResponse\tbalance=20 currencyName=coins type=tapjoySpendCurrencyResponse\n");
}

// A report that comes after the state closed is dropped: the listeners left
// the kit and the one the kit still holds finds its bridge gone.
TEST_F(TapjoyTest, ReportAfterCloseIsDropped)
{
    // A copy of the currency listener is held so reports can go through it after the close. After
    // deinitialize the view, video and earned listeners are gone; the queued report and the later
    // ones reach no script, even after gevent_tick.
    ASSERT_EQ(run("tapjoy:spendCurrency(5)"), "");
    out_.clear();
    auto currency = wall_->currency;
    wall_->earned->earnedCurrency("coins", 1); // queued, then removed with the bridge
    app_->deinitialize();
    EXPECT_FALSE(wall_->earned);
    EXPECT_FALSE(wall_->video);
    EXPECT_FALSE(wall_->view);
    currency->currencyResponse("coins", 20);
    currency->currencyFailure("late");
    gevent_tick();
    EXPECT_EQ(out_, "");
}

// A video report is queued from the test thread, then log is removed; delivering it at the frame
// calls log, and the Lua error comes back as frameAt's result.
TEST_F(TapjoyTest, MissingLogFailsDelivery)
{
    wall_->video->videoComplete();
    ASSERT_EQ(run("log = nil"), "");
    EXPECT_NE(frameAt(1).find("attempt to call a nil value"), std::string::npos);
}
