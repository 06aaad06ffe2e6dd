/*
 * Checks the texts and side effects of the runtime-error helpers. The fixture builds an execution
 * context whose system client is a RecordingSystemClient, so each error command, exit code and
 * halt can be inspected after a helper runs. Most tests call one helper and read the newest
 * recorded error through `last()`. The later tests need no context: they cover the JSON form of a
 * command and the wording of parse and preprocess errors.
 */
#include "vezezavor/interp/runtime_error.hpp"

#include <gtest/gtest.h>

#include "quasoerror/error_report.hpp"
#include "recording_system_client.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace vezezavor::interp {
namespace {

using testing::RecordingSystemClient;

class InterpRuntimeError : public ::testing::Test {
  protected:
    void SetUp() override {
        // The report must not depend on the exit reaching the player.
        system->exit_fails = true;
        NativeServices services;
        services.system_client = system;
        // If building the context fails, the assertion ends SetUp and gtest skips the test body,
        // so no test runs with a null `ctx`.
        auto made = runtime::with_native_services(std::move(services));
        ASSERT_TRUE(made);
        ctx = std::move(*made);
    }
    // Reads `errors.back()`, so it may only be called after at least one error was recorded.
    const system_service::SystemCommand::Error& last() { return system->errors.back(); }

    // The same client object is handed to the context in SetUp, so whatever the context sends is
    // visible here.
    std::shared_ptr<RecordingSystemClient> system = std::make_shared<RecordingSystemClient>();
    std::unique_ptr<ExecContext> ctx;
};

TEST_F(InterpRuntimeError, DivisionByZeroReport) {
    ctx->set_position(nullptr, 1, 1);
    runtime_error(
        *ctx, "", "Division by zero",
        std::string_view("Try checking first: `IF divisor <> 0 THEN result = value / divisor`"));
    ASSERT_EQ(system->errors.size(), 1u);
    EXPECT_TRUE(ctx->is_halted());
    // The exit code 1 is still recorded although the fixture makes exits fail, and the error was
    // already recorded before it.
    EXPECT_EQ(system->exits, (std::vector<std::int32_t>{1}));
    // An empty keyword adds no "keyword" field, and the hint appears both in the tip and as the
    // "hint" field.
    EXPECT_EQ(
        format_system_error_json(system->commands.back()),
        R"({"type":"runtime_error","message":"Division by zero","friendly_message":"## Vodad-tan here!\n\n)"
        R"(**Location:** line 1, column 1\n\nWhoops! You tried to divide by zero — that's a number no-no )"
        R"(even for me!\n\n---\n\n**Vodad-tan's Tip:** Try checking first: `IF divisor <> 0 THEN result = )"
        R"(value / divisor`\n\nPress **F1** for help\n","line":1,"column":1,"hint":"Try checking first: )"
        R"(`IF divisor <> 0 THEN result = value / divisor`"})");
}

// The report always carries the file; its text names it only outside the
// main program, where a bare line number would point into the wrong file.
TEST_F(InterpRuntimeError, TheTextNamesTheFileOnlyOutsideTheMainProgram) {
    ctx->set_main_file(ast::make_file_name("main.bas"));
    // The child context shares the main file set on its parent, so both context kinds should give
    // the same location texts.
    const auto child = ctx->child();
    const struct {
        ExecContext* context;
        const char* file;
        const char* location;
    } cases[] = {
        {ctx.get(), "main.bas", "**Location:** line 4, column 2\n\n"},
        {ctx.get(), "lib/helpers.bas", "**Location:** `lib/helpers.bas` line 4, column 2\n\n"},
        {child.get(), "main.bas", "**Location:** line 4, column 2\n\n"},
        {child.get(), "lib/helpers.bas", "**Location:** `lib/helpers.bas` line 4, column 2\n\n"},
    };
    for (const auto& c : cases) {
        // A separate name of the same text, as each file's lines share their own.
        c.context->set_position(ast::make_file_name(c.file), 4, 2);
        runtime_error(*c.context, "PRINT", "Boom");
        EXPECT_EQ(last().file, c.file);
        // No hint is passed here, so the tip text comes from the PRINT keyword.
        EXPECT_EQ(*last().friendly_message,
                  std::string("## Vodad-tan here!\n\n") + c.location +
                      "Boom\n\n---\n\n**Vodad-tan's Tip:** PRINT displays text on the screen. "
                      "Make sure you have a screen initialized first.\n\nPress **F1** for help\n")
            << c.file;
    }
}

TEST_F(InterpRuntimeError, NoLocationBeforeTheFirstStatement) {
    runtime_error(*ctx, "", "Boom", std::string_view(""));
    EXPECT_EQ(last().line, 0u);
    EXPECT_FALSE(last().file);
    EXPECT_FALSE(last().keyword);
    EXPECT_EQ(last().hint, "");
    EXPECT_EQ(
        *last().friendly_message,
        "## Vodad-tan here!\n\nBoom\n\n---\n\n**Vodad-tan's Tip:** \n\nPress **F1** for help\n");
}

// The hint uses the singular "argument" only for an expected count of 1: both 0 and 2 give
// "arguments". The signature joins the parameter names with ", ".
TEST_F(InterpRuntimeError, WrongArgCount) {
    const std::vector<std::string> one{"S"};
    wrong_arg_count(*ctx, "LEN", 1, 2, one);
    EXPECT_FALSE(last().keyword);
    EXPECT_EQ(
        last().message,
        "Wrong number of arguments for 'LEN': expected 1, got 2\n  Expected signature: LEN(S)");
    EXPECT_EQ(last().hint,
              "Check the function signature above - it shows exactly what 1 argument is needed!");
    const std::vector<std::string> none;
    wrong_arg_count(*ctx, "TYPING", 0, 1, none);
    EXPECT_EQ(last().message,
              "Wrong number of arguments for 'TYPING': expected 0, got 1\n  Expected signature: "
              "TYPING()");
    EXPECT_EQ(last().hint,
              "Check the function signature above - it shows exactly what 0 arguments are needed!");
    const std::vector<std::string> two{"A", "B"};
    wrong_arg_count(*ctx, "MIN", 2, 0, two);
    EXPECT_NE(last().message.find("MIN(A, B)"), std::string::npos);
    EXPECT_EQ(last().hint,
              "Check the function signature above - it shows exactly what 2 arguments are needed!");
}

TEST_F(InterpRuntimeError, ShaderErrors) {
    // The GPU and compile helpers set the keyword SHADER themselves, while shader_not_found keeps
    // the keyword its caller gives.
    shader_gpu_error(*ctx, "glow", "device lost");
    EXPECT_EQ(last().keyword, "SHADER");
    EXPECT_EQ(last().message, "Failed to create shader 'glow': device lost");
    EXPECT_EQ(last().hint, "This may be a bug in the shader compiler. Please report this issue.");
    shader_compile_error(*ctx, "glow", "bad token");
    EXPECT_EQ(last().message, "Shader compilation failed for 'glow': bad token");
    EXPECT_EQ(last().hint,
              "Check your SHADER block for syntax errors. Make sure all variables are defined and "
              "functions exist.");
    shader_not_found(*ctx, "SET SPRITE", "x", std::vector<std::string>{});
    EXPECT_EQ(last().keyword, "SET SPRITE");
    EXPECT_EQ(last().message, "Shader 'x' not found");
    EXPECT_EQ(last().hint, "Define a shader first with: SHADER \"Name\" ... END SHADER");
    // With a non-empty list, the hint names the available shaders instead of the advice to define
    // one.
    shader_not_found(*ctx, "SET LAYER", "x", std::vector<std::string>{"GLOW", "WAVE"});
    EXPECT_EQ(last().hint, "Available shaders: GLOW, WAVE");
}

TEST_F(InterpRuntimeError, IndexOutOfBounds) {
    const std::vector<std::int64_t> indices{11, -2};
    const std::vector<std::size_t> sizes{10, 0};
    // Each index is shown with the range 0 to size-1 of its dimension: size 10 gives 0-9. Size 0
    // is printed as 0-0.
    index_out_of_bounds_with_shape(*ctx, "A", indices, std::span<const std::size_t>(sizes));
    EXPECT_EQ(last().message, "Array index out of bounds: A(11, -2) - valid bounds are (0-9, 0-0)");
    EXPECT_EQ(last().hint,
              "You can check array size with `UBOUND()` first: `IF i <= UBOUND(arr) THEN value = "
              "arr(i)`");
    // Without a shape, the message stops after the indices and names no bounds.
    index_out_of_bounds_with_shape(*ctx, "A", indices, std::nullopt);
    EXPECT_EQ(last().message, "Array index out of bounds: A(11, -2)");
}

TEST_F(InterpRuntimeError, GraphicsErrorHintOnlyWhenFriendlier) {
    graphics_error(*ctx, "CLS", "queue closed");
    EXPECT_EQ(last().message, "Graphics error in CLS: queue closed");
    EXPECT_EQ(last().hint, "Something went wrong in `CLS`! queue closed");
    EXPECT_EQ(last().keyword, "CLS");
}

TEST_F(InterpRuntimeError, ErrorInChildHaltsOnlyThatContext) {
    const auto child = ctx->child();
    // The error is raised on another thread to show that only the context it was raised in is
    // halted.
    std::thread t([&] { runtime_error(*child, "", "Boom"); });
    t.join();
    EXPECT_TRUE(child->is_halted());
    EXPECT_FALSE(ctx->is_halted());
    // The child's error still asks for exactly one exit.
    EXPECT_EQ(system->exits.size(), 1u);
}

}  // namespace
}  // namespace vezezavor::interp

namespace vezezavor::interp {
namespace {

TEST(InterpErrorTexts, JsonOnlyForErrorCommands) {
    // Only an Error command has a JSON form: an Exit command gives none.
    EXPECT_FALSE(format_system_error_json(system_service::SystemCommand::Exit{1}));
    system_service::SystemCommand::Error error;
    error.keyword = "YIELD";
    error.message = "m";
    // A bare error keeps its keyword and prints line and column 0, with no friendly_message or
    // hint fields.
    EXPECT_EQ(format_system_error_json(error),
              R"({"type":"runtime_error","keyword":"YIELD","message":"m","line":0,"column":0})");
}

TEST(InterpErrorTexts, SyntaxErrorLocationThroughTheSourceMap) {
    const preprocess::SourceMap map = {{std::make_shared<const std::string>("main.bas"), 1},
                                       {std::make_shared<const std::string>("lib.bas"), 7}};
    const std::string text = " --> 2:5\n  = expected EOI\n";
    EXPECT_NE(humanize_parse_error(text, &map).find("**Location:** `lib.bas` line 7, column 5\n\n"),
              std::string::npos);
    // Without a map, the parser's own line is shown and no file is named.
    EXPECT_NE(humanize_parse_error(text).find("**Location:** line 2, column 5\n\n"),
              std::string::npos);
    // The preprocessor's original text is kept in parentheses after the friendly sentence.
    EXPECT_EQ(humanize_preprocess_error("Circular import detected: a.bas"),
              "Uh oh, there's a circular import loop! That would go on forever. (Circular import "
              "detected: a.bas)");
}

}  // namespace
}  // namespace vezezavor::interp
