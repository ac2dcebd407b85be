/*
 * Checks the kit's text tables, locale and country code mapping, e-mail validation and device
 * values. Most tests use the KitTest fixture, store a locale or country through QSAPrefCtl or
 * UserDefaults, and then read the result back through QSResource, QSRequest or QSLocale, so each
 * setting must come before its read. ScopedEnv changes LC_ALL, LANG or LC_MESSAGES for one case
 * and puts the old value back on scope exit, so the environment-based region fallback can be
 * driven from inside a test.
 */
#include "kittest.h"

#include "qsaprefctl.h"
#include "qsdeviceutil.h"
#include "qslocale.h"
#include "qsrequest.h"
#include "qsresource.h"
#include "qsstringutil.h"

// The regular expressions here check the e-mail matcher against the
// pattern itself; GCC's optimiser warns falsely inside std::regex.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>

namespace {

using Texts = KitTest;

// Sets an environment variable for the scope.
class ScopedEnv
{
public:
    // Only the pointer to name is kept, so the caller's string must outlive this object; a null
    // value removes the variable instead of setting it.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the saved value, or removes a variable that was absent before, so the environment
    // ends as it started. Scoped objects are destroyed in reverse order, so LANG is restored
    // before LC_ALL in the loop below.
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty means the variable did not exist, which is different from it being set to an empty
    // string.
    std::optional<std::string> old_;
};

} // namespace

// Each id below kTextCount must have English text, and chosen entries must match exactly. Ids
// outside the table, whether negative or large, return an empty string rather than failing.
TEST_F(Texts, EnglishTableIsCompleteAndVerbatim)
{
    for (int id = 0; id < QSResource::kTextCount; ++id)
        EXPECT_FALSE(QSResource::textInTable("en", id).empty()) << id;
    EXPECT_EQ(QSResource::textWithID(0), "Login");
    EXPECT_EQ(QSResource::textWithID(70), "Thanks! Please check (_emailAddress_) for a link to reset your password.");
    EXPECT_EQ(QSResource::textWithID(145), "Caution! Your Guest Mode play data will be deleted. Would you like to transfer "
                                           "the game data from your %@ account to this device?");
    EXPECT_EQ(QSResource::textWithID(160),
              "Logging-in has already done as Email Account. \n\n If you want to restore your game data on new device, "
              "log out and tap the \"Data Restore\" button on title screen.");
    EXPECT_EQ(QSResource::textWithID(167), "Naver");
    for (int id : {-1, 168, 100000})
        EXPECT_EQ(QSResource::textWithID(id), "") << id;
}

TEST_F(Texts, TranslationsKeepPlaceholders)
{
    // Counts occurrences that do not overlap, because the search restarts at part.size() past each
    // match. For example, "a%@b%@" holds "%@" twice, and "\n\n" counts as two "\n".
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    };
    for (const char* table : {"ko", "ja", "zh_CN", "zh_TW", "de", "pt_BR", "es", "ru"}) {
        for (int id = 0; id < QSResource::kTextCount; ++id) {
            const std::string text = QSResource::textInTable(table, id);
            // An empty translation is skipped because textWithID falls back to English for it, so
            // no placeholder can be lost there.
            if (text.empty())
                continue;
            const std::string english = QSResource::textInTable("en", id);
            for (const char* part : {"%@", "%s", "(_emailAddress_)", "\n"})
                EXPECT_EQ(count(text, part), count(english, part)) << table << " " << id << " " << part;
        }
    }
}

TEST_F(Texts, TableFollowsTheKitsLocale)
{
    struct Case
    {
        const char* locale; // null: not set
        const char* table;
    };
    // A table is chosen only for an exact locale match. zh_HK, de_AT, pt_PT and fr_FR all fall
    // back to "en", and a null locale reads as "en_US".
    const Case cases[] = {
        {nullptr, "en"}, {"en_US", "en"}, {"ko_KR", "ko"}, {"ja_JP", "ja"}, {"zh_CN", "zh_CN"}, {"zh_TW", "zh_TW"},
        {"zh_HK", "en"}, {"de_DE", "de"}, {"de_AT", "en"}, {"pt_BR", "pt_BR"}, {"pt_PT", "en"}, {"es_ES", "es"},
        {"ru_RU", "ru"}, {"fr_FR", "en"},
    };
    for (const auto& c : cases) {
        // -1 clears the stored locale.
        QSAPrefCtl::setLocale(c.locale ? QSLocale::stringToLocale(c.locale) : -1);
        EXPECT_EQ(QSResource::currentLocale(), c.locale ? c.locale : "en_US");
        EXPECT_EQ(QSResource::tableForLocale(QSResource::currentLocale()), c.table) << c.locale;
        // Every table has the kit's own flow texts; a text a table lacks is English.
        for (int id : {42, 99, 101, 102, 107, 121, 142})
            EXPECT_EQ(QSResource::textWithID(id), QSResource::textInTable(c.table, id)) << c.table << " " << id;
        // Id 166 is checked only in tables that lack it, to show the English fallback.
        if (QSResource::textInTable(c.table, 166).empty()) {
            EXPECT_EQ(QSResource::textWithID(166), QSResource::textInTable("en", 166));
        }
    }
    // Index 9 is ko_KR (see stringToLocale below), so Korean text is returned.
    QSAPrefCtl::setLocale(9);
    EXPECT_EQ(QSResource::textWithID(99), "이미 로그인되어 있는 사용자입니다.");
    EXPECT_EQ(QSResource::textWithID(136), "친구 정보 조회에 실패하였습니다.");
    QSAPrefCtl::setLocale(6);
    EXPECT_EQ(QSResource::textWithID(99), "User already logged in.");
}

TEST_F(Texts, StoredIndexesOutsideTheTablesReadAsNotSet)
{
    // Once the stored country is rejected, acceptCountry takes the region from LC_ALL, giving "CA"
    // here.
    const ScopedEnv lang("LC_ALL", "fr_CA.UTF-8");
    // 153 equals localeCount and country 117 equals countryCount, one past the last valid index in
    // each case. Negative values and large values must also read as -1.
    for (int bad : {153, 100000, -2, -2147483647}) {
        UserDefaults::standardUserDefaults().setObject("locale", bad);
        UserDefaults::standardUserDefaults().setObject("country", bad == 153 ? 117 : bad);
        EXPECT_EQ(QSAPrefCtl::locale(), -1) << bad;
        EXPECT_EQ(QSAPrefCtl::country(), -1) << bad;
        EXPECT_EQ(QSResource::currentLocale(), "en_US");
        EXPECT_EQ(QSResource::textWithID(42), "OK");
        EXPECT_EQ(QSRequest::acceptCountry(), "CA");
    }
    // 116 is the last valid country index ("AE"), so the upper bound is accepted.
    UserDefaults::standardUserDefaults().setObject("country", 116);
    EXPECT_EQ(QSRequest::acceptCountry(), "AE");
}

TEST_F(Texts, LocaleAndCountryCodesBothWays)
{
    ASSERT_EQ(QSLocale::localeCount(), 153);
    ASSERT_EQ(QSLocale::countryCount(), 117);
    // Every index must survive a round trip through its string form.
    for (int i = 0; i < QSLocale::localeCount(); ++i)
        EXPECT_EQ(QSLocale::stringToLocale(QSLocale::localeToString(i)), i) << i;
    for (int i = 0; i < QSLocale::countryCount(); ++i)
        EXPECT_EQ(QSLocale::stringToCountry(QSLocale::countryToString(i)), i) << i;
    EXPECT_EQ(QSLocale::stringToLocale("ko_KR"), 9);
    // Lookups are case-sensitive, and an empty string maps to -1.
    EXPECT_EQ(QSLocale::stringToLocale("ko_kr"), -1);
    EXPECT_EQ(QSLocale::stringToLocale(""), -1);
    EXPECT_EQ(QSLocale::stringToCountry("KR"), 7);
    EXPECT_EQ(QSLocale::stringToCountry("kr"), -1);
    EXPECT_EQ(QSLocale::localeToString(114), "en_US");
    EXPECT_EQ(QSLocale::localeToString(152), "ar_AE");
    EXPECT_EQ(QSLocale::countryToString(116), "AE");

    struct Case
    {
        const char* lcAll;
        const char* lang;
        const char* region;
    };
    // countryToString(-1) takes the region from the environment. LC_ALL wins over LANG, "C"
    // carries no region, and lowercase "pt_br" is not accepted, so the last three cases fall back
    // to "US".
    const Case cases[] = {
        {"de_AT.UTF-8", nullptr, "AT"}, {nullptr, "ja_JP", "JP"}, {"C", "ko_KR.UTF-8", "US"}, {nullptr, nullptr, "US"},
        {"pt_br", nullptr, "US"},
    };
    // LC_MESSAGES is removed so it cannot affect the region in these cases.
    const ScopedEnv messages("LC_MESSAGES", nullptr);
    for (const auto& c : cases) {
        const ScopedEnv all("LC_ALL", c.lcAll);
        const ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(QSLocale::countryToString(-1), c.region) << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(EmailCheck, Cases)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    // These are the length limits: the local part may have 256 characters, the first domain label
    // 1+64=65 and each later label 1+25=26. One extra character in any of them must fail.
    const std::string local256(256, 'a');
    const std::string label65 = "a" + std::string(64, 'b');
    const std::string label26 = "c" + std::string(25, 'd');
    const Case cases[] = {
        {"name@host.ab", true},
        {"first.last+tag%x_y-z@mail-1.example.co.kr", true},
        {"a@b.c", true},
        {"A9@0x.9-", true},
        {local256 + "@h.io", true},
        {local256 + "a@h.io", false},
        {"x@" + label65 + ".io", true},
        {"x@" + label65 + "b.io", false},
        {"x@h." + label26, true},
        {"x@h." + label26 + "e", false},
        {"name@host", false},
        {"name@-host.com", false},
        {"name@host.-com", false},
        {"name @host.com", false},
        {"@host.com", false},
        {"name@", false},
        {"name@host..com", false},
        {"name@host.com.", false},
        {"a@b@c.de", false},
        {"näme@host.com", false},
        {"", false},
    };
    const std::regex pattern(R"([A-Z0-9a-z\._%+\-]{1,256}@[a-zA-Z0-9][a-zA-Z0-9\-]{0,64}(\.[a-zA-Z0-9][a-zA-Z0-9\-]{0,25})+)");
    for (const auto& c : cases) {
        EXPECT_EQ(QSStringUtil::isValidEmail(c.text), c.valid) << c.text;
        // The same answers as the pattern itself.
        EXPECT_EQ(std::regex_match(c.text, pattern), c.valid) << c.text;
    }
}

TEST(EmailCheck, HugeTextIsRefusedWithoutMatching)
{
    // 4 << 20 is 4194304 characters, so the text is refused on its length before any matching is
    // done.
    std::string huge = "a@" + std::string(4 << 20, 'b') + ".cd";
    EXPECT_FALSE(QSStringUtil::isValidEmail(huge));
    std::string dots = "a@b";
    for (int i = 0; i < 150; ++i)
        dots += ".cd";
    // "a@b" plus 150 copies of ".cd" gives 3 + 450 = 453 characters, which must not exceed
    // kMaxEmailLength.
    EXPECT_TRUE(dots.size() <= QSStringUtil::kMaxEmailLength);
    EXPECT_TRUE(QSStringUtil::isValidEmail(dots));
    EXPECT_FALSE(QSStringUtil::isValidEmail(dots + std::string(QSStringUtil::kMaxEmailLength, 'x')));
}

TEST_F(Texts, DeviceValues)
{
    // Both carrier codes are expected to be empty or zero here.
    EXPECT_FALSE(QSDeviceUtil::mcc());
    EXPECT_FALSE(QSDeviceUtil::mnc());
    const std::string id = QSDeviceUtil::advertisingIdentifier();
    // The id must be an uppercase version-4 UUID with variant 8 to B, and it must stay the same
    // across calls.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"))) << id;
    EXPECT_EQ(QSDeviceUtil::advertisingIdentifier(), id);
    // Kept across a restart; a damaged value is replaced.
    UserDefaults::setStorageFolder(folder + "/config");
    EXPECT_EQ(QSDeviceUtil::advertisingIdentifier(), id);
    UserDefaults::standardUserDefaults().setObject("qsaAdvertisingID", "not-a-uuid");
    EXPECT_NE(QSDeviceUtil::advertisingIdentifier(), "not-a-uuid");

    EXPECT_FALSE(QSDeviceUtil::deviceModel().empty());
    // A deviceModel set in QSConfig takes precedence over the detected model.
    QSConfigValues config = QSConfig::get();
    config.deviceModel = "Model7,2";
    QSConfig::set(config);
    EXPECT_EQ(QSDeviceUtil::deviceModel(), "Model7,2");
}
