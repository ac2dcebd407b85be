/*
 * Looks up the kit's display texts by numeric id in per-language tables that are parsed from the
 * compiled-in JSON text on first use and then only read. A locale text picks a table name from a
 * fixed language and region list, with English as the default. textWithID tries that table and
 * then "en", while textInTable reads one named table only.
 */
#include "qsresource.h"

#include "qsaprefctl.h"
#include "qslocale.h"

#include <array>
#include <cstdio>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

extern const char* const qs_resourceTextsJson;

namespace {

using Table = std::array<std::optional<std::string>, QSResource::kTextCount>;

const std::map<std::string, Table>& tables()
{
    // Never destroyed: nothing of the kit is left for the exit handlers.
    static const auto* loaded = new std::map<std::string, Table>([] {
        std::map<std::string, Table> result;
        // Parsing with exceptions off turns damaged JSON into a discarded value instead of
        // throwing, so the is_object check catches it and every lookup then returns the empty
        // text.
        const nlohmann::json data = nlohmann::json::parse(qs_resourceTextsJson, nullptr, false);
        if (!data.is_object()) {
            fprintf(stderr, "account kit: the text tables are damaged\n");
            return result;
        }
        for (const auto& [language, texts] : data.items()) {
            if (!texts.is_object())
                continue;
            Table& table = result[language];
            for (const auto& [key, text] : texts.items()) {
                char* end = nullptr;
                // Keys must be whole decimal numbers below kTextCount and their values strings.
                // "12" fills slot 12, while "12a", "-1", "200" or a numeric value are skipped.
                const long id = strtol(key.c_str(), &end, 10);
                if (end && *end == '\0' && id >= 0 && id < QSResource::kTextCount && text.is_string())
                    table[static_cast<size_t>(id)] = text.get<std::string>();
            }
        }
        return result;
    }());
    return *loaded;
}

} // namespace

std::string QSResource::currentLocale()
{
    return QSLocale::localeToString(QSAPrefCtl::locale());
}

std::string QSResource::tableForLocale(const std::string& locale)
{
    // A locale needs at least "ll_RR" to hold a language and a region. "ko" alone gives "en". The
    // character at index 2 is not checked, so "ko-KR" selects "ko" as "ko_KR" does.
    if (locale.size() < 5)
        return "en";
    const std::string language = locale.substr(0, 2);
    const std::string region = locale.substr(3, 2);
    static const struct
    {
        const char* language;
        const char* region;
        const char* table;
    } kTables[] = {
        {"ko", "KR", "ko"}, {"ja", "JP", "ja"}, {"zh", "CN", "zh_CN"}, {"zh", "TW", "zh_TW"},
        {"de", "DE", "de"}, {"pt", "BR", "pt_BR"}, {"es", "ES", "es"}, {"ru", "RU", "ru"},
    };
    for (const auto& t : kTables) {
        if (language == t.language && region == t.region)
            return t.table;
    }
    return "en";
}

std::string QSResource::textInTable(const std::string& table, int textID)
{
    if (textID < 0 || textID >= kTextCount)
        return std::string();
    const auto& all = tables();
    const auto it = all.find(table);
    if (it == all.end() || !it->second[static_cast<size_t>(textID)])
        return std::string();
    return *it->second[static_cast<size_t>(textID)];
}

std::string QSResource::textWithID(int textID)
{
    if (textID < 0 || textID >= kTextCount)
        return std::string();
    const auto& all = tables();
    // The locale's table comes first, then English, so a text missing from "ja" still shows in
    // English. An unlisted locale such as "de_AT" maps to "en" and searches the same table twice.
    for (const std::string& table : {tableForLocale(currentLocale()), std::string("en")}) {
        const auto it = all.find(table);
        if (it != all.end() && it->second[static_cast<size_t>(textID)])
            return *it->second[static_cast<size_t>(textID)];
    }
    return std::string();
}
