/*
 * Checks two helpers with fixed cases. formatLondon renders a UTC instant in London local time;
 * the cases sit one second apart around both summer-time changes, and around midnight where the
 * summer offset moves the date. QSAccount must extract a service ID from an info text and classify
 * it.
 */
#include "qsaccount.h"
#include "qvutildatetime.h"

#include <gtest/gtest.h>

TEST(QVUtilDateTime, LondonTimeFollowsSummerTime)
{
    struct Case
    {
        time_t when;
        const char* pattern;
        const char* want;
    };
    const Case cases[] = {
        {1767310200, "yyyyMMdd", "20260101"},                       // 2026-01-01 23:30 UTC, winter
        {1782948600, "yyyyMMdd", "20260702"},                       // 2026-07-01 23:30 UTC, summer: next day
        {1782948600, "yyyy-MM-dd HH:mm:ss", "2026-07-02 00:30:00"},
        {1774746000, "HH:mm", "02:00"},                            // 2026-03-29 01:00 UTC: summer time starts
        {1774745999, "HH:mm", "00:59"},
        {1792890000, "HH:mm", "01:00"},                            // 2026-10-25 01:00 UTC: it ends
        {1792889999, "HH:mm", "01:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVUtilDateTime::formatLondon(c.pattern, c.when), c.want) << c.when << " " << c.pattern;
    // The eight-letter pattern yields an eight-character string.
    EXPECT_EQ(QVUtilDateTime::getFormatString("yyyyMMdd").size(), 8u);
}

TEST(QSAccountSettings, ServiceIdentifier)
{
    // Per these cases, a four-character text gives an empty ID, and a shorter text or no text
    // gives none.
    EXPECT_EQ(QSAccount::serviceIDFromInfo(std::string("SVC-1000")), "1000");
    EXPECT_EQ(QSAccount::serviceIDFromInfo(std::string("ABCD")), "");
    EXPECT_EQ(QSAccount::serviceIDFromInfo(std::string("AB")), std::nullopt);
    EXPECT_EQ(QSAccount::serviceIDFromInfo(std::nullopt), std::nullopt);
    // "1000" counts as global, while "999", a non-number and no value do not.
    EXPECT_TRUE(QSAccount::isGlobalServiceID(std::string("1000")));
    EXPECT_FALSE(QSAccount::isGlobalServiceID(std::string("999")));
    EXPECT_FALSE(QSAccount::isGlobalServiceID(std::string("abc")));
    EXPECT_FALSE(QSAccount::isGlobalServiceID(std::nullopt));
}
