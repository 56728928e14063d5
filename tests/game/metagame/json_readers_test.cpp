// The sharing service's reply readers: each kind a member may hold against
// each reader, the default for the rest, and member names that differ in
// letter case.
#include "game/metagame/records/paJsonReaders.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <memory>
#include <string>

namespace {

// cJSON_Delete frees the root with everything below it, so one owner of the root is enough, and a
// null parse result is never passed to it.
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// In the raw literal the name holds two backslashes. JSON parsing turns them into one, so the
// readers see a backslash and an apostrophe.
Json reply()
{
    return Json(cJSON_Parse(R"({
        "count": 7, "digits": "12ab", "negative": "-40", "yes": true, "no": false, "three": 3, "zero": 0,
        "negativeNumber": -2, "text": "hello", "half": "2.5", "rating_ave": 4.25, "nothing": null,
        "list": [1], "inner": {"a": 1}, "name": "It\\'s", "long": "LONG"
    })"));
}

TEST(JsonReaders, IntegersFromNumbersAndDigits)
{
    const Json json = reply();
    ASSERT_TRUE(json);
    // The fallback is -1, so a 0 for "text" means the string was converted and had no leading
    // digits. "12ab" stops at 12. True is neither number nor string and gives the fallback.
    const struct {
        const char* name;
        int32_t expected;
    } cases[] = {
        {"count", 7}, {"digits", 12}, {"negative", -40}, {"yes", -1}, {"text", 0}, {"nothing", -1}, {"list", -1},
        {"missing", -1}, {"COUNT", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonGetInt(json.get(), c.name, -1), c.expected) << c.name;
}

TEST(JsonReaders, BooleansFromTruthAndNumbers)
{
    const Json json = reply();
    // Where a value should be read, the fallback is its opposite, so returning the fallback by
    // mistake would fail. Numbers count as true above zero: 3 does, 0 and -2 don't. Strings give
    // the fallback, even "12ab".
    const struct {
        const char* name;
        bool fallback;
        bool expected;
    } cases[] = {
        {"yes", false, true},  {"no", true, false},      {"three", false, true},    {"zero", true, false},
        {"negativeNumber", true, false}, {"text", true, true}, {"text", false, false}, {"digits", true, true},
        {"nothing", true, true}, {"inner", false, false}, {"missing", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonGetBool(json.get(), c.name, c.fallback), c.expected) << c.name << " default " << c.fallback;
}

TEST(JsonReaders, FloatsFromNumbersAndText)
{
    const Json json = reply();
    EXPECT_FLOAT_EQ(jsonGetFloat(json.get(), "half", -1.0f), 2.5f);
    EXPECT_FLOAT_EQ(jsonGetFloat(json.get(), "Rating_Ave", -1.0f), 4.25f);
    EXPECT_FLOAT_EQ(jsonGetFloat(json.get(), "count", -1.0f), 7.0f);
    EXPECT_FLOAT_EQ(jsonGetFloat(json.get(), "rating_usr", -1.0f), -1.0f);
    EXPECT_FLOAT_EQ(jsonGetFloat(json.get(), "yes", -1.0f), -1.0f);
}

TEST(JsonReaders, StringsAndTheirEscapedApostrophes)
{
    const Json json = reply();
    const paString fallback = paString::fromCString("none");
    EXPECT_STREQ(jsonGetString(json.get(), "TEXT", fallback).c_str(), "hello");
    // A number isn't turned into text; a member that isn't a string gives the fallback.
    EXPECT_STREQ(jsonGetString(json.get(), "count", fallback).c_str(), "none");
    EXPECT_STREQ(jsonGetString(json.get(), "missing", fallback).c_str(), "none");
    EXPECT_STREQ(jsonGetUnescapedString(json.get(), "name", fallback).c_str(), "It's");
    EXPECT_STREQ(jsonGetUnescapedString(json.get(), "three", fallback).c_str(), "none");
}

TEST(JsonReaders, LongTextsAreCutBeforeParsing)
{
    // Once parsed, the name is 258 letters, a backslash, an apostrophe and an x. Cut to 259
    // characters it ends at the backslash, so no escaped pair is left to replace. The number has
    // 258 zeros and "45"; the cut leaves the 4.
    const std::string text = "{\"name\": \"" + std::string(258, 'a') + "\\\\'x\", \"number\": \"" + std::string(258, '0') +
                             "45\"}";
    const Json json(cJSON_Parse(text.c_str()));
    ASSERT_TRUE(json);
    const paString fallback = paString::fromCString("");
    // Copied into a std::string at once, because the returned paString is gone at the end of this
    // statement.
    const std::string name = jsonGetUnescapedString(json.get(), "name", fallback).c_str();
    EXPECT_EQ(name, std::string(258, 'a') + "\\") << "the apostrophe lies past the 259th character";
    EXPECT_FLOAT_EQ(jsonGetFloat(json.get(), "number", -1.0f), 4.0f) << "the last digit is dropped";
}

TEST(JsonReaders, NoUserIdIsRead)
{
    // Neither the text form nor the number form gives an id: both end as the same invalid UserId
    // as a missing member.
    const Json json(cJSON_Parse(R"({"user_uid": "12345", "author_uid": 99})"));
    for (const char* name : {"user_uid", "author_uid", "missing"}) {
        const UserId id = jsonGetUserId(json.get(), name);
        EXPECT_FALSE(id.isValid()) << name;
        EXPECT_EQ(id, UserId()) << name;
    }
}

TEST(JsonReaders, NullObjectsGiveTheDefaults)
{
    EXPECT_EQ(jsonGetInt(nullptr, "a", 5), 5);
    EXPECT_TRUE(jsonGetBool(nullptr, "a", true));
    // The elements of an array have no names, so the lookup finds nothing and the default is
    // returned.
    const Json array(cJSON_Parse("[1, 2]"));
    EXPECT_EQ(jsonGetInt(array.get(), "a", 5), 5);
}

} // namespace
