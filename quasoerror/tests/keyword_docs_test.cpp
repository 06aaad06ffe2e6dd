/*
 * Checks the keyword help table and its lookup: the table's size and ends, case-insensitive lookup
 * that still needs exact spacing, and the Markdown that format_for_error builds, where a long
 * first example is cut short by an ellipsis line.
 */
#include "quasoerror/keyword_docs.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quasoerror {
namespace {

// The set counts distinct keywords, so a duplicated entry would leave fewer than 26 however many
// rows the table holds.
TEST(QuasoerrorKeywordDocs, TableShape) {
    std::set<std::string_view> keywords;
    for (const auto& doc : KEYWORD_DOCS) {
        keywords.insert(doc.keyword);
        EXPECT_FALSE(doc.parameters.empty()) << doc.keyword;
        EXPECT_FALSE(doc.examples.empty()) << doc.keyword;
    }
    EXPECT_EQ(keywords.size(), 26u);
    EXPECT_EQ(KEYWORD_DOCS.front().keyword, "DIM");
    EXPECT_EQ(KEYWORD_DOCS.back().keyword, "READ");
}

// Lookup ignores letter case but not spacing: a missing, doubled or leading space finds nothing.
// Matching upper-cases by Unicode rules, so the long s in the last query counts as S.
TEST(QuasoerrorKeywordDocs, Lookup) {
    ASSERT_TRUE(get_keyword_doc("set sprite"));
    EXPECT_EQ(get_keyword_doc("set sprite")->keyword, "SET SPRITE");
    EXPECT_FALSE(get_keyword_doc("setsprite"));
    EXPECT_FALSE(get_keyword_doc("set  sprite"));
    EXPECT_FALSE(get_keyword_doc(" DIM"));
    EXPECT_FALSE(get_keyword_doc("YIELD"));
    // U+017F LATIN SMALL LETTER LONG S upper-cases to S.
    EXPECT_TRUE(
        get_keyword_doc("\xC5\xBF"
                        "creen"));
}

// Four example lines are kept, the blank fourth one included, before the ellipsis line inside the
// closing fence.
TEST(QuasoerrorKeywordDocs, SubShowsFourLinesThenEllipsis) {
    EXPECT_EQ(get_keyword_doc("SUB")->format_for_error(),
              "**SUB** — Defines a subroutine that can be called with CALL. Parameters default to "
              "BYREF (pass by "
              "reference).\n"
              "\n**How to write it:**\n\n```\nSUB name([parameters])\n  statements\nEND SUB\n```\n"
              "\n**What it needs:**\n\n- name - Subroutine name\n"
              "- parameters - Optional parameters (use BYVAL for pass-by-value)\n"
              "\n**Try something like:**\n\n```\nSUB PrintMessage(msg AS STRING)\n  PRINT msg\nEND "
              "SUB\n\n...\n"
              "```\n");
}

// The syntax block carries the CALL TIMER form, and the report ends right after the one-line
// example with no ellipsis line.
TEST(QuasoerrorKeywordDocs, CallShowsOnlyFirstExample) {
    const std::string text = get_keyword_doc("call")->format_for_error();
    EXPECT_NE(text.find("\nCALL TIMER sub() EVERY interval unit AS \"id\"\n"), std::string::npos);
    EXPECT_TRUE(
        text.ends_with("\n**Try something like:**\n\n```\nCALL PrintMessage(\"Hello\")\n```\n"))
        << text;
}

TEST(QuasoerrorKeywordDocs, PrintHelpAndLongFirstExample) {
    EXPECT_EQ(get_keyword_doc("PRINT")->description.find("tab"), std::string_view::npos);
    EXPECT_TRUE(get_keyword_doc("FUNCTION")->format_for_error().ends_with("\n...\n```\n"));
}

}  // namespace
}  // namespace quasoerror
