/*
 * Tests the Lua gamekit plugin against a Game Center service that the test drives by hand.
 * ScriptedGameCenter keeps each request together with its completion, so a test decides when to
 * answer and on which thread, then checks which events reach the Lua listeners. The fixture loads
 * the show helper and the plugin, script() installs a fresh service, and TearDown removes it
 * again. The cases cover requests with no service, argument checks, the fields a request carries,
 * results turned into events, results delivered from other threads through frameAt, and results
 * that arrive after deinitialize, collection or gworkers_stopAll.
 */
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "gamecenter.h"
#include "ggamekit.h"
#include "gworkers.h"
#include "plugintestutil.h"

using services::GameCenterRequest;
using services::GameCenterResult;

namespace {

// Game Center as a test scripts it: every request is kept with its
// completion, which the test calls when and where it likes.
class ScriptedGameCenter : public services::GameCenterService
{
public:
    bool isAvailable() override { return true; }
    // Nothing is answered here: completions[i] belongs to requests[i], in the order the script
    // made its calls, and runs only when a test invokes it.
    void request(const GameCenterRequest& request, Completion completion) override
    {
        requests.push_back(request);
        completions.push_back(std::move(completion));
    }

    std::vector<GameCenterRequest> requests;
    std::vector<Completion> completions;
};

class GameKitTest : public PluginTest
{
protected:
    // kShowEventLua defines the show function the scripts pass as a listener, and it must run
    // before any script uses it.
    void SetUp() override
    {
        PluginTest::SetUp();
        ASSERT_EQ(run(kShowEventLua), "");
        ASSERT_EQ(run("require 'gamekit'"), "");
    }
    // Clears the global service, so a later test that never calls script() finds none and gamekit
    // reports itself unavailable.
    void TearDown() override
    {
        PluginTest::TearDown();
        services::setGameCenter(nullptr);
    }

    // Must be called before the script makes its requests, since the plugin hands them to
    // whichever service is installed when it is asked.
    std::shared_ptr<ScriptedGameCenter> script()
    {
        auto service = std::make_shared<ScriptedGameCenter>();
        services::setGameCenter(service);
        return service;
    }
};

} // namespace

TEST_F(GameKitTest, UnavailableOnLinuxIgnoresRequests)
{
    EXPECT_EQ(output(R"(
        print(gamekit:isAvailable(), rawequal(gamekit, require "gamekit"), GameKit.ALL_TIME, Event.LOAD_SCORES_COMPLETE)
        for _, name in ipairs{"authenticateComplete", "loadScoresComplete", "reportScoreComplete"} do
            gamekit:addEventListener(name, show)
        end
        gamekit:authenticate()
        gamekit:loadScores()
        gamekit:reportScore(10, "board")
        gamekit:showLeaderboard()
    )"),
              "false\ttrue\tallTime\tloadScoresComplete\n");
    // The print output has already been checked, so clearing it leaves only what the three frames
    // add, which must be nothing because no service queued an answer.
    out_.clear();
    for (double t : {1.0, 2.0, 3.0})
        EXPECT_EQ(frameAt(t), "");
    EXPECT_EQ(out_, "");
}

// Arguments are checked whether or not Game Center is there.
TEST_F(GameKitTest, ArgumentErrors)
{
    struct Case { const char* call; const char* message; };
    const Case cases[] = {
        {"gamekit.loadScores, gamekit, 'cat', 'month'", "Parameter 'timeScope' must be one of the accepted values."},
        {"gamekit.loadScores, gamekit, nil, 'today', 'everyone'",
         "Parameter 'playerScope' must be one of the accepted values."},
        {"gamekit.showLeaderboard, gamekit, 'cat', 'year'", "Parameter 'timeScope' must be one of the accepted values."},
        {"gamekit.reportScore, gamekit, 'many', 'board'", "bad argument #2 to '?' (number expected, got string)"},
        {"gamekit.reportScore, gamekit, 2^63, 'board'", "bad argument #2 to '?' (score out of the 64-bit range)"},
        {"gamekit.reportScore, gamekit, 0/0, 'board'", "bad argument #2 to '?' (score out of the 64-bit range)"},
        {"gamekit.loadPlayers, gamekit, {'a', 2}", "bad argument #2 to '?' (array of player identifier strings expected)"},
        {"gamekit.authenticate, {}", "bad argument #1 to '?' (GameKit expected, got table)"},
    };
    // The same errors are expected without a service and with one. Once script() has run, the
    // service stays installed for the remaining cases.
    for (bool available : {false, true}) {
        if (available)
            script();
        // select(2, pcall(...)) prints only the error message; "test:1: " is the chunk name and
        // line the failing call is reported at.
        for (const Case& c : cases)
            EXPECT_EQ(output(std::string("print(select(2, pcall(") + c.call + ")))"), std::string("test:1: ") + c.message + "\n")
                << c.call;
    }
}

TEST_F(GameKitTest, RequestsAskTheService)
{
    auto service = script();
    ASSERT_EQ(run(R"(
        gamekit:loadScores()
        gamekit:loadScores("board", GameKit.WEEK, GameKit.FRIENDS, 11, 5)
        gamekit:reportScore(2^40, "board")
        gamekit:loadPlayers{"p1", "p2"}
        gamekit:reportAchievement("first", 50, true)
    )"),
              "");
    ASSERT_EQ(service->requests.size(), 5u);
    // A call to loadScores() with no arguments arrives with no category, timeScope 2, everyone,
    // and rows 1 to 25. The second call shows that GameKit.WEEK arrives as timeScope 1.
    const GameCenterRequest& all = service->requests[0];
    EXPECT_EQ(all.kind, GameCenterRequest::LoadScores);
    EXPECT_FALSE(all.category);
    EXPECT_EQ(all.timeScope, 2);
    EXPECT_FALSE(all.friendsOnly);
    EXPECT_EQ(all.rangeStart, 1);
    EXPECT_EQ(all.rangeLength, 25);
    const GameCenterRequest& week = service->requests[1];
    EXPECT_EQ(week.category, "board");
    EXPECT_EQ(week.timeScope, 1);
    EXPECT_TRUE(week.friendsOnly);
    EXPECT_EQ(week.rangeStart, 11);
    EXPECT_EQ(week.rangeLength, 5);
    // 2^40 is a Lua number, yet it arrives as the exact 64-bit integer.
    EXPECT_EQ(service->requests[2].value, int64_t(1) << 40);
    EXPECT_EQ(service->requests[3].playerIDs, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(service->requests[4].identifier, "first");
    EXPECT_EQ(service->requests[4].percentComplete, 50);
    EXPECT_TRUE(service->requests[4].showsCompletionBanner);
}

TEST_F(GameKitTest, ResultsBecomeEvents)
{
    // timegm reads the struct as UTC, so TZ=UTC makes the local time the plugin formats for s.date
    // match these fields. TZ is unset again at the end.
    setenv("TZ", "UTC", 1);
    tzset();
    auto service = script();
    ASSERT_EQ(run(R"(
        gamekit:addEventListener("authenticateComplete", function(e)
            show(e)
            if e.localPlayer then
                e.localPlayer.getType = function() return "localPlayer" end
                show(e.localPlayer)
            end
        end)
        gamekit:addEventListener("loadScoresComplete", function(e)
            local s = e.scores[1]
            print(#e.scores, s.playerID, s.category, s.value, s.formattedValue, s.rank, s.date, e.localPlayerScore.rank)
        end)
        gamekit:authenticate()
        gamekit:authenticate()
        gamekit:loadScores()
    )"),
              "");
    // Two authenticate calls and one loadScores call: completions[0] and completions[1] answer the
    // logins, and completions[2] answers the scores.
    ASSERT_EQ(service->completions.size(), 3u);

    GameCenterResult signedIn;
    // The expected line below shows these as playerID G:1, alias ann, isFriend false and underage
    // true.
    signedIn.localPlayer = services::GameCenterPlayer{"G:1", "ann", false, true};
    service->completions[0](signedIn);
    GameCenterResult failed;
    failed.error = services::GameCenterError{2, "The requested operation has been cancelled."};
    service->completions[1](failed);
    GameCenterResult scores;
    struct tm when = {};
    // tm_year counts from 1900 and tm_mon from 0; the resulting stamp is the one the expected
    // s.date text spells out.
    when.tm_year = 114;
    when.tm_mon = 2;
    when.tm_mday = 1;
    when.tm_hour = 17;
    when.tm_min = 5;
    when.tm_sec = 9;
    const services::GameCenterScore score{"G:1", "board", 1234, "1,234", 3, static_cast<int64_t>(timegm(&when))};
    scores.scores = std::vector<services::GameCenterScore>{score};
    scores.localPlayerScore = score;
    service->completions[2](scores);

    EXPECT_EQ(out_,
              "authenticateComplete\ttype=authenticateComplete\n"
              "localPlayer\talias=ann isFriend=false playerID=G:1 underage=true\n"
              "authenticateComplete\terrorCode=2 errorDescription=The requested operation has been cancelled. "
              "type=authenticateComplete\n"
              "1\tG:1\tboard\t1234\t1,234\t3\t2014-03-01 17:05:09\t3\n");
    unsetenv("TZ");
    tzset();
}

// A result from a service thread waits for the main thread's frame, and a
// listener's error is reported without stopping the next event.
TEST_F(GameKitTest, ServiceThreadWaitsForTheFrame)
{
    auto service = script();
    ASSERT_EQ(run(R"(
        gamekit:addEventListener("resetAchievementsComplete", function(e) print("reset"); error("listener failed") end)
        gamekit:addEventListener("loadFriendsComplete", function(e) print(table.concat(e.friends, ",")) end)
        gamekit:resetAchievements()
        gamekit:loadFriends()
    )"),
              "");
    // Atomic because the worker writes it while the main loop reads it.
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        service->completions[0](GameCenterResult{});
        GameCenterResult friends;
        friends.friends = std::vector<std::string>{"G:2", "G:3"};
        service->completions[1](friends);
        finished = true;
    });
    // The main thread keeps running frames for as long as the worker is inside its completions, so
    // each completion that waits for a frame gets one to deliver its event in.
    for (double t = 1; !finished; t += 1)
        frameAt(t);
    worker.join();
    EXPECT_EQ(out_, "reset\nG:2,G:3\n");
    // The first listener's error is recorded on the app instead of stopping the
    // loadFriendsComplete listener.
    EXPECT_NE(app_->getError().find("listener failed"), std::string::npos) << app_->getError();
}

// After the state closed, results are dropped and the service thread goes
// on at once.
TEST_F(GameKitTest, ResultAfterUnloadIsDropped)
{
    auto service = script();
    ASSERT_EQ(run("gamekit:addEventListener('authenticateComplete', function() print('late') end) gamekit:authenticate()"),
              "");
    app_->deinitialize();
    // After deinitialize the completion must return at once: if it waited for a frame, join would
    // never return.
    std::thread worker([&] { service->completions[0](GameCenterResult{}); });
    worker.join();
    // A second call, on the main thread and followed by gamekit_performPending, must also print
    // nothing.
    service->completions[0](GameCenterResult{});
    gamekit_performPending();
    EXPECT_EQ(out_, "");
}

// A collected "GameKit" gets nothing either.
TEST_F(GameKitTest, ResultAfterCollectionIsDropped)
{
    auto service = script();
    // Drops every reference to the gamekit object so that collect() can free it while its request
    // is still open.
    ASSERT_EQ(run("gamekit:authenticate() gamekit = nil package.loaded.gamekit = nil"), "");
    collect();
    service->completions[0](GameCenterResult{});
    EXPECT_EQ(out_, "");
}

// A service thread that waits for the main thread is let go when the state
// closes instead of waiting for a frame that never comes.
TEST_F(GameKitTest, WaitingServiceThreadReleasedAtUnload)
{
    auto service = script();
    ASSERT_EQ(run("gamekit:addEventListener('authenticateComplete', function() print('late') end) gamekit:authenticate()"),
              "");
    std::atomic<bool> calling = false;
    std::thread worker([&] {
        calling = true;
        service->completions[0](GameCenterResult{});
    });
    // The yields only make it likely that the worker is already waiting inside the completion when
    // deinitialize runs; in either order, the join must return.
    while (!calling)
        std::this_thread::yield();
    for (int i = 0; i < 100; ++i)
        std::this_thread::yield();
    app_->deinitialize();
    worker.join();
    EXPECT_EQ(out_, "");
}

// The exit rule: the engine's stop lets go a service thread that waits for
// a frame, then the service joins its threads; the answer is dropped.
TEST_F(GameKitTest, ServiceThreadsStopWithTheEngine)
{
    class ThreadedGameCenter : public ScriptedGameCenter
    {
    public:
        void request(const GameCenterRequest&, Completion completion) override
        {
            // The lambda captures the completion by copy, so the thread owns it after request
            // returns. Each answer waits for a frame that does not come before stop.
            threads.emplace_back([completion] { completion(GameCenterResult{}); });
        }
        void stop() override
        {
            for (std::thread& thread : threads)
                thread.join();
            threads.clear();
            stopped = true;
        }
        std::vector<std::thread> threads;
        bool stopped = false;
    };
    auto service = std::make_shared<ThreadedGameCenter>();
    services::setGameCenter(service);
    ASSERT_EQ(run("gamekit:addEventListener('authenticateComplete', function() print('late') end) gamekit:authenticate()"),
              "");
    // If stopAll did not first release the thread waiting for a frame, the join inside stop()
    // would block forever, since the only frame comes later.
    gworkers_stopAll();
    EXPECT_TRUE(service->stopped);
    // The answer released by the stop was dropped, so even a later frame delivers nothing.
    frameAt(1);
    EXPECT_EQ(out_, "");
}
