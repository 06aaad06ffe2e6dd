/*
 * Checks the expression evaluator by building expression trees with the fixture's helpers,
 * evaluating them against the fixture's context and comparing the debug text of the result.
 * Runtime errors are not thrown but collected in system->errors, so tests check both the value
 * returned and the errors reported. Tests that loop over several failing cases clear the errors
 * before each one, so every count is per case. Where an error occurs, the expected result is a
 * zero placeholder of the fitting type, usually Integer(0).
 */
#include <limits>

#include "exec_fixture.hpp"

namespace vezezavor::exec::testing {
namespace {

class EvalTest : public ExecFixture {
  protected:
    // Comparing debug text checks the type as well as the value, so Float(3.0) and Integer(3)
    // count as different.
    std::string eval(const Expr& e) { return eval_expr(e, *ctx).debug_text(); }
};

struct EvalCase {
    const char* name;
    Expr expr;
    const char* expected;
};

TEST_F(EvalTest, OperatorTable) {
    const EvalCase cases[] = {
        {"literal is float", num(1), "Float(1.0)"},
        {"7 / 2", bin(BinaryOp::Div, num(7), num(2)), "Float(3.5)"},
        {"7 \\ 2", bin(BinaryOp::IntDiv, num(7), num(2)), "Integer(3)"},
        {"-7 \\ 2", bin(BinaryOp::IntDiv, neg(num(7)), num(2)), "Integer(-3)"},
        {"-7 MOD 2", bin(BinaryOp::Mod, neg(num(7)), num(2)), "Integer(-1)"},
        {"7.9 \\ 2", bin(BinaryOp::IntDiv, num(7.9), num(2)), "Integer(3)"},
        {"1 = 1", bin(BinaryOp::Eq, num(1), num(1)), "Integer(1)"},
        {"1 <> 1", bin(BinaryOp::Ne, num(1), num(1)), "Integer(0)"},
        {"\"1\" = 1", bin(BinaryOp::Eq, str("1"), num(1)), "Integer(1)"},
        {"\"a\" < \"b\"", bin(BinaryOp::Lt, str("a"), str("b")), "Integer(1)"},
        {"2 >= 2", bin(BinaryOp::Ge, num(2), num(2)), "Integer(1)"},
        {"NaN < 1", bin(BinaryOp::Lt, str("nan"), num(1)), "Integer(0)"},
        {"NaN >= 1", bin(BinaryOp::Ge, str("nan"), num(1)), "Integer(0)"},
        {"0 AND 1", bin(BinaryOp::And, num(0), num(1)), "Integer(0)"},
        {"0 OR 2", bin(BinaryOp::Or, num(0), num(2)), "Integer(1)"},
        {"NOT 0", not_(num(0)), "Integer(1)"},
        {"NOT \"x\"", not_(str("x")), "Integer(0)"},
        {"\"ab\" + 1", bin(BinaryOp::Add, str("ab"), num(1)), "String(\"ab1\")"},
        {"\"ab\" * 3", bin(BinaryOp::Mul, str("ab"), num(3)), "String(\"ababab\")"},
        {"(1,2)-(3,4)", Expr{Expr::Range{{num(1), num(2)}, {num(3), num(4.9)}}},
         "Range(Range { start: [1, 2], end: [3, 4] })"},
    };
    // The case name is streamed so a failure says which row broke.
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.name;
    // None of the rows may report a runtime error.
    EXPECT_TRUE(system->errors.empty());
}

// An operand gives the same result whether it is a variable, a literal or a
// nested expression (an array element): the evaluator reads each shape its
// own way.
TEST_F(EvalTest, OperatorsAgreeOverOperandShapes) {
    // An integer, a float and a numeric string, so every pairing of the three types is exercised.
    const Value values[] = {Value(7), Value(2.5), Value("4")};
    const BinaryOp ops[] = {BinaryOp::Add,    BinaryOp::Sub, BinaryOp::Mul, BinaryOp::Div,
                            BinaryOp::IntDiv, BinaryOp::Mod, BinaryOp::Eq,  BinaryOp::Ne,
                            BinaryOp::Lt,     BinaryOp::Le,  BinaryOp::Gt,  BinaryOp::Ge,
                            BinaryOp::And,    BinaryOp::Or};
    // The literal of a value, where the language has one (number literals
    // are Floats).
    const auto literal = [](const Value& v) -> std::optional<Expr> {
        if (v.is_float()) return num(v.as_float());
        if (v.is_string()) return str(std::string(v.as_string()));
        return std::nullopt;
    };
    // Each of the 9 value pairs is run through all 14 operators. The result of plain variable L op
    // R is the baseline, and every left and right operand shape must match it. Values with no
    // literal get only the variable and array-element shapes.
    for (const Value& a : values) {
        for (const Value& b : values) {
            ctx->set("L", a);
            ctx->set("R", b);
            ctx->set("AL", Value(ArrayRef::new_1d({a})));
            ctx->set("AR", Value(ArrayRef::new_1d({b})));
            std::vector<Expr> lefts{var("L"), index(var("AL"), {num(0)})};
            std::vector<Expr> rights{var("R"), index(var("AR"), {num(0)})};
            if (auto l = literal(a)) lefts.push_back(*l);
            if (auto r = literal(b)) rights.push_back(*r);
            for (const BinaryOp op : ops) {
                // The baseline is taken again for each operator, after L and R are set, so it
                // reflects the current pair.
                const std::string expected = eval(bin(op, var("L"), var("R")));
                for (const Expr& l : lefts) {
                    for (const Expr& r : rights) {
                        EXPECT_EQ(eval(bin(op, l, r)), expected)
                            << a.debug_text() << " op " << static_cast<int>(op) << " "
                            << b.debug_text();
                    }
                }
            }
        }
    }
    EXPECT_TRUE(system->errors.empty());
}

// An expression is read anew at every evaluation: what it was compiled to
// keeps no value of a variable, and a pseudo-variable still answers.
TEST_F(EvalTest, RepeatedEvaluationSeesCurrentValues) {
    // X + X * 2. With X = 1 this gives 3.0, a Float because the literal 2 is a Float.
    const Expr e = bin(BinaryOp::Add, var("X"), bin(BinaryOp::Mul, var("X"), num(2)));
    ctx->set("X", Value(1));
    EXPECT_EQ(eval(e), "Float(3.0)");
    // With X = "a", X * 2 gives "aa", and "a" + "aa" gives "aaa".
    ctx->set("X", Value("a"));
    EXPECT_EQ(eval(e), "String(\"aaa\")");
    // The local X of 10 shadows the global one (10 + 20 = 30); once the scope is dropped the
    // global X is visible again.
    ctx->registry().push_scope();
    ctx->registry().set_local("X", Value(10));
    EXPECT_EQ(eval(e), "Float(30.0)");
    ctx->registry().drop_scope();
    ctx->set("X", Value(2));
    EXPECT_EQ(eval(e), "Float(6.0)");
    // Assigning 5 to TRUE does not change what it reads: TRUE + 1 still evaluates to 2.0.
    const Expr truth = bin(BinaryOp::Add, var("TRUE"), num(1));
    ctx->set("TRUE", Value(5));
    EXPECT_EQ(eval(truth), "Float(2.0)");
}

TEST_F(EvalTest, SmallestIntegerByMinusOneDoesNotTrap) {
    ctx->set("M", Value(std::numeric_limits<std::int64_t>::min()));
    ctx->set("N", Value(-1));
    EXPECT_EQ(eval(bin(BinaryOp::IntDiv, var("M"), var("N"))), "Integer(-9223372036854775808)");
    EXPECT_EQ(eval(bin(BinaryOp::Mod, var("M"), var("N"))), "Integer(0)");
    EXPECT_EQ(eval(bin(BinaryOp::IntDiv, num(9), var("N"))), "Integer(-9)");
    EXPECT_TRUE(system->errors.empty());
}

TEST_F(EvalTest, DivisionByZeroReportsAndYieldsPlaceholder) {
    struct Case {
        BinaryOp op;
        const char* expected;
    };
    for (const Case c : {Case{BinaryOp::Div, "Float(0.0)"}, Case{BinaryOp::IntDiv, "Integer(0)"},
                         Case{BinaryOp::Mod, "Integer(0)"}}) {
        system->errors.clear();
        EXPECT_EQ(eval(bin(c.op, num(5), num(0))), c.expected);
        ASSERT_EQ(system->errors.size(), 1u);
        EXPECT_EQ(system->errors[0].message, "Division by zero");
        EXPECT_FALSE(system->errors[0].keyword);
    }
    EXPECT_TRUE(ctx->is_halted());
}

// Two coordinates against three gives Integer(0), with a message naming both counts.
TEST_F(EvalTest, RangeWithUnequalDimensionsIsAnError) {
    EXPECT_EQ(eval(Expr{Expr::Range{{num(1), num(2)}, {num(3), num(4), num(5)}}}), "Integer(0)");
    EXPECT_EQ(
        error_message(),
        "Range dimensions must match: the first point has 2 coordinates and the second has 3");
}

// Both operands of AND and OR run even when the left one decides the result, so F is called four
// times. N ends as a Float because the literal 1 it adds is a Float.
TEST_F(EvalTest, AndOrEvaluateBothSides) {
    // F counts its calls in the global N and returns its argument.
    ctx->set("N", Value(0));
    exec_stmt(function("F", {param("X")},
                       {assign("N", bin(BinaryOp::Add, var("N"), num(1))), return_(var("X"))}),
              *ctx);
    EXPECT_EQ(eval(bin(BinaryOp::And, call("F", {num(0)}), call("F", {num(1)}))), "Integer(0)");
    EXPECT_EQ(eval(bin(BinaryOp::Or, call("F", {num(1)}), call("F", {num(0)}))), "Integer(1)");
    EXPECT_EQ(global("N").debug_text(), "Float(4.0)");
}

// Member names match without regard to case. Call syntax with one string argument reads a member,
// while two arguments give 0. A missing object member and .len on an array give Integer(0) with no
// error. A 2-D coordinate reads .Z as 0.0; only an unknown coordinate property is an error.
TEST_F(EvalTest, MembersOfObjectsCoordinatesAndOthers) {
    Object p;
    p.set("name", Value("Ann"));
    ctx->set("P", Value(p));
    ctx->set("C", Value(Coordinate{{3.0, 4.0}}));
    ctx->set("A", Value(ArrayRef::new_1d({Value(1)})));
    EXPECT_EQ(eval(member(var("P"), "Name")), "String(\"Ann\")");
    EXPECT_EQ(eval(call("P", {str("NAME")})), "String(\"Ann\")");
    EXPECT_EQ(eval(call("P", {num(1), num(2)})), "Integer(0)");
    EXPECT_EQ(eval(member(var("P"), "missing")), "Integer(0)");
    EXPECT_EQ(eval(member(var("C"), "x")), "Float(3.0)");
    EXPECT_EQ(eval(member(var("C"), "Z")), "Float(0.0)");
    EXPECT_EQ(eval(member(var("A"), "len")), "Integer(0)");
    EXPECT_TRUE(system->errors.empty());

    EXPECT_EQ(eval(member(var("C"), "q")), "Integer(0)");
    EXPECT_EQ(error_message(),
              "Coordinate has no property '.q' - valid properties are .X, .Y, .Z, .W");
}

// Each case must give Integer(0) and exactly one error with the listed keyword and message.
// Reading an uninitialised variable on its own is not an error.
TEST_F(EvalTest, ErrorsOfUninitialisedAndWrongTargets) {
    struct Case {
        Expr expr;
        const char* keyword;
        const char* message;
    };
    ctx->set("S", Value("text"));
    const Case cases[] = {
        {member(var("U"), "field"), "DIM",
         "Cannot access '.field' - variable is not initialized as an object or array"},
        {call("U", {num(1)}), "FUNCTION", "Undefined function or subroutine: 'U'"},
        {index(var("U"), {num(1), str("a")}), "DIM",
         "Cannot index with (1, a) - variable is not initialized as an array"},
        {member(var("S"), "x"), "DIM", "Cannot access '.x' - expected an object but got STRING"},
        {index(var("S"), {num(2)}), "DIM",
         "Cannot index with (2) - expected an array but got STRING"},
    };
    for (const auto& c : cases) {
        system->errors.clear();
        EXPECT_EQ(eval(c.expr), "Integer(0)");
        ASSERT_EQ(system->errors.size(), 1u) << c.message;
        EXPECT_EQ(system->errors[0].keyword.value_or(""), c.keyword);
        EXPECT_EQ(system->errors[0].message, c.message);
    }
    system->errors.clear();
    EXPECT_EQ(eval(var("U")), "Integer(0)");
    EXPECT_TRUE(system->errors.empty());
}

// Call syntax indexes from 0, so A(2) is 30. Indices 3 and -1 are out of range and give 0 without
// an error. Once a function named A is defined, the same syntax calls it instead.
TEST_F(EvalTest, CallSyntaxReadsArraysUnlessAFunctionHasTheName) {
    ctx->set("A", Value(ArrayRef::new_1d({Value(10), Value(20), Value(30)})));
    EXPECT_EQ(eval(call("A", {num(2)})), "Integer(30)");
    EXPECT_EQ(eval(call("A", {num(3)})), "Integer(0)");
    EXPECT_EQ(eval(call("A", {neg(num(1))})), "Integer(0)");
    exec_stmt(function("A", {param("I")}, {return_(str("function"))}), *ctx);
    EXPECT_EQ(eval(call("A", {num(2)})), "String(\"function\")");
    EXPECT_TRUE(system->errors.empty());
}

// The count is checked before the extra argument runs, so the only error is the count error and no
// division by zero is reported. Only the 45-character prefix is compared, leaving the rest of the
// message unchecked.
TEST_F(EvalTest, BuiltinArgumentCountIsCheckedBeforeEvaluating) {
    EXPECT_EQ(eval(call("ABS", {neg(num(2))})), "Float(2.0)");
    // The extra argument would report division by zero if it ran.
    EXPECT_EQ(eval(call("ABS", {num(1), bin(BinaryOp::Div, num(1), num(0))})), "Integer(0)");
    ASSERT_EQ(system->errors.size(), 1u);
    EXPECT_EQ(system->errors[0].message.substr(0, 45),
              "Wrong number of arguments for 'ABS': expected");
}

}  // namespace
}  // namespace vezezavor::exec::testing
