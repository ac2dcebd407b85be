#pragma once

#include <string>

// The kit keeps its country and locale settings as indexes into two fixed
// tables; -1 means "not set".
class QSLocale
{
public:
    // -1: the device's region. An index outside the table: the empty text.
    static std::string countryToString(int index);
    // -1: "en_US". An index outside the table: the empty text.
    static std::string localeToString(int index);
    // Exact, case-sensitive; -1 for none.
    static int stringToCountry(const std::string& text);
    static int stringToLocale(const std::string& text);
    // The number of entries of each table.
    static int countryCount();
    static int localeCount();

    // The two-letter region of the process's locale (LC_ALL, LC_MESSAGES,
    // LANG), "US" when none names one.
    static std::string currentRegionCode();
};
