#include "common/string_escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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

// Every terminal control a peer could send is shown, never obeyed: the
// table holds each kind once, alone and inside text.
TEST(StringEscape, APeersControlsAreShownNotObeyed) {
    const std::pair<std::string, const char*> cases[] = {
        {"plain caf\xC3\xA9 \xE2\x82\xAC", "plain caf\xC3\xA9 \xE2\x82\xAC"},
        {"say \"hi\" a\\b", "say \"hi\" a\\b"},
        {"\x1b[2J\x1b[31mE1", "\\u{1b}[2J\\u{1b}[31mE1"},
        {"a\nFAKE [IAP] Connected\r", "a\\nFAKE [IAP] Connected\\r"},
        {"\x1b]0;title\x07", "\\u{1b}]0;title\\u{7}"},
        {"\t", "\\t"},
        {std::string("\0", 1), "\\u{0}"},
        {"x\x7fy", "x\\u{7f}y"},
        // C1 controls as characters: the 8-bit CSI, the first and the last.
        {"\xC2\x9B"
         "2J",
         "\\u{9b}2J"},
        {"\xC2\x80\xC2\x9F", "\\u{80}\\u{9f}"},
        // U+00A0 is the first character after them.
        {"\xC2\xA0", "\xC2\xA0"},
        // Bytes outside well-formed UTF-8, a raw 8-bit CSI among them.
        {"\x9B"
         "2J",
         "\\x{9b}2J"},
        {"\xFF\xC2", "\\x{ff}\\x{c2}"},
        {"\xE2\x82", "\\x{e2}\\x{82}"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(common::escape_controls(text), shown) << text;
}

}  // namespace
