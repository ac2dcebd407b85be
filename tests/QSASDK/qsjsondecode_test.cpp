/*
 * Checks a Lua JSON decoder, qsjson_decode, against the Lua "json" module by running both on the
 * same text in one Lua state and comparing a canonical rendering of each result, or each error
 * message. SetUp registers the decoder as the global qsdecode and defines two Lua helpers: show,
 * which turns a decoded value into a stable string, and both, which runs each decoder under pcall.
 * decoded calls both, returns the decoder's side and leaves the module's side in reference_, so
 * each comparison must read reference_ after its own decoded call.
 */
#include "plugins/plugintestutil.h"
#include "qsjsondecode.h"

#include <string>

namespace {

// Lua entry point for qsdecode: luaL_checkstring raises a Lua error for an argument that is
// neither a string nor a number, and the single result is whatever qsjson_decode left on top of
// the stack.
int decode(lua_State* L)
{
    qsjson_decode(L, luaL_checkstring(L, 1));
    return 1;
}

} // namespace

// The decoder against the "json" module it follows: the same values and
// the same messages, "qssn" aside.
class JsonDecodeTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        lua_register(L, "qsdecode", decode);
        // The helper chunk must load cleanly, so run is expected to return an empty string. show
        // sorts table keys by tostring so equal tables render alike whatever their iteration
        // order, quotes strings with %q, and prefixes numbers with their type and 17 significant
        // digits so a lost digit shows.
        ASSERT_EQ(run(R"(
            json = require "json"
            function show(v)
                if type(v) == "table" then
                    local keys = {}
                    for k in pairs(v) do keys[#keys + 1] = k end
                    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
                    local parts = {}
                    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. show(v[k]) end
                    return "{" .. table.concat(parts, ",") .. "}"
                elseif type(v) == "string" then
                    return string.format("%q", v)
                elseif v == json.null then
                    return "null"
                elseif type(v) == "boolean" then
                    return tostring(v)
                end
                return type(v) .. ":" .. string.format("%.17g", v)
            end
            function both(text)
                local ok1, a = pcall(qsdecode, text)
                local ok2, b = pcall(json.decode, text)
                a = ok1 and show(a) or a
                b = ok2 and show(b) or b
                return a, b
            end
        )"),
                  "");
    }

    std::string decoded(const std::string& text)
    {
        // both leaves two values: the decoder's rendering or error at -2 and the module's at -1.
        lua_getglobal(L, "both");
        lua_pushlstring(L, text.data(), text.size());
        lua_call(L, 1, 2);
        std::string ours = lua_tostring(L, -2);
        // Stored rather than returned so a test can write EXPECT_EQ(decoded(x), reference_): the
        // macro takes both sides by reference, so the comparison sees the value this call set.
        reference_ = lua_tostring(L, -1);
        lua_pop(L, 2);
        // Our error carries no chunk position: the decoder raises it itself.
        return ours;
    }

    // The module's rendering or error message from the most recent decoded call.
    std::string reference_;
};

TEST_F(JsonDecodeTest, FollowsTheJsonModule)
{
    // Valid documents, escapes including a surrogate pair, surrounding whitespace, number forms
    // JSON does not allow, another spelling of the serial-number key, and malformed inputs whose
    // messages must match word for word.
    const char* const texts[] = {
        R"({"a":[1,2.5,-3e2,true,false,null],"b":{"c":"d"},"e":[],"f":{}})",
        R"("esc \" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00")",
        " \t\r\n 42 \n",
        "[0x10, inf, -Infinity, +1, 1.]",
        R"({"qsSN":5000000001,"errorCode":0})",
        "",
        "  ",
        R"({"a" 1})",
        "[1 2]",
        R"({"a":1 "b":2})",
        "{1:2}",
        "[1] x",
        R"("abc)",
        R"("\q")",
        R"("\ud800")",
        R"("\udc00\ud800")",
        R"("\u12G4")",
        "[tru]",
        "[-]",
        "[1,]",
        "{\"a\":}",
        "nul",
        "[\"a\"\x01]",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decoded(text), reference_);
    }
}

TEST_F(JsonDecodeTest, NestingLimit)
{
    // 1000 nested arrays is the deepest accepted; its rendering begins "{1=" because each level is
    // a one-element table keyed 1.
    const std::string deepest = std::string(1000, '[') + std::string(1000, ']');
    EXPECT_EQ(decoded(deepest), reference_);
    EXPECT_EQ(decoded(deepest).substr(0, 3), "{1=");
    const std::string tooDeep = std::string(1001, '[') + std::string(1001, ']');
    // One level more is refused, the message giving the depth 1001 and character 1001, the last
    // opening bracket.
    EXPECT_EQ(decoded(tooDeep), "Found too many nested data structures (1001) at character 1001");
    EXPECT_EQ(decoded(tooDeep), reference_);
    std::string nested;
    // Unclosed objects 1001 deep must fail the same way in both decoders.
    for (int i = 0; i < 1001; ++i)
        nested += "{\"a\":";
    EXPECT_EQ(decoded(nested), reference_);
}

TEST_F(JsonDecodeTest, SerialNumberKeepsItsDigits)
{
    // Only the exact key "qssn" keeps its number as a digit string. Per the cases, the digits must
    // start right after the colon; a sign, a space, a string or an array gives the empty string,
    // and 12.75e1 keeps only "12". Other spellings decode as doubles, so 9007199254740993, one
    // past 2^53, becomes 9007199254740992. The key counts in nested objects too.
    const struct
    {
        const char* text;
        const char* want;
    } cases[] = {
        {R"({"qssn":9007199254740993})", R"({qssn="9007199254740993"})"},
        {R"({"qssn":0})", R"({qssn="0"})"},
        {R"({"qssn":-12})", R"({qssn=""})"},
        {R"({"qssn": 12})", R"({qssn=""})"},
        {R"({"qssn":"12"})", R"({qssn=""})"},
        {R"({"qssn":12.75e1})", R"({qssn="12"})"},
        {R"({"qssn":[1,2]})", R"({qssn=""})"},
        {R"({"user":{"qssn":18446744073709551615},"qsSN":9007199254740993})",
         R"({qsSN=number:9007199254740992,user={qssn="18446744073709551615"}})"},
        {R"({"QSSN":9007199254740993})", "{QSSN=number:9007199254740992}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decoded(c.text), c.want);
    }
    // A run longer than the buffer keeps its first 63 digits.
    const std::string digits(200, '7');
    EXPECT_EQ(decoded("{\"qssn\":" + digits + "}"), "{qssn=\"" + std::string(63, '7') + "\"}");
    // A malformed value after the key is refused as anywhere else.
    EXPECT_EQ(decoded(R"({"qssn":12x})"), reference_);
    // The missing colon is reported at character 9, where the number token starts, naming the
    // token T_NUMBER.
    EXPECT_EQ(decoded(R"({"qssn" 12})"), "Expected colon but found T_NUMBER at character 9");
}
