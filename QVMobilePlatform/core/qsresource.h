#pragma once

#include <string>

// The texts the kit shows, by text id, in the language of the kit's locale
// setting. The tables are compiled in from resources/texts.json; a text a
// language lacks falls back to English.
class QSResource
{
public:
    static constexpr int kTextCount = 168;

    // The locale text of the kit's setting ("en_US" when not set).
    static std::string currentLocale();
    // The text of that id; the empty text for an id outside the tables.
    static std::string textWithID(int textID);
    // The text of that id in one table ("en", "ko", "ja", "zh_CN", "zh_TW",
    // "de", "pt_BR", "es", "ru"); the empty text when that table lacks it.
    static std::string textInTable(const std::string& table, int textID);
    // The table that a locale text selects.
    static std::string tableForLocale(const std::string& locale);
};
