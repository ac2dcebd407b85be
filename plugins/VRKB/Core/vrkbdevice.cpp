/*
 * Gives scripts free space on the documents drive, the pending push text, the battery state and
 * percent, and a backup mark that only checks that the file exists. The battery is read from sysfs
 * through vrkb_readBattery, which scans the power-supply folder (or the root set by
 * vrkb_setPowerSupplyRoot) and returns a vrkb_Battery. Both battery functions start a fresh scan
 * on every call.
 */
#include "vrkbdevice.h"

#include <sys/statvfs.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binderutil.h"
#include "gpath.h"
#include "gprint.h"
#include "hostservices.h"

namespace {

constexpr const char* kPowerSupplyRoot = "/sys/class/power_supply";
// Empty: kPowerSupplyRoot (nothing is allocated before the command line is read).
std::string powerSupplyRoot;

// The first line of a small attribute file, or "" when it cannot be read.
std::string readAttribute(const std::filesystem::path& path)
{
    // If the file cannot be opened, getline fails and line stays empty.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

int getAvailableBytes(lua_State* L)
{
    const std::string documents = gpath_getNativePath("|D|");
    struct statvfs info;
    if (documents.empty() || statvfs(documents.c_str(), &info) != 0) {
        // An empty native path has no errno of its own, so ENAMETOOLONG is reported for it.
        const long code = documents.empty() ? ENAMETOOLONG : errno;
        gprint_error("Error Obtaining System Memory Info: Domain = %s, Code = %ld", "POSIX", code);
        lua_pushnumber(L, 0);
        return 1;
    }
    // The number of blocks available to unprivileged users, times the fragment size, gives the
    // byte count.
    const unsigned long long bytes =
        static_cast<unsigned long long>(info.f_bavail) * static_cast<unsigned long long>(info.f_frsize);
    lua_pushnumber(L, static_cast<lua_Number>(bytes));
    return 1;
}

int getPushBundle(lua_State* L)
{
    std::string text;
    if (!host_takePushBundle(&text)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int getBatteryState(lua_State* L)
{
    // Shifted down by one for the script: unknown becomes -1, unplugged 0, charging 1 and full 2.
    lua_pushinteger(L, vrkb_readBattery().state - 1);
    return 1;
}

int getBatteryPercents(lua_State* L)
{
    // An unknown level of -1 comes out as -100.
    lua_pushinteger(L, vrkb_batteryPercents(vrkb_readBattery().level));
    return 1;
}

// Backups do not exist here, so there is no mark to set: an existing file
// counts as marked.
int addSkipBackupAttributeToItemAtPath(lua_State* L)
{
    const char* path = binderutil_checkString(L, 1);
    const std::string native = gpath_getNativePath(path);
    struct stat info;
    // Only the file's existence is checked; nothing is written to it.
    if (native.empty() || stat(native.c_str(), &info) != 0) {
        gprint_error("File not exist. %s", path);
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    return 1;
}

} // namespace

void vrkb_registerDeviceUtilities(lua_State* L, int table)
{
    static const luaL_Reg functions[] = {
        {"getAvailableBytes", getAvailableBytes},
        {"getPushBundle", getPushBundle},
        {"getBatteryState", getBatteryState},
        {"getBatteryPercents", getBatteryPercents},
        {"addSkipBackupAttributeToItemAtPath", addSkipBackupAttributeToItemAtPath},
    };
    for (const luaL_Reg& f : functions) {
        lua_pushcfunction(L, f.func);
        lua_setfield(L, table, f.name);
    }
}

void vrkb_setPowerSupplyRoot(const char* root)
{
    // Passing null clears the override, so readBattery falls back to kPowerSupplyRoot.
    powerSupplyRoot = root ? root : "";
}

vrkb_Battery vrkb_readBattery()
{
    vrkb_Battery battery;
    std::error_code ec;
    std::vector<std::filesystem::path> supplies;
    const std::string root = powerSupplyRoot.empty() ? kPowerSupplyRoot : powerSupplyRoot;
    // The error_code overload means a missing root gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(root, ec))
        supplies.push_back(entry.path());
    // Directory order is unspecified, so sorting makes the choice of the first battery repeatable.
    std::sort(supplies.begin(), supplies.end());
    for (const auto& supply : supplies) {
        // A missing "present" file reads as "", so that supply still counts as present.
        if (readAttribute(supply / "type") != "Battery" || readAttribute(supply / "present") == "0")
            continue;
        const std::string status = readAttribute(supply / "status");
        if (status == "Discharging")
            battery.state = 1;
        else if (status == "Charging" || status == "Not charging")
            battery.state = 2;
        else if (status == "Full")
            battery.state = 3;
        // Any status not listed above leaves state at 0, which means unknown.
        const std::string capacity = readAttribute(supply / "capacity");
        char* end = nullptr;
        const long percent = std::strtol(capacity.c_str(), &end, 10);
        // The capacity must be a whole decimal number from 0 to 100; for example "85" gives 0.85,
        // and anything else leaves level at -1.
        if (!capacity.empty() && *end == '\0' && percent >= 0 && percent <= 100)
            battery.level = static_cast<float>(percent) / 100.0f;
        // The scan stops at the first battery, even when its capacity could not be read.
        break;
    }
    return battery;
}

int vrkb_batteryPercents(float level)
{
    const float percents = level * 100.0f;
    return static_cast<int>(percents);
}
