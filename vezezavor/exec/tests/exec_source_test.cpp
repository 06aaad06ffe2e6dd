// Whole programs written in Vodad BASIC, parsed and built as the player does.

#include "common/testing/thread_sanitizer.hpp"
#include "exec_fixture.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/value/memory_budget.hpp"

namespace vezezavor::exec::testing {
namespace {

class ExecSource : public ExecFixture {
  protected:
    // Runs the program and returns what it printed.
    std::string run_source(std::string_view source) {
        auto tree = parser::parse(source);
        EXPECT_TRUE(tree) << "syntax error in:\n" << source << (tree ? "" : tree.error().text());
        if (!tree) return "";
        auto built = builder::build_ast(tree->root());
        EXPECT_TRUE(built) << (built ? "" : built.error().message);
        if (!built) return "";
        program = std::move(*built);
        run_with_context(program, *ctx);
        return printed();
    }
};

TEST_F(ExecSource, Programs) {
    struct Case {
        const char* source;
        const char* output;
    };
    const Case cases[] = {
        {"PRINT 7 \\ 2; -7 MOD 2; 7 / 2\n", "3 -1 3.5\n"},
        {"FOR I = 1 TO 3\nNEXT I\nPRINT I\n", "4\n"},
        {"X = 5 \\ 2\nSELECT CASE X\nCASE 2\nPRINT \"two\"\nCASE ELSE\nPRINT \"other\"\nEND "
         "SELECT\n",
         "two\n"},
        {"X(3) = 7\nPRINT X(3); X(\"3\")\n", "7 7\n"},
        {"SUB INC(V)\nV = V + 1\nEND SUB\nA = 1\nCALL INC(A)\nPRINT A\n", "2\n"},
        {"FUNCTION F(A, B)\nRETURN A * 10 + B\nEND FUNCTION\nA = 1\nB = 2\nPRINT F(B, A)\n",
         "21\n"},
        {"FOR I = 1 TO 10\nIF I = 3 THEN\nGOTO FINISH\nEND IF\nNEXT I\nFINISH:\nPRINT I\n", "3\n"},
        {"n = 1\nagain:\nn = n + 1\nif n < 3 then\ngoto Again\nend if\nprint N\n", "3\n"},
        {"N = 0\nDO\nN = N + 1\nLOOP UNTIL N >= 4\nPRINT N\n", "4\n"},
        {"DIM A(3) AS INTEGER\nFOR I = 0 TO 2\nA(I) = I * I\nNEXT I\nPRINT A(2); UBOUND(A)\n",
         "4 2\n"},
        // A returned number keeps its kind; a text comes back whole; a
        // RETURN of the main program has nothing to return from.
        {"FUNCTION F(X)\nIF X < 1 THEN\nRETURN 7 \\ 2\nEND IF\nIF X < 2 THEN\nRETURN X / 4\nEND "
         "IF\nRETURN \"n\" + STR$(X)\nEND FUNCTION\nPRINT F(0); F(1); F(2)\nRETURN 5\nPRINT "
         "\"after\"\n",
         "3 0.25 n2\nafter\n"},
        // The same results met inside arithmetic, and a result given by
        // assigning to the function's name.
        {"FUNCTION F(X)\nIF X < 1 THEN\nRETURN 7 \\ 2\nEND IF\nIF X < 2 THEN\nRETURN X / 4\nEND "
         "IF\nRETURN \"n\" + STR$(X)\nEND FUNCTION\nFUNCTION G(X)\nG = X * 3\nEND FUNCTION\n"
         "PRINT F(0) * 2; F(1) + 1; F(2) + \"!\"; G(2) + 1; F(F(0) - 2) + 1\n",
         "6 1.25 n2! 7 1.25\n"},
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(run_source(c.source), c.output) << c.source;
        EXPECT_TRUE(system->errors.empty()) << c.source << error_message();
        system->errors.clear();
        TearDown();
        host.clear();
    }
}

TEST_F(ExecSource, DivisionByZeroStillPrints) {
    EXPECT_EQ(run_source("PRINT 1 / 0\nPRINT \"after\"\n"), "0\n");
    ASSERT_EQ(system->errors.size(), 1u);
    EXPECT_EQ(system->errors[0].line, 1u);
    EXPECT_EQ(system->exits, (std::vector<std::int32_t>{1}));
}

// The rest of a statement after a call is the caller's: its error names the
// caller's line, not the callee's last one.
TEST_F(ExecSource, ErrorAfterACallNamesTheCallingLine) {
    run_source("FUNCTION F(X)\nY = X\nRETURN X\nEND FUNCTION\nPRINT F(1) / 0\n");
    ASSERT_EQ(system->errors.size(), 1u);
    EXPECT_EQ(system->errors[0].line, 5u);
}

// Strings past the size limit end the program with an error, not the player.
TEST_F(ExecSource, StringBombsEndInARuntimeError) {
    VZ_SKIP_HEAVY_UNDER_THREAD_SANITIZER();
    const char* const bombs[] = {
        "S$ = \"x\"\nFOR I = 1 TO 40\nS$ = S$ + S$\nNEXT I\nPRINT \"after\"\n",
        "S$ = \"xx\"\nFOR I = 1 TO 10\nS$ = REPLACE$(S$, \"\", S$)\nNEXT I\nPRINT \"after\"\n",
        "S$ = \"xxxxxxxx\"\nFOR I = 1 TO 10\nS$ = REPLACE$(S$, \"x\", S$)\nNEXT I\nPRINT "
        "\"after\"\n",
    };
    for (const char* bomb : bombs) {
        SetUp();
        EXPECT_EQ(run_source(bomb), "") << bomb;
        EXPECT_EQ(error_message(), kStringLimitMessage) << bomb;
        system->errors.clear();
        TearDown();
        host.clear();
    }
}

// Values growing past the memory budget end the program with the "out of
// memory" report; the player goes on.
TEST_F(ExecSource, GrowthPastTheMemoryBudgetEndsInTheOutOfMemoryError) {
    const std::string grew =
        "A string, array or list grew without end: check the loop that builds it.";
    const struct {
        const char* source;
        std::string hint;
    } cases[] = {
        {"DO\nPUSH L, \"item \" + STR$(N)\nN = N + 1\nIF N MOD 10000 = 0 THEN\nYIELD\nEND "
         "IF\nLOOP\n",
         grew},
        {"S$ = \"x\"\nFOR I = 1 TO 40\nS$ = S$ + S$\nNEXT I\n", grew},
        {"DIM A(30000000) AS INTEGER\nPRINT \"after\"\n", "Make the array smaller"},
    };
    for (const auto& c : cases) {
        SetUp();
        memory_budget::ScopedLimit limit(memory_budget::used() + (std::uint64_t{32} << 20));
        EXPECT_EQ(run_source(c.source), "") << c.source;
        EXPECT_EQ(error_message(), "out of memory") << c.source;
        ASSERT_FALSE(system->errors.empty());
        EXPECT_EQ(system->errors[0].hint.value_or(""), c.hint);
        EXPECT_EQ(system->exits, (std::vector<std::int32_t>{1}));
        system->errors.clear();
        system->exits.clear();
        TearDown();
        host.clear();
    }
}

TEST_F(ExecSource, GotoIntoAProcedureOrABlockIsNotFound) {
    run_source("SUB S\nGOTO OUTSIDE\nEND SUB\nCALL S()\nOUTSIDE:\nPRINT \"x\"\n");
    EXPECT_EQ(error_message(), "GOTO target 'OUTSIDE' not found in current scope");
}

}  // namespace
}  // namespace vezezavor::exec::testing
