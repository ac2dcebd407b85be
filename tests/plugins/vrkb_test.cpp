/*
 * Checks the small device functions of the Lua module "vrkb": its table of members, log lines, the
 * push bundle handoff, battery state read from a power-supply folder tree, free space and the
 * skip-backup call. The fixture loads the module for each test, and TearDown resets the
 * power-supply root and the push-bundle handler, both process-wide, before the state is closed.
 * The push-bundle test routes the host's handler through a file-level pointer to an AppDelegate on
 * its own stack.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include "appdelegate.h"
#include "hostservices.h"
#include "plugintestutil.h"
#include "vrkbdevice.h"

namespace {

class VrkbTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        ASSERT_EQ(run("vrkb = require 'vrkb'"), "");
    }
    void TearDown() override
    {
        // Both settings outlive a test, so they are reset here or a later test would read this
        // test's folders or delegate.
        vrkb_setPowerSupplyRoot(nullptr);
        host_setPushBundleHandler(nullptr);
        PluginTest::TearDown();
    }
};

// File scope because the host takes a plain function with no context; the push-bundle test sets it
// and sets it back to null before its AppDelegate goes out of scope.
AppDelegate* delegate = nullptr;

// Dereferences delegate unchecked, so it may only be installed while delegate points to a live
// AppDelegate.
bool takeFromDelegate(std::string* text)
{
    return delegate->takePushBundle(text);
}

} // namespace

TEST_F(VrkbTest, ModuleTable)
{
    // pairs gives no fixed order, so the names are sorted before they are joined and compared.
    EXPECT_EQ(output(R"(
        local names = {}
        for k, v in pairs(vrkb) do names[#names + 1] = k .. ":" .. type(v) end
        table.sort(names)
        print(table.concat(names, " "))
    )"),
              "addSkipBackupAttributeToItemAtPath:function crc32:table getAvailableBytes:function "
              "getBatteryPercents:function getBatteryState:function getPushBundle:function http:table log:function "
              "md5:table random:table sfu:table\n");
}

TEST_F(VrkbTest, LogLines)
{
    struct Case { const char* call; const char* line; };
    // The third argument is the level, VERBOSE when absent or nil; numbers are printed as text,
    // and % signs print as they are. A missing or table message, a boolean tag or a false level
    // gives no line.
    const Case cases[] = {
        {"vrkb.log('Net', 'connected')", "VERBOSE(Net) connected\n"},
        {"vrkb.log('Net', 42, 'ERROR')", "ERROR(Net) 42\n"},
        {"vrkb.log('Net', 'x', nil)", "VERBOSE(Net) x\n"},
        {"vrkb.log(1, 2.5, 3)", "3(1) 2.5\n"},
        {"vrkb.log('Net', '%s %d')", "VERBOSE(Net) %s %d\n"},
        {"vrkb.log('Net')", ""},
        {"vrkb.log()", ""},
        {"vrkb.log('Net', {})", ""},
        {"vrkb.log(true, 'x')", ""},
        {"vrkb.log('Net', 'x', false)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logOf(c.call), c.line) << c.call;
    // log returns no values at all, as select counting 0 shows.
    EXPECT_EQ(logOf("assert(select('#', vrkb.log('a', 'b')) == 0)"), "VERBOSE(a) b\n");
}

TEST_F(VrkbTest, PushBundleOnceThenNil)
{
    AppDelegate app;
    delegate = &app;
    host_setPushBundleHandler(takeFromDelegate);
    // Before any launch there is no bundle, so the call gives nil.
    EXPECT_EQ(output("print(vrkb.getPushBundle())"), "nil\n");

    const nlohmann::json payload = {{"aps", {{"alert", "hi"}}}, {"id", 7}};
    // The launch payload is handed over once, as compact JSON; the second call gives nil.
    app.didFinishLaunching(&payload, nullptr);
    EXPECT_EQ(output("print(vrkb.getPushBundle()) print(vrkb.getPushBundle())"),
              "{\"aps\":{\"alert\":\"hi\"},\"id\":7}\nnil\n");

    // A notification received while the app is Inactive becomes the next bundle.
    app.didReceiveNotification({{"n", 2}}, AppDelegate::Inactive);
    EXPECT_EQ(output("print(vrkb.getPushBundle())"), "{\"n\":2}\n");
    delegate = nullptr;

    // With no handler installed the module gives nil.
    host_setPushBundleHandler(nullptr);
    EXPECT_EQ(output("print(vrkb.getPushBundle())"), "nil\n");
}

TEST_F(VrkbTest, Battery)
{
    // Folders shaped like the kernel's power-supply class.
    struct Supply { const char* name; const char* type; const char* status; const char* capacity; const char* present; };
    struct Case { const char* label; std::vector<Supply> supplies; const char* want; };
    // State codes: -1 for no usable battery, 0 discharging, 1 charging (also "Not charging"), 2
    // full; -100 percent with no battery. A mains supply is ignored, present "0" counts as
    // removed, and an Unknown status with an unreadable capacity gives the no-battery pair.
    const Case cases[] = {
        {"none", {}, "-1\t-100\n"},
        {"mains only", {{"AC", "Mains", nullptr, nullptr, nullptr}}, "-1\t-100\n"},
        {"discharging", {{"AC", "Mains", nullptr, nullptr, nullptr}, {"BAT0", "Battery", "Discharging", "57", nullptr}},
         "0\t57\n"},
        {"charging", {{"BAT0", "Battery", "Charging", "3", "1"}}, "1\t3\n"},
        {"held below full", {{"BAT0", "Battery", "Not charging", "80", nullptr}}, "1\t80\n"},
        {"full", {{"BAT1", "Battery", "Full", "100", nullptr}}, "2\t100\n"},
        {"unknown state", {{"BAT0", "Battery", "Unknown", "garbage", nullptr}}, "-1\t-100\n"},
        {"removed", {{"BAT0", "Battery", "Charging", "50", "0"}}, "-1\t-100\n"},
    };
    for (const Case& c : cases) {
        // A fresh folder per case keeps one case's supplies out of the next.
        TempDir root;
        for (const Supply& s : c.supplies) {
            std::filesystem::create_directory(root.file(s.name));
            const std::pair<const char*, const char*> attributes[] = {
                {"type", s.type}, {"status", s.status}, {"capacity", s.capacity}, {"present", s.present}};
            for (const auto& [file, value] : attributes)
                if (value)
                    std::ofstream(root.file(std::string(s.name) + "/" + file)) << value << "\n";
        }
        vrkb_setPowerSupplyRoot(root.path().c_str());
        EXPECT_EQ(output("print(vrkb.getBatteryState(), vrkb.getBatteryPercents())"), c.want) << c.label;
    }
    // Fractions map to whole percents: 0.575 and 0.57 both give 57, and -1 gives -100, the value
    // shown above when there is no battery.
    EXPECT_EQ(vrkb_batteryPercents(0.575f), 57);
    EXPECT_EQ(vrkb_batteryPercents(0.57f), 57);
    EXPECT_EQ(vrkb_batteryPercents(-1.0f), -100);
}

TEST_F(VrkbTest, AvailableBytes)
{
    // Free space comes back as a positive whole number.
    EXPECT_EQ(output("local n = vrkb.getAvailableBytes() print(type(n), n > 0, n == math.floor(n))"),
              "number\ttrue\ttrue\n");
    // Pointing drive 1 at a folder that does not exist makes the call log the POSIX error code 2
    // and return 0.
    gpath_setDriveRoot(1, (documents_.path() + "/gone").c_str());
    EXPECT_EQ(logOf("assert(vrkb.getAvailableBytes() == 0)"),
              "Error Obtaining System Memory Info: Domain = POSIX, Code = 2\n");
}

TEST_F(VrkbTest, SkipBackupAttribute)
{
    // The |D| prefix addresses the documents folder the test wrote into; a missing file logs and
    // gives false, and a missing argument is a Lua argument error.
    documents_.write("save.dat", "x");
    EXPECT_EQ(logOf("assert(vrkb.addSkipBackupAttributeToItemAtPath('|D|save.dat') == true)"), "");
    EXPECT_EQ(logOf("assert(vrkb.addSkipBackupAttributeToItemAtPath('|D|missing.dat') == false)"),
              "File not exist. |D|missing.dat\n");
    EXPECT_EQ(run("vrkb.addSkipBackupAttributeToItemAtPath()"),
              "test:1: bad argument #1 to 'addSkipBackupAttributeToItemAtPath' (string expected, got no value)");
}
