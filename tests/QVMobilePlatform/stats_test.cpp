/*
 * Tests how the statistics manager builds its Google and AppsFlyer sinks from the settings, with
 * QSAStatsRecorder catching every hit. manager() writes the info keys into QSConfig and then calls
 * addConfiguredStats, so the settings must be in place before the sinks are made. hits() drains
 * the recorder into one string per hit, so each check sees only the hits made since the last one.
 * forget() clears both sinks' shared state and the recorder, and runs around every test and every
 * table case. becomeActive stands in for the app coming back to the foreground.
 */
#include "kittest.h"

#include "gdevice.h"
#include "qsaccount.h"
#include "qsastats.h"
#include "qsastatsappsflyer.h"
#include "qsastatsgoogle.h"

#include <sys/stat.h>

#include <fstream>

using Json = nlohmann::json;

namespace {

// What the sinks recorded, one line per hit: the sink's own fields in a
// fixed order, without the ones every hit carries.
std::vector<std::string> hits()
{
    std::vector<std::string> out;
    // Each hit is copied, so the erases below leave the recorder's list untouched until it is
    // cleared.
    for (Json hit : QSAStatsRecorder::recorded()) {
        const std::string sink = hit["sink"];
        hit.erase("sink");
        hit.erase("tid");
        // dump writes an object's keys in sorted order, which is what makes the strings
        // comparable.
        out.push_back(sink + " " + hit.dump());
    }
    QSAStatsRecorder::clear();
    return out;
}

} // namespace

// The statistics sinks as the settings make them; every hit is recorded,
// none leaves the machine.
class StatsTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Cleared before gdevice_init, so no sink from a previous test is still registered.
        forget();
        gdevice_init();
    }

    void TearDown() override
    {
        forget();
        gdevice_cleanup();
        KitTest::TearDown();
    }

    static void forget()
    {
        QSAStatsGoogle::forgetAll();
        QSAStatsAppsFlyer::forgetShared();
        QSAStatsRecorder::clear();
    }

    // A manager with the sinks that these information keys ask for.
    static std::shared_ptr<QSAStatsManager> manager(const std::map<std::string, std::string>& info)
    {
        // Starts from the current config, so only info changes.
        QSConfigValues config = QSConfig::get();
        config.info = info;
        QSConfig::set(config);
        auto made = std::make_shared<QSAStatsManager>();
        // This device ID comes back as AppsFlyer's customerUserID in the launch hit.
        made->addConfiguredStats("device-1");
        return made;
    }

    static void becomeActive()
    {
        // The tick dispatches the queued resume event at once.
        gdevice_enqueueEvent(GAPPLICATION_RESUME_EVENT, nullptr, 0);
        gevent_tick();
    }

    const std::map<std::string, std::string> both = {
        {"GoogleAnalyticsID", "UA-1"}, {"AppsFlyerDevKey", "dev-key"}, {"AppsFlyerItunesID", "id42"}};
};

TEST_F(StatsTest, EachCallReachesTheSinksInTheirOwnTerms)
{
    auto stats = manager(both);
    // Making the manager records only AppsFlyer's launch; Google records nothing until the first
    // call.
    EXPECT_EQ(hits(), std::vector<std::string>{
                          R"(appsflyer {"appID":"id42","customerUserID":"device-1","hit":"launch"})"});
    // The account forwards to its manager: the price stays 2.99, the
    // quantity 3.
    QSAccount* account = QSAccount::getInstance(std::string("1234")); // as the other kit tests make it
    // The account instance is shared, so its manager is swapped in here and put back after the
    // calls.
    const auto saved = account->statsMgr;
    account->statsMgr = stats;
    // Value "5" becomes Google's number 5, while AppsFlyer joins category and action into "CA" and
    // label and value into "L5".
    account->sendEventWithCategory("C", "A", "L", "5");
    // Empty action and label leave AppsFlyer's name as just "C" and Google's value at 0.
    account->sendEventWithCategory("C", "", "", "");
    account->sendScreen("Shop");
    // The session marker rides on the next Google hit only: "start" here, "end" after endSession;
    // "&cd" stays "Shop" from the screen call on.
    account->startSession();
    // "x" is not a number, so Google gets 0 while AppsFlyer still gets "Lx".
    account->sendEventWithCategory("C", "A", "L", "x");
    account->endSession();
    account->sendEcommerceItem("T1", "Gem", "sku", "cat", 2.99, 3, "USD");
    // The transaction makes a Google hit only; AppsFlyer's purchase came from the item.
    account->sendEcommerceTransaction("T1", "store", 8.97, 0.5, 0, "USD");
    account->statsMgr = saved;
    EXPECT_EQ(hits(), (std::vector<std::string>{
                          R"(google {"action":"A","category":"C","hit":"event","label":"L","value":5})",
                          R"(appsflyer {"hit":"event","name":"CA","value":"L5"})",
                          R"(google {"action":"","category":"C","hit":"event","label":"","value":0})",
                          R"(appsflyer {"hit":"event","name":"C","value":""})",
                          R"(google {"&cd":"Shop","hit":"appview"})",
                          R"(appsflyer {"hit":"event","name":"screen","value":"Shop"})",
                          R"(google {"&cd":"Shop","&sc":"start","action":"A","category":"C","hit":"event","label":"L","value":0})",
                          R"(appsflyer {"hit":"event","name":"CA","value":"Lx"})",
                          R"(google {"&cd":"Shop","&sc":"end","category":"cat","currencyCode":"USD","hit":"item","name":"Gem","price":2.99,"quantity":3,"sku":"sku","transactionId":"T1"})",
                          R"(appsflyer {"currencyCode":"USD","hit":"event","name":"purchase","value":"2.99"})",
                          R"(google {"&cd":"Shop","affiliation":"store","currencyCode":"USD","hit":"transaction","revenue":8.97,"shipping":0.0,"tax":0.5,"transactionId":"T1"})",
                      }));

    // The user ID goes with Google's next events.
    stats->setUserID(std::string("player-9"));
    // After setUserID, Google hits carry "&uid" alongside the lasting "&cd".
    stats->sendEventWithCategory("C", "A", "L", "1");
    EXPECT_EQ(hits().front(),
              R"(google {"&cd":"Shop","&uid":"player-9","action":"A","category":"C","hit":"event","label":"L","value":1})");
}

TEST_F(StatsTest, TheSettingsChooseTheSinks)
{
    const struct
    {
        const char* name;
        std::map<std::string, std::string> info;
        const char* sinks;
        // Includes the launch recorded when the manager is made, since hits is not drained before
        // the two activations.
        int launchesOnTwoActivations;
    } cases[] = {
        {"both", both, "google appsflyer", 3},
        {"no Google ID", {{"AppsFlyerDevKey", "k"}, {"AppsFlyerItunesID", "i"}}, "appsflyer", 3},
        {"no store ID", {{"GoogleAnalyticsID", "UA-1"}, {"AppsFlyerDevKey", "k"}}, "google", 0},
        {"no developer key", {{"AppsFlyerItunesID", "i"}}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared sink state from the previous case would otherwise add hits here.
        forget();
        auto stats = manager(c.info);
        becomeActive();
        becomeActive();
        int launches = 0;
        for (const auto& hit : hits())
            launches += hit.find("\"launch\"") != std::string::npos;
        EXPECT_EQ(launches, c.launchesOnTwoActivations);
        // Each sink that exists records one hit for a screen, so the sink names collected below
        // list exactly what was made.
        stats->sendScreen("S");
        std::string sinks;
        for (const auto& hit : hits())
            sinks += (sinks.empty() ? "" : " ") + hit.substr(0, hit.find(' '));
        EXPECT_EQ(sinks, c.sinks);
    }
}

TEST_F(StatsTest, OptOutsSurviveARestart)
{
    // The opt-out is set on a manager that is dropped at once; the hit drain below discards what
    // it recorded.
    manager(both)->setOptout(true);
    hits();
    // The next process makes its sinks afresh from the stored choices.
    forget();
    auto stats = manager(both);
    stats->sendEventWithCategory("C", "A", "L", "1");
    becomeActive();
    // Not even a launch on activation gets through for an opted-out sink.
    EXPECT_TRUE(hits().empty());
    stats->setOptout(false);
    stats->sendScreen("S");
    // One screen hit from each of the two sinks.
    EXPECT_EQ(hits().size(), 2u);
}

TEST_F(StatsTest, HitsGoToThePrivateFileWhenSet)
{
    const std::string file = folder + "/stats.jsonl";
    QSConfigValues config = QSConfig::get();
    config.statsFile = file;
    QSConfig::set(config);
    QSAStatsRecorder::record({{"sink", "google"}, {"hit", "appview"}});
    QSAStatsRecorder::record({{"sink", "appsflyer"}, {"hit", "launch"}});
    std::ifstream in(file);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // The file lines are the raw records, keys sorted, with "sink" kept.
    EXPECT_EQ(first, R"({"hit":"appview","sink":"google"})");
    EXPECT_EQ(second, R"({"hit":"launch","sink":"appsflyer"})");
    struct stat info = {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Memory keeps the last ones only.
    for (size_t i = 0; i < QSAStatsRecorder::kMaxKept + 5; ++i)
        QSAStatsRecorder::record({{"n", i}});
    const auto kept = QSAStatsRecorder::recorded();
    ASSERT_EQ(kept.size(), QSAStatsRecorder::kMaxKept);
    // The oldest entries are dropped, so the numbered run starts at 5.
    EXPECT_EQ(kept.front()["n"], 5);
}
