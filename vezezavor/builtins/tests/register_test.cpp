/*
 * Checks that register_functions fills a FunctionRegistry with the file, math and string builtins
 * under their upper-case names and declared parameter names. It also checks that the sprite family
 * registers on its own, and that the optional hooks in OtherFamilies run at fixed points between
 * the built-in families. One test runs bodies through a full ExecContext made by make_context over
 * a LocalBus rooted in a temporary folder. That test looks each builtin up by name with call,
 * which turns a missing or non-native entry into a marker string.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../io/tests/temp_dir.hpp"
#include "vezezavor/builtins/fileio.hpp"
#include "vezezavor/builtins/math.hpp"
#include "vezezavor/builtins/register.hpp"
#include "vezezavor/builtins/sprites.hpp"
#include "vezezavor/builtins/strings.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/interp/function_table.hpp"
#include "vezezavor/io/local_bus.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace vezezavor::builtins {
namespace {

// Builds a runtime context with only the given I/O bus set. A failed build records a non-fatal
// failure and yields null, so every caller asserts on the pointer before using it.
std::unique_ptr<interp::ExecContext> make_context(std::shared_ptr<io::IoBus> bus) {
    interp::NativeServices services;
    services.io_bus = std::move(bus);
    auto context = runtime::with_native_services(std::move(services));
    EXPECT_TRUE(context.has_value());
    return context ? std::move(*context) : nullptr;
}

// Looks a builtin up in the context's own function table and runs its body. A missing or
// non-native entry comes back as a marker string, so the caller's comparison fails with readable
// text instead of dereferencing nothing.
Value call(interp::ExecContext& context, std::string_view name, std::vector<Value> args) {
    auto function = context.functions().get(name);
    if (!function) return Value("<missing>");
    const auto* native = std::get_if<interp::NativeFunction>(&*function);
    if (!native) return Value("<not native>");
    return (*native->body)(context, args);
}

TEST(BuiltinRegistration, EveryFamilyIsReachableByNameWithItsParameters) {
    io::testing::TempDir dir;
    auto context = make_context(std::make_shared<io::LocalBus>(dir.path()));
    ASSERT_TRUE(context);
    interp::FunctionRegistry table;
    register_functions(table);
    // With no OtherFamilies given, the size is exactly the three family lists added together, so
    // no other family registers by default.
    EXPECT_EQ(table.size(),
              math::builtins().size() + strings::builtins().size() + fileio::builtins().size());

    auto mid = table.get("MID$");
    ASSERT_TRUE(mid.has_value());
    // function_params reads the declared parameter list from the stored entry. MID$ has S, START
    // and LEN, so index 1 is START.
    const auto& params = interp::function_params(*mid);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[1].name, "START");
    // RND declares no parameters, while ATN2 declares two, Y then X.
    EXPECT_EQ(interp::function_params(*table.get("RND")).size(), 0u);
    EXPECT_EQ(interp::function_params(*table.get("ATN2")).size(), 2u);
}

// The file, math and string families as the table stores them: name and
// parameter names, in registration order. The audio, input and sprite
// families join through OtherFamilies when their subsystems exist.
TEST(BuiltinRegistration, TableHoldsExactlyTheBuiltFamilies) {
    // Each entry is a name followed by its parameter names, written the way the loop below prints
    // them. There are 64 entries: 8 file, 31 math and 25 string builtins.
    const std::vector<std::string> expected = {
        "EOF(HANDLE)",
        "LOADTEXT(FILENAME)",
        "LOADJSON(FILENAME)",
        "FILEEXISTS(FILENAME)",
        "ASARRAY(BLOCKNAME)",
        "ISOPEN(HANDLE)",
        "LOC(HANDLE)",
        "LOF(HANDLE)",
        "ABS(N)",
        "SGN(N)",
        "INT(N)",
        "FIX(N)",
        "FLOOR(N)",
        "CEIL(N)",
        "ROUND(N)",
        "SQR(N)",
        "SIN(N)",
        "COS(N)",
        "TAN(N)",
        "ATN(N)",
        "ATN2(Y, X)",
        "ASIN(N)",
        "ACOS(N)",
        "EXP(N)",
        "LOG(N)",
        "LOG10(N)",
        "POW(BASE, EXP)",
        "MIN(A, B)",
        "MAX(A, B)",
        "MOD(A, B)",
        "MAG(VALUE)",
        "CLAMP(VALUE, MIN, MAX)",
        "LERP(A, B, T)",
        "RANDOMIZE()",
        "RND()",
        "LBOUND(ARR)",
        "UBOUND(ARR)",
        "POP(ARR)",
        "DEQUEUE(ARR)",
        "LEN(S)",
        "LEFT$(S, N)",
        "RIGHT$(S, N)",
        "MID$(S, START, LEN)",
        "CHR$(CODE)",
        "ASC(S)",
        "INSTR(HAYSTACK, NEEDLE)",
        "TRIM$(S)",
        "LTRIM$(S)",
        "RTRIM$(S)",
        "UCASE$(S)",
        "LCASE$(S)",
        "SPACE$(N)",
        "STRING$(N, CHAR)",
        "REPLACE$(S, SEARCH, REPLACE)",
        "STR$(N)",
        "VAL(S)",
        "HEX$(N)",
        "OCT$(N)",
        "SPLIT$(S, DELIM)",
        "JOIN$(ARR, DELIM)",
        "MATCH(S, PATTERN)",
        "REGEX(S, PATTERN)",
        "SERIALIZE$(VALUE)",
        "DESERIALIZE$(JSON)",
    };
    interp::FunctionRegistry table;
    register_functions(table);
    ASSERT_EQ(table.size(), expected.size());
    for (const std::string& entry : expected) {
        // The name is everything before the first parenthesis, so "POW(BASE, EXP)" looks up POW.
        const std::string name = entry.substr(0, entry.find('('));
        auto function = table.get(name);
        ASSERT_TRUE(function.has_value()) << name;
        const auto* native = std::get_if<interp::NativeFunction>(&*function);
        ASSERT_NE(native, nullptr) << name;
        // None of these families is variadic, which is why the rebuilt text here never needs a
        // "..." marker.
        EXPECT_FALSE(native->variadic) << name;
        std::string shown = name + "(";
        const auto& params = interp::function_params(*function);
        // Puts ", " before every name but the first, giving "CLAMP(VALUE, MIN, MAX)" for three
        // names.
        for (std::size_t i = 0; i < params.size(); ++i) shown += (i ? ", " : "") + params[i].name;
        EXPECT_EQ(shown + ")", entry);
    }
    // A lowercase name finds nothing, so the lookup does not map len to LEN.
    EXPECT_FALSE(table.get("len").has_value());
}

// The sprite family as the table stores it; "..." marks a builtin that takes
// any number of arguments.
TEST(BuiltinRegistration, SpriteFamilyHoldsItsThirtyThreeBuiltins) {
    // Entries shown as "(...)" are variadic builtins with no named parameters. The others list
    // their names as in the test above.
    const std::vector<std::string> expected = {
        "SPRITEX(...)",
        "SPRITEY(...)",
        "SPRITEVISIBLE(ID)",
        "SPRITEENABLED(ID)",
        "SPRITEVELOCITYX(...)",
        "SPRITEVELOCITYY(...)",
        "SPRITEDIRECTION(ID)",
        "SPRITETAG$(ID)",
        "SPRITECOUNT(TAG)",
        "NEXTFREESPRITE()",
        "SPRITECOLLISION(ID, TARGET)",
        "SPRITECOLLISIONID(ID, TAG)",
        "SPRITETOUCHING$(ID, EDGE)",
        "SPRITEWIDTH(ID)",
        "SPRITEHEIGHT(ID)",
        "GETSCROLL(...)",
        "MUTATIONCOUNT(MUTATION)",
        "MUTATIONPOINTX(MUTATION, INDEX)",
        "MUTATIONPOINTY(MUTATION, INDEX)",
        "MAPMETA$(...)",
        "MAPWIDTH(SCREEN_LAYER)",
        "MAPHEIGHT(SCREEN_LAYER)",
        "MAPTILE(...)",
        "MAPTILEX(...)",
        "MAPTILEY(...)",
        "MAPWORLDTILEX(...)",
        "MAPWORLDTILEY(...)",
        "HASBEHAVIOR(SPRITEID, BEHAVIORNAME)",
        "SPRITEBEHAVIORS$(SPRITEID)",
        "HASPATTERN(SPRITEID)",
        "SPRITEPATTERN$(SPRITEID)",
        "SPRITEDIST(SPRITEA, SPRITEB)",
        "GETSPRITEMETA(...)",
    };
    interp::FunctionRegistry table;
    // Only the sprite family is registered here, so the size check proves it adds exactly these 33
    // names.
    sprite::register_(table);
    ASSERT_EQ(table.size(), expected.size());
    for (const std::string& entry : expected) {
        const std::string name = entry.substr(0, entry.find('('));
        auto function = table.get(name);
        ASSERT_TRUE(function.has_value()) << name;
        const auto* native = std::get_if<interp::NativeFunction>(&*function);
        ASSERT_NE(native, nullptr) << name;
        std::string shown = name + "(";
        // The marker goes before any parameter names. Every variadic entry expected here has none,
        // so it reads "NAME(...)".
        if (native->variadic) shown += "...";
        const auto& params = interp::function_params(*function);
        for (std::size_t i = 0; i < params.size(); ++i) shown += (i ? ", " : "") + params[i].name;
        EXPECT_EQ(shown + ")", entry);
    }
}

// The input and sprites hooks record the table size they see. Input at 8 means only the file
// family is in, and sprites at 39 means the 8 file and 31 math builtins are in. So music runs
// before input, input runs before math, and sprites runs after math but before strings.
TEST(BuiltinRegistration, OtherFamiliesComeInOrderAndStringsWinLast) {
    std::vector<std::string> order;
    OtherFamilies others;
    others.music = [&](interp::FunctionRegistry&) { order.push_back("music"); };
    others.input = [&](interp::FunctionRegistry& t) {
        order.push_back("input" + std::to_string(t.size()));
    };
    others.sprites = [&](interp::FunctionRegistry& t) {
        order.push_back("sprites" + std::to_string(t.size()));
        // Registers a lowercase len returning -1 before the string family has registered anything.
        t.register_native(interp::NativeFunction::unary(
            "len", "x", [](interp::ExecContext&, std::span<Value>) { return Value(-1); }));
    };
    interp::FunctionRegistry table;
    register_functions(table, others);
    EXPECT_EQ(order, (std::vector<std::string>{"music", "input8", "sprites39"}));
    // After every hook has run, LEN still carries the string family's parameter S.
    EXPECT_EQ(interp::function_params(*table.get("LEN"))[0].name, "S");
}

TEST(BuiltinRegistration, BodiesRunThroughTheContext) {
    io::testing::TempDir dir;
    // Gives LOADTEXT one existing file to read.
    dir.write("a.txt", "text");
    auto context = make_context(std::make_shared<io::LocalBus>(dir.path()));
    ASSERT_TRUE(context);
    // Registers into the context's own table, the one that call searches.
    register_functions(context->functions());
    // LEN of a three-letter string gives an Integer value, not a Float.
    EXPECT_EQ(call(*context, "LEN", {Value("abc")}).debug_text(), "Integer(3)");
    const double r = call(*context, "RND", {}).as_float();
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    EXPECT_EQ(call(*context, "LOADTEXT", {Value("a.txt")}).display_text(), "text");
    EXPECT_FALSE(context->is_halted());
    // A missing file gives an empty string and halts the context. The check above shows the halt
    // comes from this call and not from the earlier successful load.
    EXPECT_EQ(call(*context, "LOADTEXT", {Value("missing.txt")}).debug_text(), "String(\"\")");
    EXPECT_TRUE(context->is_halted());
}

}  // namespace
}  // namespace vezezavor::builtins
