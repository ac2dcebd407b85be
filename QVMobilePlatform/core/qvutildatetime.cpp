/*
 * Turns a moment into text by a repeated-letter pattern, either in the device's zone through
 * localtime_r or in London time worked out by hand from UTC. Both public getters read "now"
 * through a replaceable clock pointer, so setClock decides which day tests see.
 */
#include "qvutildatetime.h"

#include <cstdio>

namespace {

// Walks the pattern in runs of one letter; each known letter's run becomes its field zero-padded
// to the run length, at most 8, so "yyyyMMdd" gives 4+2+2 digits and "yy" keeps only the year
// modulo 100.
std::string format(const std::string& pattern, const struct tm& t)
{
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        int value = -1;
        switch (c) {
        case 'y': value = t.tm_year + 1900; break;
        case 'M': value = t.tm_mon + 1; break;
        case 'd': value = t.tm_mday; break;
        case 'H': value = t.tm_hour; break;
        case 'm': value = t.tm_min; break;
        case 's': value = t.tm_sec; break;
        default: break;
        }
        // None of the tm fields read here is negative, so -1 marks a letter with no field, and its
        // whole run is copied unchanged.
        if (value < 0) {
            out.append(run, c);
        } else {
            char digits[16];
            if (c == 'y' && run == 2)
                value %= 100;
            snprintf(digits, sizeof(digits), "%0*d", static_cast<int>(run > 8 ? 8 : run), value);
            out += digits;
        }
        i += run;
    }
    return out;
}

// Seconds since 1970 of the last Sunday of a month (0-based), 01:00 UTC.
time_t lastSundayOneUTC(int year, int month)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month + 1; // the first of the next month...
    t.tm_mday = 1;
    t.tm_hour = 1;
    time_t firstOfNext = timegm(&t);
    time_t last = firstOfNext - 86400; // ...less one day
    struct tm lt;
    gmtime_r(&last, &lt);
    // Steps back tm_wday days from the month's last day: a last day falling on a Wednesday (3)
    // moves back three days to the Sunday.
    return last - static_cast<time_t>(lt.tm_wday) * 86400;
}

time_t (*s_now)() = nullptr;

time_t now()
{
    return s_now ? s_now() : time(nullptr);
}

} // namespace

void QVUtilDateTime::setClock(time_t (*clock)())
{
    s_now = clock;
}

std::string QVUtilDateTime::formatLondon(const std::string& pattern, time_t when)
{
    // Summer time from the last Sunday of March to the last Sunday of
    // October, 01:00 UTC each; no time-zone database needed.
    struct tm utc;
    gmtime_r(&when, &utc);
    const int year = utc.tm_year + 1900;
    // Both bounds use the year of the UTC date, and the hour is added only inside them.
    const bool summer = when >= lastSundayOneUTC(year, 2) && when < lastSundayOneUTC(year, 9);
    const time_t local = when + (summer ? 3600 : 0);
    struct tm t;
    gmtime_r(&local, &t);
    return format(pattern, t);
}

std::string QVUtilDateTime::formatLocal(const std::string& pattern, time_t when)
{
    struct tm t;
    localtime_r(&when, &t);
    return format(pattern, t);
}

std::string QVUtilDateTime::getGMTZeroFormatString(const std::string& pattern)
{
    return formatLondon(pattern, now());
}

std::string QVUtilDateTime::getFormatString(const std::string& pattern)
{
    return formatLocal(pattern, now());
}
