// The input builtins and the pseudo-variable source, read after replays of
// input events.

#include "vezezavor/input_state/input_builtins.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../io/tests/temp_dir.hpp"
#include "vezezavor/builtins/register.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/interp/function_table.hpp"
#include "vezezavor/io/local_bus.hpp"
#include "vezezavor/runtime/runtime.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

namespace vezezavor::builtins::input {
namespace {

using vozorode_protocol::GfxEvent;
namespace state = input_state;

// Each test starts from reset input state and a fresh ExecContext. The context has a local I/O bus
// over a temporary directory, a graphics client from a recording host, and the input builtins
// added to its function table.
class InputBuiltins : public ::testing::Test {
  protected:
    void SetUp() override {
        state::reset_for_tests();
        interp::NativeServices services;
        services.io_bus = std::make_shared<io::LocalBus>(dir.path());
        services.graphics_client = host.client();
        auto made = runtime::with_native_services(std::move(services));
        // A failed ASSERT here ends only SetUp, and gtest then skips the test body.
        ASSERT_TRUE(made);
        ctx = std::move(*made);
        register_(ctx->functions());
    }
    void TearDown() override { state::reset_for_tests(); }

    // Looks a builtin up by name and runs its native body directly. A missing or non-native entry
    // yields a marker string, so the caller's comparison fails instead of crashing.
    Value call(std::string_view name, std::vector<Value> args = {}) {
        auto function = ctx->functions().get(name);
        if (!function) return Value("<missing>");
        const auto* native = std::get_if<interp::NativeFunction>(&*function);
        if (!native) return Value("<not native>");
        return (*native->body)(*ctx, args);
    }
    // Expects an integer 1/0 result and fails the check, naming the builtin, when the result is
    // not an integer.
    std::int64_t flag(std::string_view name, std::vector<Value> args = {}) {
        const Value result = call(name, std::move(args));
        EXPECT_TRUE(result.is_integer()) << name;
        return result.to_integer();
    }
    // Feeds events straight into process_input_event, bypassing the graphics bus.
    static void replay(const std::vector<GfxEvent>& events) {
        for (const GfxEvent& event : events) state::process_input_event(event);
    }

    io::testing::TempDir dir;
    vozorode_protocol::testing::RecordingGfxHost host;
    std::unique_ptr<interp::ExecContext> ctx;
};

TEST_F(InputBuiltins, RegisteredWithTheirParameters) {
    const std::vector<std::string> expected = {
        "KEYDOWN(KEY)", "MOUSEDOWN(...)",    "MOUSEX()",         "MOUSEY()",
        "ISMOBILE()",   "JOYCONNECTED()",    "JOYAXIS(AXIS)",    "JOYBUTTON(BUTTON)",
        "TAP()",        "DRAGX()",           "DRAGY()",          "TOUCHX()",
        "TOUCHY()",     "COLLISION(...)",    "TRANSITION$(...)", "TRANSITION(...)",
        "TYPING()",     "FRAMECOUNT(IMAGE)", "EXISTS(RESOURCE)", "INSTATE$(STATE)",
    };
    std::vector<std::string> seen;
    interp::FunctionRegistry table;
    register_(table);
    // The table holds exactly the listed builtins, so adding one means extending expected.
    ASSERT_EQ(table.size(), expected.size());
    for (const std::string& entry : expected) {
        const std::string name = entry.substr(0, entry.find('('));
        auto function = table.get(name);
        ASSERT_TRUE(function) << name;
        const auto& native = std::get<interp::NativeFunction>(*function);
        std::string shown = name + "(";
        // A variadic builtin shows "..." before any named parameters.
        if (native.variadic) shown += "...";
        for (std::size_t i = 0; i < native.params.size(); ++i)
            shown += (i ? ", " : "") + native.params[i].name;
        EXPECT_EQ(shown + ")", entry);
    }

    // In a full table the input family sits between the file and the math
    // builtins.
    OtherFamilies families;
    // Records the table size before and after the input family: 8 builtins precede it and it
    // brings the total to 28.
    families.input = [&](interp::FunctionRegistry& t) {
        seen.push_back(std::to_string(t.size()));
        register_(t);
        seen.push_back(std::to_string(t.size()));
    };
    interp::FunctionRegistry full;
    register_functions(full, families);
    EXPECT_EQ(seen, (std::vector<std::string>{"8", "28"}));
}

TEST_F(InputBuiltins, Keys) {
    replay({GfxEvent::KeyDown{"Left"}});
    EXPECT_EQ(flag("KEYDOWN", {Value("left")}), 1);
    EXPECT_EQ(flag("KEYDOWN", {Value("LEFT")}), 1);
    EXPECT_EQ(flag("KEYDOWN", {Value("right")}), 0);
    replay({GfxEvent::KeyDown{"7"}});
    EXPECT_EQ(flag("KEYDOWN", {Value(7)}), 1) << "a number names the key of its digits";
}

TEST_F(InputBuiltins, MouseTouchAndTap) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        std::int64_t expected;
    };
    // The pointer moves before any press, so TOUCHX and TOUCHY report -1 even though MOUSEX and
    // MOUSEY already see (100,50).
    replay({GfxEvent::MouseMove{100, 50}});
    EXPECT_EQ(call("TOUCHX").to_integer(), -1) << "no button held";
    EXPECT_EQ(call("TOUCHY").to_integer(), -1);
    EXPECT_EQ(call("MOUSEX").to_integer(), 100);
    EXPECT_EQ(call("MOUSEY").to_integer(), 50);
    EXPECT_EQ(flag("TAP"), 0);

    // Button 0 is pressed at (97,55), which starts a drag there while the pointer stays at
    // (100,50); button 1 is held as well.
    replay({GfxEvent::MouseDown{0, 97, 55}, GfxEvent::MouseDown{1, 0, 0}});
    // -1 has the low byte 255, which modulo 8 is 7, a button that is not held.
    const Case mousedown[] = {
        {"no argument is button 0", {}, 1},
        {"9 is button 1", {Value(9)}, 1},
        {"-1 is button 7", {Value(-1)}, 0},
        {"2", {Value(2)}, 0},
        {"further arguments are ignored", {Value(0), Value(5)}, 1},
    };
    for (const Case& c : mousedown) EXPECT_EQ(flag("MOUSEDOWN", c.args), c.expected) << c.name;
    EXPECT_EQ(call("TOUCHX").to_integer(), 100);
    EXPECT_EQ(call("TOUCHY").to_integer(), 50);
    // The pointer at (100,50) is 3 and 5 away from the press at (97,55), both within the slop.
    EXPECT_EQ(flag("TAP"), 1) << "within 5 pixels of the press";
    replay({GfxEvent::MouseMove{103, 61}});
    EXPECT_EQ(flag("TAP"), 0) << "6 pixels away on y";
    // After button 0 is released TAP fails its first check, however close the pointer is.
    replay({GfxEvent::MouseMove{102, 60}, GfxEvent::MouseUp{0, 102, 60}});
    EXPECT_EQ(flag("TAP"), 0) << "released";
}

TEST_F(InputBuiltins, Drag) {
    EXPECT_DOUBLE_EQ(call("DRAGX").to_float(), 0.0);
    replay({GfxEvent::MouseDown{0, 100, 100}, GfxEvent::MouseMove{300, 0}});
    // With no window size recorded drag_share returns 0.0 even in the middle of a drag.
    EXPECT_DOUBLE_EQ(call("DRAGX").to_float(), 0.0) << "no window size recorded";
    replay({GfxEvent::Ready{400, 200}});
    EXPECT_TRUE(call("DRAGX").is_float());
    // dx is 200 of a width of 400, giving 0.5; dy is -100 of a height of 200, giving -0.5.
    EXPECT_DOUBLE_EQ(call("DRAGX").to_float(), 0.5);
    EXPECT_DOUBLE_EQ(call("DRAGY").to_float(), -0.5);
    replay({GfxEvent::MouseMove{1000, 900}});
    // (1000,900) is 900 and 800 away from the press, both beyond the window, so both shares clamp
    // to 1.0.
    EXPECT_DOUBLE_EQ(call("DRAGX").to_float(), 1.0);
    EXPECT_DOUBLE_EQ(call("DRAGY").to_float(), 1.0);
    replay({GfxEvent::MouseUp{0, 0, 0}});
    EXPECT_DOUBLE_EQ(call("DRAGX").to_float(), 0.0);
}

TEST_F(InputBuiltins, Gamepad) {
    replay({GfxEvent::GamepadConnected{0}, GfxEvent::GamepadAxis{0, 1, 0.25f},
            GfxEvent::GamepadButton{0, 1, true}});
    EXPECT_EQ(flag("JOYCONNECTED"), 1);
    EXPECT_TRUE(call("JOYAXIS", {Value(1)}).is_float());
    EXPECT_DOUBLE_EQ(call("JOYAXIS", {Value(1)}).to_float(), 0.25);
    // Axis 4 is out of range and reads 0.0.
    EXPECT_DOUBLE_EQ(call("JOYAXIS", {Value(4)}).to_float(), 0.0);
    // 257 has the low byte 1.
    EXPECT_DOUBLE_EQ(call("JOYAXIS", {Value(257)}).to_float(), 0.25) << "low eight bits";
    EXPECT_DOUBLE_EQ(call("JOYAXIS", {Value("1")}).to_float(), 0.25) << "a string is parsed";
    // Button 1 was pressed, and 33 modulo 32 is 1.
    EXPECT_EQ(flag("JOYBUTTON", {Value(33)}), 1);
    EXPECT_EQ(flag("JOYBUTTON", {Value(0)}), 0);
}

TEST_F(InputBuiltins, Collision) {
    struct Case {
        const char* name;
        std::vector<Value> args;
        std::int64_t expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Builds COLLISION arguments with the kind first, then the numbers.
    const auto v = [](std::vector<double> numbers, const char* kind) {
        std::vector<Value> out{Value(kind)};
        for (double n : numbers) out.emplace_back(n);
        return out;
    };
    // Touching boxes do not collide but touching circles do, because the box test is strict and
    // the circle test inclusive. In the last case the boxes span 0..10 and 5..6.
    const Case cases[] = {
        {"overlapping boxes", v({0, 0, 10, 10, 5, 5, 10, 10}, "BOX"), 1},
        {"touching boxes", v({0, 0, 10, 10, 10, 0, 10, 10}, "box"), 0},
        {"apart boxes", v({0, 0, 10, 10, 30, 0, 10, 10}, "Box"), 0},
        {"box with four numbers", v({0, 0, 10, 10}, "BOX"), 0},
        {"box with a NaN", v({nan, 0, 10, 10, 5, 5, 10, 10}, "BOX"), 0},
        {"point in a corner", v({10, 10, 0, 0, 10, 10}, "point"), 1},
        {"point outside", v({11, 10, 0, 0, 10, 10}, "POINT"), 0},
        {"point NaN", v({nan, 10, 0, 0, 10, 10}, "POINT"), 0},
        {"touching circles", v({0, 0, 5, 10, 0, 5}, "circle"), 1},
        {"apart circles", v({0, 0, 5, 10.5, 0, 5}, "CIRCLE"), 0},
        {"circle NaN", v({0, 0, nan, 10, 0, 5}, "CIRCLE"), 0},
        {"unknown kind", v({0, 0, 1, 1, 0, 0, 1, 1}, "SQUARE"), 0},
        {"no arguments", {}, 0},
        {"extra arguments ignored", v({0, 0, 5, 1, 0, 5, 99, 99, 99}, "CIRCLE"), 1},
        {"numbers as strings",
         {Value("BOX"), Value("0"), Value("0"), Value("10"), Value("10"), Value("5"), Value("5"),
          Value("1"), Value("1")},
         1},
    };
    for (const Case& c : cases) EXPECT_EQ(flag("COLLISION", c.args), c.expected) << c.name;
}

TEST_F(InputBuiltins, TransitionTypingAndState) {
    // With layer 3 current, TRANSITION$ without an argument reads layer 3.
    ctx->set_current_layer(3);
    EXPECT_EQ(call("TRANSITION$").display_text(), "");
    replay({GfxEvent::TransitionStarted{3, "DISSOLVE"}});
    EXPECT_EQ(call("TRANSITION$").display_text(), "DISSOLVE");
    EXPECT_EQ(call("TRANSITION", {Value(3)}).display_text(), "DISSOLVE");
    // 259 has the low byte 3.
    EXPECT_EQ(call("TRANSITION$", {Value(259)}).display_text(), "DISSOLVE");
    // A layer with no transition still gives a string value.
    EXPECT_TRUE(call("TRANSITION", {Value(2)}).is_string());
    EXPECT_EQ(call("TRANSITION", {Value(2)}).display_text(), "");

    EXPECT_EQ(flag("TYPING"), 0);
    replay({GfxEvent::TypingStarted{}});
    EXPECT_EQ(flag("TYPING"), 1);

    EXPECT_EQ(flag("INSTATE$", {Value("")}), 1) << "no state set";
    ctx->set_current_state("Menu");
    EXPECT_EQ(flag("INSTATE$", {Value("menu")}), 1);
    EXPECT_EQ(flag("INSTATE$", {Value("")}), 0);
}

TEST_F(InputBuiltins, ResourcesAndMobile) {
    GraphicsBus& bus = *ctx->graphics();
    // An image with no recorded count reads as 1 frame from the bus.
    EXPECT_EQ(call("FRAMECOUNT", {Value("hero")}).to_integer(), 1);
    // The count is set under "Hero" and read back for "hero".
    bus.set_frame_count("Hero", 8);
    EXPECT_EQ(call("FRAMECOUNT", {Value("hero")}).to_integer(), 8);

    EXPECT_EQ(flag("EXISTS", {Value("hero")}), 0);
    bus.register_resource("HERO");
    EXPECT_EQ(flag("EXISTS", {Value("hero")}), 1);
    // EXISTS falls back to the I/O bus, which is rooted at the temporary directory.
    dir.write("level.txt", "x");
    EXPECT_EQ(flag("EXISTS", {Value("level.txt")}), 1) << "a file of the game";
    EXPECT_EQ(flag("EXISTS", {Value("nope.txt")}), 0);

    EXPECT_EQ(flag("ISMOBILE"), 0);
    // MobileDetected goes to the graphics bus, because process_input_event ignores it.
    bus.handle_input_event(GfxEvent::MobileDetected{true});
    EXPECT_EQ(flag("ISMOBILE"), 1);
}

TEST_F(InputBuiltins, PseudoInputSourceReadsTheState) {
    const auto source = state::pseudo_input_source();
    replay({GfxEvent::KeyDown{"q"}, GfxEvent::MouseMove{4, 5}, GfxEvent::Ready{320, 200},
            GfxEvent::TypingStarted{}});
    // A recorded window size does not count as a screen; has_screen stays false until the bus
    // initialises one.
    EXPECT_FALSE(source->has_screen(*ctx));
    // The key was pressed as "q" and is stored upper-cased.
    EXPECT_EQ(source->inkey(), "Q");
    EXPECT_EQ(source->mouse_position(), std::make_pair(4, 5));
    EXPECT_EQ(source->screen_width(), 320u);
    EXPECT_EQ(source->screen_height(), 200u);
    EXPECT_TRUE(source->is_typing());
    ASSERT_TRUE(ctx->graphics()->init_default_screen());
    EXPECT_TRUE(source->has_screen(*ctx));
}

}  // namespace
}  // namespace vezezavor::builtins::input
