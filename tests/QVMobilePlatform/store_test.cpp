#include "kittest.h"

#include "gworkers.h"
#include "keychainitem.h"
#include "localnotifications.h"
#include "pasteboard.h"
#include "qsaprefctl.h"
#include "qslogintype.h"
#include "qvmpcrypto.h"
#include "qvudid.h"
#include "storechange.h"
#include "storefile.h"
#include "storewriter.h"
#include "userdefaults.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using SessionStore = KitTest;
using Defaults = KitTest;
using DeviceIdentity = KitTest;

TEST_F(SessionStore, FreshInstallDefaults)
{
    EXPECT_EQ(QSAPrefCtl::qssn(), 0);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "");
    EXPECT_EQ(QSAPrefCtl::masterKey(), "");
    EXPECT_EQ(QSAPrefCtl::loginType(), -1);
    EXPECT_EQ(QSAPrefCtl::tempLoginType(), -1);
    EXPECT_EQ(QSAPrefCtl::country(), -1);
    EXPECT_EQ(QSAPrefCtl::locale(), -1);
    EXPECT_FALSE(QSAPrefCtl::isGlobal());
    EXPECT_FALSE(QSAPrefCtl::getIsTermsOfAgree());
    EXPECT_EQ(QSAPrefCtl::svcInfoForCSJson(), "{}");
    EXPECT_EQ(QSAPrefCtl::tempSnsConnectionInfo(), "{}");
    EXPECT_EQ(QSAPrefCtl::emailId(), "");
    EXPECT_EQ(QSAPrefCtl::notShowDateForBanner(3), "");
    EXPECT_EQ(QSAPrefCtl::tempUserLoginInfo(77), std::nullopt);
    EXPECT_EQ(QSAPrefCtl::getQSSNKey().size(), 16u);
}

TEST_F(SessionStore, PerUserKeyVectors)
{
    struct Case
    {
        int64_t qssn;
        const char* key;
    };
    const Case cases[] = {
        {0, "4AE49E64F5AAB8AEF3D98EF9AD7019F5"},
        {1, "004F412E06AA694ABA0CF3E6D3621345"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVMPCrypto::dataToHex(QSAPrefCtl::qssnKeyFor(c.qssn)), c.key) << c.qssn;

    // Absent serial number: the key of 0; stored ones: derived from them.
    EXPECT_EQ(QVMPCrypto::dataToHex(QSAPrefCtl::getQSSNKey()), "4AE49E64F5AAB8AEF3D98EF9AD7019F5");
    QSAPrefCtl::setQSSN(1);
    QSAPrefCtl::setTempQSSN(0);
    EXPECT_EQ(QVMPCrypto::dataToHex(QSAPrefCtl::getQSSNKey()), "004F412E06AA694ABA0CF3E6D3621345");
    EXPECT_EQ(QVMPCrypto::dataToHex(QSAPrefCtl::getTempQSSNKey()), "4AE49E64F5AAB8AEF3D98EF9AD7019F5");
    // Large and negative serial numbers still give 16-byte keys, each its own.
    const QVBytes big = QSAPrefCtl::qssnKeyFor(9223372036854775807LL);
    const QVBytes negative = QSAPrefCtl::qssnKeyFor(-5);
    EXPECT_EQ(big.size(), 16u);
    EXPECT_EQ(negative.size(), 16u);
    EXPECT_NE(big, negative);
    EXPECT_NE(QSAPrefCtl::qssnKeyFor(1234567890123LL), QSAPrefCtl::qssnKeyFor(1234567890124LL));
}

TEST_F(SessionStore, RemoveAllKeepsTheSettings)
{
    QSAPrefCtl::setQSSN(1LL << 40);
    QSAPrefCtl::setQSToken("token");
    QSAPrefCtl::setMasterKey("master");
    QSAPrefCtl::setLoginType(4);
    QSAPrefCtl::setTempQSSN(5);
    QSAPrefCtl::setTempQSToken("temp");
    QSAPrefCtl::setMemID("mem");
    QSAPrefCtl::setLastQuarnComID("someone");
    QSAPrefCtl::setSvcInfoForCSJson(R"({"a":1})");
    QSAPrefCtl::setClientID("client");
    UserDefaults::standardUserDefaults().setObject("gplusLoginWay", 1);

    QSAPrefCtl::setEmailId("player@example.org");
    QSAPrefCtl::setPushKey("ABCD");
    QSAPrefCtl::setTempEmailAccountID("temp@example.org");
    QSAPrefCtl::setNotShowDateForBanner(12, "20261212");
    QSAPrefCtl::setTempSnsConnectionInfo(R"({"x":1})");
    QSAPrefCtl::setCountry(7);
    QSAPrefCtl::setLocale(9);
    QSAPrefCtl::setIsGlobal(true);
    QSAPrefCtl::setIsTermsOfAgree(true);
    QSAPrefCtl::setSaveTerms("[]");

    QSAPrefCtl::removeAll();

    EXPECT_EQ(QSAPrefCtl::qssn(), 0);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "");
    EXPECT_EQ(QSAPrefCtl::masterKey(), "");
    EXPECT_EQ(QSAPrefCtl::loginType(), -1);
    EXPECT_EQ(QSAPrefCtl::tempQSSN(), 0);
    EXPECT_EQ(QSAPrefCtl::tempQSToken(), "");
    EXPECT_EQ(QSAPrefCtl::memID(), "");
    EXPECT_EQ(QSAPrefCtl::lastQuarnComID(), "");
    EXPECT_EQ(QSAPrefCtl::svcInfoForCSJson(), "{}");
    EXPECT_EQ(QSAPrefCtl::clientID(), "");
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("gplusLoginWay"));

    EXPECT_EQ(QSAPrefCtl::emailId(), "player@example.org");
    EXPECT_EQ(QSAPrefCtl::pushKey(), "ABCD");
    EXPECT_EQ(QSAPrefCtl::tempEmailAccountID(), "temp@example.org");
    EXPECT_EQ(QSAPrefCtl::notShowDateForBanner(12), "20261212");
    EXPECT_EQ(QSAPrefCtl::tempSnsConnectionInfo(), R"({"x":1})");
    EXPECT_EQ(QSAPrefCtl::country(), 7);
    EXPECT_EQ(QSAPrefCtl::locale(), 9);
    EXPECT_TRUE(QSAPrefCtl::isGlobal());
    EXPECT_TRUE(QSAPrefCtl::getIsTermsOfAgree());
    EXPECT_EQ(QSAPrefCtl::getSaveTerms(), "[]");
    EXPECT_EQ(QSAPrefCtl::keys().size(), 13u);
}

TEST_F(SessionStore, IdentifiersAreStoredEnciphered)
{
    QSAPrefCtl::setEmailId("player@example.org");
    QSAPrefCtl::setLastQuarnComID("makerid");
    const std::string stored = UserDefaults::standardUserDefaults().objectForKey("email_id").get<std::string>();
    EXPECT_EQ(stored.find("player"), std::string::npos);
    EXPECT_EQ(stored.size() % 32, 0u); // hex of whole cipher blocks
    EXPECT_EQ(QSAPrefCtl::emailId(), "player@example.org");
    EXPECT_EQ(QSAPrefCtl::lastQuarnComID(), "makerid");
    // The key is a setting: another key cannot read the value back.
    QSConfigValues config;
    config.emailIdKey = "otherkey1";
    QSConfig::set(config);
    EXPECT_NE(QSAPrefCtl::emailId(), "player@example.org");

    QSConfig::set(QSConfigValues());
    QSAPrefCtl::setEmailId("");
    EXPECT_EQ(QSAPrefCtl::emailId(), "");
    UserDefaults::standardUserDefaults().setObject("email_id", "not hex at all");
    EXPECT_EQ(QSAPrefCtl::emailId(), "");
}

TEST_F(SessionStore, CopyFromTempKeysPromotesTheSignIn)
{
    QSAPrefCtl::setTempQSSN(1234567890123LL);
    QSAPrefCtl::setTempQSToken("new-token");
    QSAPrefCtl::setTempLoginType(4);
    QSAPrefCtl::setTempEmailAccountID("new@example.org");
    QSAPrefCtl::setMasterKey("old master");
    QSAPrefCtl::copyFromTempKeys();
    EXPECT_EQ(QSAPrefCtl::qssn(), 1234567890123LL);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "new-token");
    EXPECT_EQ(QSAPrefCtl::masterKey(), ""); // absent temporary value stores its default
    EXPECT_EQ(QSAPrefCtl::loginType(), 4);
    EXPECT_EQ(QSAPrefCtl::emailId(), "new@example.org");
    EXPECT_EQ(QSAPrefCtl::tempQSToken(), "new-token"); // the temporary values stay

    QSAPrefCtl::setEmailId("kept@example.org");
    QSAPrefCtl::setTempLoginType(101);
    QSAPrefCtl::copyFromTempKeys();
    EXPECT_EQ(QSAPrefCtl::emailId(), "kept@example.org");
}

namespace {

// The store folder's files that name a run holding a session aside.
std::vector<std::string> asideSigns(const std::string& folder)
{
    std::vector<std::string> signs;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("sessionaside-", 0) == 0)
            signs.push_back(entry.path().filename().string());
    return signs;
}

// Another run of the game on this store: it sets the session aside and
// signs out, as a switch does before its wait, then waits until it is
// killed (or, after, ends at once: gone, its session still aside).
pid_t runSettingAside(bool waits)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        const char kept = QSAPrefCtl::keepSessionAside() && QSAPrefCtl::removeAll() ? 'k' : 'x';
        if (write(ready[1], &kept, 1) != 1 || !waits)
            _exit(0);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char kept = 0;
    if (child > 0 && (read(ready[0], &kept, 1) != 1 || kept != 'k')) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        return -1;
    }
    close(ready[0]);
    return child;
}

} // namespace

// A session set aside outlives removeAll and the run that set it aside: a
// run alive meanwhile leaves it while that run holds its sign (the game is
// told of the player set aside, and a switch runs there), and brings it
// back once that run has ended, however it ended, as the next start does;
// unless another session was stored since. This run's own stays aside.
TEST_F(SessionStore, SessionSetAsideComesBackOnceItsRunHasEnded)
{
    const std::string config = folder + "/config";
    const auto expectGuest = [&](const char* when) {
        EXPECT_EQ(QSAPrefCtl::qssn(), 5001) << when;
        EXPECT_EQ(QSAPrefCtl::qsToken(), "guest-token") << when;
        EXPECT_EQ(QSAPrefCtl::masterKey(), "guest-key") << when;
        EXPECT_EQ(QSAPrefCtl::loginType(), 9999) << when;
        EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("sessionAside")) << when;
        EXPECT_TRUE(asideSigns(config).empty()) << when;
    };
    ASSERT_TRUE(QSAPrefCtl::setSession(5001, "guest-token", std::string("guest-key"), 9999));

    // Killed in its wait.
    const pid_t waiting = runSettingAside(true);
    ASSERT_GT(waiting, 0);
    QSAPrefCtl::recoverSessionAside();
    settleStore();
    EXPECT_EQ(QSAPrefCtl::loginType(), -1);
    EXPECT_EQ(QSAPrefCtl::loginTypeAside(), 9999);
    EXPECT_TRUE(QSAPrefCtl::sessionAsideHeld());
    EXPECT_EQ(asideSigns(config).size(), 1u);
    // A switch of this run's own meanwhile takes no other run's place.
    const std::string aside = UserDefaults::standardUserDefaults().objectForKey("sessionAside").dump();
    EXPECT_FALSE(QSAPrefCtl::keepSessionAside());
    EXPECT_EQ(QSAPrefCtl::storeFailure(), "A restore or an account switch is running");
    EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey("sessionAside").dump(), aside);
    EXPECT_EQ(asideSigns(config).size(), 1u);
    kill(waiting, SIGKILL);
    ASSERT_EQ(waitpid(waiting, nullptr, 0), waiting);
    EXPECT_FALSE(QSAPrefCtl::sessionAsideHeld());
    QSAPrefCtl::recoverSessionAside();
    EXPECT_TRUE(QSAPrefCtl::sessionAsideHeld()) << "until it is back";
    settleStore();
    expectGuest("after a kill");

    // Ended on its own, before a start.
    const pid_t ended = runSettingAside(false);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    UserDefaults::setStorageFolder(config); // read again, as a new run does
    QSAPrefCtl::recoverSessionAside();
    settleStore();
    expectGuest("at the next start");

    // Another session stored since: it keeps its place.
    const pid_t replaced = runSettingAside(false);
    ASSERT_GT(replaced, 0);
    ASSERT_EQ(waitpid(replaced, nullptr, 0), replaced);
    ASSERT_TRUE(QSAPrefCtl::setSession(88, "t88", std::string(), 9999));
    QSAPrefCtl::recoverSessionAside();
    settleStore();
    EXPECT_EQ(QSAPrefCtl::qssn(), 88);
    EXPECT_EQ(QSAPrefCtl::masterKey(), "");
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("sessionAside"));
    EXPECT_TRUE(asideSigns(config).empty());

    // This run's own, in its switch's wait.
    ASSERT_TRUE(QSAPrefCtl::keepSessionAside());
    ASSERT_TRUE(QSAPrefCtl::removeAll());
    QSAPrefCtl::recoverSessionAside();
    settleStore();
    EXPECT_EQ(QSAPrefCtl::loginTypeAside(), 9999);
    EXPECT_TRUE(QSAPrefCtl::sessionAsideHeld());
    ASSERT_TRUE(QSAPrefCtl::dropSessionAside());
    EXPECT_FALSE(QSAPrefCtl::sessionAsideHeld());
    EXPECT_TRUE(asideSigns(config).empty());
}

// A run's sign (the lock file of the session it set aside) goes with its
// switch, whichever way the run leaves it but a kill: a put-back made as the
// run ends takes it away on the writer, the game never hearing of it; a run
// that ends in its switch's wait takes it away after its last writes, its
// session still aside, which the next call then brings back. One that a
// run killed before its session went aside left, which no session names,
// goes at the next start.
TEST_F(SessionStore, TheSignGoesWithItsSwitch)
{
    const std::string config = folder + "/config";
    const auto guestBack = [&](const char* when) {
        EXPECT_EQ(QSAPrefCtl::loginType(), 9999) << when;
        EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("sessionAside")) << when;
        EXPECT_TRUE(asideSigns(config).empty()) << when;
    };
    ASSERT_TRUE(QSAPrefCtl::setSession(5001, "guest-token", std::string("guest-key"), 9999));

    // Put back, the answer never taken by the game.
    ASSERT_TRUE(QSAPrefCtl::keepSessionAside());
    ASSERT_TRUE(QSAPrefCtl::removeAll());
    EXPECT_EQ(asideSigns(config).size(), 1u);
    QSAPrefCtl::putSessionBack([](const QSStoreOutcome&) {});
    storewriter::drain();
    guestBack("put back");
    settleStore();

    // The run ends in the switch's wait.
    ASSERT_TRUE(QSAPrefCtl::keepSessionAside());
    ASSERT_TRUE(QSAPrefCtl::removeAll());
    gworkers_stopAll();
    EXPECT_TRUE(asideSigns(config).empty());
    EXPECT_EQ(QSAPrefCtl::loginTypeAside(), 9999);
    QSAPrefCtl::recoverSessionAside();
    settleStore();
    guestBack("after the end");

    // Killed before its session went aside.
    fflush(stderr);
    const pid_t killed = fork();
    if (killed == 0) {
        StoreWriterHeld held;
        QSAPrefCtl::keepSessionAside([](const QSStoreOutcome&) {});
        raise(SIGKILL);
    }
    ASSERT_GT(killed, 0);
    ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
    EXPECT_EQ(asideSigns(config).size(), 1u);
    UserDefaults::setStorageFolder(config); // the next start
    QSAPrefCtl::recoverSessionAside();
    settleStore();
    guestBack("at the next start");
}

// Each change of the session is one write of the store, holding every key
// of it: a run that ends at any point leaves one session or the other.
TEST_F(SessionStore, EachChangeOfTheSessionIsOneWrite)
{
    UserDefaults& d = UserDefaults::standardUserDefaults();
    const std::string file = folder + "/config/userdefaults.json";
    const auto stored = [&] {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str(), nullptr, false);
    };

    unsigned writes = d.writes();
    QSAPrefCtl::setTempSignIn(77, std::string("t77"), std::string("mk77"), 9999, std::nullopt, std::nullopt);
    EXPECT_EQ(d.writes(), writes + 1);
    nlohmann::json onDisk = stored();
    EXPECT_EQ(onDisk.value("temp_qssn", 0), 77);
    EXPECT_EQ(onDisk.value("temp_qsToken", ""), "t77");
    EXPECT_EQ(onDisk.value("temp_masterKey", ""), "mk77");
    EXPECT_EQ(onDisk.value("temp_loginType", 0), 9999);

    // What the answer did not carry keeps its value.
    writes = d.writes();
    QSAPrefCtl::setTempSignIn(78, std::nullopt, std::nullopt, 4, std::string("maker@example.org"),
                              std::string("new@example.org"));
    EXPECT_EQ(d.writes(), writes + 1);
    EXPECT_EQ(QSAPrefCtl::tempQSSN(), 78);
    EXPECT_EQ(QSAPrefCtl::tempQSToken(), "t77");
    EXPECT_EQ(QSAPrefCtl::tempMasterKey(), "mk77");
    EXPECT_EQ(QSAPrefCtl::tempLoginType(), 4);
    EXPECT_EQ(QSAPrefCtl::lastQuarnComID(), "maker@example.org");
    EXPECT_EQ(QSAPrefCtl::tempEmailAccountID(), "new@example.org");

    writes = d.writes();
    QSAPrefCtl::copyFromTempKeys();
    EXPECT_EQ(d.writes(), writes + 1);
    onDisk = stored();
    EXPECT_EQ(onDisk.value("qssn", 0), 78);
    EXPECT_EQ(onDisk.value("qsToken", ""), "t77");
    EXPECT_EQ(onDisk.value("masterKey", ""), "mk77");
    EXPECT_EQ(onDisk.value("loginType", 0), 4);
    EXPECT_EQ(QSAPrefCtl::emailId(), "new@example.org");

    // A confirmed sign-in's answer and its promotion, in one write.
    std::optional<QSStoreOutcome> committed;
    writes = d.writes();
    QSAPrefCtl::commitSignIn(79, std::string("t79"), std::nullopt, 9999, std::nullopt, std::nullopt,
                             QSSessionSeen{78, 4}, [&](const QSStoreOutcome& outcome) { committed = outcome; });
    ASSERT_TRUE(pumpUntil([&] { return committed.has_value(); }));
    EXPECT_TRUE(committed->stored);
    EXPECT_EQ(d.writes(), writes + 1);
    onDisk = stored();
    EXPECT_EQ(onDisk.value("temp_qssn", 0), 79);
    EXPECT_EQ(onDisk.value("qssn", 0), 79);
    EXPECT_EQ(onDisk.value("qsToken", ""), "t79");
    EXPECT_EQ(onDisk.value("masterKey", ""), "mk77");
    EXPECT_EQ(onDisk.value("loginType", 0), 9999);

    // A migration leaves the master key; signing out empties it.
    writes = d.writes();
    QSAPrefCtl::setSession(88, "moved", std::nullopt, 9999);
    EXPECT_EQ(d.writes(), writes + 1);
    EXPECT_EQ(QSAPrefCtl::qssn(), 88);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "moved");
    EXPECT_EQ(QSAPrefCtl::masterKey(), "mk77");
    EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
    writes = d.writes();
    QSAPrefCtl::setSession(0, "", std::string(), -1);
    EXPECT_EQ(d.writes(), writes + 1);
    onDisk = stored();
    EXPECT_EQ(onDisk.value("qssn", 1), 0);
    EXPECT_EQ(onDisk.value("qsToken", "x"), "");
    EXPECT_EQ(onDisk.value("masterKey", "x"), "");
    EXPECT_EQ(onDisk.value("loginType", 0), -1);

    // Setting aside, wiping and putting back: one write each.
    QSAPrefCtl::setSession(5001, "guest-token", std::string("guest-key"), 9999);
    using Change = bool (*)();
    for (const Change change : {Change(QSAPrefCtl::keepSessionAside), Change(QSAPrefCtl::removeAll),
                                Change(QSAPrefCtl::putSessionBack)}) {
        writes = d.writes();
        change();
        EXPECT_EQ(d.writes(), writes + 1);
    }
    EXPECT_EQ(QSAPrefCtl::qssn(), 5001);
    EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
}

// A store written by an earlier version, its keys one by one, keeps its
// session, and the restore it was in the middle of.
TEST_F(SessionStore, AStoreOfAnEarlierVersionKeepsItsSession)
{
    const std::string file = folder + "/config/userdefaults.json";
    std::filesystem::create_directories(folder + "/config");
    std::ofstream(file) << R"({"qssn":5001,"qsToken":"guest-token","masterKey":"guest-key","loginType":9999,)"
                           R"("temp_qssn":4,"temp_loginType":101,"pushKey":"AB","locale":3})";
    UserDefaults::setStorageFolder(folder + "/config");
    QSAPrefCtl::recoverSessionAside();
    settleStore();
    EXPECT_EQ(QSAPrefCtl::qssn(), 5001);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "guest-token");
    EXPECT_EQ(QSAPrefCtl::masterKey(), "guest-key");
    EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
    EXPECT_EQ(QSAPrefCtl::tempQSSN(), 4);
    EXPECT_EQ(QSAPrefCtl::loginTypeAside(), std::nullopt);

    // An earlier version's restore, ended by the run after the sign-out.
    std::ofstream(file) << R"({"qssn":0,"masterKey":"","qsToken":"","loginType":-1,)"
                           R"("sessionAside":{"qssn":5001,"qsToken":"guest-token","masterKey":"guest-key",)"
                           R"("loginType":9999}})";
    UserDefaults::setStorageFolder(folder + "/config");
    EXPECT_EQ(QSAPrefCtl::loginTypeAside(), 9999);
    QSAPrefCtl::recoverSessionAside();
    settleStore();
    EXPECT_EQ(QSAPrefCtl::qssn(), 5001);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "guest-token");
    EXPECT_EQ(QSAPrefCtl::loginType(), 9999);
    EXPECT_EQ(QSAPrefCtl::loginTypeAside(), std::nullopt);
}

TEST_F(SessionStore, MemoryOnlyValues)
{
    QSAPrefCtl::setTempUserLoginInfo(1LL << 40, QVBytes{1, 2});
    EXPECT_EQ(QSAPrefCtl::tempUserLoginInfo(1LL << 40), (QVBytes{1, 2}));
    EXPECT_EQ(QSAPrefCtl::tempUserLoginInfo(1), std::nullopt);
    QSAPrefCtl::clearTempUserLoginInfo();
    EXPECT_EQ(QSAPrefCtl::tempUserLoginInfo(1LL << 40), std::nullopt);
    QSAPrefCtl::setWithDrawalUserInfo(QVBytes{9});
    QSAPrefCtl::removeAll();
    EXPECT_EQ(QSAPrefCtl::withDrawalUserInfo(), (QVBytes{9}));
    QSAPrefCtl::setWithDrawalUserInfo(std::nullopt);
}

TEST_F(Defaults, FileIsPrivateAndSurvivesAReload)
{
    QSAPrefCtl::setQSSN(9007199254740993LL); // beyond a double's exact range
    QSAPrefCtl::setQSToken("t");
    const std::string path = UserDefaults::standardUserDefaults().path();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    UserDefaults::setStorageFolder(folder + "/config"); // as a new process would read it
    EXPECT_EQ(QSAPrefCtl::qssn(), 9007199254740993LL);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "t");
}

TEST_F(Defaults, CorruptOrMistypedFileGivesDefaults)
{
    const std::string path = folder + "/other/userdefaults.json";
    ASSERT_TRUE(std::filesystem::create_directories(folder + "/other"));
    {
        std::ofstream out(path);
        out << R"({"qssn": "12", "loginType": 99999999999, "qsToken": 5, "isGlobal": "yes")";
    }
    UserDefaults::setStorageFolder(folder + "/other");
    EXPECT_EQ(QSAPrefCtl::qssn(), 0);
    EXPECT_EQ(QSAPrefCtl::isGlobal(), false);
    storewriter::drain();
    EXPECT_TRUE(std::filesystem::exists(path + ".damaged")); // not JSON: set aside (by the writer), not overwritten
    {
        std::ofstream out(path);
        out << R"({"qssn": "12", "loginType": 99999999999, "qsToken": 5, "isGlobal": "yes"})";
    }
    UserDefaults::setStorageFolder(folder + "/other");
    EXPECT_EQ(QSAPrefCtl::qssn(), 0);
    EXPECT_EQ(QSAPrefCtl::loginType(), -1);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "");
    EXPECT_FALSE(QSAPrefCtl::isGlobal());
    QSAPrefCtl::setLoginType(4); // and the file is replaced whole, readable again
    UserDefaults::setStorageFolder(folder + "/other");
    EXPECT_EQ(QSAPrefCtl::loginType(), 4);
    // Past a signed 64-bit number: no wrapping to a small (negative) one.
    {
        std::ofstream out(path);
        out << R"({"qssn": 18446744073709551611, "loginType": 18446744073709551611,)"
               R"( "sessionAside": {"loginType": 18446744073709551611}})";
    }
    UserDefaults::setStorageFolder(folder + "/other");
    EXPECT_EQ(QSAPrefCtl::qssn(), 0);
    EXPECT_EQ(QSAPrefCtl::loginType(), -1);
    EXPECT_EQ(QSAPrefCtl::loginTypeAside(), QSLoginType::LoginNone);
}

// A file nested past the stores' bound would overflow the stack of the
// writer (and stall the start): it is set aside and the session starts from
// the defaults at once.
TEST_F(Defaults, DeeplyNestedFileIsSetAside)
{
    const std::string path = folder + "/deep/userdefaults.json";
    ASSERT_TRUE(std::filesystem::create_directories(folder + "/deep"));
    {
        std::ofstream out(path);
        out << R"({"loginType": 4, "x": )" << std::string(100000, '[') << std::string(100000, ']') << "}";
    }
    UserDefaults::setStorageFolder(folder + "/deep");
    EXPECT_EQ(QSAPrefCtl::loginType(), -1);
    storewriter::drain();
    EXPECT_TRUE(std::filesystem::exists(path + ".damaged"));
    QSAPrefCtl::setLoginType(101);
    UserDefaults::setStorageFolder(folder + "/deep");
    EXPECT_EQ(QSAPrefCtl::loginType(), 101);
}

// A store damaged again after an earlier copy was set aside: each copy takes
// a free name, none is renamed over another (each may hold a session).
TEST_F(Defaults, EachDamagedCopyIsKept)
{
    const std::string path = folder + "/again/userdefaults.json";
    ASSERT_TRUE(std::filesystem::create_directories(folder + "/again"));
    auto text = [](const std::string& file) {
        std::stringstream out;
        out << std::ifstream(file).rdbuf();
        return out.str();
    };
    const std::string damaged[] = {R"({"qssn": 1,)", R"({"qssn": 2,)", R"({"qssn": 3,)"};
    for (const std::string& bytes : damaged) {
        std::ofstream(path) << bytes;
        testing::internal::CaptureStderr();
        UserDefaults::setStorageFolder(folder + "/again");
        EXPECT_EQ(QSAPrefCtl::qssn(), 0);
        storewriter::drain();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("set aside as " + path + ".damaged"), std::string::npos) << said;
    }
    EXPECT_EQ(text(path + ".damaged"), damaged[0]);
    EXPECT_EQ(text(path + ".damaged-2"), damaged[1]);
    EXPECT_EQ(text(path + ".damaged-3"), damaged[2]);
    QSAPrefCtl::setLoginType(4);
    UserDefaults::setStorageFolder(folder + "/again");
    EXPECT_EQ(QSAPrefCtl::loginType(), 4);
}

// A store file that is no file of ours (a FIFO would hold the start for
// ever, a link to /dev/zero would be read until memory runs out, a huge
// file or text that is not JSON is no store either): each store sets it
// aside as damaged at once and starts from its defaults, and its next write
// makes a good file.
TEST_F(DeviceIdentity, StoreFilesThatAreNoStoresAreSetAside)
{
    struct Damage
    {
        const char* name;
        bool (*make)(const std::string& path);
    };
    const Damage damages[] = {
        {"fifo", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
        {"device", [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }},
        {"huge",
         [](const std::string& path) {
             std::ofstream(path) << "{}";
             return truncate(path.c_str(), kStoreMaxBytes + 1) == 0;
         }},
        {"not JSON", [](const std::string& path) { return bool(std::ofstream(path) << R"({"loginType": 4,)"); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string config = folder + "/" + damage.name + "/config";
        const std::string slots = folder + "/" + damage.name + "/pasteboards";
        ASSERT_TRUE(std::filesystem::create_directories(config));
        ASSERT_TRUE(std::filesystem::create_directories(slots));
        const std::string files[] = {config + "/userdefaults.json", config + "/keychain.json",
                                     slots + "/" + QVUDID::slotName(0)};
        for (const std::string& file : files)
            ASSERT_TRUE(damage.make(file)) << file;

        UserDefaults::setStorageFolder(config);
        Pasteboard::setStorageFolder(slots);
        QVUDID::forgetCachedValue();
        EXPECT_EQ(QSAPrefCtl::loginType(), -1);
        const std::string id = QVUDID::value(); // reads the keychain and the slots
        EXPECT_EQ(id.size(), 49u);
        storewriter::drain();
        for (const std::string& file : files)
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file + ".damaged"))) << file;

        QSAPrefCtl::setLoginType(4);
        UserDefaults::setStorageFolder(config); // read again, as the next start does
        EXPECT_EQ(QSAPrefCtl::loginType(), 4);
        EXPECT_EQ(KeychainItem(QVUDID::kKeychainIdentifier).account(), id);
        for (const std::string& file : files)
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << file;
    }
}

namespace {

// Runs body in a child process as another user, with its standard error in
// errors: root's tests as "nobody", whom a file of mode 0600 keeps out;
// others as themselves (unreadable must then make the files mode 0000).
// The child's exit code.
int asAnotherUser(const std::string& errors, const std::function<bool()>& body)
{
    const passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0)
            _exit(2);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(3);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void unreadable(const std::string& path)
{
    ASSERT_EQ(chmod(path.c_str(), geteuid() == 0 ? 0600 : 0000), 0);
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// A run under another user (sudo) leaves store files the player's own user
// cannot read. They hold the signed-in session: the next run starts signed
// out but writes nothing over them, and says so once per file. The folder
// lets anyone replace its files, so only the store's restraint keeps them.
TEST_F(Defaults, StoreOfAnotherUserIsKept)
{
    const std::string config = folder + "/config";
    ASSERT_TRUE(std::filesystem::create_directories(config));
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(chmod(config.c_str(), 0777), 0);
    const std::string session = R"({"qssn": 8123, "qsToken": "token", "loginType": 4})";
    const std::string files[] = {config + "/userdefaults.json", config + "/keychain.json",
                                 config + "/localnotifications.json"};
    const std::string texts[] = {session, R"({"quarn_key_device_key_": {"account": "I-old"}})",
                                 R"([{"fireDate": 4e9, "userInfo": {"notificationID": 1}}])"};
    for (size_t i = 0; i < std::size(files); ++i) {
        ASSERT_TRUE(bool(std::ofstream(files[i]) << texts[i]));
        unreadable(files[i]);
    }

    const std::string errors = folder + "/errors.txt";
    const int code = asAnotherUser(errors, [&] {
        UserDefaults::setStorageFolder(config);
        bool ok = QSAPrefCtl::qssn() == 0 && QSAPrefCtl::loginType() == -1; // signed out for this run
        QSAPrefCtl::setCountry(3);
        QSAPrefCtl::removeAll();
        ok = ok && QSAPrefCtl::country() == 3; // kept in memory
        KeychainItem item(QVUDID::kKeychainIdentifier);
        ok = ok && item.account().empty();
        item.setAccount("I-new");
        ok = ok && item.account() == "I-new"; // kept in memory
        services::LocalNotificationCenter notifications(files[2]);
        services::LocalNotification later;
        later.fireDate = services::LocalNotificationCenter::systemTime() + 3600;
        notifications.scheduleLocalNotification(later);
        ok = ok && notifications.scheduledLocalNotifications().size() == 1;
        storewriter::drain(); // every write tried
        return ok;
    });
    EXPECT_EQ(code, 0);

    for (size_t i = 0; i < std::size(files); ++i) {
        chmod(files[i].c_str(), 0600);
        EXPECT_EQ(fileText(files[i]), texts[i]) << files[i];
    }
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(config))
        entries += entry.path().filename() != kStoreCopiesFolder; // the store's own, where its runs take turns
    EXPECT_EQ(entries, std::size(files)) << "no temporary or damaged file beside them";
    std::istringstream lines(fileText(errors));
    std::vector<std::string> said;
    for (std::string line; std::getline(lines, line);)
        said.push_back(line);
    ASSERT_EQ(said.size(), std::size(files)) << fileText(errors);
    for (size_t i = 0; i < std::size(files); ++i) {
        EXPECT_NE(said[i].find(files[i] + " cannot be read (" + strerror(EACCES) + ")"), std::string::npos) << said[i];
        EXPECT_NE(said[i].find("writes nothing over it"), std::string::npos) << said[i];
    }
}

// A save that cannot be written says why, and leaves the file as it was.
TEST_F(Defaults, AFailedWriteSaysWhy)
{
    QSAPrefCtl::setQSToken("before");
    const std::string path = UserDefaults::standardUserDefaults().path();
    const std::string before = fileText(path);
    std::string said;
    {
        StderrPipe err;
        {
            FileSizeLimit full;
            QSAPrefCtl::setQSToken("after");
        }
        said = err.text();
    }
    EXPECT_NE(said.find("store: cannot write " + path + ": " + strerror(EFBIG)), std::string::npos) << said;
    EXPECT_EQ(fileText(path), before);
}

namespace {

// The store's copies of a file, in the store's own folder of copies.
std::vector<std::string> copiesBeside(const std::string& path)
{
    std::vector<std::string> copies;
    const std::filesystem::path file(path);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path() / kStoreCopiesFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(file.filename().string() + ".", 0) == 0)
            copies.push_back(name);
    }
    return copies;
}

} // namespace

// A change of the session that cannot be written is not made: the call
// says so with the system's reason, and memory and file hold the session
// as before. Once the store can be written the same change is made.
TEST_F(SessionStore, AChangeThatCannotBeWrittenIsNotMade)
{
    const struct
    {
        const char* name;
        std::function<bool()> change;
    } changes[] = {
        {"setSession", [] { return QSAPrefCtl::setSession(7001, "restored", std::nullopt, 9999); }},
        {"removeAll", [] { return QSAPrefCtl::removeAll(); }},
        {"copyFromTempKeys", [] { return QSAPrefCtl::copyFromTempKeys(); }},
        {"setTempSignIn",
         [] { return QSAPrefCtl::setTempSignIn(7002, std::string("t"), std::nullopt, 101, std::nullopt, std::nullopt); }},
        {"keepSessionAside", [] { return QSAPrefCtl::keepSessionAside(); }},
    };
    const std::string path = UserDefaults::standardUserDefaults().path();
    for (const auto& c : changes) {
        ASSERT_TRUE(QSAPrefCtl::removeAll());
        ASSERT_TRUE(QSAPrefCtl::setSession(5001, "guest-token", std::string("guest-key"), 9999));
        ASSERT_TRUE(QSAPrefCtl::setTempSignIn(6001, std::string("temp-token"), std::nullopt, 1, std::nullopt,
                                              std::nullopt));
        const std::string before = fileText(path);
        {
            FileSizeLimit limit;
            EXPECT_FALSE(c.change()) << c.name;
        }
        EXPECT_EQ(QSAPrefCtl::storeFailure(), std::string("The session could not be saved: ") + strerror(EFBIG));
        EXPECT_EQ(fileText(path), before) << c.name;
        EXPECT_EQ(QSAPrefCtl::qssn(), 5001) << c.name;
        EXPECT_EQ(QSAPrefCtl::qsToken(), "guest-token") << c.name;
        EXPECT_EQ(QSAPrefCtl::loginType(), 9999) << c.name;
        EXPECT_EQ(QSAPrefCtl::tempQSSN(), 6001) << c.name;
        EXPECT_EQ(QSAPrefCtl::loginTypeAside(), std::nullopt) << c.name;
        EXPECT_TRUE(copiesBeside(path).empty()) << c.name;
        EXPECT_TRUE(c.change()) << c.name;
        EXPECT_NE(fileText(path), before) << c.name;
    }
}

// A value the store could not take waits for the next write, but a change
// of the session made since is the later one: a sign-out once space is back
// removes the key for good, in memory and in the file.
TEST_F(SessionStore, AChangeMadeSinceWinsOverOneNotYetWritten)
{
    ASSERT_TRUE(QSAPrefCtl::setSession(5001, "guest-token", std::string("guest-key"), 9999));
    const std::string path = UserDefaults::standardUserDefaults().path();
    {
        FileSizeLimit limit;
        QSAPrefCtl::setMemID("member-1");
    }
    EXPECT_EQ(QSAPrefCtl::memID(), "member-1");
    ASSERT_TRUE(QSAPrefCtl::removeAll());
    EXPECT_EQ(QSAPrefCtl::memID(), "");
    QSAPrefCtl::setCountry(2); // a later write of another key
    EXPECT_EQ(QSAPrefCtl::memID(), "");
    EXPECT_EQ(fileText(path).find("member-1"), std::string::npos);
}

// Two runs of one game on one store: each writes only what it changed, and
// each finds the other's change at its next read. Run at once, neither
// loses a write to the other.
TEST_F(SessionStore, TwoRunsOnOneStoreLoseNothing)
{
    UserDefaults& mine = UserDefaults::standardUserDefaults();
    ASSERT_TRUE(QSAPrefCtl::setSession(5001, "guest-token", std::string("guest-key"), 9999));
    UserDefaults other(mine.path()); // started now

    // The other run restores; this one ticks a banner's "Do not show today".
    ASSERT_TRUE(other.commit({{"qssn", 7001}, {"qsToken", "restored"}}));
    EXPECT_EQ(QSAPrefCtl::qssn(), 7001);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "restored");
    QSAPrefCtl::setNotShowDateForBanner(3, "20261215"); // written behind
    storewriter::drain();
    EXPECT_EQ(other.objectForKey("banner_3"), "20261215");
    UserDefaults next(mine.path());
    EXPECT_EQ(next.objectForKey("qssn"), 7001);
    EXPECT_EQ(next.objectForKey("masterKey"), "guest-key");
    EXPECT_EQ(next.objectForKey("banner_3"), "20261215");

    // A change not yet written stays this run's over the other's.
    mine.setObject("country", 4);
    ASSERT_TRUE(other.commit({{"country", 2}, {"locale", 1}}));
    EXPECT_EQ(QSAPrefCtl::country(), 4);
    EXPECT_EQ(QSAPrefCtl::locale(), 1);

    // Another process writing its own keys while this one writes its own.
    constexpr int kWrites = 40;
    const pid_t child = fork();
    if (child == 0) {
        UserDefaults store(mine.path());
        for (int i = 0; i < kWrites; ++i)
            if (!store.commit({{"child_" + std::to_string(i), i}}))
                _exit(1);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    for (int i = 0; i < kWrites; ++i) {
        mine.setObject("parent_" + std::to_string(i), i);
        EXPECT_TRUE(mine.synchronize());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const nlohmann::json stored = nlohmann::json::parse(fileText(mine.path()));
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(stored.value("child_" + std::to_string(i), -1), i);
        EXPECT_EQ(stored.value("parent_" + std::to_string(i), -1), i);
    }
    EXPECT_EQ(stored.value("qssn", 0), 7001);
}

namespace {

// Each file of the store and a write of it by its own writer, made.
struct StoreFileWrite
{
    const char* name;
    std::function<void(const std::string& text)> write;
};

const StoreFileWrite kStoreFileWrites[] = {
    {"userdefaults.json",
     [](const std::string& text) {
         UserDefaults::standardUserDefaults().setObject("note", text);
         UserDefaults::standardUserDefaults().writeBehind();
     }},
    {"keychain.json", [](const std::string& text) { KeychainItem("facebook").setAccount(text); }},
    {"localnotifications.json",
     [](const std::string& text) {
         services::LocalNotification later;
         later.fireDate = 4e9;
         later.alertBody = text;
         services::localNotifications()->scheduleLocalNotification(later);
     }},
};

} // namespace

// A run killed while it writes a file of the store (here by the file-size
// limit's signal, in the middle of its copy) leaves that copy, a token in
// it; the next start removes it and keeps what the file held.
TEST_F(SessionStore, AKilledWriteLeavesNoCopyAtTheNextStart)
{
    const std::string config = folder + "/config";
    for (const StoreFileWrite& file : kStoreFileWrites) {
        SCOPED_TRACE(file.name);
        const std::string path = config + "/" + file.name;
        file.write("kept");
        storewriter::drain();
        const std::string before = fileText(path);
        fflush(stderr);
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGXFSZ, SIG_DFL);
            const rlimit small{64, 64};
            setrlimit(RLIMIT_FSIZE, &small);
            file.write("token-" + std::string(4096, 't'));
            storewriter::drain();
            _exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        ASSERT_EQ(copiesBeside(path).size(), 1u);

        UserDefaults::setStorageFolder(config); // the next start
        services::localNotifications();
        KeychainItem("facebook").account();
        EXPECT_TRUE(copiesBeside(path).empty());
        EXPECT_EQ(fileText(path), before);
    }
}

// Files of the user's beside the store, whatever their names: a start and
// a write of each file leave every one in place. Earlier builds made their
// copies beside the files ("<name>.tmp-XXXXXX", "<name>.XXXXXX"); as no name
// tells them for certain from a user's, they stay too.
TEST_F(SessionStore, UsersFilesBesideTheStoreStay)
{
    const std::string config = folder + "/config";
    ASSERT_TRUE(storefile_makeFolder(config));
    const char* const names[] = {
        "userdefaults.json.Backup", "userdefaults.json.BACKUP", "userdefaults.json.old123",
        "userdefaults.json.2024v1", "userdefaults.json.Saved1", "userdefaults.json.backup",
        "userdefaults.json.tmp-aB3xZ9", "userdefaults.json.aB3xZ9", "keychain.json.mine",
        "keychain.json.tmp-Q1w2E3", "localnotifications.json.Saved1", ".store-copies-notes",
    };
    for (const char* name : names)
        ASSERT_TRUE(bool(std::ofstream(config + "/" + name) << R"({"qsToken":"hand-kept"})")) << name;

    UserDefaults::setStorageFolder(config); // a start
    services::localNotifications();
    KeychainItem("facebook").account();
    for (const StoreFileWrite& file : kStoreFileWrites)
        file.write("written");
    storewriter::drain();

    for (const char* name : names)
        EXPECT_EQ(fileText(config + "/" + name), R"({"qsToken":"hand-kept"})") << name;
}

// Another run holds the store's lock, stopped in the middle of its write (a
// debugger, Ctrl+Z). A change of the session that cannot have the lock
// within the bound is not made: it fails with that reason, and the file and
// memory hold what they held. Once the other run goes on, its write lands
// whole, and this run's next change keeps it: nothing stored is undone.
TEST_F(SessionStore, NoChangeWithoutTheLock)
{
    ASSERT_TRUE(QSAPrefCtl::setSession(5001, "guest-token", std::string("guest-key"), 9999));
    const std::string path = UserDefaults::standardUserDefaults().path();
    const std::string config = folder + "/config";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(stderr);
    const pid_t other = fork();
    if (other == 0) {
        // The other run signs in a guest of its own: it stops while it holds
        // the lock, its change made and not yet written.
        const StoreResult done = StoreFile(path, nlohmann::json::value_t::object).change([&](nlohmann::json& values) {
            values["qssn"] = 4242;
            values["qsToken"] = "other-token";
            if (write(fds[1], "w", 1) != 1)
                _exit(2);
            raise(SIGSTOP);
            return true;
        });
        _exit(done ? 0 : 1);
    }
    ASSERT_GT(other, 0);
    close(fds[1]);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, WUNTRACED), other);
    ASSERT_TRUE(WIFSTOPPED(status));

    storefile_setLockWait(std::chrono::milliseconds(300));
    const std::string before = fileText(path);
    const std::string reason =
        "The session could not be saved: another run of the game kept the store locked past 0.3 s (" + config + ")";
    EXPECT_FALSE(QSAPrefCtl::setSession(7001, "mine", std::nullopt, 9999));
    EXPECT_EQ(QSAPrefCtl::storeFailure(), reason);
    std::optional<QSStoreOutcome> told;
    QSAPrefCtl::removeAll([&](const QSStoreOutcome& outcome) { told = outcome; });
    ASSERT_TRUE(pumpUntil([&] { return told.has_value(); }));
    EXPECT_FALSE(told->stored);
    EXPECT_EQ(told->failure, reason);
    EXPECT_EQ(fileText(path), before);
    EXPECT_EQ(QSAPrefCtl::qssn(), 5001);
    EXPECT_TRUE(copiesBeside(path).empty()) << "nothing taken from the run that holds the lock";

    kill(other, SIGCONT);
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    storefile_setLockWait(std::chrono::seconds(20));
    EXPECT_EQ(QSAPrefCtl::qssn(), 4242);
    QSAPrefCtl::setCountry(2); // a later write of this run
    storewriter::drain();
    const nlohmann::json stored = nlohmann::json::parse(fileText(path));
    EXPECT_EQ(stored.value("qssn", 0), 4242);
    EXPECT_EQ(stored.value("qsToken", ""), "other-token");
    EXPECT_EQ(stored.value("country", -1), 2);
}

// Another run of the game holds the store's lock and replaces a file of it
// again and again while this run's change of that file waits for the lock:
// the change reads as this run made it all the while, with the other run's
// values beside it, and once written the file holds both.
TEST_F(SessionStore, AChangeWaitingForTheLockReadsAsMadeWhileAnotherRunWrites)
{
    const struct
    {
        const char* file;
        std::function<void()> change;
        std::function<std::string()> read;
        const char* key;      // the change's key in the file
        nlohmann::json value; // and its value there
    } cases[] = {
        {"userdefaults.json", [] { QSAPrefCtl::setCountry(4); },
         [] { return std::to_string(QSAPrefCtl::country()); }, "country", 4},
        {"keychain.json", [] { KeychainItem("facebook").setAccount("fb-token"); },
         [] { return KeychainItem("facebook").account(); }, "facebook", {{"account", "fb-token"}}},
    };
    const std::string config = folder + "/config";
    ASSERT_TRUE(storefile_makeFolder(config));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = config + "/" + c.file;
        {
            StoreLockedByAnotherRun other(config);
            c.change();
            const std::string made = c.read();
            // The other run's writes while it holds the lock, each a new
            // file of what the file held and its own key.
            int writes = 0;
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (std::chrono::steady_clock::now() < end) {
                nlohmann::json values = nlohmann::json::parse(fileText(path), nullptr, false);
                if (!values.is_object())
                    values = nlohmann::json::object();
                values["other"] = ++writes;
                const std::string copy = path + ".other";
                std::ofstream(copy) << values.dump();
                ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);
                ASSERT_EQ(c.read(), made) << "after the other run's write " << writes;
            }
        }
        storewriter::drain();
        const nlohmann::json stored = nlohmann::json::parse(fileText(path));
        EXPECT_EQ(stored.value(c.key, nlohmann::json()), c.value) << stored.dump();
        EXPECT_TRUE(stored.contains("other")) << stored.dump();
    }
}

// A setting of one of the session's keys, not yet written when a change of
// the session names that key and leaves it as the file holds it (a session
// put back with none aside): the setting is still written after it, and the
// next start finds it.
TEST_F(SessionStore, ASettingAChangeLeavesAsItWasIsStillWritten)
{
    std::optional<QSStoreOutcome> told;
    {
        StoreWriterHeld held; // both asked before the writer takes either
        QSAPrefCtl::setMemID("member-7");
        QSAPrefCtl::putSessionBack([&](const QSStoreOutcome& outcome) { told = outcome; });
    }
    ASSERT_TRUE(pumpUntil([&] { return told.has_value(); }));
    EXPECT_TRUE(told->stored);
    settleStore();
    EXPECT_EQ(QSAPrefCtl::memID(), "member-7");
    UserDefaults next(UserDefaults::standardUserDefaults().path());
    EXPECT_EQ(next.objectForKey("memID"), "member-7");
}

TEST_F(DeviceIdentity, FreshDeviceMakesOneIdentifierAndSpreadsIt)
{
    const std::string id = QVUDID::value();
    ASSERT_EQ(id.size(), 49u);
    EXPECT_EQ(id[0], 'I');
    EXPECT_EQ(id.substr(37), "000000000000");
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 1), std::string::npos);

    EXPECT_EQ(KeychainItem(QVUDID::kKeychainIdentifier).account(), id);
    const nlohmann::json local = UserDefaults::standardUserDefaults().objectForKey("QVUDIDKey");
    EXPECT_EQ(local["QVUDIDKey"], id);
    EXPECT_EQ(local["UDID_slot"], QVUDID::slotName(0));
    auto slot0 = Pasteboard::pasteboardWithName(QVUDID::slotName(0), false);
    ASSERT_TRUE(slot0);
    EXPECT_EQ(QVUDID::_getDictFromPasteboard(*slot0)["QVUDIDKey"], id);
    EXPECT_EQ(Pasteboard::pasteboardWithName(QVUDID::slotName(1), false), nullptr);

    storewriter::drain(); // the keychain, written behind
    struct stat st;
    ASSERT_EQ(stat(KeychainItem::storagePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(QVUDID::value(), id);
    QVUDID::forgetCachedValue();
    EXPECT_EQ(QVUDID::value(), id); // from the keychain
}

namespace {

void putSlot(int n, const std::string& id, const std::string& appUID)
{
    auto pb = Pasteboard::pasteboardWithName(QVUDID::slotName(n), true);
    ASSERT_TRUE(pb);
    QVUDID::_setDict({{"QVUDIDKey", id}, {"UDID_appUID", appUID}}, *pb);
}

} // namespace

TEST_F(DeviceIdentity, MajorityOfSlotsWins)
{
    putSlot(0, "I-one", "app-a");
    putSlot(1, "I-two", "app-b");
    putSlot(3, "I-two", "app-c");
    QVUDIDError error;
    EXPECT_EQ(QVUDID::valueWithError2(&error), "I-two"); // finds without writing
    EXPECT_EQ(Pasteboard::pasteboardWithName(QVUDID::slotName(2), false), nullptr);

    EXPECT_EQ(QVUDID::valueWithError(&error), "I-two");
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.description, "UDID succesfully retrieved");
    // This installation took the first free slot.
    auto slot2 = Pasteboard::pasteboardWithName(QVUDID::slotName(2), false);
    ASSERT_TRUE(slot2);
    EXPECT_EQ(QVUDID::_getDictFromPasteboard(*slot2)["QVUDIDKey"], "I-two");

    EXPECT_EQ(QVUDID::valueWithError(&error), "I-two");
    EXPECT_EQ(error.description, "UDID in cache from first call");
}

TEST_F(DeviceIdentity, StoredIdentifierDisagreeingWithSlotsIsReported)
{
    UserDefaults::standardUserDefaults().setObject("QVUDIDKey", {{"QVUDIDKey", "I-mine"}, {"UDID_slot", "x"}});
    putSlot(0, "I-theirs", "app-a");
    putSlot(1, "I-theirs", "app-b");
    QVUDIDError error;
    EXPECT_EQ(QVUDID::valueWithError(&error), "I-mine");
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.domain, "com.quarn");
}

TEST_F(DeviceIdentity, DamagedSlotsReadAsEmpty)
{
    ASSERT_TRUE(std::filesystem::create_directories(Pasteboard::storageFolder()));
    {
        std::ofstream out(Pasteboard::storageFolder() + "/" + QVUDID::slotName(0));
        out << "\x01garbage";
    }
    putSlot(1, "I-good", "app-a");
    EXPECT_EQ(QVUDID::valueWithError(nullptr), "I-good");
    EXPECT_EQ(Pasteboard::pasteboardWithName("../escape", true), nullptr);
}

// Each game its own store under $XDG_CONFIG_HOME/velmora; the store every
// game shared before goes to the first game only when no game has one yet.
class GameStore : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        const char* xdg = getenv("XDG_CONFIG_HOME");
        savedXdg_ = xdg ? std::optional<std::string>(xdg) : std::nullopt;
        setenv("XDG_CONFIG_HOME", (folder + "/xdg").c_str(), 1);
        base = folder + "/xdg/velmora";
    }
    void TearDown() override
    {
        if (savedXdg_)
            setenv("XDG_CONFIG_HOME", savedXdg_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        KitTest::TearDown();
    }

    std::string base;

private:
    std::optional<std::string> savedXdg_;
};

TEST_F(GameStore, FolderNames)
{
    const std::string project = UserDefaults::gameFolderName("", "/games/one");
    EXPECT_EQ(project.rfind("project-", 0), 0u);
    EXPECT_EQ(project.size(), 28u);
    EXPECT_EQ(UserDefaults::gameFolderName("", "/games/one"), project);
    EXPECT_NE(UserDefaults::gameFolderName("", "/games/two"), project);
    EXPECT_EQ(UserDefaults::gameFolderName("com.example.game", "/games/one"), "com.example.game");
    for (const char* unsafe : {"..", "a/b", ".hidden", "com example"})
        EXPECT_EQ(UserDefaults::gameFolderName(unsafe, "").rfind("bundle-", 0), 0u) << unsafe;
}

TEST_F(GameStore, SecondGameStartsSignedOut)
{
    UserDefaults::selectGame("com.first", "/games/one");
    EXPECT_EQ(UserDefaults::storageFolder(), base + "/com.first");
    QSAPrefCtl::setQSSN(77);
    QSAPrefCtl::setQSToken("first-token");
    KeychainItem("qsa").setAccount("first-auth");
    services::LocalNotification later;
    later.fireDate = 4e9;
    services::localNotifications()->scheduleLocalNotification(later);
    EXPECT_EQ(services::localNotifications()->path(), base + "/com.first/localnotifications.json");

    UserDefaults::selectGame("com.second", "/games/two");
    EXPECT_EQ(QSAPrefCtl::qssn(), 0);
    EXPECT_EQ(QSAPrefCtl::qsToken(), "");
    EXPECT_EQ(KeychainItem("qsa").account(), "");
    EXPECT_TRUE(services::localNotifications()->scheduledLocalNotifications().empty());

    UserDefaults::selectGame("com.first", "/games/one");
    EXPECT_EQ(QSAPrefCtl::qssn(), 77);
    EXPECT_EQ(KeychainItem("qsa").account(), "first-auth");
    EXPECT_EQ(services::localNotifications()->scheduledLocalNotifications().size(), 1u);
}

TEST_F(GameStore, SharedStoreMovesOnlyWhenUnambiguous)
{
    struct Case
    {
        const char* otherFolder; // made before the game opens its store
        bool moved;
    };
    const Case cases[] = {{nullptr, true}, {"com.other", false}, {"com.game", false}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(base);
        ASSERT_TRUE(storefile_makeFolder(base));
        ASSERT_TRUE(bool(std::ofstream(base + "/userdefaults.json") << R"({"qssn":5})"));
        ASSERT_TRUE(bool(std::ofstream(base + "/keychain.json") << R"({"qsa":{"account":"old"}})"));
        if (c.otherFolder) {
            ASSERT_TRUE(storefile_makeFolder(base + "/" + c.otherFolder));
        }
        UserDefaults::selectGame("com.game", "");
        EXPECT_EQ(QSAPrefCtl::qssn(), c.moved ? 5 : 0) << (c.otherFolder ? c.otherFolder : "none");
        EXPECT_EQ(KeychainItem("qsa").account(), c.moved ? "old" : "");
        EXPECT_EQ(std::filesystem::exists(base + "/userdefaults.json"), !c.moved);
    }
}
