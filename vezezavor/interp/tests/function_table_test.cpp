/*
 * Tests for NativeFunction construction and FunctionRegistry lookup. The constructors upper-case
 * function and parameter names. The registry keeps one name space, where each registration
 * replaces whatever native or user function held that name. A handle returned by get keeps the
 * definition it was taken from, so a call in progress is unaffected by a later redefinition.
 * Lookups may also race with registrations from another thread.
 */
#include "vezezavor/interp/function_table.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vezezavor::interp {
namespace {

BasicFunction user_function(std::string name, std::size_t statements) {
    ast::Block body;
    for (std::size_t i = 0; i < statements; ++i) {
        body.statements.push_back(ast::StmtNode{ast::Stmt::Yield{}, nullptr, i + 1, 1});
    }
    return BasicFunction{std::move(name),
                         {Param{"X", true}},
                         std::make_shared<const ast::Block>(std::move(body)),
                         ast::SourceLoc{ast::make_file_name("main.bas"), 3, 1}};
}

// A native body that ignores its context and arguments and always yields n.
NativeBody returns(std::int64_t n) {
    return [n](ExecContext&, std::span<Value>) { return Value(n); };
}

TEST(InterpFunctionTable, ConstructorsUpperCaseNamesAndParameters) {
    const auto un = NativeFunction::unary("len", "s", returns(1));
    EXPECT_EQ(un.name, "LEN");
    EXPECT_EQ(un.params, (std::vector<Param>{{"S", false}}));
    EXPECT_FALSE(un.variadic);
    const auto bi = NativeFunction::binary("left$", "s", "n", returns(1));
    EXPECT_EQ(bi.params, (std::vector<Param>{{"S", false}, {"N", false}}));
    EXPECT_TRUE(NativeFunction::nullary("rnd", returns(1)).params.empty());
    const auto va = NativeFunction::variadic_("spritex", returns(1));
    EXPECT_TRUE(va.variadic);
    EXPECT_TRUE(va.params.empty());
    // With an empty parameter list, new_ still gives a fixed-arity function, unlike variadic_.
    const auto nw = NativeFunction::new_("typing", {}, returns(1));
    EXPECT_FALSE(nw.variadic);
    EXPECT_TRUE(nw.params.empty());
    // Full Unicode upper-casing may change the length.
    EXPECT_EQ(NativeFunction::nullary("straße", returns(1)).name, "STRASSE");
}

// Lookup does not upper-case its argument: LEN was stored upper-cased, and get of "len" finds
// nothing.
TEST(InterpFunctionTable, OneNameSpaceLastRegistrationWins) {
    FunctionRegistry table;
    table.register_native(NativeFunction::unary("LEN", "S", returns(1)));
    ASSERT_TRUE(table.get("LEN"));
    EXPECT_TRUE(std::holds_alternative<NativeFunction>(*table.get("LEN")));
    table.register_basic(user_function("LEN", 2));
    EXPECT_TRUE(std::holds_alternative<BasicFunction>(*table.get("LEN")));
    table.register_basic(user_function("LEN", 5));
    EXPECT_EQ(std::get<BasicFunction>(*table.get("LEN")).body->statements.size(), 5u);
    // Three registrations under one name leave a single entry.
    EXPECT_EQ(table.size(), 1u);
    EXPECT_FALSE(table.get("len"));
    EXPECT_FALSE(table.get("NOPE"));
}

TEST(InterpFunctionTable, RunningCallKeepsItsBodyWhenRedefined) {
    FunctionRegistry table;
    table.register_basic(user_function("STEP", 1));
    const auto running = table.get("STEP");
    table.register_basic(user_function("STEP", 4));
    // The handle taken before the redefinition still sees the one-statement body and its source
    // location.
    EXPECT_EQ(std::get<BasicFunction>(*running).body->statements.size(), 1u);
    EXPECT_EQ(std::get<BasicFunction>(*table.get("STEP")).body->statements.size(), 4u);
    EXPECT_EQ(*std::get<BasicFunction>(*running).location.file, "main.bas");
}

// The writer cycles B through bodies of 0, 1 and 2 statements while the reader looks up both
// names. Afterwards each name is listed exactly once.
TEST(InterpFunctionTable, ConcurrentLookupsAndRedefinitions) {
    FunctionRegistry table;
    table.register_native(NativeFunction::nullary("A", returns(1)));
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i)
            table.register_basic(user_function("B", static_cast<std::size_t>(i % 3)));
    });
    std::thread reader([&] {
        for (int i = 0; i < 500; ++i) {
            (void)table.get("A");
            (void)table.get("B");
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(table.names(), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace vezezavor::interp
