/*
 * Checks parsing of whole programs from the program rule. It covers exact error texts with their
 * marker lines, full and brief tree shapes of statement sequences, line and column numbers around
 * multibyte characters, invalid node handles, parses run on several threads, and a
 * statement-family rule that fails at its start. The brief form removes the single-child
 * precedence steps so the table rows stay readable.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parse_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::brief;
using testing::dump;

// Each text has a location line, the source line with a line break shown as a visible sign, a
// caret line and the expected rules. The caret line copies tabs and counts each character as one
// column. In "\tX = 1 2" the tab is column 1, X is 2 and the stray 2 is column 8.
TEST(ParserProgram, GoldenSyntaxErrorTexts) {
    struct Case {
        std::string_view source;
        std::string_view text;
    };
    const Case cases[] = {
        {"\n", " --> 1:1\n  |\n1 | \u240A\n  | ^---\n  |\n  = expected program"},
        {"  \n", " --> 1:3\n  |\n1 |   \u240A\n  |   ^---\n  |\n  = expected EOI or statement"},
        {"X = \n", " --> 1:5\n  |\n1 | X = \u240A\n  |     ^---\n  |\n  = expected not_expr"},
        // "é" is two bytes but one column.
        {"\xC3\xA9 = 1\n", " --> 1:1\n  |\n1 | \xC3\xA9 = 1\n  | ^---\n  |\n  = expected program"},
        {"X\xC3\xA9 = 1\n",
         " --> 1:2\n  |\n1 | X\xC3\xA9 = 1\n  |  ^---\n  |\n  = expected lvalue_postfix"},
        {"A = \"\xC3\xA9\" +\n",
         " --> 1:10\n  |\n1 | A = \"\xC3\xA9\" +\u240A\n  |          ^---\n  |\n  = expected "
         "primary"},
        // A tab before the error column is kept in the marker line.
        {"\tX = 1 2\n",
         " --> 1:8\n  |\n1 | \tX = 1 2\n  | \t      ^---\n  |\n  = expected EOI, kw_or, "
         "kw_and, kw_mod, comparison_op, add_op, or postfix_op"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testing::error_text(Rule::program, c.source), c.text) << c.source;
    }
}

// One assignment climbs the whole precedence ladder, from expression down to the primary around
// the number. The program then ends with an empty EOI node, so the root has exactly two children.
TEST(ParserProgram, AssignmentTree) {
    auto result = parse("X = 1");
    ASSERT_TRUE(result) << result.error().text();
    const ParseNode root = result->root();
    EXPECT_EQ(
        dump(root),
        "program(statement(assignment(lvalue(ident\"X\") expression(or_expr(and_expr(not_expr("
        "comparison_expr(additive_expr(multiplicative_expr(unary_expr(postfix_expr(primary("
        "number\"1\")))))))))))) EOI\"\")");
    EXPECT_EQ(root.rule(), Rule::program);
    EXPECT_EQ(root.child_count(), 2u);
}

// An empty tree marks a source that must fail. A line that starts with REM is a comment even
// inside a longer word, as in REMAINING = 5. A quote comment needs its line break: "X = 1 ' note"
// with no newline fails. END is a statement only when nothing follows it; END = 5 and END: read it
// as a name.
TEST(ParserProgram, StructureCases) {
    struct Case {
        std::string_view source;
        std::string_view tree;  // brief form, or "" when it must fail
    };
    const Case cases[] = {
        {"", "program(EOI\"\")"},
        {" \t ", "program(EOI\"\")"},
        {"X = 1\n\n:\n", "program(assignment(lvalue(ident\"X\") number\"1\") EOI\"\")"},
        {"X = 1: Y = 2",
         "program(assignment(lvalue(ident\"X\") number\"1\") assignment(lvalue(ident\"Y\") "
         "number\"2\") EOI\"\")"},
        {"X = 1 :: Y = 2",
         "program(assignment(lvalue(ident\"X\") number\"1\") assignment(lvalue(ident\"Y\") "
         "number\"2\") EOI\"\")"},
        {"X = 1 ' note\n", "program(assignment(lvalue(ident\"X\") number\"1\") EOI\"\")"},
        {"X = 1 ' note", ""},
        {"' note\n", "program(comment_stmt\"' note\" EOI\"\")"},
        {"REMAINING = 5", "program(comment_stmt\"REMAINING = 5\" EOI\"\")"},
        {"rem", "program(comment_stmt\"rem\" EOI\"\")"},
        {"X = 1 REM note", ""},
        {"X = 1: REM note",
         "program(assignment(lvalue(ident\"X\") number\"1\") comment_stmt\"REM note\" EOI\"\")"},
        {"END", "program(end_stmt(word_boundary\"\") EOI\"\")"},
        {"end ' bye\n", "program(end_stmt(word_boundary\"\") EOI\"\")"},
        // A name and a colon is a label, also when the name is END.
        {"END:", "program(control_stmt(label_stmt(ident\"END\")) EOI\"\")"},
        {"END X", ""},
        {"END 5", ""},
        {"END IF", ""},
        {"END = 5", "program(assignment(lvalue(ident\"END\") number\"5\") EOI\"\")"},
        {"END$ = 1", "program(assignment(lvalue(ident\"END$\") number\"1\") EOI\"\")"},
        {"ENDING = 2", "program(assignment(lvalue(ident\"ENDING\") number\"2\") EOI\"\")"},
        {"LET X = 1", ""},
        {"x = y = z",
         "program(assignment(lvalue(ident\"x\") comparison_expr(ident\"y\" comparison_op\"=\" "
         "ident\"z\")) EOI\"\")"},
        {"A(1).B = 2",
         "program(assignment(lvalue(ident\"A\" lvalue_postfix(lvalue_subscript(arg_list("
         "number\"1\"))) lvalue_postfix(lvalue_member(ident\"B\"))) number\"2\") EOI\"\")"},
        {"A . B = 1",
         "program(assignment(lvalue(ident\"A\" lvalue_postfix(lvalue_member(ident\"B\"))) "
         "number\"1\") EOI\"\")"},
        {"A () = 1",
         "program(assignment(lvalue(ident\"A\" lvalue_postfix(lvalue_subscript\"()\")) "
         "number\"1\") EOI\"\")"},
        {"X = 1\r\nY = 2\r\n",
         "program(assignment(lvalue(ident\"X\") number\"1\") assignment(lvalue(ident\"Y\") "
         "number\"2\") EOI\"\")"},
    };
    for (const Case& c : cases) {
        auto result = parse(c.source);
        if (c.tree.empty()) {
            EXPECT_FALSE(result) << c.source;
        } else {
            ASSERT_TRUE(result) << c.source << "\n" << result.error().text();
            EXPECT_EQ(brief(result->root()), c.tree) << c.source;
        }
    }
}

TEST(ParserProgram, PositionsAndTexts) {
    auto result = parse("X = 1\n  A = \"\xC3\xA9\" + B \n");
    ASSERT_TRUE(result) << result.error().text();
    const auto statements = result->root().children().to_vector();
    ASSERT_EQ(statements.size(), 3u);
    const ParseNode second = statements[1].child(0);
    EXPECT_EQ(second.rule(), Rule::assignment);
    EXPECT_EQ(second.line(), 2u);
    EXPECT_EQ(second.column(), 3u);
    // The node ends after the blanks that follow its last operand.
    EXPECT_EQ(second.text(), "A = \"\xC3\xA9\" + B ");
    // child(1) is the right-hand expression. Following the last child at each level reaches the
    // leaf B.
    ParseNode last = second.child(1);
    while (!last.children().empty()) {
        const auto children = last.children().to_vector();
        last = children.back();
    }
    EXPECT_EQ(last.text(), "B");
    EXPECT_EQ(last.column(), 13u);  // the two-byte character counts once
    EXPECT_EQ(statements[2].rule(), Rule::EOI);
    EXPECT_EQ(statements[2].line(), 3u);
    EXPECT_EQ(statements[2].column(), 1u);
}

TEST(ParserProgram, InvalidNodeHandlesAreHarmless) {
    auto result = parse("END");
    ASSERT_TRUE(result);
    // child(5) lies past the root's two children. It yields an invalid handle whose text is empty,
    // whose child list is empty, and whose own children are invalid too.
    const ParseNode missing = result->root().child(5);
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(missing.text(), "");
    EXPECT_TRUE(missing.children().empty());
    EXPECT_FALSE(missing.child(0).valid());
}

TEST(ParserProgram, IndependentParsesOnSeveralThreads) {
    // The reference outputs are made on this thread first. Each of four threads then parses the
    // good and the bad text 200 times and counts any result that differs. Each thread writes only
    // its own counter.
    const std::string good = "A = (1, 2)-(3, 4)\nB = NOT A AND f(1, (2))\n";
    const std::string bad = "A = (1, 2\n";
    const std::string good_tree = brief(parse(good)->root());
    const std::string bad_text = parse(bad).error().text();
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto ok = parse(good);
                auto failed = parse(bad);
                if (!ok || brief(ok->root()) != good_tree || failed ||
                    failed.error().text() != bad_text) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// Started at graphics_stmt, an assignment is reported at offset 0 under the family rule's name,
// not under the name of any member statement.
TEST(ParserProgram, FamilyChoiceFailsWithoutConsuming) {
    // A line that is none of a family's statements is an error at its start,
    // not a crash or a partial match.
    auto result = VezezAvorParser().parse(Rule::graphics_stmt, "X = 1");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().position, 0u);
    EXPECT_EQ(result.error().message, "expected graphics_stmt");
}

}  // namespace
}  // namespace vezezavor::parser
