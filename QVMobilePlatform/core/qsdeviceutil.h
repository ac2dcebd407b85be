#pragma once

#include <optional>
#include <string>

// What the kit reads of the device.
class QSDeviceUtil
{
public:
    // The cellular provider's mobile country / network code; none without a
    // carrier, which is always so on this platform.
    static std::optional<std::string> mcc();
    static std::optional<std::string> mnc();

    // The advertising identifier as upper-case UUID text: random, made once
    // and kept in the user defaults.
    static std::string advertisingIdentifier();

    // The "QSA_DEVICE_MODEL" setting, else the machine's product name, else
    // its architecture.
    static std::string deviceModel();
};
