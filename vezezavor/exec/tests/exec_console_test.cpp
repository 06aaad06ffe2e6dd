// INPUT, RANDOMIZE and the text-to-value rule.

#include <cmath>

#include "exec_runtime_fixture.hpp"
#include "vezezavor/exec/console_input.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

namespace vezezavor::exec::testing {
namespace {

// Routes INPUT's line requests to the recording graphics host. The option is set first, ahead of
// ExecRuntime::SetUp.
class ExecConsole : public ExecRuntime {
  protected:
    void SetUp() override {
        options.line_input = runtime::line_input_over(host.client());
        ExecRuntime::SetUp();
    }

    // Queues the host's reply to the next blocking request, here the LineInputComplete that ends
    // an INPUT with this text. It must come before run_source.
    void answer(std::string text) {
        host.reply_next(vozorode_protocol::GfxEvent(
            vozorode_protocol::gfx_event::LineInputComplete{std::move(text)}));
    }
    Value value(const std::string& name) { return ctx->get(name); }

    vozorode_protocol::testing::RecordingGfxHost host;
};

// "12, 3.5" splits into two pieces, and each is converted on its own, so A becomes an integer and
// B a float. The prompt travels in the single StartLineInputCmd.
TEST_F(ExecConsole, InputSplitsAtCommasAndConvertsEachPiece) {
    answer("12, 3.5");
    run_source("INPUT \"Two numbers? \"; A, B\n");
    ASSERT_TRUE(value("A").is_integer());
    EXPECT_EQ(value("A").as_integer(), 12);
    ASSERT_TRUE(value("B").is_float());
    EXPECT_DOUBLE_EQ(value("B").as_float(), 3.5);
    ASSERT_TRUE(host.sync());
    const auto requests = host.commands_of<vozorode_protocol::StartLineInputCmd>();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].prompt.value_or(""), "Two numbers? ");
}

// One piece for two variables leaves B as empty text. SetUp runs again to give a fresh context
// before the second INPUT, where "second" is dropped.
TEST_F(ExecConsole, MissingPiecesAreEmptyTextAndExtraPiecesAreIgnored) {
    answer("7");
    run_source("INPUT A, B\n");
    EXPECT_EQ(value("A").as_integer(), 7);
    ASSERT_TRUE(value("B").is_string());
    EXPECT_EQ(value("B").display_text(), "");
    SetUp();
    answer("first, second");
    run_source("INPUT A$\n");
    EXPECT_EQ(value("A$").display_text(), "first");
}

// Only text that is wholly a number converts. A bare sign, empty text, inner spaces or trailing
// letters stay STRING, and the 20-digit number becomes FLOAT rather than INTEGER.
TEST_F(ExecConsole, TextToValue) {
    struct Case {
        const char* text;
        const char* type;
    };
    const Case cases[] = {
        {"12", "INTEGER"},   {"-12", "INTEGER"},
        {"+7", "INTEGER"},   {"12345678901234567890", "FLOAT"},
        {"1e3", "FLOAT"},    {".5", "FLOAT"},
        {"inf", "FLOAT"},    {"NaN", "FLOAT"},
        {"+", "STRING"},     {"-", "STRING"},
        {"", "STRING"},      {"1 2", "STRING"},
        {"12abc", "STRING"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_to_value(c.text).type_name(), c.type) << c.text;
    }
    // Trimming removes the leading and trailing multi-byte sequences and the tab, but keeps the
    // inner space.
    EXPECT_EQ(trim_unicode_space("\xC2\xA0 x y\t\xE3\x80\x80"), "x y");
}

// A cancelled line input leaves A at 5 and is not reported as an error.
TEST_F(ExecConsole, GivenUpInputAssignsNothing) {
    host.reply_next(
        vozorode_protocol::GfxEvent(vozorode_protocol::gfx_event::LineInputCancelled{}));
    run_source("A = 5\nINPUT A\n");
    EXPECT_EQ(value("A").to_integer(), 5);
    EXPECT_TRUE(errors().empty());
}

// Reseeding with the same value restarts the generator, so the second pair of RND draws equals the
// first.
TEST_F(ExecConsole, RandomizeWithTheSameSeedRepeatsTheSequence) {
    run_source("RANDOMIZE 42\nA = RND\nB = RND\nRANDOMIZE 42\nC = RND\nD = RND\n");
    EXPECT_EQ(value("A").to_float(), value("C").to_float());
    EXPECT_EQ(value("B").to_float(), value("D").to_float());
    EXPECT_TRUE(errors().empty());
}

}  // namespace
}  // namespace vezezavor::exec::testing
