/*
 * Maps the kit's country and locale indexes to and from two fixed tables, and reads the process's
 * region from the locale variables. An index means its position in a table, so inserting or
 * reordering entries would change what every stored index stands for. The two tables are separate:
 * several locales can share one country, so the same index does not name the same place in both.
 */
#include "qslocale.h"

#include <cstdlib>
#include <iterator>

namespace {

// The position is the country index; for example, 0 is "AU" and 7 is "KR".
const char* const kCountries[] = {
    "AU", "BN", "CN", "GU", "HK", "ID", "JP", "KR", "MO", "MY", "MN", "NZ", "PH", "SG", "LK", "TW", "TH",
    "VN", "AL", "BE", "CY", "CZ", "DK", "DE", "ES", "FR", "IS", "IE", "IT", "LI", "LU", "MK", "HU", "MT",
    "MD", "ME", "NL", "NO", "AT", "PL", "PT", "RU", "CH", "FI", "SE", "TR", "GB", "AI", "AG", "AR", "BB",
    "BZ", "BM", "BO", "BR", "VG", "KY", "CL", "CO", "CR", "DM", "DO", "EC", "SV", "GD", "GT", "GY", "HN",
    "JM", "MX", "MS", "NI", "PA", "PY", "PE", "KN", "LC", "VC", "SR", "BS", "TT", "TC", "UY", "VE", "CA",
    "PR", "US", "AM", "BH", "BW", "CM", "CI", "EG", "GW", "GN", "GQ", "IN", "IL", "JO", "KE", "KW", "LB",
    "MG", "ML", "MA", "MU", "MZ", "NE", "NG", "OM", "QA", "CF", "SA", "SN", "ZA", "TN", "AE",
};

// The position is the locale index, counted on its own; for example, 3 is "en_GU" and 4 is
// "ch_GU", both for one country.
const char* const kLocales[] = {
    "en_AU", "ms_BN", "zh_CN", "en_GU", "ch_GU", "en_HK", "zh_HK", "id_ID", "ja_JP", "ko_KR", "en_MO",
    "pt_MO", "zh_MO", "ms_MY", "mn_MN", "en_NZ", "mi_NZ", "en_PH", "tl_PH", "ms_SG", "en_SG", "zh_SG",
    "si_LK", "ta_LK", "en_LK", "zh_TW", "th_TH", "vi_VN", "sq_AL", "nl_BE", "fr_BE", "de_BE", "el_CY",
    "tr_CY", "cs_CZ", "da_DK", "de_DE", "es_ES", "fr_FR", "is_IS", "ga_IE", "it_IT", "de_LI", "de_LU",
    "fr_LU", "lb_LU", "mk_MK", "hu_HU", "mt_MT", "en_MT", "it_MT", "ro_MD", "sr_ME", "nl_NL", "no_NO",
    "de_AT", "pl_PL", "pt_PT", "ru_RU", "de_CH", "fr_CH", "it_CH", "fi_FI", "sv_FI", "sv_SE", "tr_TR",
    "en_GB", "en_AI", "en_AG", "et_AR", "en_BB", "en_BZ", "en_BM", "et_BO", "pt_BR", "en_VG", "en_KY",
    "et_CL", "et_CO", "et_CR", "en_DM", "et_DO", "et_EC", "et_SV", "en_GD", "et_GT", "en_GY", "hi_GY",
    "ur_GY", "et_HN", "en_JM", "et_MX", "en_MS", "et_NI", "et_PA", "et_PY", "gn_PY", "ay_PE", "et_PE",
    "qy_PE", "en_KN", "en_LC", "en_VC", "fr_VC", "nl_SR", "en_BS", "en_TT", "en_TC", "et_UY", "et_VE",
    "en_CA", "fr_CA", "en_PR", "et_PR", "en_US", "hy_AM", "ar_BH", "en_BW", "en_CM", "fr_CM", "fr_CI",
    "ar_EG", "pt_GW", "fr_GN", "et_GQ", "fr_GQ", "hi_IN", "en_IN", "he_IL", "ar_IL", "ar_JO", "en_KE",
    "ar_KW", "ar_LB", "fr_MG", "mg_MG", "fr_ML", "ar_MA", "en_MU", "pt_MZ", "fr_NE", "en_NG", "ar_OM",
    "ar_QA", "fr_CF", "sg_CF", "ar_SA", "fr_SN", "af_ZA", "en_ZA", "zu_ZA", "ar_TN", "ar_AE",
};

// Scans the table linearly and returns the first exact match; when there is none it returns -1,
// which doubles as "not set", so the result is int rather than size_t.
template <size_t N>
int indexOf(const char* const (&table)[N], const std::string& text)
{
    for (size_t i = 0; i < N; ++i) {
        if (text == table[i])
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

std::string QSLocale::countryToString(int index)
{
    // -1 is tested before the range check; otherwise it would fall into the range check and give
    // empty text.
    if (index == -1)
        return currentRegionCode();
    if (index < 0 || index >= static_cast<int>(std::size(kCountries)))
        return std::string();
    return kCountries[index];
}

std::string QSLocale::localeToString(int index)
{
    // Unlike the country, an unset locale does not read the environment; it is always this fixed
    // name.
    if (index == -1)
        return "en_US";
    if (index < 0 || index >= static_cast<int>(std::size(kLocales)))
        return std::string();
    return kLocales[index];
}

int QSLocale::stringToCountry(const std::string& text)
{
    return indexOf(kCountries, text);
}

int QSLocale::stringToLocale(const std::string& text)
{
    return indexOf(kLocales, text);
}

std::string QSLocale::currentRegionCode()
{
    // The first variable that is non-empty decides the answer; later variables are not consulted,
    // even when the first one names no region.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (!value || !value[0])
            continue;
        // "ll_RR.charset@modifier"
        const std::string locale(value);
        const size_t sep = locale.find('_');
        // A value with no underscore, such as "C" or "POSIX", falls back to "US". So does one with
        // fewer than two characters after the underscore: in "en_U", sep is 2 and the size is 4,
        // which is less than 5.
        if (sep == std::string::npos || locale.size() < sep + 3)
            return "US";
        // Example: "ko_KR.UTF-8" gives "KR". The region is not checked against kCountries, so
        // stringToCountry may still return -1 for it.
        const std::string region = locale.substr(sep + 1, 2);
        const bool upper = region[0] >= 'A' && region[0] <= 'Z' && region[1] >= 'A' && region[1] <= 'Z';
        // A lower-case region, as in "en_us", falls back to "US" instead of being upper-cased.
        return upper ? region : "US";
    }
    return "US";
}

int QSLocale::countryCount()
{
    return static_cast<int>(std::size(kCountries));
}

int QSLocale::localeCount()
{
    return static_cast<int>(std::size(kLocales));
}
