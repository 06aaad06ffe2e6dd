// The driver (positions, source map, internal errors) and the expression
// builder, as tables of source text and expected dumps.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "builder_test_util.hpp"
#include "builders.hpp"
#include "common/testing/thread_sanitizer.hpp"
#include "vezezavor/parser/parse_tree.hpp"

namespace vezezavor::builder {
namespace {

using testing::build_source;
using testing::dump_expr;
using testing::dump_program;
using testing::dump_stmt;
using testing::expr_of;

// One row of a table test: the source text and the dump it must produce.
struct Case {
    std::string source;
    std::string expected;
};

// -------------------------------------------------------------- expressions

TEST(BuilderExpression, PrecedenceAndAssociativity) {
    // The expected dumps show the tree shape. Chains of one operator nest on the left, AND sits
    // below OR, NOT takes a whole comparison, and unary minus binds tighter than `*`. MOD is
    // matched in any letter case.
    const std::vector<Case> cases = {
        {"a OR b OR c", "Binary(13, Binary(13, A, B), C)"},
        {"a - b - c", "Binary(1, Binary(1, A, B), C)"},
        {"a / b * c", "Binary(2, Binary(3, A, B), C)"},
        {"a OR b AND c", "Binary(13, A, Binary(12, B, C))"},
        {"NOT a = b", "Unary(1, Binary(6, A, B))"},
        {"NOT NOT x", "Unary(1, Unary(1, X))"},
        {"-2 * 3", "Binary(2, Unary(0, 2), 3)"},
        {"- - x", "Unary(0, Unary(0, X))"},
        {"a + b = c * d", "Binary(6, Binary(0, A, B), Binary(2, C, D))"},
        {"x mod 3", "Binary(5, X, 3)"},
        {"x MOD 3", "Binary(5, X, 3)"},
        {"7 \\ 2", "Binary(4, 7, 2)"},
        {"a <> b", "Binary(7, A, B)"},
        {"a <= b", "Binary(9, A, B)"},
        {"a >= b", "Binary(11, A, B)"},
        {"a < b", "Binary(8, A, B)"},
    };
    // The source is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(expr_of(c.source), c.expected) << c.source;
}

// A long chain folds into a tree as deep as it is long: past the operator
// budget the program is refused, rather than overflowing a stack when the
// tree is evaluated or freed.
TEST(BuilderExpression, OverlongExpressionsAreRefused) {
    // The inputs reach millions of characters, too heavy to run under the thread sanitizer.
    VZ_SKIP_HEAVY_UNDER_THREAD_SANITIZER();
    // Builds an assignment with a given number of operators. For example, chain(2, "+", "") gives
    // "X = 1+1+1\n", with two operators.
    const auto chain = [](std::size_t operators, std::string_view op, std::string_view prefix) {
        std::string text = "X = " + std::string(prefix) + "1";
        for (std::size_t i = 0; i < operators; ++i) (text += op) += "1";
        return text + "\n";
    };
    // member_chain(2) gives "X = A.B.B\n", with two member accesses.
    const auto member_chain = [](std::size_t members) {
        std::string text = "X = A";
        for (std::size_t i = 0; i < members; ++i) text += ".B";
        return text + "\n";
    };
    const struct {
        std::string source;
        bool refused;
    } cases[] = {
        {chain(10000, "+", ""), false},
        {chain(10001, "+", ""), true},
        {chain(10001, " AND ", ""), true},
        {chain(5000, "*", "") + chain(5000, "*", ""), false},
        // Parenthesised parts count towards the whole.
        {"X = (" + chain(6000, "-", "").substr(4, 12001) + ")" + chain(3000, "+", "").substr(5),
         false},
        {"X = (" + chain(6000, "-", "").substr(4, 12001) + ")" + chain(5000, "+", "").substr(5),
         true},
        {member_chain(10001), true},
        {chain(2000000, "+", ""), true},
    };
    for (const auto& c : cases) {
        // Parsing must succeed on every row, so any refusal comes from the builder.
        auto tree = parser::parse(c.source);
        ASSERT_TRUE(tree) << c.source.substr(0, 60) << tree.error().text();
        auto built = build_ast(tree->root());
        // A refused row must fail the build, and an accepted row must build.
        EXPECT_EQ(!built, c.refused) << c.source.substr(0, 60);
        // Every refusal carries this exact message.
        if (!built)
            EXPECT_EQ(built.error().message,
                      "Expression too long: more than 10000 operators in one expression");
    }
}

// TRUE and FALSE become 1 and 0 in any letter case. Four hundred nines overflow to inf. A doubled
// quote yields one quote, while a backslash is kept. Names are upper-cased with their suffix. Two
// or three parenthesised values make a Coordinate, and one makes just its inner expression.
TEST(BuilderExpression, Literals) {
    const std::vector<Case> cases = {
        {"TRUE", "1"},
        {"false", "0"},
        {"1.50", "1.5"},
        {".5", "0.5"},
        {std::string(400, '9'), "inf"},
        {"\"a\"\"b\"", "\"a\"b\""},
        {"\"\"", "\"\""},
        {"\"a\\b\"", "\"a\\b\""},
        {"name$", "NAME$"},
        {"myVar", "MYVAR"},
        {"(1, 2)", "Coordinate([1, 2])"},
        {"(1, 2, 3)", "Coordinate([1, 2, 3])"},
        {"(1, 2)-(3, 4)", "Range([1, 2], [3, 4])"},
        {"MUTATION((1, 2), (3, 4))", "Mutation((1, 2), (3, 4))"},
        {"(x)", "X"},
    };
    for (const Case& c : cases) EXPECT_EQ(expr_of(c.source), c.expected) << c.source;
}

// A name followed by parentheses is a Call; further parentheses, or parentheses after any other
// value, make an Index. A member's name keeps its case, while the object's name is upper-cased.
TEST(BuilderExpression, CallsIndexesAndMembers) {
    const std::vector<Case> cases = {
        {"foo(1, 2)", "Call(FOO, [1, 2])"},    {"foo()", "Call(FOO, [])"},
        {"(foo)(1)", "Call(FOO, [1])"},        {"foo(1)(2)", "Index(Call(FOO, [1]), [2])"},
        {"p.Name", "Member(P, Name)"},         {"p.Name(1)", "Index(Member(P, Name), [1])"},
        {"\"abc\"(1)", "Index(\"abc\", [1])"},
    };
    for (const Case& c : cases) EXPECT_EQ(expr_of(c.source), c.expected) << c.source;
}

// Behaviour arguments, parsed from their own rule.
std::string variant_of(std::string_view source) {
    // Parses with the variant_expression rule directly instead of a whole program. A syntax error
    // becomes a marker string rather than a failed assertion.
    auto tree = parser::VezezAvorParser().parse(parser::Rule::variant_expression, source);
    if (!tree) return "<syntax error>";
    ast::VariantExpr v = build_variant_expression(tree->root());
    if (auto* f = std::get_if<ast::VariantExpr::Fixed>(&v.node))
        return "Fixed(" + dump_expr(f->value) + ")";
    if (auto* r = std::get_if<ast::VariantExpr::Variance>(&v.node)) {
        return "Variance(" + dump_expr(r->base) + ", " + dump_expr(r->low) + ", " +
               dump_expr(r->high) + ")";
    }
    if (auto* r = std::get_if<ast::VariantExpr::VarianceInt>(&v.node)) {
        return "VarianceInt(" + dump_expr(r->base) + ", " + dump_expr(r->low) + ", " +
               dump_expr(r->high) + (r->nonzero ? ", nonzero)" : ")");
    }
    // Any alternative not matched above is read as Param.
    const auto& p = std::get<ast::VariantExpr::Param>(v.node).param;
    return "Param(" + p.name + ", " + dump_expr(p.default_) + ")";
}

// Rows cover the plain, variance, integer-variance and named-parameter forms; the nonzero flag
// comes only from the separate keyword.
TEST(BuilderExpression, BehaviourArguments) {
    const std::vector<Case> cases = {
        {"4", "Fixed(4)"},
        {"x + 1", "Fixed(Binary(0, X, 1))"},
        {"10 VARIANCE(1, 2)", "Variance(10, 1, 2)"},
        {"10 VARIANCEINT(-3, 3)", "VarianceInt(10, Unary(0, 3), 3)"},
        {"10 varianceint(1, 3, nonzero)", "VarianceInt(10, 1, 3, nonzero)"},
        // Only the keyword asks for a non-zero result, not a bound's name.
        {"10 VARIANCEINT(nonzeroMin, 3)", "VarianceInt(10, NONZEROMIN, 3)"},
        {"@speed = 4", "Param(SPEED, 4)"},
    };
    for (const Case& c : cases) EXPECT_EQ(variant_of(c.source), c.expected) << c.source;
}

// ---------------------------------------------------------------- positions

std::string positions(const ast::Program& program) {
    // Lists "line:column" for top-level statements only, separated by spaces; nested blocks are
    // not visited.
    std::string out;
    for (const ast::StmtNode& node : program.statements) {
        if (!out.empty()) out += " ";
        out += std::to_string(node.line) + ":" + std::to_string(node.column);
    }
    return out;
}

TEST(BuilderPositions, LinesAndColumns) {
    // A tab counts as one column. Columns count characters, not bytes, so the two-byte é leaves
    // eleven characters before x and puts it at column 12. A lone carriage return does not end a
    // line, but \r\n does. Blank sources give no statements.
    const std::vector<Case> cases = {
        {"' line 1\n\nx = 1 : y = 2\n", "1:1 3:1 3:9"},
        {"\tPRINT 1\n", "1:2"},
        {"    PRINT 1\n", "1:5"},
        // Eleven characters, one of them two bytes long, before the second statement.
        {"PRINT \"\xC3\xA9\": x = 1\n", "1:1 1:12"},
        // Lines end at line feeds only.
        {"x = 1\ry = 2\r", "1:1 1:7"},
        {"x = 1\r\ny = 2\r\n", "1:1 2:1"},
        {"", ""},
        {" \t", ""},
        {"' one\nREM two\n", "1:1 2:1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(positions(build_source(c.source)), c.expected) << c.source;
}

TEST(BuilderPositions, CommentsAreStatements) {
    // Both comment forms become Comment statements at their own positions.
    EXPECT_EQ(dump_program(build_source("' one\nREM two\n")), "1:1 Comment\n2:1 Comment\n");
}

TEST(BuilderPositions, SingleLineIfBranchesHaveTheirOwnPosition) {
    ast::Program program =
        build_source("x = 0\n  IF a THEN x = 1 ELSE PRINT 2\nIF b THEN EXIT FOR\n");
    ASSERT_EQ(program.statements.size(), 3u);
    EXPECT_EQ(program.statements[1].line, 2u);
    EXPECT_EQ(program.statements[1].column, 3u);
    const auto& s = program.statements[1].stmt.get<ast::Stmt::If>();
    const struct {
        const ast::Block* block;
        std::uint64_t column;
    } branches[] = {{&s.then_block, 13}, {&*s.else_block, 24}};
    for (const auto& branch : branches) {
        ASSERT_EQ(branch.block->statements.size(), 1u);
        EXPECT_EQ(branch.block->statements[0].line, 2u);
        EXPECT_EQ(branch.block->statements[0].column, branch.column);
    }
    const auto& exit = program.statements[2].stmt.get<ast::Stmt::If>().then_block.statements;
    ASSERT_EQ(exit.size(), 1u);
    EXPECT_EQ(exit[0].line, 3u);
    EXPECT_EQ(exit[0].column, 11u);
}

TEST(BuilderPositions, CooldownKeepsItsOwnPositionAsIdentity) {
    // The two cooldowns differ only by position, so their loc tells them apart.
    const ast::Program program =
        build_source("COOLDOWN 5\nEND COOLDOWN\n  COOLDOWN 5\n  END COOLDOWN\n");
    ASSERT_EQ(program.statements.size(), 2u);
    const auto& first = program.statements[0].stmt.get<ast::Stmt::Cooldown>().loc;
    const auto& second = program.statements[1].stmt.get<ast::Stmt::Cooldown>().loc;
    EXPECT_EQ(std::to_string(first.line) + ":" + std::to_string(first.column), "1:1");
    EXPECT_EQ(std::to_string(second.line) + ":" + std::to_string(second.column), "3:3");
}

// --------------------------------------------------------------- source map

// Files held in memory; an import names the file directly.
class MemoryLoader final : public preprocess::FileLoader {
  public:
    // Holds file contents keyed by path; imports and paths are used exactly as written.
    explicit MemoryLoader(std::map<std::string, std::string> files) : files_(std::move(files)) {}
    std::string resolve_import(std::string_view, std::string_view name) const override {
        return std::string(name);
    }
    // A path with no entry gives an error naming it.
    common::Result<std::string, std::string> load(std::string_view path) const override {
        auto it = files_.find(std::string(path));
        if (it == files_.end())
            return common::unexpected(std::string("missing ") + std::string(path));
        return it->second;
    }
    bool exists(std::string_view path) const override {
        return files_.count(std::string(path)) > 0;
    }
    std::string canonical_path(std::string_view path) const override { return std::string(path); }
    // Every path counts as inside the game folder.
    bool within_game_folder(std::string_view) const override { return true; }

  private:
    std::map<std::string, std::string> files_;
};

// Runs the whole pipeline on main.bas: preprocessing with imports, then parsing, then building
// with the source map. Each failure is recorded and yields an empty Program, so the dump
// comparison still runs and fails. files.at throws when main.bas is absent.
ast::Program build_mapped(const std::map<std::string, std::string>& files) {
    MemoryLoader loader(files);
    auto combined = preprocess::preprocess_with_loader(files.at("main.bas"), "main.bas", loader);
    if (!combined) {
        ADD_FAILURE() << combined.error();
        return {};
    }
    auto tree = parser::parse(combined->source);
    if (!tree) {
        ADD_FAILURE() << tree.error().text();
        return {};
    }
    auto program = build_ast_with_source_map(tree->root(), combined->source_map);
    if (!program) {
        ADD_FAILURE() << program.error().message;
        return {};
    }
    return std::move(*program);
}

TEST(BuilderSourceMap, ImportedStatementsCarryTheirFileAndLine) {
    const ast::Program program = build_mapped({
        {"main.bas", "IMPORT \"lib.bas\"\nx = 1\n  y = 2\n"},
        {"lib.bas", "a = 1\nSUB S\n  b = 2\nEND SUB\n"},
    });
    EXPECT_EQ(dump_program(program),
              "1:1 lib.bas Assignment A = 1\n"
              "2:1 lib.bas SubDef S []\n"
              "  body:\n"
              "    3:3 lib.bas Assignment B = 2\n"
              "2:1 main.bas Assignment X = 1\n"
              "3:3 main.bas Assignment Y = 2\n");
    // One shared name per file, not a copy per statement.
    EXPECT_EQ(program.statements[0].file, program.statements[1].file);
}

TEST(BuilderSourceMap, CooldownIdentityStaysInTheCombinedText) {
    const ast::Program program = build_mapped({
        {"main.bas", "IMPORT \"lib.bas\"\nCOOLDOWN 1\nEND COOLDOWN\n"},
        {"lib.bas", "a = 1\nb = 2\nc = 3\n"},
    });
    ASSERT_EQ(program.statements.size(), 4u);
    EXPECT_EQ(dump_program(ast::Program{{program.statements[3]}}),
              "2:1 main.bas Cooldown 1 id 4:1\n  body:\n");
}

TEST(BuilderSourceMap, NestedBodiesAreRemappedAtAnyDepth) {
    const std::string source =
        "IMPORT \"lib.bas\"\n"
        "IF a THEN\n"
        "ELSEIF b THEN\n"
        "  c = 1\n"
        "ELSE\n"
        "  SELECT CASE d\n"
        "  CASE ELSE\n"
        "    FUNCTION F\n"
        "      COOLDOWN 3\n"
        "        BEGIN SCENE \"s\"\n"
        "          FOR PURCHASE\n"
        "            WHILE e\n"
        "              IF f THEN g = 1\n"
        "            WEND\n"
        "          NEXT PURCHASE\n"
        "        END SCENE\n"
        "      END COOLDOWN\n"
        "    END FUNCTION\n"
        "  END SELECT\n"
        "END IF\n";
    // lib.bas is one line long, so main's combined lines keep their numbers. That is why the
    // cooldown id 9:7 equals its mapped position.
    const ast::Program program = build_mapped({{"main.bas", source}, {"lib.bas", "' lib\n"}});
    EXPECT_EQ(dump_program(program),
              "1:1 lib.bas Comment\n"
              "2:1 main.bas If A\n"
              "  then:\n"
              "  elseif B:\n"
              "    4:3 main.bas Assignment C = 1\n"
              "  else:\n"
              "    6:3 main.bas SelectCase D\n"
              "      case else:\n"
              "        8:5 main.bas FunctionDef F []\n"
              "          body:\n"
              "            9:7 main.bas Cooldown 3 id 9:7\n"
              "              body:\n"
              "                10:9 main.bas Scene \"s\"\n"
              "                  body:\n"
              "                    11:11 main.bas ForPurchase\n"
              "                      body:\n"
              "                        12:13 main.bas While E\n"
              "                          body:\n"
              "                            13:15 main.bas If F\n"
              "                              then:\n"
              "                                13:25 main.bas Assignment G = 1\n");
}

TEST(BuilderSourceMap, LinesOutsideTheMapKeepTheirPosition) {
    auto tree = parser::parse("x = 1\ny = 2\n");
    ASSERT_TRUE(tree);
    preprocess::SourceMap map{{ast::make_file_name("a.bas"), 7}};
    auto program = build_ast_with_source_map(tree->root(), map);
    ASSERT_TRUE(program);
    EXPECT_EQ(dump_program(*program), "7:1 a.bas Assignment X = 1\n2:1 Assignment Y = 2\n");
}

TEST(BuilderSourceMap, BuildAstLeavesCombinedPositions) {
    // Without a source map, positions stay in combined text and the file stays null.
    auto tree = parser::parse("x = 1\n");
    ASSERT_TRUE(tree);
    auto program = build_ast(tree->root());
    ASSERT_TRUE(program);
    EXPECT_EQ(program->statements[0].file, nullptr);
    EXPECT_EQ(program->statements[0].line, 1u);
}

// The sprite, collision and map-data loops are built elsewhere; their bodies
// are remapped all the same.
TEST(BuilderSourceMap, GraphicsLoopBodiesAreRemapped) {
    const auto inner = [] {
        ast::Block body;
        body.statements.push_back(ast::StmtNode{ast::Stmt::End{}, nullptr, 2, 3});
        return body;
    };
    std::vector<ast::StmtNode> nodes;
    nodes.push_back({ast::Stmt::ForSprites{"S", ast::Expr::string("t"), inner()}, nullptr, 1, 1});
    nodes.push_back({ast::Stmt::ForCollisions{"A", "B", std::nullopt, inner()}, nullptr, 1, 1});
    nodes.push_back(
        {ast::Stmt::ForMapData{std::nullopt, ast::Expr{}, "X", "Y", "M", std::nullopt, inner()},
         nullptr, 1, 1});
    const preprocess::SourceMap map{{ast::make_file_name("a.bas"), 10},
                                    {ast::make_file_name("b.bas"), 20}};
    for (ast::StmtNode& node : nodes) {
        resolve_stmt_location(node, map);
        const std::string dump = dump_program(ast::Program{{node}});
        EXPECT_EQ(dump.substr(dump.find('\n') + 1), "  body:\n    20:3 b.bas End\n");
    }
}

// ----------------------------------------------------------- internal errors

// A tree the grammar cannot produce: program > statement > `inner`.
std::string build_error_for(parser::Rule inner) {
    // Three hand-made records over the text "abc" nest program, statement and the given rule, a
    // tree the parser itself would not produce.
    const std::string source = "abc";
    std::vector<parser::NodeRecord> records = {
        {parser::Rule::program, 0, 3, 3},
        {parser::Rule::statement, 0, 3, 3},
        {inner, 0, 3, 3},
    };
    parser::ParseTree tree(source, records);
    auto program = build_ast(tree.root());
    return program ? std::string("<built>") : program.error().message;
}

TEST(BuilderErrors, ShapesTheGrammarCannotProduceAreErrorValues) {
    // Token rules reach the default case of the rule table. A grouping rule or while_stmt with no
    // child fails in required_child, and the error names the rule; either way it comes back as an
    // error value, not an exception.
    EXPECT_EQ(build_error_for(parser::Rule::ident), "Unexpected statement rule: ident");
    EXPECT_EQ(build_error_for(parser::Rule::kw_or), "Unexpected statement rule: kw_or");
    // A grouping node without its one child.
    EXPECT_EQ(build_error_for(parser::Rule::io_stmt), "Missing child in io_stmt");
    EXPECT_EQ(build_error_for(parser::Rule::while_stmt), "Missing child in while_stmt");
}

TEST(BuilderErrors, TopNodeMustBeProgram) {
    // A root that is not program is refused before any statement is built.
    std::vector<parser::NodeRecord> records = {{parser::Rule::statement, 0, 0, 1}};
    parser::ParseTree tree("", records);
    auto program = build_ast(tree.root());
    ASSERT_FALSE(program);
    EXPECT_EQ(program.error().message,
              "Expected the rule program at the top of the parse tree, found statement");
}

}  // namespace
}  // namespace vezezavor::builder
