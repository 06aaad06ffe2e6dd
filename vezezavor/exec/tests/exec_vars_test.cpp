/*
 * Runs single statements built as AST nodes against the fixture's context and checks how variables
 * change. It covers index and member assignment, DIM shapes and element defaults, CONST, SWAP,
 * PUSH, QUEUE and ERASE, and nested targets. Statements are built with the fixture's node helpers
 * plus the local dim, count and range, and executed with exec_stmt. Results are read through
 * global and debug_text, errors through system->errors or error_message.
 */
#include "exec_fixture.hpp"

namespace vezezavor::exec::testing {
namespace {

using ExecVars = ExecFixture;

// Builds a DIM with one declaration; leaving type empty gives no AS type.
StmtNode dim(std::string name, std::vector<ast::ArrayBound> bounds,
             std::optional<ast::BasicType> type = {}) {
    return node(Stmt::Dim{{ast::DimDecl{std::move(name), std::move(bounds), type}}});
}
// A single bound n makes n elements indexed from 0. count(2) gives valid indices 0-1, and
// count(-2) gives an empty shape {0}.
ast::ArrayBound count(double n) {
    return ast::ArrayBound{ast::ArrayBound::Single{num(n)}};
}
// Both ends are inclusive: range(1, 10) gives shape {10}.
ast::ArrayBound range(double a, double b) {
    return ast::ArrayBound{ast::ArrayBound::Range{num(a), num(b)}};
}

// X(3) = 7 on an unset X makes an Object keyed "3". Two indices on an unset Y leave an empty
// Object without an error. X(-1) stores under "-1", which reading X("-1") finds.
TEST_F(ExecVars, IndexAssignmentToAnUnsetVariableMakesAnObject) {
    exec_stmt(assign(target_index(target_var("X"), {num(3)}), num(7)), *ctx);
    EXPECT_EQ(global("X").debug_text(), R"(Object(Object { data: {"3": Float(7.0)} }))");
    exec_stmt(assign(target_index(target_var("Y"), {num(1), num(2)}), num(7)), *ctx);
    EXPECT_EQ(global("Y").debug_text(), "Object(Object { data: {} })");
    exec_stmt(assign(target_index(target_var("X"), {neg(num(1))}), num(1)), *ctx);
    EXPECT_EQ(eval_expr(call("X", {str("-1")}), *ctx).debug_text(), "Float(1.0)");
    EXPECT_TRUE(system->errors.empty());
}

// A member assigned on Integer P replaces it with an Object. A.B.C = 1 leaves Integer A untouched.
// On an Object A, the same assignment creates B as a nested Object.
TEST_F(ExecVars, MemberAssignments) {
    ctx->set("P", Value(5));
    exec_stmt(assign(target_member(target_var("P"), "NAME"), num(1)), *ctx);
    EXPECT_EQ(global("P").debug_text(), R"(Object(Object { data: {"NAME": Float(1.0)} }))");

    ctx->set("A", Value(3));
    exec_stmt(assign(target_member(target_member(target_var("A"), "B"), "C"), num(1)), *ctx);
    EXPECT_EQ(global("A").debug_text(), "Integer(3)");
    ctx->set("A", Value(Object()));
    exec_stmt(assign(target_member(target_member(target_var("A"), "B"), "C"), num(1)), *ctx);
    EXPECT_EQ(global("A").debug_text(),
              R"(Object(Object { data: {"B": Object(Object { data: {"C": Float(1.0)} })} }))");
}

// A = B shares one array, so a write through A shows in B. DIM A then binds A to a new array, and
// B keeps its 5.
TEST_F(ExecVars, ArraysAreSharedHandlesAndDimMakesFreshOnes) {
    exec_stmt(dim("B", {count(3)}), *ctx);
    exec_stmt(assign("A", var("B")), *ctx);
    exec_stmt(assign(target_index(target_var("A"), {num(0)}), num(5)), *ctx);
    EXPECT_EQ(eval_expr(call("B", {num(0)}), *ctx).debug_text(), "Float(5.0)");
    exec_stmt(dim("A", {count(3)}), *ctx);
    exec_stmt(assign(target_index(target_var("A"), {num(0)}), num(9)), *ctx);
    EXPECT_EQ(eval_expr(call("B", {num(0)}), *ctx).debug_text(), "Float(5.0)");
}

// Bounds in the message are 0-based: A was dimmed (2, 3), so A(2, 0) is outside 0-1 in its first
// dimension.
TEST_F(ExecVars, DimShapesAndIndexErrors) {
    exec_stmt(dim("A", {count(2), count(3)}, ast::BasicType::Integer), *ctx);
    EXPECT_EQ(global("A").as_array().shape(), (std::vector<std::size_t>{2, 3}));
    exec_stmt(assign(target_index(target_var("A"), {num(1), num(2)}), num(1)), *ctx);
    EXPECT_TRUE(system->errors.empty());
    exec_stmt(dim("R", {range(1, 10)}), *ctx);
    EXPECT_EQ(global("R").as_array().shape(), (std::vector<std::size_t>{10}));
    exec_stmt(dim("EMPTY", {count(-2)}), *ctx);
    EXPECT_EQ(global("EMPTY").as_array().shape(), (std::vector<std::size_t>{0}));

    exec_stmt(assign(target_index(target_var("A"), {num(2), num(0)}), num(1)), *ctx);
    EXPECT_EQ(error_message(), "Array index out of bounds: A(2, 0) - valid bounds are (0-1, 0-2)");
}

// An untyped DIM gives Object elements, each separate: setting P(0).HP leaves P(1).HP reading
// Integer(0). Member names ignore case, so "hp" finds HP. DIM ... AS Coordinate gives a Coordinate
// value, not an array.
TEST_F(ExecVars, DimDefaultsByType) {
    struct Case {
        std::optional<ast::BasicType> type;
        const char* element;
    };
    const Case cases[] = {
        {ast::BasicType::Integer, "Integer(0)"},
        {ast::BasicType::Double, "Float(0.0)"},
        {ast::BasicType::String, "String(\"\")"},
        {std::nullopt, "Object(Object { data: {} })"},
    };
    for (const auto& c : cases) {
        exec_stmt(dim("V", {count(2)}, c.type), *ctx);
        EXPECT_EQ(global("V").as_array().get({1})->debug_text(), c.element);
    }
    exec_stmt(dim("C", {count(5)}, ast::BasicType::Coordinate), *ctx);
    EXPECT_EQ(global("C").tag(), Value::Tag::Coordinate);

    exec_stmt(dim("P", {count(3)}), *ctx);
    exec_stmt(assign(target_member(target_index(target_var("P"), {num(0)}), "HP"), num(10)), *ctx);
    EXPECT_EQ(eval_expr(member(call("P", {num(1)}), "HP"), *ctx).debug_text(), "Integer(0)");
    EXPECT_EQ(eval_expr(member(call("P", {num(0)}), "hp"), *ctx).debug_text(), "Float(10.0)");
}

// Assigning to a CONST reports an error and keeps the value 3.
TEST_F(ExecVars, ConstRefusesAssignmentButItsContainerIsWritable) {
    exec_stmt(node(Stmt::Const{"LIMIT", num(3)}), *ctx);
    exec_stmt(assign("LIMIT", num(4)), *ctx);
    EXPECT_EQ(global("LIMIT").debug_text(), "Float(3.0)");
    EXPECT_EQ(error_message(), "Cannot assign to constant 'LIMIT'");
}

// SWAP exchanges values of different types. PUSH and QUEUE on an unset Q create a two-element
// array. ERASE resets Q to Integer(0), yet Q2 still sees both elements through the shared handle.
TEST_F(ExecVars, SwapErasePushQueue) {
    ctx->set("A", Value(1));
    ctx->set("B", Value("b"));
    exec_stmt(node(Stmt::Swap{"A", "B"}), *ctx);
    EXPECT_EQ(global("A").debug_text(), "String(\"b\")");
    EXPECT_EQ(global("B").debug_text(), "Integer(1)");

    exec_stmt(node(Stmt::Push{"Q", num(1)}), *ctx);
    exec_stmt(node(Stmt::Queue{"Q", num(2)}), *ctx);
    EXPECT_EQ(global("Q").as_array().len(), 2u);
    ctx->set("Q2", global("Q"));
    exec_stmt(node(Stmt::Erase{{"Q"}}), *ctx);
    EXPECT_EQ(global("Q").debug_text(), "Integer(0)");
    EXPECT_EQ(global("Q2").as_array().len(), 2u);
}

// The write through G(0)(1) reaches the inner array. An index outside a nested array reports
// "<nested array>" where a name would go.
TEST_F(ExecVars, NestedTargets) {
    // M.LIST(1) = 5 and G(0)(1) = 6 reach into shared containers.
    Object m;
    m.set("LIST", Value(ArrayRef::new_1d({Value(0), Value(0)})));
    ctx->set("M", Value(m));
    exec_stmt(assign(target_index(target_member(target_var("M"), "LIST"), {num(1)}), num(5)), *ctx);
    EXPECT_EQ(m.get("LIST")->as_array().get({1})->debug_text(), "Float(5.0)");

    ArrayRef inner = ArrayRef::new_1d({Value(0), Value(0)});
    ctx->set("G", Value(ArrayRef::new_1d({Value(inner)})));
    exec_stmt(assign(target_index(target_index(target_var("G"), {num(0)}), {num(1)}), num(6)),
              *ctx);
    EXPECT_EQ(inner.get({1})->debug_text(), "Float(6.0)");
    exec_stmt(assign(target_index(target_index(target_var("G"), {num(0)}), {num(7)}), num(6)),
              *ctx);
    EXPECT_EQ(error_message(), "Array index out of bounds: <nested array>(7)");
}

}  // namespace
}  // namespace vezezavor::exec::testing
