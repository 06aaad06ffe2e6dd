#pragma once
// Helpers for the behaviour, pattern and shader grammar tables: a node's
// shape with every main-language expression shown as its quoted text, and a
// parse outcome as one line.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "parse_test_util.hpp"

namespace vezezavor::parser::definitions_testing {

// rule(child child). An `expression` node is only its text in quotes, "10";
// any other leaf is rule"text". Trailing blanks, which a node may end with,
// are left out.
inline std::string shape(const ParseNode& node) {
    return testing::render_tree(node, [](const ParseNode& n) -> std::optional<std::string> {
        const std::string text(testing::without_trailing_blanks(n.text()));
        if (n.rule() == Rule::expression) return "\"" + text + "\"";
        if (n.children().empty()) return std::string(rule_name(n.rule())) + "\"" + text + "\"";
        return std::nullopt;
    });
}

// The outcome of running `start` over the whole of `text`: the shape of its
// one node; "error L:C message" when it fails; "stops at N" when it matches
// only the first N bytes.
inline std::string outcome(Rule start, std::string_view text) {
    auto result = VezezAvorParser().parse(start, text);
    if (!result) return "error " + testing::error_line(result.error());
    const auto nodes = result->top_level().to_vector();
    if (nodes.size() != 1) return std::to_string(nodes.size()) + " top nodes";
    if (nodes[0].end() != text.size()) return "stops at " + std::to_string(nodes[0].end());
    return shape(nodes[0]);
}

struct Case {
    std::string_view text;
    std::string_view expected;  // shape, "stops at N" or "error L:C message"
};

inline void expect_outcomes(Rule start, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(outcome(start, c.text), c.expected) << c.text;
}

// Whether the core statement grammar can read a line of every family the
// corpus uses; the name of the first one it cannot read otherwise.
inline std::string missing_core_family() {
    struct Probe {
        std::string_view family;
        std::string_view line;
    };
    static constexpr Probe kProbes[] = {
        {"SCREEN", "SCREEN 640, 480, \"t\"\n"},
        {"LOADIMG", "LOADIMG \"a\", \"a.png\" AS SPRITESHEET(8, 8)\n"},
        {"LOADWAV and LOADMP3", "LOADWAV \"a\", \"a.wav\": LOADMP3 \"b\", \"b.mp3\"\n"},
        {"DIM and CONST", "DIM A(3) AS INTEGER: CONST B = 1\n"},
        {"PRINT", "PRINT \"x\"\n"},
        {"multi-line IF", "IF A THEN\nA = 1\nELSEIF B THEN\nA = 2\nEND IF\n"},
        {"single-line IF", "IF A THEN EXIT DO\n"},
        {"DO LOOP", "DO\nYIELD\nLOOP UNTIL A\n"},
        {"WHILE", "WHILE A\nA = 1\nWEND\n"},
        {"FOR", "FOR I = 1 TO 3\nNEXT I\n"},
        {"FOR SPRITES", "FOR SPRITES S, \"t\"\nNEXT SPRITE\n"},
        {"FOR COLLISIONS", "FOR COLLISIONS A, B\nNEXT COLLISION\n"},
        {"SUB", "SUB S(X)\nA = 1\nEND SUB\n"},
        {"CALL", "CALL S(1): CALL EVENT S() AS \"E\"\n"},
        {"SET SPRITE", "SET SPRITE 1, \"a\", 2, 3 SOLID: SET SPRITE 1 BEHAVIOR \"b\", @x = 1\n"},
        {"SET SPRITE PATTERN", "SET SPRITE 1 PATTERN \"p\": SET SPRITE 1 PATTERN NONE\n"},
        {"SET SPRITE SHADER", "SET SPRITE 1 SHADER \"s\", @x = 1: SET SPRITE 1 SHADER NONE\n"},
        {"SET LAYER", "SET LAYER 1 SHADER \"s\"\n"},
        {"PLAYMP3 and PLAYWAV", "PLAYMP3 \"a\" LOOP EVENTSON(1): PLAYWAV \"b\"\n"},
    };
    for (const Probe& probe : kProbes) {
        if (!parse(probe.line)) return std::string(probe.family);
    }
    return {};
}

}  // namespace vezezavor::parser::definitions_testing
