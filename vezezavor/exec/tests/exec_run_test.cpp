/*
 * Drives the executor on hand-built statement trees and checks what it printed, the errors and
 * exit codes the system client received, and the context state afterwards. The cases cover
 * arithmetic results, a runtime error that halts the run, the statement budget and YIELD, END, how
 * far GOTO can reach, a statement kind with no executor, the call depth limit and the trace
 * output. Most tests call run once with a list of statements and then read printed(),
 * system->errors, system->exits or globals. ExecTrace instead builds a bare context and formats
 * one trace line directly.
 */
#include <cstdlib>

#include "exec_fixture.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec::testing {
namespace {

using ExecRun = ExecFixture;

TEST_F(ExecRun, PrintsIntegerDivisionModAndDivision) {
    run({print({bin(BinaryOp::IntDiv, num(7), num(2)), bin(BinaryOp::Mod, neg(num(7)), num(2)),
                bin(BinaryOp::Div, num(7), num(2))})});
    EXPECT_EQ(printed(), "3 -1 3.5\n");
    EXPECT_TRUE(system->errors.empty());
}

TEST_F(ExecRun, DivisionByZeroReportsExitsAndStillPrints) {
    // The failing PRINT still emits its result, 0, but the division error halts the context, so
    // the second PRINT never runs.
    run({print({bin(BinaryOp::Div, num(1), num(0))}), print({str("never")})});
    EXPECT_EQ(printed(), "0\n");
    ASSERT_EQ(system->commands.size(), 2u);
    const auto json = interp::format_system_error_json(system->commands[0]);
    ASSERT_TRUE(json);
    EXPECT_NE(json->find(R"("type":"runtime_error","message":"Division by zero")"),
              std::string::npos)
        << *json;
    EXPECT_NE(json->find(R"("line":1,"column":1)"), std::string::npos) << *json;
    EXPECT_EQ(system->exits, (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(ctx->is_halted());
}

TEST_F(ExecRun, StatementBudgetStopsTheHundredThousandthStatement) {
    // The FOR is statement 1, so the 99999th assignment is the one refused.
    run({for_("I", num(1), num(200000), {assign("X", var("I"))})});
    // The refused statement is reported as a YIELD error. X holds the last accepted value, 99998,
    // and debug_text also shows that it is stored as a Float. The counter stops exactly at
    // kStatementBudget.
    ASSERT_EQ(system->errors.size(), 1u);
    EXPECT_EQ(system->errors[0].keyword.value_or(""), "YIELD");
    EXPECT_EQ(system->errors[0].message, "Program executed too many statements without yielding");
    EXPECT_EQ(global("X").debug_text(), "Float(99998.0)");
    EXPECT_EQ(ctx->run_flags().statement_counter.load(), kStatementBudget);
}

// The loop runs 200000 times but its body has no statements, so looping alone is not charged
// against the budget. The loop variable ends one past the limit, at 200001.
TEST_F(ExecRun, EmptyLoopBodyNeverTripsTheBudget) {
    run({for_("I", num(1), num(200000), {}), print({var("I")})});
    EXPECT_TRUE(system->errors.empty());
    EXPECT_EQ(printed(), "200001\n");
}

TEST_F(ExecRun, YieldResetsTheBudget) {
    // 150001 statements with a YIELD half way.
    run({for_("I", num(1), num(150000),
              {if_(bin(BinaryOp::Eq, var("I"), num(75000)), {node(Stmt::Yield{})})})});
    // The run has about 150001 statements, which is over the budget, but the YIELD at I = 75000
    // resets the count. That splits the run into two parts, each well under the limit.
    EXPECT_TRUE(system->errors.empty()) << error_message();
}

TEST_F(ExecRun, EndStopsBeforeTheNextStatement) {
    // END halts the context before "b" is printed, and it is not reported as an error.
    run({print({str("a")}), node(Stmt::End{}), print({str("b")})});
    EXPECT_EQ(printed(), "a\n");
    EXPECT_TRUE(ctx->is_halted());
    EXPECT_TRUE(system->errors.empty());
}

TEST_F(ExecRun, GotoLeavesNestedBlocksForAnEnclosingLabel) {
    run({for_("I", num(1), num(10),
              {while_(num(1), {if_(bin(BinaryOp::Eq, var("I"), num(3)), {goto_("DONE")}),
                               node(Stmt::ExitWhile{})})}),
         print({str("not here")}), label("DONE"), print({var("I")})});
    EXPECT_EQ(printed(), "3\n");
    EXPECT_TRUE(system->errors.empty());
}

TEST_F(ExecRun, GotoJumpsBackwardAndToTheLaterOfTwoLabels) {
    // N reaches 3 through two backward jumps to AGAIN. TWICE is defined twice, and the jump lands
    // on the later label, so "first" is never printed.
    run({assign("N", num(0)), label("AGAIN"), assign("N", bin(BinaryOp::Add, var("N"), num(1))),
         if_(bin(BinaryOp::Lt, var("N"), num(3)), {goto_("AGAIN")}), goto_("TWICE"), label("TWICE"),
         print({str("first")}), label("TWICE"), print({var("N")})});
    EXPECT_EQ(printed(), "3\n");
}

TEST_F(ExecRun, GotoDoesNotEnterANestedBlock) {
    // A label inside an IF block is not visible to a GOTO at the outer level. The jump fails with
    // a GOTO error and a hint, and nothing inside the block prints.
    run({goto_("INNER"), if_(num(1), {label("INNER"), print({str("inside")})})});
    EXPECT_EQ(printed(), "");
    ASSERT_EQ(system->errors.size(), 1u);
    EXPECT_EQ(system->errors[0].keyword.value_or(""), "GOTO");
    EXPECT_EQ(system->errors[0].message, "GOTO target 'INNER' not found in current scope");
    EXPECT_EQ(system->errors[0].hint.value_or(""),
              "Labels must be defined in the same function or main program block");
}

TEST_F(ExecRun, GotoDoesNotLeaveAProcedure) {
    // Labels in the main program are out of scope inside SUB S, so the GOTO fails before "after
    // goto" and halts the run. "outside" is not printed either.
    run({sub("S", {}, {if_(num(1), {goto_("OUTSIDE")}), print({str("after goto")})}),
         call_stmt("S", {}), label("OUTSIDE"), print({str("outside")})});
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(error_message(), "GOTO target 'OUTSIDE' not found in current scope");
}

// Only a tree no builder makes reaches a statement form without an executor.
TEST_F(ExecRun, NotYetSupportedStatementsSayWhich) {
    // The cast forces a FreeKind value that no builder produces. The keyword is read back rather
    // than fixed in the test, and the message must be that keyword followed by the fixed suffix.
    run({node(Stmt::Free{num(1), static_cast<ast::FreeKind>(9)})});
    ASSERT_EQ(system->errors.size(), 1u);
    const std::string keyword = system->errors[0].keyword.value_or("");
    EXPECT_FALSE(keyword.empty());
    EXPECT_EQ(system->errors[0].message, keyword + " is not supported by this player yet");
}

TEST_F(ExecRun, RecursionBeyondTheDepthLimitIsAnErrorNotACrash) {
    // DOWN stores N in DEPTH and then calls itself with N + 1, without end. DEPTH therefore
    // records the deepest body that ran. It must equal kMaxCallDepth, so the call one past the
    // limit is refused before its body starts.
    run({sub("DOWN", {param("N", false, true)},
             {assign("DEPTH", var("N")),
              call_stmt("DOWN", {bin(BinaryOp::Add, var("N"), num(1))})}),
         assign("DEPTH", num(0)), call_stmt("DOWN", {num(1)})});
    ASSERT_EQ(system->errors.size(), 1u);
    EXPECT_EQ(system->errors[0].keyword.value_or(""), "FUNCTION");
    // Calling rfind with position 0 acts as a starts-with check, so only the beginning of the
    // message is fixed.
    EXPECT_EQ(system->errors[0].message.rfind("Too many nested calls", 0), 0u)
        << system->errors[0].message;
    EXPECT_EQ(global("DEPTH").to_integer(), static_cast<std::int64_t>(kMaxCallDepth));
}

TEST_F(ExecRun, TraceLineOfAForLoop) {
    // Setting VEZEZAVOR_TRACE, even to an empty value, makes the executor write a trace line to
    // stderr before each statement. It is unset afterwards so that later tests run untraced.
    ASSERT_EQ(setenv("VEZEZAVOR_TRACE", "", 1), 0);
    ::testing::internal::CaptureStderr();
    run({assign("N", num(2)),
         for_("I", num(1), var("N"), {assign("X", bin(BinaryOp::Add, var("X"), var("I")))})});
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("VEZEZAVOR_TRACE");
    EXPECT_EQ(err,
              "[main] line 1, column 1 {N=0} | \n"
              "[main] line 1, column 1 {I=0, N=2} | \n"
              "[main] line 1, column 1 {X=0, I=1} | \n"
              "[main] line 1, column 1 {X=1, I=2} | \n");
}

// This test uses a bare context with no fixture. Two pushed calls and a thread name shape the line
// prefix.
TEST(ExecTrace, LineFormatWithFileCallStackAndSourceLine) {
    interp::NativeServices services;
    auto ctx = runtime::with_native_services(std::move(services));
    ASSERT_TRUE(ctx);
    (*ctx)->set("X", Value(4));
    (*ctx)->push_call("OUTER");
    (*ctx)->push_call("INNER");
    StmtNode n = assign("X", bin(BinaryOp::Add, var("X"), num(1)));
    n.file = ast::make_file_name("main.bas");
    n.line = 7;
    n.column = 3;
    (*ctx)->set_thread_name("worker");
    // The line has the thread name in brackets, then file:line,column, then each pushed call after
    // ">" in push order. Next come the variables read, and finally the source text trimmed of
    // surrounding spaces after "|".
    EXPECT_EQ(format_trace_line(**ctx, n, std::string("   X = X + 1  ")),
              "[worker] main.bas:7,3 > OUTER > INNER {X=4} | X = X + 1");
}

}  // namespace
}  // namespace vezezavor::exec::testing

namespace vezezavor::exec::testing {
namespace {

TEST_F(ExecRun, ErrorInASingleLineIfBranchIsReportedAtTheIf) {
    StmtNode branch = print({bin(BinaryOp::Div, num(1), num(0))});
    branch.line = 0;
    branch.column = 0;
    Stmt::If s;
    s.condition = num(1);
    s.then_block.statements.push_back(std::move(branch));
    run({print({str("a")}), node(std::move(s), 3)});
    ASSERT_EQ(system->errors.size(), 1u);
    EXPECT_EQ(system->errors[0].line, 3u);
    EXPECT_EQ(system->errors[0].column, 1u);
}

}  // namespace
}  // namespace vezezavor::exec::testing
