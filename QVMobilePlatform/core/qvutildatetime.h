#pragma once

#include <ctime>
#include <string>

// The current date as text, in date patterns of the kind "yyyyMMdd"
// (y, M, d, H, m, s; other characters are copied).
class QVUtilDateTime
{
public:
    // In the time zone of London.
    static std::string getGMTZeroFormatString(const std::string& format);
    // In the device's time zone.
    static std::string getFormatString(const std::string& format);

    // Where "now" comes from; null restores the system clock (tests set
    // their own day).
    static void setClock(time_t (*now)());

    // The same for a given moment.
    static std::string formatLondon(const std::string& format, time_t when);
    static std::string formatLocal(const std::string& format, time_t when);
};
