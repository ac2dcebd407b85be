#pragma once

// The device utilities of "vrkb": free space, push text, battery and the
// backup mark.

#include <lua.hpp>

// Sets getAvailableBytes, getPushBundle, getBatteryState,
// getBatteryPercents and addSkipBackupAttributeToItemAtPath on the table.
void vrkb_registerDeviceUtilities(lua_State* L, int table);

// The battery as the device reports it. state: 0 unknown, 1 unplugged,
// 2 charging, 3 full; level 0..1, or -1 when unknown.
struct vrkb_Battery
{
    int state = 0;
    float level = -1.0f;
};

// Reads the first battery among the power supplies under root (the kernel's
// power-supply class folder unless a test points elsewhere).
vrkb_Battery vrkb_readBattery();
void vrkb_setPowerSupplyRoot(const char* root); // null: the system's

// The script's percent: level times 100 in single precision, truncated.
int vrkb_batteryPercents(float level);
