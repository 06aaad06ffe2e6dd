/*
 * Builds procedure programs directly as syntax nodes with the fixture's helpers, runs them, and
 * checks the printed output, globals, errors and call stack. The cases cover where arguments are
 * evaluated, when a SUB writes a parameter back to its caller and when it does not, how a FUNCTION
 * gets its value, that a procedure exists only once its definition has run, and argument-count
 * errors. Recursion and SET STATE are covered as well.
 */
#include "exec_fixture.hpp"

namespace vezezavor::exec::testing {
namespace {

using ExecProcs = ExecFixture;

// Inside F, A is bound to the caller's B (2) and B to the caller's A (1), giving 2 * 10 + 1 = 21.
TEST_F(ExecProcs, ArgumentsAreReadInTheCallersScope) {
    run({function("F", {param("A"), param("B")},
                  {return_(bin(BinaryOp::Add, bin(BinaryOp::Mul, var("A"), num(10)), var("B")))}),
         assign("B", num(2)), assign("A", num(1)), print({call("F", {var("B"), var("A")})})});
    EXPECT_EQ(printed(), "21\n");
}

TEST_F(ExecProcs, ByrefUpdatesTheCaller) {
    run({sub("S", {param("X")}, {assign("X", bin(BinaryOp::Add, var("X"), num(1)))}),
         assign("A", num(1)), call_stmt("S", {var("A")}), print({var("A")}),
         // An element or an expression is bound by value.
         node(Stmt::Dim{{ast::DimDecl{
             "ARR", {ast::ArrayBound{ast::ArrayBound::Single{num(2)}}}, ast::BasicType::Integer}}}),
         call_stmt("S", {call("ARR", {num(0)})}), print({call("ARR", {num(0)})})});
    // The plain SUB parameter takes A from 1 to 2, while ARR(0) stays 0.
    EXPECT_EQ(printed(), "2\n0\n");
}

TEST_F(ExecProcs, ByrefReachesACallerLocalOfTheParametersName) {
    // OUTER has a local X and passes it to INNER, whose parameter is X too.
    run({sub("INNER", {param("X")}, {assign("X", num(42))}),
         sub("OUTER", {},
             {assign("X", num(1)), call_stmt("INNER", {var("X")}), assign("RESULT", var("X"))}),
         assign("RESULT", num(0)), call_stmt("OUTER", {})});
    // The caller's X became 42 and was copied to RESULT, which holds a float.
    EXPECT_EQ(global("RESULT").debug_text(), "Float(42.0)");
}

TEST_F(ExecProcs, ByvalAndFunctionParametersDoNotWriteBack) {
    // S's parameter is written with the BYVAL form and F's is a plain FUNCTION parameter. Both
    // assign 9 and A stays 1, yet F still returns its local 9.
    run({sub("S", {param("X", false, true)}, {assign("X", num(9))}),
         function("F", {param("X")}, {assign("X", num(9)), return_(var("X"))}), assign("A", num(1)),
         call_stmt("S", {var("A")}), assign("R", call("F", {var("A")})),
         print({var("A"), var("R")})});
    EXPECT_EQ(printed(), "1 9\n");
}

TEST_F(ExecProcs, FunctionWithExplicitByrefIsRefused) {
    // The definition fails, so F is never added to the function table.
    run({function("F", {param("X", true, true)}, {}), print({str("after")})});
    EXPECT_EQ(error_message(),
              "BYREF is not allowed in FUNCTION parameters (parameter 'X'). Use SUB if you need "
              "pass-by-reference.");
    EXPECT_FALSE(ctx->functions().get("F"));
}

TEST_F(ExecProcs, FunctionValueFromItsOwnNameOrZero) {
    // F's value comes from assigning its own name, and G assigns nothing, so it gives 0. H's bare
    // RETURN keeps the 3 already assigned.
    run({function("F", {}, {assign("F", num(3))}), function("G", {}, {}),
         function("H", {}, {assign("H", num(3)), return_()}),
         print({call("F", {}), call("G", {}), call("H", {})})});
    EXPECT_EQ(printed(), "3 0 3\n");
}

TEST_F(ExecProcs, CallBeforeTheDefinitionRunsIsUndefined) {
    // A procedure is registered only when its definition runs, so the earlier call finds nothing.
    run({call_stmt("LATER", {}), sub("LATER", {}, {})});
    EXPECT_EQ(error_message(), "Undefined function or subroutine: 'LATER'");
}

TEST_F(ExecProcs, WrongArgumentCountForASub) {
    run({sub("S", {param("A"), param("B")}, {}), call_stmt("S", {num(1)})});
    // The message ends with the declared signature on its own indented line.
    EXPECT_EQ(
        error_message(),
        "Wrong number of arguments for 'S': expected 2, got 1\n  Expected signature: S(A, B)");
}

TEST_F(ExecProcs, RecursiveFibonacci) {
    const auto n = [] { return var("N"); };
    run({function("FIB", {param("N")},
                  {if_(bin(BinaryOp::Lt, n(), num(2)), {return_(n())}),
                   return_(bin(BinaryOp::Add, call("FIB", {bin(BinaryOp::Sub, n(), num(1))}),
                               call("FIB", {bin(BinaryOp::Sub, n(), num(2))})))}),
         print({call("FIB", {num(15)})})});
    // FIB(15) is 610, and the empty call stack shows that every recursive frame was popped.
    EXPECT_EQ(printed(), "610\n");
    EXPECT_TRUE(ctx->get_call_stack().empty());
}

TEST_F(ExecProcs, SetStateRunsTheSubAndClearsItsReturn) {
    // EXIT SUB inside the state SUB must not end the caller's loop.
    run({sub("MENU", {}, {print({str("menu")}, true), node(Stmt::ExitSub{})}),
         for_("I", num(1), num(2), {node(Stmt::SetState{str("MENU")})}), print({str("done")})});
    // The loop sets the state twice, and MENU prints without a newline each time. The state stays
    // MENU after the loop.
    EXPECT_EQ(printed(), "menumenudone\n");
    EXPECT_EQ(ctx->get_current_state().value_or(""), "MENU");
}

TEST_F(ExecProcs, SetStateLooksTheNameUpExactly) {
    // The lower-case "menu" does not find the SUB named MENU.
    run({sub("MENU", {}, {}), node(Stmt::SetState{str("menu")})});
    EXPECT_EQ(error_message(), "No SUB named 'menu' found for SET STATE");
}

}  // namespace
}  // namespace vezezavor::exec::testing
