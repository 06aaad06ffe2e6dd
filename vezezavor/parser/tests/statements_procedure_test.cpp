// SUB and FUNCTION definitions and declarations, RETURN, the CALL forms and the
// runtime statements of timers, threads, render callbacks, events and states.

#include <gtest/gtest.h>

#include "statements_test_util.hpp"

namespace vezezavor::parser {
namespace {

using testing::expect_outcomes;
using testing::OutcomeCase;

// Definitions take an optional parenthesized parameter list, each parameter with an optional BYREF
// or BYVAL mode and an optional AS type, and FUNCTION adds its return type after the list. Empty
// parentheses produce no param_list node. Bodies may be empty or colon-separated, and a SUB may be
// defined inside another SUB.
TEST(ParserCoreProcedure, DefinitionShapes) {
    // The mode is matched as a bare prefix with no boundary, so the parameter byValue becomes mode
    // byVal and name ue, and byrefCount becomes byref and Count; the tree keeps the mode's source
    // spelling. DECLARE and DEFINE carry only the signature and have no body or END line. A RETURN
    // with no value shows its matched text.
    const OutcomeCase cases[] = {
        {"SUB Increment(BYREF n AS INTEGER)\n n = n + 1\nEND SUB",
         "function_stmt(sub_def(ident\"Increment\" param_list(param(param_mode\"BYREF\" ident\"n\" "
         "type_name(builtin_type\"INTEGER\"))) block(assignment(lvalue(ident\"n\") "
         "additive_expr(ident\"n\" add_op\"+\" number\"1\"))) end_sub\"END SUB\"))"},
        {"FUNCTION Add(a AS INTEGER, b AS INTEGER) AS INTEGER\n RETURN a + b\nEND FUNCTION",
         "function_stmt(function_def(ident\"Add\" param_list(param(ident\"a\" "
         "type_name(builtin_type\"INTEGER\")) param(ident\"b\" "
         "type_name(builtin_type\"INTEGER\"))) type_name(builtin_type\"INTEGER\") "
         "block(function_stmt(return_stmt(additive_expr(ident\"a\" add_op\"+\" ident\"b\")))) "
         "end_function\"END FUNCTION\"))"},
        {"FUNCTION Pi AS FLOAT\nEND FUNCTION",
         "function_stmt(function_def(ident\"Pi\" type_name(builtin_type\"FLOAT\") block\"\" "
         "end_function\"END FUNCTION\"))"},
        {"SUB Nothing()\nEND SUB",
         "function_stmt(sub_def(ident\"Nothing\" block\"\" end_sub\"END SUB\"))"},
        {"SUB Init\nEND SUB", "function_stmt(sub_def(ident\"Init\" block\"\" end_sub\"END SUB\"))"},
        {"SUB f : PRINT 1 : END SUB",
         "function_stmt(sub_def(ident\"f\" block(io_stmt(print_stmt(print_list(number\"1\")))) "
         "end_sub\"END SUB\"))"},
        {"SUB f\n  ENDSUB", "function_stmt(sub_def(ident\"f\" block\"\" end_sub\"ENDSUB\"))"},
        {"SUB Outer()\n SUB Inner()\n END SUB\nEND SUB",
         "function_stmt(sub_def(ident\"Outer\" block(function_stmt(sub_def(ident\"Inner\" "
         "block\"\" end_sub\"END SUB\"))) end_sub\"END SUB\"))"},
        {"DECLARE FUNCTION Add(a, b) AS INTEGER",
         "function_stmt(declare_function_stmt(ident\"Add\" param_list(param(ident\"a\") "
         "param(ident\"b\")) type_name(builtin_type\"INTEGER\")))"},
        {"DEFINE FUNCTION Add(a, b) AS INTEGER",
         "function_stmt(define_function_stmt(ident\"Add\" param_list(param(ident\"a\") "
         "param(ident\"b\")) type_name(builtin_type\"INTEGER\")))"},
        {"DECLARE SUB Init()", "function_stmt(declare_sub_stmt(ident\"Init\"))"},
        {"DEFINE SUB Go(BYVAL x)",
         "function_stmt(define_sub_stmt(ident\"Go\" param_list(param(param_mode\"BYVAL\" "
         "ident\"x\"))))"},
        // The mode word is never given back.
        {"SUB f(byValue, byrefCount)\nEND SUB",
         "function_stmt(sub_def(ident\"f\" param_list(param(param_mode\"byVal\" ident\"ue\") "
         "param(param_mode\"byref\" ident\"Count\")) block\"\" end_sub\"END SUB\"))"},
        {"RETURN", "function_stmt(return_stmt\"RETURN\")"},
        {"RETURN x + 1",
         "function_stmt(return_stmt(additive_expr(ident\"x\" add_op\"+\" number\"1\")))"},
    };
    expect_outcomes(cases);
}

// The runtime CALL forms put a keyword between CALL and the routine name and require an AS string
// id. CALL TIMER also needs EVERY or AFTER, a count and a time unit. An empty argument list
// produces no arg_list node, and keywords keep their source case.
TEST(ParserCoreProcedure, CallAndRuntimeShapes) {
    // CALL timer(5) and CALL event() fall to the plain call because the rest of the timer or event
    // form is missing. Yet the keyword needs no boundary, so CALL TIMERTick() splits into TIMER
    // and Tick, and CALL RENDERSCENE() splits into RENDER and SCENE. STOP TIMER may stand without
    // an id and then shows its text.
    const OutcomeCase cases[] = {
        {"CALL TIMER GameLoop() EVERY 16 MILLISECONDS AS \"main\"",
         "function_stmt(call_stmt(call_timer_stmt(ident\"GameLoop\" timer_mode\"EVERY\" "
         "number\"16\" time_unit\"MILLISECONDS\" string\"\"main\"\")))"},
        {"CALL TIMER ShowMessage() AFTER 5 SECONDS AS \"delay\"",
         "function_stmt(call_stmt(call_timer_stmt(ident\"ShowMessage\" timer_mode\"AFTER\" "
         "number\"5\" time_unit\"SECONDS\" string\"\"delay\"\")))"},
        {"call timer t(1, 2) every 2 seconds as \"x\"",
         "function_stmt(call_stmt(call_timer_stmt(ident\"t\" arg_list(number\"1\" number\"2\") "
         "timer_mode\"every\" number\"2\" time_unit\"seconds\" string\"\"x\"\")))"},
        {"CALL TIMER t() EVERY 1 MINUTE AS \"t\"",
         "function_stmt(call_stmt(call_timer_stmt(ident\"t\" timer_mode\"EVERY\" number\"1\" "
         "time_unit\"MINUTE\" string\"\"t\"\")))"},
        {"CALL THREAD LoadResources() AS \"loader\"",
         "function_stmt(call_stmt(call_thread_stmt(ident\"LoadResources\" string\"\"loader\"\")))"},
        {"CALL RENDER Draw() AS \"r\"",
         "function_stmt(call_stmt(call_render_stmt(ident\"Draw\" string\"\"r\"\")))"},
        {"CALL EVENT OnHit(1, 2) AS \"hit\"",
         "function_stmt(call_stmt(call_event_stmt(ident\"OnHit\" arg_list(number\"1\" number\"2\") "
         "string\"\"hit\"\")))"},
        {"CALL PrintMessage(\"Hello\")",
         "function_stmt(call_stmt(call_basic_stmt(ident\"PrintMessage\" "
         "arg_list(string\"\"Hello\"\"))))"},
        // A special form that does not match as a whole falls to the plain call.
        {"CALL timer(5)",
         "function_stmt(call_stmt(call_basic_stmt(ident\"timer\" arg_list(number\"5\"))))"},
        {"CALL event()", "function_stmt(call_stmt(call_basic_stmt(ident\"event\")))"},
        {"CALL eventhandler()", "function_stmt(call_stmt(call_basic_stmt(ident\"eventhandler\")))"},
        {"CALL TIMERTick() EVERY 1 SECOND AS \"t\"",
         "function_stmt(call_stmt(call_timer_stmt(ident\"Tick\" timer_mode\"EVERY\" number\"1\" "
         "time_unit\"SECOND\" string\"\"t\"\")))"},
        {"CALL RENDERSCENE() AS \"r\"",
         "function_stmt(call_stmt(call_render_stmt(ident\"SCENE\" string\"\"r\"\")))"},
        {"SET STATE \"menu\"", "runtime_stmt(set_state_stmt(string\"\"menu\"\"))"},
        {"STOP TIMER", "runtime_stmt(stop_timer_stmt\"STOP TIMER\")"},
        {"STOP TIMER \"main\"", "runtime_stmt(stop_timer_stmt(string\"\"main\"\"))"},
        {"STOP THREAD \"t\"", "runtime_stmt(stop_thread_stmt(string\"\"t\"\"))"},
        {"STOP RENDER", "runtime_stmt(stop_render_stmt\"STOP RENDER\")"},
        {"EVENT \"hit\"", "runtime_stmt(event_stmt(string\"\"hit\"\"))"},
    };
    expect_outcomes(cases);
}

// A plain CALL needs parentheses, so CALL PrintMessage fails at column 6, where the name begins.
// The runtime forms need their AS id; without it CALL THREAD LoadResources() fails at column 27,
// its closing parenthesis.
TEST(ParserCoreProcedure, SyntaxErrors) {
    // DEFINE FUNCTION Pi AS FLOAT, without parentheses, fails at FUNCTION in column 8, unlike the
    // FUNCTION definition of the same shape. A lone byval leaves no name for the parameter. END
    // SUB and END FUNCTION allow at most one blank between their words.
    const OutcomeCase cases[] = {
        {"CALL THREAD LoadResources()", "1:27 expected not_expr"},
        {"CALL PrintMessage", "1:6 expected lvalue_postfix"},
        {"CALL Init", "1:6 expected lvalue_postfix"},
        {"CALL TIMER t() EVERY 1 MILLISECOND AS \"t\"",
         "1:24 expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, or time_unit"},
        // Ids are string literals.
        {"EVENT hit$", "1:7 expected string or lvalue_postfix"},
        {"DEFINE FUNCTION Pi AS FLOAT", "1:8 expected lvalue_postfix"},
        {"SUB f(byval)\nEND SUB", "1:12 expected ident"},
        {"SUB f\nEND  SUB", "2:6 expected word_boundary or lvalue_postfix"},
        {"FUNCTION f\nEND\tFUNCTION", "2:5 expected word_boundary or lvalue_postfix"},
    };
    expect_outcomes(cases);
}

// These families come before assignment and labels, and their keywords test
// nothing after themselves.

TEST(ParserCoreProcedure, KeywordsSwallowFollowingLetters) {
    // A keyword that matches as a prefix keeps the letters after it: returned = 1 is a RETURN of
    // the comparison ed = 1, and callback(1) = 2 is CALL back(1) with = 2 left over at column 13.
    // stoptimer = 0 matches STOP TIMER and fails at the '=' in column 11, where only a string id
    // or the end could follow. Names whose extra letters complete none of these statements, such
    // as subtotal or settings, remain assignments.
    const OutcomeCase cases[] = {
        {"returned = 1",
         "function_stmt(return_stmt(comparison_expr(ident\"ed\" comparison_op\"=\" number\"1\")))"},
        {"returnHere:", "function_stmt(return_stmt(ident\"Here\"))"},
        {"setstatex = 1",
         "runtime_stmt(set_state_stmt(comparison_expr(ident\"x\" comparison_op\"=\" "
         "number\"1\")))"},
        {"stoptimer = 0", "1:11 expected EOI or string"},
        {"stopthreads = 1", "1:11 expected EOI or string"},
        {"stoprendering = 1", "1:11 expected EOI or string"},
        {"stoptimer:", "runtime_stmt(stop_timer_stmt\"stoptimer\")"},
        {"callback(1) = 2", "1:13 expected EOI"},
        {"functions = 1", "assignment(lvalue(ident\"functions\") number\"1\")"},
        {"subtotal = 5", "assignment(lvalue(ident\"subtotal\") number\"5\")"},
        {"calls = 1", "assignment(lvalue(ident\"calls\") number\"1\")"},
        {"eventcount = 0", "assignment(lvalue(ident\"eventcount\") number\"0\")"},
        {"settings = 1", "assignment(lvalue(ident\"settings\") number\"1\")"},
        {"declared = 1", "assignment(lvalue(ident\"declared\") number\"1\")"},
        {"defined = 1", "assignment(lvalue(ident\"defined\") number\"1\")"},
        {"stopped = 1", "assignment(lvalue(ident\"stopped\") number\"1\")"},
    };
    expect_outcomes(cases);
}

// The caret marks column 24, the start of MILLISECOND, where the timer form expected a time unit
// or more of the count expression.
TEST(ParserCoreProcedure, GoldenSyntaxErrorText) {
    // MILLISECONDS has no singular form.
    EXPECT_EQ(
        testing::error_text(Rule::program, "CALL TIMER t() EVERY 1 MILLISECOND AS \"t\""),
        " --> 1:24\n"
        "  |\n"
        "1 | CALL TIMER t() EVERY 1 MILLISECOND AS \"t\"\n"
        "  |                        ^---\n"
        "  |\n"
        "  = expected kw_or, kw_and, kw_mod, comparison_op, add_op, postfix_op, or time_unit");
}

}  // namespace
}  // namespace vezezavor::parser
