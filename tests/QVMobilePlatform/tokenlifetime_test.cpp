#include "qssnsweb.h"

#include <gtest/gtest.h>

#include <ctime>

// "expires_in" as the services write it, sane or not: the expiry is now plus
// the lifetime kept within a second and the range's end; none (0) when the
// answer gives no lifetime above 0.
TEST(TokenLifetime, ExpiresInValues)
{
    constexpr int64_t kEnd = QSSnsWeb::kMaxLifetimeSeconds;
    struct Case
    {
        const char* expiresIn; // JSON, or nullptr for none
        int64_t lifetime;      // 0: no expiry
    };
    const Case cases[] = {
        {"3600", 3600},
        {"0", 0},
        {"-5", 0},
        {"1e20", kEnd},
        {"3e60", kEnd},
        {"9223372036854775807", kEnd},
        {"18446744073709551615", kEnd},
        {"-9223372036854775808", 0},
        {R"("3600")", 3600}, // as some servers write it
        {nullptr, 0},
        {"0.25", 1},
        {"59.5", 60},
        {R"("1e20")", kEnd},
        {R"("1e999")", kEnd},
        {R"("-5")", 0},
        {R"("")", 0},
        {R"("3600 ")", 0},
        {R"("an hour")", 0},
        {"true", 0},
        {"null", 0},
        {"[3600]", 0},
        {"{}", 0},
    };
    for (const Case& c : cases) {
        std::string text = R"({"access_token":"t")";
        if (c.expiresIn)
            text += std::string(R"(,"expires_in":)") + c.expiresIn;
        text += "}";
        const nlohmann::json answer = nlohmann::json::parse(text);
        const int64_t before = static_cast<int64_t>(time(nullptr));
        const std::optional<QSSnsWeb::Tokens> tokens = QSSnsWeb::readTokens(answer);
        const int64_t after = static_cast<int64_t>(time(nullptr));
        ASSERT_TRUE(tokens) << text;
        EXPECT_EQ(tokens->accessToken, "t");
        if (c.lifetime == 0) {
            EXPECT_EQ(tokens->expiresAt, 0) << text;
        } else {
            EXPECT_GE(tokens->expiresAt, before + c.lifetime) << text;
            EXPECT_LE(tokens->expiresAt, after + c.lifetime) << text;
        }
    }
}
