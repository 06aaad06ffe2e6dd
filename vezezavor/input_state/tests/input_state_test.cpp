// The input state as event replays: each case applies a list of events and
// reads what the program would see.

#include "vezezavor/input_state/input_state.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vezezavor/graphics_bus/graphics_bus.hpp"

namespace vezezavor::input_state {
namespace {

using vozorode_protocol::GfxEvent;

// Resets before and after each test because every test writes the same process-wide state.
class InputState : public ::testing::Test {
  protected:
    void SetUp() override { reset_for_tests(); }
    void TearDown() override { reset_for_tests(); }

    static void replay(const std::vector<GfxEvent>& events) {
        for (const GfxEvent& event : events) process_input_event(event);
    }
};

GfxEvent down(std::string key) {
    return GfxEvent::KeyDown{std::move(key)};
}
GfxEvent up(std::string key) {
    return GfxEvent::KeyUp{std::move(key)};
}

TEST_F(InputState, KeyEvents) {
    struct Case {
        const char* name;
        std::vector<GfxEvent> events;
        std::int32_t count;
        std::string last;
    };
    // Each case resets first, since the state is global. count is checked against KEY_COUNT and
    // last against inkey(); "B" survives its own release because a is still held.
    const Case cases[] = {
        {"a held key repeating counts once", {down("a"), down("a"), down("a")}, 1, "A"},
        {"b released while a is held", {down("a"), down("b"), up("b")}, 1, "B"},
        {"every key released", {down("a"), down("b"), up("b"), up("a")}, 0, ""},
        {"release of a key not held", {up("x")}, 0, ""},
        {"release of another key than the held one", {down("a"), up("x")}, 1, "A"},
        {"letter case names one key", {down("Space"), up("SPACE")}, 0, ""},
        {"the empty text is a key name", {down("")}, 1, ""},
        {"full Unicode upper-casing", {down("straße")}, 1, "STRASSE"},
    };
    for (const Case& c : cases) {
        reset_for_tests();
        replay(c.events);
        EXPECT_EQ(KEY_COUNT.load(), c.count) << c.name;
        EXPECT_EQ(inkey(), c.last) << c.name;
    }
    // clear_inkey forgets the last key but leaves both keys held, so the count stays 2.
    reset_for_tests();
    replay({down("left"), down("Up")});
    EXPECT_TRUE(is_key_down("LEFT"));
    EXPECT_TRUE(is_key_down("up"));
    EXPECT_FALSE(is_key_down("down"));
    clear_inkey();
    EXPECT_EQ(inkey(), "");
    EXPECT_EQ(KEY_COUNT.load(), 2);
}

// The press count grows with each press of a key not held, repeats and
// releases aside, and nothing resets it.
TEST_F(InputState, PressesAreCounted) {
    // Read as a difference from the starting value, since earlier tests in the process may already
    // have added to it.
    const std::uint64_t before = KEY_PRESSES.load();
    // The presses counted are the first a, the a after its release, and b, making 3. The repeat of
    // a held key and the releases, including that of x, which was never held, add nothing.
    replay({down("a"), down("a"), up("a"), up("a"), down("a"), down("b"), up("x")});
    EXPECT_EQ(KEY_PRESSES.load() - before, 3u);
    reset_for_tests();
    clear_all();
    EXPECT_EQ(KEY_PRESSES.load() - before, 3u);
}

TEST_F(InputState, MouseButtonsAndDrag) {
    // The press at (10,20) sets the drag start but not the pointer, which stays at (30,40).
    replay({GfxEvent::MouseMove{30, 40}, GfxEvent::MouseDown{0, 10, 20}});
    EXPECT_EQ(get_mouse_position(), std::make_pair(30, 40));
    EXPECT_EQ(get_drag_start(), std::make_pair(10, 20));
    EXPECT_TRUE(is_drag_active());
    EXPECT_EQ(get_mouse_buttons(), 1);

    // Button 9 wraps to bit 1 and, not being button 0, leaves the drag start alone.
    replay({GfxEvent::MouseDown{9, 0, 0}});
    EXPECT_EQ(get_mouse_buttons(), 0b11) << "button 9 is bit 1";
    EXPECT_EQ(get_drag_start(), std::make_pair(10, 20)) << "only button 0 drags";

    replay({GfxEvent::MouseUp{0, 50, 60}});
    EXPECT_EQ(get_mouse_buttons(), 0b10);
    EXPECT_FALSE(is_drag_active());
    EXPECT_EQ(get_drag_start(), std::make_pair(10, 20)) << "the start outlives the drag";
    EXPECT_EQ(get_mouse_position(), std::make_pair(30, 40));
}

TEST_F(InputState, GamepadEvents) {
    // Button 33 lands on bit 1, and axis 4 is dropped as out of range.
    replay({GfxEvent::GamepadConnected{3}, GfxEvent::GamepadButton{0, 33, true},
            GfxEvent::GamepadAxis{0, 2, -0.5f}, GfxEvent::GamepadAxis{0, 4, 1.0f}});
    EXPECT_TRUE(is_gamepad_connected());
    EXPECT_TRUE(is_gamepad_button_pressed(1)) << "button 33 is bit 1";
    EXPECT_TRUE(is_gamepad_button_pressed(33));
    EXPECT_FALSE(is_gamepad_button_pressed(0));
    EXPECT_FLOAT_EQ(get_gamepad_axis(2), -0.5f);
    for (std::uint8_t axis : {0, 1, 3, 4, 7}) EXPECT_FLOAT_EQ(get_gamepad_axis(axis), 0.0f);

    replay({GfxEvent::GamepadConnected{4}, GfxEvent::GamepadDisconnected{3}});
    EXPECT_TRUE(is_gamepad_connected()) << "pad 4 is still there";
    replay({GfxEvent::GamepadDisconnected{4}});
    EXPECT_FALSE(is_gamepad_connected());
    EXPECT_TRUE(is_gamepad_button_pressed(1)) << "a disconnect keeps the buttons";
    EXPECT_FLOAT_EQ(get_gamepad_axis(2), -0.5f);

    replay({GfxEvent::GamepadButton{0, 1, false}});
    EXPECT_FALSE(is_gamepad_button_pressed(1));
}

TEST_F(InputState, WindowTypingAndTransitions) {
    replay({GfxEvent::Ready{640, 400}});
    EXPECT_EQ(get_screen_width(), 640u);
    EXPECT_EQ(get_screen_height(), 400u);
    // The width-only and height-only Ready events and the resize all leave the size at 640x400.
    replay({GfxEvent::Ready{1024, std::nullopt}, GfxEvent::Ready{std::nullopt, 768},
            GfxEvent::WindowResized{100, 100}});
    EXPECT_EQ(get_screen_width(), 640u) << "a partial Ready or a resize keeps the size";
    EXPECT_EQ(get_screen_height(), 400u);

    replay({GfxEvent::TypingStarted{}});
    EXPECT_TRUE(is_typing());
    replay({GfxEvent::TypingFinished{}});
    EXPECT_FALSE(is_typing());

    replay({GfxEvent::TransitionStarted{2, "FADE"}, GfxEvent::TransitionStarted{5, "MELT"}});
    EXPECT_EQ(get_transition(2), "FADE");
    EXPECT_EQ(get_transition(5), "MELT");
    EXPECT_EQ(get_transition(3), "");
    replay({GfxEvent::TransitionFinished{5}});
    EXPECT_EQ(get_transition(5), "");
    EXPECT_EQ(get_transition(2), "FADE");
}

TEST_F(InputState, PlayerKeysAreFalseWithoutAnEntry) {
    // A global key press fills no player slot.
    replay({down("a")});
    EXPECT_FALSE(is_player_key_down(0, "A"));
    EXPECT_FALSE(is_player_key_down(1, "A"));
}

TEST_F(InputState, ClearAllKeepsDragStartAndScreenSize) {
    replay({GfxEvent::Ready{320, 200}, down("a"), GfxEvent::MouseMove{7, 8},
            GfxEvent::MouseDown{0, 1, 2}, GfxEvent::GamepadConnected{0},
            GfxEvent::GamepadAxis{0, 0, 1.0f}, GfxEvent::GamepadButton{0, 4, true},
            GfxEvent::TypingStarted{}, GfxEvent::TransitionStarted{0, "FADE"}});
    clear_all();
    EXPECT_EQ(KEY_COUNT.load(), 0);
    EXPECT_FALSE(is_key_down("A"));
    EXPECT_EQ(inkey(), "");
    EXPECT_EQ(get_mouse_position(), std::make_pair(0, 0));
    EXPECT_EQ(get_mouse_buttons(), 0);
    EXPECT_FALSE(is_drag_active());
    EXPECT_FALSE(is_gamepad_connected());
    EXPECT_FLOAT_EQ(get_gamepad_axis(0), 0.0f);
    EXPECT_FALSE(is_gamepad_button_pressed(4));
    EXPECT_FALSE(is_typing());
    EXPECT_EQ(get_transition(0), "");
    // clear_all keeps the drag start and the screen size, which only reset_for_tests clears.
    EXPECT_EQ(get_drag_start(), std::make_pair(1, 2));
    EXPECT_EQ(get_screen_width(), 320u);
    EXPECT_EQ(get_screen_height(), 200u);
}

TEST_F(InputState, ScreenSizeStoreIsTheInputState) {
    const auto store = screen_size_store();
    store->set_screen_dimensions(800, 600);
    EXPECT_EQ(get_screen_width(), 800u);
    set_screen_dimensions(1, 2);
    EXPECT_EQ(store->get_screen_width(), 1u);
    EXPECT_EQ(store->get_screen_height(), 2u);
}

// The count stays equal to the size of the key set when presses and
// releases arrive from several threads.
TEST_F(InputState, KeyCountFollowsTheKeySetUnderContention) {
    std::vector<std::thread> threads;
    // Four threads each press keys from ten names 500 times, releasing every third press.
    // Afterwards the held keys are counted and compared with KEY_COUNT.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                const std::string key = "K" + std::to_string((t * 7 + i) % 10);
                key_down(key);
                if (i % 3 == 0) key_up(key);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    int held = 0;
    for (int k = 0; k < 10; ++k) held += is_key_down("K" + std::to_string(k)) ? 1 : 0;
    EXPECT_EQ(KEY_COUNT.load(), held);
}

}  // namespace
}  // namespace vezezavor::input_state
