/*
 * Checks the pseudo-variable getters. Clock formatting uses an injected clock, while constants,
 * RND and state are read from the getter context, and input getters are read from an InputSource.
 * A fake context counts its random numbers upward and reports a settable state. A fake input
 * answers fixed values and has a switch for whether a screen exists.
 */
#include <gtest/gtest.h>

#include <memory>
#include <shared_mutex>
#include <string>

#include "vezezavor/builtins/pseudo.hpp"

namespace vezezavor::builtins::pseudo {
namespace {

class FakeGetterContext : public interp::GetterContext {
  public:
    GraphicsBus* graphics() const override { return nullptr; }
    bool is_in_expected_state() const override { return in_state; }
    // Mutable because the getter is const; each call adds 0.125, so draws go 0.125, 0.25 and so
    // on.
    double next_random() const override { return random += 0.125; }
    interp::PurchaseStateView purchase_state() const override { return {mutex_, purchases_}; }

    bool in_state = true;
    mutable double random = 0;

  private:
    mutable std::shared_mutex mutex_;
    interp::PurchaseState purchases_;
};

class FakeInput : public InputSource {
  public:
    // While this is false, INKEY$ gives an empty String even though inkey would answer "A".
    bool has_screen(const interp::GetterContext&) const override { return screen; }
    std::string inkey() const override { return "A"; }
    std::pair<std::int32_t, std::int32_t> mouse_position() const override { return {-4, 7}; }
    std::uint32_t screen_width() const override { return 640; }
    std::uint32_t screen_height() const override { return 480; }
    bool is_typing() const override { return true; }

    bool screen = false;
};

LocalTime morning() {
    return LocalTime{2026, 7, 3, 9, 5, 3, 0};
}
LocalTime noon() {
    // The last field is nanoseconds: 500000000 adds half a second to noon's 43200.
    return LocalTime{2026, 12, 31, 12, 0, 0, 500000000};
}
LocalTime just_after_midnight() {
    // 1000 nanoseconds past midnight is far below one second.
    return LocalTime{2026, 1, 1, 0, 0, 0, 1000};
}

TEST(BuiltinPseudo, ClockFormatsWithAnInjectedClock) {
    EXPECT_EQ(format_time(morning()), "09:05:03");
    EXPECT_EQ(format_date(morning()), "07-03-2026");
    // The year is zero-padded to four digits.
    EXPECT_EQ(format_date(LocalTime{987, 1, 2}), "01-02-0987");
    EXPECT_DOUBLE_EQ(seconds_since_midnight(noon()), 43200.5);
    EXPECT_LT(seconds_since_midnight(just_after_midnight()), 1.0);

    interp::Registry registry;
    FakeGetterContext context;
    // The time getters take their time from the given function, not the real clock. 09:05:03 gives
    // TIMER 9*3600 + 5*60 + 3 = 32703.
    register_time_getters(registry, morning);
    EXPECT_EQ(registry.get_with_context("TIME$", context).display_text(), "09:05:03");
    EXPECT_EQ(registry.get_with_context("DATE$", context).display_text(), "07-03-2026");
    EXPECT_EQ(registry.get_with_context("TIMER", context).debug_text(), "Float(32703.0)");
}

TEST(BuiltinPseudo, RealClockGivesWellFormedTexts) {
    const LocalTime now = local_now();
    EXPECT_EQ(format_time(now).size(), 8u);
    EXPECT_EQ(format_date(now).size(), 10u);
    EXPECT_GE(seconds_since_midnight(now), 0.0);
    EXPECT_LT(seconds_since_midnight(now), 86401.0);
}

TEST(BuiltinPseudo, ConstantsRandomAndState) {
    interp::Registry registry;
    FakeGetterContext context;
    // With no input source the input names are still registered, as the loop below checks.
    register_(registry, nullptr);
    EXPECT_EQ(registry.get_with_context("PI", context).display_text(), "3.141592653589793");
    EXPECT_EQ(registry.get_with_context("E", context).display_text(), "2.718281828459045");
    EXPECT_EQ(registry.get_with_context("TRUE", context).debug_text(), "Integer(1)");
    EXPECT_EQ(registry.get_with_context("FALSE", context).debug_text(), "Integer(0)");
    // Each read draws from the context again, so the two reads differ.
    EXPECT_EQ(registry.get_with_context("RND", context).debug_text(), "Float(0.125)");
    EXPECT_EQ(registry.get_with_context("RND", context).debug_text(), "Float(0.25)");
    EXPECT_EQ(registry.get_with_context("INSTATE$", context).debug_text(), "Integer(1)");
    context.in_state = false;
    EXPECT_EQ(registry.get_with_context("INSTATE$", context).debug_text(), "Integer(0)");
    for (const char* name :
         {"RND", "PI", "E", "TRUE", "FALSE", "TIME$", "DATE$", "TIMER", "INKEY$", "MOUSEX",
          "MOUSEY", "SCREENWIDTH", "SCREENHEIGHT", "TYPING", "INSTATE$"}) {
        EXPECT_TRUE(registry.has_getter(name) || registry.has_context_getter(name)) << name;
    }
}

TEST(BuiltinPseudo, InputGetters) {
    interp::Registry registry;
    FakeGetterContext context;
    auto input = std::make_shared<FakeInput>();
    register_input_getters(registry, input);
    // No screen yet, so INKEY$ reads empty.
    EXPECT_EQ(registry.get_with_context("INKEY$", context).debug_text(), "String(\"\")");
    input->screen = true;
    EXPECT_EQ(registry.get_with_context("INKEY$", context).debug_text(), "String(\"A\")");
    EXPECT_EQ(registry.get_with_context("INKEY$", context).debug_text(), "String(\"A\")");
    EXPECT_EQ(registry.get_with_context("MOUSEX", context).debug_text(), "Integer(-4)");
    EXPECT_EQ(registry.get_with_context("MOUSEY", context).debug_text(), "Integer(7)");
    EXPECT_EQ(registry.get_with_context("SCREENWIDTH", context).debug_text(), "Integer(640)");
    EXPECT_EQ(registry.get_with_context("SCREENHEIGHT", context).debug_text(), "Integer(480)");
    EXPECT_EQ(registry.get_with_context("TYPING", context).debug_text(), "Integer(1)");

    interp::Registry bare;
    // With no input source, the numeric getters read 0 and INKEY$ reads an empty String.
    register_input_getters(bare, nullptr);
    for (const char* name : {"MOUSEX", "MOUSEY", "SCREENWIDTH", "SCREENHEIGHT", "TYPING"}) {
        EXPECT_EQ(bare.get_with_context(name, context).debug_text(), "Integer(0)") << name;
    }
    EXPECT_EQ(bare.get_with_context("INKEY$", context).debug_text(), "String(\"\")");
}

}  // namespace
}  // namespace vezezavor::builtins::pseudo
