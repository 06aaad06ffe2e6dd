/*
 * Checks the JSON writer and reader behind SERIALIZE$ and DESERIALIZE$, the lower-level
 * parse_json, and the file reader's converter. The writer returns either text or an error message,
 * and each kind of Value has a fixed JSON form. The reader never fails outright; whenever the
 * input is not one complete JSON value, it hands back the text as a String. Round-trip cases pin
 * down which kinds survive writing and reading and which come back changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_context.hpp"
#include "vezezavor/builtins/json.hpp"
#include "vezezavor/builtins/strings.hpp"

namespace vezezavor::builtins {
namespace {

using strings::json_to_value;
using strings::value_to_json;

// Folds a writer error into the text, so a failing case shows the message in the expectation
// output.
std::string json(const Value& v) {
    auto text = value_to_json(v);
    return text ? *text : "<error: " + text.error() + ">";
}

// Builds an Object by setting each name/value pair in the order given.
Value object_of(std::initializer_list<std::pair<const char*, Value>> members) {
    Object object;
    for (const auto& [name, value] : members) object.set(name, value);
    return Value(object);
}

TEST(JsonWriter, WritesEveryKind) {
    const std::vector<std::pair<Value, std::string>> cases = {
        {Value(-5), "-5"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(2.5), "2.5"},
        {Value(4.0), "4"},
        {Value(0.1), "0.1"},
        {Value(-0.0), "-0"},
        {Value(1e21), "1000000000000000000000"},
        {Value(std::nan("")), "null"},
        {Value(INFINITY), "1e308"},
        {Value(-INFINITY), "-1e308"},
        {Value("a\"b"), "\"a\\\"b\""},
        {Value("\\\n\r\t"), "\"\\\\\\n\\r\\t\""},
        {Value(std::string("\x01\xC3\xA9\x1f", 4)), "\"\\u0001\xC3\xA9\\u001f\""},
        {Value(Range{{1, 2}, {3, 4}}), "null"},
        {Value(Mutation{{{1, 2}}, std::nullopt, false}), "null"},
        {Value(Coordinate{{1.0, 2.5, NAN}}), "[1,2.5,null]"},
        {Value(ArrayRef::new_1d({})), "[]"},
        {Value(Object()), "{}"},
        {Value(ArrayRef::new_1d({Value(1), Value("x"), Value(ArrayRef::new_1d({Value(2.0)}))})),
         "[1,\"x\",[2]]"},
        {object_of({{"SCORE", Value(10)}}), "{\"score\":10}"},
        {object_of({{"\xC3\x89T\xC3\x89", Value(1)}}), "{\"\xC3\xA9t\xC3\xA9\":1}"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(json(value), expected) << value.debug_text();
}

TEST(JsonWriter, MultiDimensionalArraysWriteAsEmpty) {
    // Only one-dimensional arrays have a JSON form; a 2 by 3 grid writes as an empty array.
    auto grid = ArrayRef::new_with_dimensions({2, 3}, Value(1));
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(json(Value(*grid)), "[]");
}

TEST(JsonWriter, SharedButNotCyclicContainersAreWrittenTwice) {
    const Value inner(ArrayRef::new_1d({Value(1)}));
    // Only a container that reaches itself fails; the same array twice in one parent is written
    // out in full each time.
    EXPECT_EQ(json(Value(ArrayRef::new_1d({inner, inner}))), "[[1],[1]]");
}

TEST(JsonWriter, SelfContainingValuesFailWithAClearError) {
    ArrayRef array = ArrayRef::new_1d({Value(1)});
    // The array now holds a Value referring to the array itself.
    array.push(Value(array));
    auto text = value_to_json(Value(array));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), kJsonSelfContainingMessage);

    // Two objects that refer to each other also form a cycle and are refused.
    Object a;
    Object b;
    a.set("B", Value(b));
    b.set("A", Value(a));
    EXPECT_FALSE(value_to_json(Value(a)).has_value());
    // Break the cycles so the containers can be freed.
    array.pop();
    b.set("A", Value(0));
}

TEST(JsonWriter, VeryDeepValuesFailWithAClearError) {
    Value deep(1);
    // After the loop the integer sits inside exactly kMaxJsonDepth arrays, the deepest the writer
    // accepts; one more level fails.
    for (std::size_t i = 0; i < kMaxJsonDepth; ++i) deep = Value(ArrayRef::new_1d({deep}));
    EXPECT_TRUE(value_to_json(deep).has_value());
    deep = Value(ArrayRef::new_1d({deep}));
    auto text = value_to_json(deep);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), kJsonTooDeepMessage);
}

TEST(JsonReader, ReadsEveryKind) {
    // Numbers without a fraction or exponent stay Integer while they fit in 64 bits, and one past
    // either limit becomes a Float. true reads as 1, and false and null as 0. Blank text, trailing
    // tokens or a cut-off object come back as a String of the text, trimmed at both ends as the
    // cut-off object shows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"42", "Integer(42)"},
        {"-42", "Integer(-42)"},
        {"42.0", "Float(42.0)"},
        {"1e2", "Float(100.0)"},
        {"true", "Integer(1)"},
        {"false", "Integer(0)"},
        {"null", "Integer(0)"},
        {"9223372036854775807", "Integer(9223372036854775807)"},
        {"18446744073709551615", "Float(1.8446744073709552e19)"},
        {"-9223372036854775809", "Float(-9.223372036854776e18)"},
        {"\"hi\"", "String(\"hi\")"},
        {"\"a\\u00e9\\n\"", "String(\"a\xC3\xA9\\n\")"},
        {"  ", "String(\"\")"},
        {"", "String(\"\")"},
        {"abc", "String(\"abc\")"},
        {"  {\"a\":  ", "String(\"{\\\"a\\\":\")"},
        {"1 2", "String(\"1 2\")"},
        {std::string("\"\x01\""), "String(\"\\\"\\u{1}\\\"\")"},  // not JSON: the text back
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(json_to_value(text).debug_text(), expected) << text;
}

TEST(JsonReader, ObjectsAndArrays) {
    // The two names differ only in case, so they collapse to one member under the upper-cased
    // name.
    const Value object = json_to_value("{\"name\":\"x\",\"Name\":\"y\"}");
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object.as_object().len(), 1u);
    // Members are stored in byte order of their names: "name" after "Name".
    EXPECT_EQ(object.as_object().get("NAME")->display_text(), "x");

    const Value array = json_to_value("[1,[2,3]]");
    ASSERT_TRUE(array.is_array());
    const auto elements = array.as_array().elements();
    ASSERT_EQ(elements.size(), 2u);
    ASSERT_TRUE(elements[1].is_array());
    EXPECT_EQ(elements[1].as_array().len(), 2u);
}

TEST(JsonReader, TooDeepTextIsRefused) {
    const std::string deep =
        std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
    EXPECT_TRUE(json_to_value(deep).is_string());
    auto parsed = parse_json(deep);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), kJsonTooDeepParseMessage);
    const std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(json_to_value(ok).is_array());
    // Brackets inside strings do not count.
    EXPECT_TRUE(json_to_value("\"" + std::string(2000, '[') + "\"").is_string());
    EXPECT_EQ(json_to_value("\"" + std::string(2000, '[') + "\"").as_string().size(), 2000u);
}

TEST(JsonReader, ParseErrorsCarryTheReadersDescription) {
    auto parsed = parse_json("");
    ASSERT_FALSE(parsed.has_value());
    // The message keeps the reader's description but not the library's exception prefix.
    EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
    EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos) << parsed.error();
}

TEST(JsonReader, FileReaderGathersMembersUnderUpperCasedNames) {
    // fileio::json_to_value takes an already parsed document rather than text.
    const Value v = fileio::json_to_value(nlohmann::json::parse(R"({"lives":3,"items":[1,2.5]})"));
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v.as_object().get("LIVES")->debug_text(), "Integer(3)");
    EXPECT_EQ(v.as_object().get("ITEMS")->as_array().len(), 2u);
}

TEST(JsonRoundTrip, EveryKindComesBackAsDocumented) {
    const Value nested(
        ArrayRef::new_1d({Value("a\"\\\n\r\tb"), Value(-7), object_of({{"K", Value(1)}})}));
    // A whole float is written without a fraction and so reads back as Integer, e.g. 3.0 as "3".
    // -0.0, NaN, Range and Mutation all come back as 0 because they are written as -0 or null.
    // Infinities return as the clamped 1e308, and object names return upper-cased.
    const std::vector<std::pair<Value, std::string>> cases = {
        {Value("h\xC3\xA9llo \"q\"\n"), Value("h\xC3\xA9llo \"q\"\n").debug_text()},
        {Value(std::string("bell\x07 nul\0.", 11)),
         Value(std::string("bell\x07 nul\0.", 11)).debug_text()},
        {Value(-7), "Integer(-7)"},
        {Value(std::numeric_limits<std::int64_t>::min()), "Integer(-9223372036854775808)"},
        {Value(3.0), "Integer(3)"},
        {Value(2.5), "Float(2.5)"},
        {Value(0.1), "Float(0.1)"},
        {Value(1e21), "Float(1e21)"},
        {Value(-0.0), "Integer(0)"},
        {Value(std::nan("")), "Integer(0)"},
        {Value(INFINITY), "Float(1e308)"},
        {Value(-INFINITY), "Float(-1e308)"},
        {Value(Range{{1}, {2}}), "Integer(0)"},
        {Value(Mutation{}), "Integer(0)"},
        {Value(Coordinate{{1.0, 2.5}}), "[Integer(1), Float(2.5)]"},
        {object_of({{"Score", Value(10)}}), "{\"SCORE\": Integer(10)}"},
    };
    for (const auto& [value, expected] : cases) {
        const Value back = json_to_value(json(value));
        std::string shown = back.debug_text();
        // Containers are shown element by element, matching how the expected texts list their
        // members' debug text.
        if (back.is_array()) {
            shown = "[";
            for (const Value& e : back.as_array().elements())
                shown += (shown.size() > 1 ? ", " : "") + e.debug_text();
            shown += "]";
        } else if (back.is_object()) {
            shown = "{";
            for (const auto& key : back.as_object().keys()) {
                shown += "\"" + key + "\": " + back.as_object().get(key)->debug_text();
            }
            shown += "}";
        }
        EXPECT_EQ(shown, expected) << value.debug_text();
    }
    const Value back = json_to_value(json(nested));
    // An array of an escaped string, a negative integer and an object compares equal after the
    // round trip.
    EXPECT_TRUE(back == nested) << back.debug_text();
}

TEST(JsonRoundTrip, SerializeBuiltinsUseTheForm) {
    testing::FakeContext context;
    EXPECT_EQ(
        testing::call(strings::builtins(), "SERIALIZE$", {Value(4.0)}, context).display_text(),
        "4");
    EXPECT_EQ(testing::call(strings::builtins(), "DESERIALIZE$", {Value(" [1] ")}, context)
                  .as_array()
                  .len(),
              1u);

    ArrayRef cyclic = ArrayRef::new_1d({});
    cyclic.push(Value(cyclic));
    // On a writer error, SERIALIZE$ returns an empty String and reports the writer's message under
    // its own keyword.
    EXPECT_EQ(
        testing::call(strings::builtins(), "SERIALIZE$", {Value(cyclic)}, context).debug_text(),
        "String(\"\")");
    ASSERT_EQ(context.errors.size(), 1u);
    EXPECT_EQ(context.errors[0].keyword, "SERIALIZE$");
    EXPECT_EQ(context.errors[0].message, kJsonSelfContainingMessage);
    // Breaks the self-reference so the array can be freed.
    cyclic.pop();
}

}  // namespace
}  // namespace vezezavor::builtins
