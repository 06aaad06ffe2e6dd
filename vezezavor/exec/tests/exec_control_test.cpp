/*
 * Exercises FOR, EXIT, RETURN, DO, IF, SELECT CASE, DELAY and FOR MAPDATA by building syntax trees
 * with the fixture's shorthands and running them through exec_stmt, eval_expr or a whole-program
 * run. All statements in a test share one context, so variables, functions and exit flags carry
 * over from one call to the next. printed() returns everything PRINT sent since the host was last
 * cleared. After each flow-control case the tests check that the context's exit and return flags
 * are clear again, so a following statement is not cut short.
 */
#include "exec_fixture.hpp"

namespace vezezavor::exec::testing {
namespace {

using ExecControl = ExecFixture;

// Prints the variable with no line end, so successive values run together, as in "123".
StmtNode print_var(const char* name) {
    return print({var(name)}, true);
}

StmtNode do_loop(std::optional<ast::DoCondition> top, std::vector<StmtNode> body,
                 std::optional<ast::DoCondition> bottom) {
    return node(Stmt::DoLoop{std::move(top), block(std::move(body)), std::move(bottom)});
}

// The flag is true for UNTIL and false for WHILE, the reverse of while_cond below.
ast::DoCondition until(Expr e) {
    return ast::DoCondition{true, std::move(e)};
}
ast::DoCondition while_cond(Expr e) {
    return ast::DoCondition{false, std::move(e)};
}

TEST_F(ExecControl, ForVisitsItsValuesAndLeavesTheVariablePastTheEnd) {
    struct Case {
        double start, end;
        std::optional<double> step;
        const char* visited;
        const char* after;
    };
    const Case cases[] = {
        {1, 3, {}, "1 2 3 ", "Float(4.0)"},
        {3, 1, {}, "", "Float(3.0)"},
        {1, 2, 0.5, "1 1.5 2 ", "Float(2.5)"},
        {10, 1, -3, "10 7 4 1 ", "Float(-2.0)"},
    };
    for (const auto& c : cases) {
        host.clear();
        std::optional<Expr> step;
        // A missing step stays empty, so for_ builds the form with no STEP.
        if (c.step) step = num(*c.step);
        exec_stmt(for_("I", num(c.start), num(c.end), {print({var("I"), str("")}, true)},
                       std::move(step)),
                  *ctx);
        EXPECT_EQ(printed(), c.visited);
        EXPECT_EQ(global("I").debug_text(), c.after);
    }
}

TEST_F(ExecControl, AssigningTheForVariableChangesTheIteration) {
    exec_stmt(for_("I", num(1), num(10), {print_var("I"), assign("I", num(10))}), *ctx);
    EXPECT_EQ(printed(), "1");
    EXPECT_EQ(global("I").debug_text(), "Float(11.0)");
}

TEST_F(ExecControl, ExitForLeavesTheVariableAndIsCleared) {
    exec_stmt(
        for_("I", num(1), num(10),
             {if_(bin(BinaryOp::Eq, var("I"), num(4)), {node(Stmt::ExitFor{})}), print_var("I")}),
        *ctx);
    EXPECT_EQ(global("I").debug_text(), "Float(4.0)");
    EXPECT_FALSE(ctx->is_exiting_for());
    exec_stmt(for_("J", num(1), num(2), {print_var("J")}), *ctx);
    EXPECT_EQ(printed(), "12312");
}

// EXIT FOR inside the endless WHILE leaves both the WHILE and the enclosing FOR, so "after while"
// is never printed.
TEST_F(ExecControl, ExitForInsideWhileEndsBothLoops) {
    exec_stmt(for_("I", num(1), num(3),
                   {while_(num(1), {print_var("I"), node(Stmt::ExitFor{})}),
                    print({str("after while")})}),
              *ctx);
    EXPECT_EQ(printed(), "1");
    EXPECT_FALSE(ctx->is_exiting_any());
}

// Outside any loop, SUB or FUNCTION, each EXIT and the RETURN are ignored and the program carries
// on.
TEST_F(ExecControl, StrayExitsAndReturnDoNothing) {
    run({node(Stmt::ExitFor{}), node(Stmt::ExitDo{}), node(Stmt::ExitWhile{}),
         node(Stmt::ExitSub{}), return_(num(1)), if_(num(1), {print({str("still running")})})});
    EXPECT_EQ(printed(), "still running\n");
    EXPECT_FALSE(ctx->is_exiting_any());
    EXPECT_FALSE(ctx->is_returning());
}

// EXIT FOR in the SUB finds no loop there. The SUB's PRINT still runs, and the caller's loop makes
// both of its passes.
TEST_F(ExecControl, ExitForInASubWithoutALoopDoesNotEndTheCallersLoop) {
    run({sub("S", {}, {node(Stmt::ExitFor{}), print({str("in sub")}, true)}),
         for_("I", num(1), num(2), {call_stmt("S", {})})});
    EXPECT_EQ(printed(), "in subin sub");
}

// X = 1 satisfies the bottom UNTIL after one pass, and the top WHILE X = 0 never enters. N counts
// up while it is below 3, printing 1 2 3. The loop with no test then counts down, printing 2 and 1
// before EXIT DO.
TEST_F(ExecControl, DoLoopTestsAtTopAndBottom) {
    ctx->set("X", Value(1));
    exec_stmt(do_loop({}, {print({str("once")}, true)}, until(var("X"))), *ctx);
    exec_stmt(
        do_loop(while_cond(bin(BinaryOp::Eq, var("X"), num(0))), {print({str("never")}, true)}, {}),
        *ctx);
    ctx->set("N", Value(0));
    exec_stmt(do_loop(while_cond(bin(BinaryOp::Lt, var("N"), num(3))),
                      {assign("N", bin(BinaryOp::Add, var("N"), num(1))), print_var("N")}, {}),
              *ctx);
    exec_stmt(do_loop({},
                      {assign("N", bin(BinaryOp::Sub, var("N"), num(1))), print_var("N"),
                       if_(bin(BinaryOp::Eq, var("N"), num(1)), {node(Stmt::ExitDo{})})},
                      {}),
              *ctx);
    EXPECT_EQ(printed(), "once12321");
    EXPECT_FALSE(ctx->is_exiting_do());
}

// RETURN inside a DO with no tests ends both the loop and F. The return flag is clear again once
// the call is done.
TEST_F(ExecControl, ReturnInsideEndlessDoEndsTheFunction) {
    exec_stmt(function("F", {}, {do_loop({}, {return_(num(5))}, {})}), *ctx);
    EXPECT_EQ(eval_expr(call("F", {}), *ctx).debug_text(), "Float(5.0)");
    EXPECT_FALSE(ctx->is_returning());
}

TEST_F(ExecControl, IfElseIfElse) {
    // Builds a fresh IF chain for each x, because exec_stmt is given a new node every time.
    auto chain = [](double x) {
        Stmt::If s;
        s.condition = bin(BinaryOp::Lt, num(x), num(0));
        s.then_block = block({print({str("neg")})});
        s.elseif_clauses.push_back(
            {bin(BinaryOp::Eq, num(x), num(0)), block({print({str("zero")})})});
        s.else_block = block({print({str("pos")})});
        return node(std::move(s));
    };
    for (double x : {-1.0, 0.0, 5.0}) exec_stmt(chain(x), *ctx);
    EXPECT_EQ(printed(), "neg\nzero\npos\n");
}

// An integer 2 equals CASE 2 written as a float, and text comparison is case-sensitive. A number
// never equals text, so IS <> "x" holds for 5, while CASE "2" fails for 2.
TEST_F(ExecControl, SelectCaseMatching) {
    using ast::CaseExpr;
    struct Case {
        const char* name;
        Value selector;
        CaseExpr matcher;
        bool matches;
    };
    Case cases[] = {
        {"Integer 2 matches CASE 2", Value(2), CaseExpr{CaseExpr::Value{num(2)}}, true},
        {"Float 2 matches CASE 2", Value(2.0), CaseExpr{CaseExpr::Value{num(2)}}, true},
        {"2 in 1 TO 3", Value(2), CaseExpr{CaseExpr::Range{num(1), num(3)}}, true},
        {"text is exact", Value("a"), CaseExpr{CaseExpr::Value{str("A")}}, false},
        {"text equal", Value("a"), CaseExpr{CaseExpr::Value{str("a")}}, true},
        {"5 IS > 3", Value(5.0), CaseExpr{CaseExpr::Is{BinaryOp::Gt, num(3)}}, true},
        {"5 IS <> x", Value(5.0), CaseExpr{CaseExpr::Is{BinaryOp::Ne, str("x")}}, true},
        {"number vs text", Value(2.0), CaseExpr{CaseExpr::Value{str("2")}}, false},
    };
    for (auto& c : cases) {
        // Clearing the host per case makes printed() see only this case's output.
        host.clear();
        ctx->set("S", c.selector);
        Stmt::SelectCase s;
        s.selector = var("S");
        s.cases.push_back(ast::CaseClause{{c.matcher}, block({print({str("yes")})})});
        s.case_else = block({print({str("no")})});
        exec_stmt(node(std::move(s)), *ctx);
        EXPECT_EQ(printed(), c.matches ? "yes\n" : "no\n") << c.name;
    }
}

// F counts its calls in N. With selector 2, the matchers F(1) and F(2) run and F(3) does not, so N
// ends at 2, a float after adding 1.0.
TEST_F(ExecControl, SelectCaseEvaluatesMatchersOnlyUpToTheFirstMatch) {
    ctx->set("N", Value(0));
    exec_stmt(function("F", {param("X")},
                       {assign("N", bin(BinaryOp::Add, var("N"), num(1))), return_(var("X"))}),
              *ctx);
    using ast::CaseExpr;
    Stmt::SelectCase s;
    s.selector = num(2);
    s.cases.push_back(ast::CaseClause{{CaseExpr{CaseExpr::Value{call("F", {num(1)})}},
                                       CaseExpr{CaseExpr::Value{call("F", {num(2)})}},
                                       CaseExpr{CaseExpr::Value{call("F", {num(3)})}}},
                                      block({})});
    exec_stmt(node(std::move(s)), *ctx);
    EXPECT_EQ(global("N").debug_text(), "Float(2.0)");
}

// With the counter preset to 500, a 30 ms DELAY waits at least 29 ms, leaving slack for clock
// rounding, and sets last_yield to 501. The negative delay is run only to see that it returns.
TEST_F(ExecControl, DelayResetsTheBudgetAndWaits) {
    ctx->run_flags().statement_counter = 500;
    const auto before = std::chrono::steady_clock::now();
    exec_stmt(node(Stmt::Delay{num(30)}), *ctx);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(29));
    EXPECT_EQ(ctx->run_flags().last_yield.load(), 501u);
    exec_stmt(node(Stmt::Delay{neg(num(5))}), *ctx);
}

}  // namespace
}  // namespace vezezavor::exec::testing

namespace vezezavor::exec::testing {
namespace {

// A single coordinate in place of a range is refused under the FOR MAPDATA keyword.
TEST_F(ExecControl, ForMapDataNeedsARange) {
    Stmt::ForMapData s;
    s.region = Expr{Expr::Coordinate{{num(0), num(0)}}};
    s.x_var = "X";
    s.y_var = "Y";
    s.meta_var = "M";
    exec_stmt(node(std::move(s)), *ctx);
    ASSERT_EQ(system->errors.size(), 1u);
    EXPECT_EQ(system->errors[0].keyword.value_or(""), "FOR MAPDATA");
    EXPECT_EQ(system->errors[0].message, "Expected range expression (x1,y1)-(x2,y2)");
}

// Without a map, even a valid range runs the body zero times and reports nothing.
TEST_F(ExecControl, ForMapDataWithoutAMapVisitsNothing) {
    Stmt::ForMapData s;
    s.region = Expr{Expr::Range{{num(0), num(0)}, {num(5), num(5)}}};
    s.x_var = "X";
    s.y_var = "Y";
    s.meta_var = "M";
    s.body = block({print({str("cell")})});
    exec_stmt(node(std::move(s)), *ctx);
    EXPECT_EQ(printed(), "");
    EXPECT_TRUE(system->errors.empty());
}

}  // namespace
}  // namespace vezezavor::exec::testing
