/*
 * Checks how a result model fills its typed fields from parsed JSON and renders them back. Each
 * table case parses an input, fills a TModelResult through qsobjectFromDictionary, and compares
 * toDic() with a whole expected dictionary. TTerm and TTermArray give the model a nested object
 * and a typed array. Each describeFields lists its own fields and then hands on to its base, so
 * the base result's errorCode, requestTag and texts are filled and rendered as well. Expected
 * dictionaries start from kDefaults, which holds the members every rendering carries even when the
 * input set nothing.
 */
#include "qsresult.h"

#include <gtest/gtest.h>

namespace {

// A nested model whose two fields are registered by name so the fill can find them; keys it does
// not register, such as "other" in the table, are dropped.
class TTerm : public QSObject
{
public:
    int32_t termID = 0;
    std::optional<std::string> title;

protected:
    void describeFields(QSFieldList& fields) override
    {
        fields.add("termID", &termID);
        fields.add("title", &title);
        // Chaining to the base keeps whatever fields QSObject itself declares in the fill and the
        // rendering.
        QSObject::describeFields(fields);
    }
};

// Gives the array a named type so the terms field holds TTerm items, which
// NestedArrayItemsAreTypedModels reads back through itemAtIndex.
class TTermArray : public QSArrayOf<TTerm>
{
};

// One field of every kind, on top of the result's own.
class TModelResult : public QSResult
{
public:
    int32_t count32 = 0;
    int64_t serial = 0;
    // The one-byte field: the table shows it takes no boolean, number or text from input and stays
    // 0, yet it renders whatever value is set directly.
    int8_t flag = 0;
    std::optional<std::string> text;
    std::shared_ptr<TTerm> term;
    // Registered through addDictionary, so only a JSON object fills it; the text "x" leaves it
    // unset.
    std::optional<nlohmann::json> dict;
    std::shared_ptr<TTermArray> terms;
    // Registered through addList: an array is kept as it stands, mixed items and nulls included.
    std::optional<nlohmann::json> list;

protected:
    void describeFields(QSFieldList& fields) override
    {
        fields.add("count32", &count32);
        fields.add("serial", &serial);
        fields.add("flag", &flag);
        fields.add("text", &text);
        fields.add("term", &term);
        fields.addDictionary("dict", &dict);
        fields.add("terms", &terms);
        fields.addList("list", &list);
        // Base last, so errorCode, errorText, errorDetail and requestTag are filled too; the
        // base-fields case depends on it.
        QSResult::describeFields(fields);
    }
};

// What toDic renders for a model that nothing was filled into: the three integer fields plus the
// base's errorCode and requestTag, while unset optional and pointer fields are left out.
const nlohmann::json kDefaults = {{"errorCode", 0}, {"requestTag", 0}, {"count32", 0}, {"serial", 0}, {"flag", 0}};

// Lays the given members over kDefaults, replacing any key already there; for example,
// with({{"count32", 42}}) gives count32 42 with the other four keys still 0.
nlohmann::json with(std::initializer_list<std::pair<const char*, nlohmann::json>> members)
{
    nlohmann::json out = kDefaults;
    for (const auto& [key, value] : members)
        out[key] = value;
    return out;
}

} // namespace

TEST(QSObjectFill, TableOfAnswers)
{
    struct Case
    {
        const char* input;
        nlohmann::json want;
    };
    // Each input is JSON text, and want is the full rendering after the fill; a case expecting
    // kDefaults means the value could not be converted and the field stayed untouched.
    const Case cases[] = {
        // numbers into text: the whole part, all 64 bits, clamped doubles
        {R"({"text": 12})", with({{"text", "12"}})},
        {R"({"text": 3.9})", with({{"text", "3"}})},
        {R"({"text": -3.9})", with({{"text", "-3"}})},
        {R"({"text": 9007199254740993})", with({{"text", "9007199254740993"}})},
        {R"({"text": 4294967297})", with({{"text", "4294967297"}})},
        {R"({"text": 1e30})", with({{"text", "9223372036854775807"}})},
        {R"({"text": -1e30})", with({{"text", "-9223372036854775808"}})},
        {R"({"text": true})", with({{"text", "1"}})},
        {R"({"text": "plain"})", with({{"text", "plain"}})},
        {R"({"text": {"b": 1}})", with({{"text", R"({"b":1})"}})},
        {R"({"text": [1, 2]})", kDefaults},
        // texts into numbers
        {R"({"count32": "42"})", with({{"count32", 42}})},
        {R"({"count32": "  -7x"})", with({{"count32", -7}})},
        {R"({"count32": "abc"})", kDefaults},
        {R"({"count32": "99999999999"})", with({{"count32", 2147483647}})},
        {R"({"serial": "1234567890123"})", with({{"serial", 1234567890123LL}})},
        // numbers into numbers
        {R"({"serial": 9223372036854775807})", with({{"serial", 9223372036854775807LL}})},
        {R"({"count32": 4294967297})", with({{"count32", 1}})},
        {R"({"count32": 1e12})", with({{"count32", 2147483647}})},
        {R"({"count32": 7.9})", with({{"count32", 7}})},
        {R"({"serial": 1e300})", with({{"serial", 9223372036854775807LL}})},
        // booleans: 1 into integers, never into one-byte flags
        {R"({"count32": true})", with({{"count32", 1}})},
        {R"({"serial": false})", kDefaults},
        {R"({"flag": true})", kDefaults},
        {R"({"flag": 1})", kDefaults},
        {R"({"flag": "1"})", kDefaults},
        // objects, dictionaries, lists
        {R"({"term": {"termID": 5, "title": "T", "other": 1}})", with({{"term", {{"termID", 5}, {"title", "T"}}}})},
        {R"({"term": 5})", kDefaults},
        {R"({"dict": {"a": [1, {"b": null}]}})", with({{"dict", {{"a", {1, {{"b", nullptr}}}}}}})},
        {R"({"dict": "x"})", kDefaults},
        {R"({"terms": [{"termID": 1}, 7, "x", {"termID": 2, "title": "b"}]})",
         with({{"terms", {{{"termID", 1}}, {{"termID", 2}, {"title", "b"}}}}})},
        {R"({"terms": []})", with({{"terms", nlohmann::json::array()}})},
        {R"({"terms": {"termID": 1}})", kDefaults},
        {R"({"list": [1, "a", {"x": null}]})", with({{"list", {1, "a", {{"x", nullptr}}}}})},
        // base fields, unknown keys, nulls, and input that is no object
        {R"({"errorCode": 5002, "errorText": "E", "errorDetail": "D", "requestTag": 9})",
         with({{"errorCode", 5002}, {"errorText", "E"}, {"errorDetail", "D"}, {"requestTag", 9}})},
        {R"({"unknown": 1, "text": null, "Text": "case"})", kDefaults},
        {R"([1, 2])", kDefaults},
        {R"("text")", kDefaults},
    };
    // A fresh model per case, so nothing carries over; the input is streamed after a failure to
    // name the case.
    for (const auto& c : cases) {
        const auto model = QSObject::qsobjectFromDictionary<TModelResult>(nlohmann::json::parse(c.input));
        EXPECT_EQ(model->toDic(), c.want) << c.input;
    }
}

TEST(QSObjectFill, NestedArrayItemsAreTypedModels)
{
    const auto model = QSObject::qsobjectFromDictionary<TModelResult>(
        nlohmann::json::parse(R"({"terms": [{"termID": 3, "title": "x"}]})"));
    ASSERT_TRUE(model->terms);
    ASSERT_EQ(model->terms->count(), 1u);
    EXPECT_EQ(model->terms->itemAtIndex(0)->termID, 3);
    EXPECT_EQ(model->terms->itemAtIndex(0)->title, "x");
    // An index past the end yields null rather than failing.
    EXPECT_EQ(model->terms->objectAtIndex(5), nullptr);
}

TEST(QSObjectRender, FlagsRenderAndTextsOnlyWhenSet)
{
    TModelResult model;
    model.flag = 1;
    // An empty text still counts as set, so it renders as "" while errorText, never set, is
    // absent.
    model.text = "";
    model.serial = 1LL << 40;
    const nlohmann::json dic = model.toDic();
    EXPECT_EQ(dic["flag"], 1);
    EXPECT_EQ(dic["text"], "");
    // A value beyond 32 bits must come back whole as int64.
    EXPECT_EQ(dic["serial"].get<int64_t>(), 1LL << 40);
    EXPECT_FALSE(dic.contains("errorText"));
    EXPECT_FALSE(dic.contains("term"));

    const QSResult plain;
    // A bare result renders only its two integers.
    EXPECT_EQ(nlohmann::json::parse(plain.toJsonString()), (nlohmann::json{{"errorCode", 0}, {"requestTag", 0}}));
    // The text passed to initWithCode lands in errorDetail.
    const auto withTexts = QSResult::initWithCode(10005, std::string("text"));
    EXPECT_EQ(withTexts->errorDetail, "text");
}

TEST(QSObjectRender, BadUtf8TextDoesNotThrow)
{
    TModelResult model;
    // A lone 0xff byte is not valid UTF-8; rendering it must not throw.
    model.text = std::string("a\xff", 2);
    EXPECT_NO_THROW(model.toJsonString());
}
