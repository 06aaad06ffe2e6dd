/*
 * Pins the JSON from format_system_error_json byte for byte: the fixed key order, which keys are
 * left out, the documentation added for a keyword, and string escaping.
 */
#include "quasoerror/error_report.hpp"

#include <gtest/gtest.h>

#include "quasoerror/friendly.hpp"
#include "quasoerror/keyword_docs.hpp"

namespace quasoerror {
namespace {

TEST(QuasoerrorErrorJson, DivisionByZeroAtOneOne) {
    const std::string hint = "Try checking first: `IF divisor <> 0 THEN result = value / divisor`";
    ErrorReport report;
    report.message = "Division by zero";
    // The friendly text comes from the runtime formatter and is embedded as one JSON string, its
    // newlines escaped as \n.
    report.friendly_message =
        format_runtime_error_markdown("", report.message, hint, std::nullopt, 1, 1);
    report.line = 1;
    report.column = 1;
    report.hint = hint;
    EXPECT_EQ(
        format_system_error_json(report),
        R"({"type":"runtime_error","message":"Division by zero","friendly_message":"## Vodad-tan here!\n\n)"
        R"(**Location:** line 1, column 1\n\nWhoops! You tried to divide by zero — that's a number no-no )"
        R"(even for me!\n\n---\n\n**Vodad-tan's Tip:** Try checking first: `IF divisor <> 0 THEN result = )"
        R"(value / divisor`\n\nPress **F1** for help\n","line":1,"column":1,"hint":"Try checking first: )"
        R"(`IF divisor <> 0 THEN result = value / divisor`"})");
}

TEST(QuasoerrorErrorJson, KeywordWithDocumentation) {
    ErrorReport report;
    report.keyword = "CONST";
    report.message = "Cannot assign to constant 'MAX'";
    report.file = "game/main.bas";
    report.line = 12;
    report.column = 3;
    // A keyword with documentation adds a documentation key after the position, and a file adds a
    // file key before the line.
    const std::string json = format_system_error_json(report);
    EXPECT_EQ(
        json,
        R"({"type":"runtime_error","keyword":"CONST","message":"Cannot assign to constant 'MAX'",)"
        R"("file":"game/main.bas","line":12,"column":3,"documentation":"**CONST** — Defines a constant )"
        R"(that cannot be changed during execution.\n\n**How to write it:**\n\n```\nCONST name = value\n```)"
        R"(\n\n**What it needs:**\n\n- name - Name of the constant\n- value - The value it keeps for the )"
        R"(whole program\n\n**Try something like:**\n\n```\nCONST MAX_LIVES = 3\n```\n"})");
}

// An empty keyword leaves the key out; a keyword with no documentation, here YIELD, keeps the
// keyword key but adds none. line and column are written even at 0.
TEST(QuasoerrorErrorJson, KeywordRules) {
    ErrorReport report;
    report.message = "m";
    report.keyword = "";
    EXPECT_EQ(format_system_error_json(report),
              R"({"type":"runtime_error","message":"m","line":0,"column":0})");
    report.keyword = "YIELD";
    EXPECT_EQ(format_system_error_json(report),
              R"({"type":"runtime_error","keyword":"YIELD","message":"m","line":0,"column":0})");
}

TEST(QuasoerrorErrorJson, Escaping) {
    ErrorReport report;
    report.message = std::string(
        "q\"b\\n\nt\tr\rf\fb\bx\x01y\x1f"
        "é");
    EXPECT_EQ(
        format_system_error_json(report),
        "{\"type\":\"runtime_error\",\"message\":\"q\\\"b\\\\n\\nt\\tr\\rf\\fb\\bx\\u0001y\\u001f"
        "é\",\"line\":0,\"column\":0}");
}

}  // namespace
}  // namespace quasoerror
