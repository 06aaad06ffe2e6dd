#include "common/string_escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string text;
    const char* json;
    const char* debug;
};

TEST(StringEscape, JsonAndDebugForms) {
    const Case cases[] = {
        {"", R"("")", R"("")"},
        {"plain", R"("plain")", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")", R"("a\\b")"},
        {"\n\r\t", R"("\n\r\t")", R"("\n\r\t")"},
        {"\b\f", R"("\b\f")", R"("\u{8}\u{c}")"},
        {std::string("\0", 1), R"("\u0000")", R"("\0")"},
        {"\x01\x1f", R"("\u0001\u001f")", R"("\u{1}\u{1f}")"},
        {"\x7f", "\"\x7f\"", R"("\u{7f}")"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\"",
         "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        {"\xFF", "\"\xFF\"", "\"\xFF\""},
    };
    for (const Case& c : cases) {
        std::string json;
        common::append_json_string(json, c.text);
        EXPECT_EQ(json, c.json) << c.text;
        EXPECT_EQ(common::debug_quoted(c.text), c.debug) << c.text;
    }
}

}  // namespace
