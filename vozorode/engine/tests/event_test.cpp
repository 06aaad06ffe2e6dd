// Window input turned into events and input state, and the line input's
// editing keys.
#include "engine_test_support.hpp"

#include <gtest/gtest.h>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using test::EngineFixture;
using namespace std::chrono_literals;

// Scancode 1 and no modifiers are the values expected back in KeyDown{"A", 1, 0}.
raw_input::KeyDown key_down(std::string key) {
    return {.scancode = 1, .modifiers = 0, .key = std::move(key)};
}
raw_input::KeyUp key_up(std::string key) {
    return {.scancode = 1, .modifiers = 0, .key = std::move(key)};
}

// The raw events are queued in the renderer, and the engine picks them up on this poll.
std::vector<GfxEvent> pump(EngineFixture& f, std::vector<RawInputEvent> raw) {
    f.renderer->script_events(std::move(raw));
    return f.engine->poll_events();
}

TEST(WindowInput, EventsInOrder) {
    EngineFixture f;
    const auto events = pump(
        f, {raw_input::CloseRequested{}, raw_input::MouseMove{3, 4}, raw_input::MouseDown{1, 3, 4},
            raw_input::MouseUp{1, 5, 6}, raw_input::MouseWheel{0, -2}, raw_input::Resized{800, 600},
            raw_input::FocusGained{}, raw_input::RedrawRequested{},
            raw_input::GamepadConnected{"pad"}, raw_input::GamepadAxis{0, 1.0f}});
    // Focus, redraw and gamepad raw events produce no events, and the rest keep their raw order.
    const std::vector<GfxEvent> expected = {
        GfxEvent::WindowClosed{},   GfxEvent::MouseMove{3, 4},   GfxEvent::MouseDown{1, 3, 4},
        GfxEvent::MouseUp{1, 5, 6}, GfxEvent::MouseWheel{0, -2}, GfxEvent::WindowResized{800, 600},
    };
    EXPECT_EQ(events, expected);
}

TEST(WindowInput, HeldKeyGivesOneDownAndOneUp) {
    EngineFixture f;
    // Repeated downs of a held key and an up for a key already released are dropped, so only the
    // first down and first up reach the caller.
    const auto events =
        pump(f, {key_down("A"), key_down("A"), key_down("A"), key_up("A"), key_up("A")});
    const std::vector<GfxEvent> expected = {GfxEvent::KeyDown{"A", 1, 0},
                                            GfxEvent::KeyUp{"A", 1, 0}};
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(f.engine->state().input.keys_down.empty());
}

TEST(WindowInput, TouchesActAsTheLeftButton) {
    EngineFixture f;
    // Whatever the touch id (9 here), a touch maps to mouse button 0, which sets bit 0 of
    // mouse_buttons. A move is sent before the down so the pointer is at the touch point first.
    auto events = pump(f, {raw_input::TouchStart{9, 10, 20}});
    EXPECT_EQ(events,
              (std::vector<GfxEvent>{GfxEvent::MouseMove{10, 20}, GfxEvent::MouseDown{0, 10, 20}}));
    EXPECT_EQ(f.engine->state().input.mouse_buttons, 1);
    events = pump(f, {raw_input::TouchMove{9, 11, 21}, raw_input::TouchEnd{9, 11, 21}});
    EXPECT_EQ(events,
              (std::vector<GfxEvent>{GfxEvent::MouseMove{11, 21}, GfxEvent::MouseUp{0, 11, 21}}));
    EXPECT_EQ(f.engine->state().input.mouse_buttons, 0);
    pump(f, {raw_input::MouseDown{9, 0, 0}});
    EXPECT_EQ(f.engine->state().input.mouse_buttons, 2);
}

TEST(WindowInput, PollReturnsCommandEventsBeforeNewInput) {
    EngineFixture f;
    proto::BatchCmd batch;
    batch.commands.push_back(proto::CreateTextureCmd{.name = "t", .width = 1, .height = 1});
    (void)f.engine->handle_command(std::move(batch));
    const auto events = pump(f, {raw_input::MouseMove{1, 1}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind(), proto::GfxEventKind::ResourceLoaded);
    EXPECT_EQ(events[1].kind(), proto::GfxEventKind::MouseMove);
}

TEST(LineInput, TypingEditsTheLineAndEnterDeliversIt) {
    EngineFixture f;
    f.engine->line_input().start(0, 0, 0, std::nullopt, f.clock.now());
    // "ab" then Backspace leaves "a", and "c" makes "ac". While the line is active its editing
    // keys produce no KeyDown or KeyUp events, and Enter ends the line and stops text input once.
    const auto events =
        pump(f, {raw_input::TextInput{"ab"}, key_down("Backspace"), key_up("Backspace"),
                 raw_input::TextInput{"c"}, key_down("Enter"), key_up("Enter")});
    EXPECT_EQ(events, std::vector<GfxEvent>{GfxEvent::LineInputComplete{"ac"}});
    EXPECT_FALSE(f.engine->line_input().active);
    EXPECT_EQ(f.renderer->calls_starting("stop_text_input").size(), 1u);
    // After the line ends, nothing is left queued.
    EXPECT_TRUE(pump(f, {}).empty());
}

TEST(LineInput, EscapeCancels) {
    EngineFixture f;
    f.engine->line_input().start(0, 0, 0, std::nullopt, f.clock.now());
    // Escape drops the typed text along with the line.
    const auto events = pump(f, {raw_input::TextInput{"xy"}, key_down("Escape")});
    EXPECT_EQ(events, std::vector<GfxEvent>{GfxEvent::LineInputCancelled{}});
    EXPECT_TRUE(f.engine->line_input().buffer.empty());
}

TEST(LineInput, EmptyLineIsDeliveredToo) {
    EngineFixture f;
    f.engine->line_input().start(0, 0, 0, std::nullopt, f.clock.now());
    // "Return" submits just as "Enter" does, even with nothing typed.
    EXPECT_EQ(pump(f, {key_down("Return")}),
              std::vector<GfxEvent>{GfxEvent::LineInputComplete{""}});
}

TEST(LineInput, Keys) {
    LineInputState line(Instant{});
    // A key reaching an inactive line reports Inactive and changes nothing.
    EXPECT_EQ(line.handle_key("Enter"), LineInputOutcome(line_input_outcome::Inactive{}));
    line.start(2, 5, 6, "#", Instant{});
    EXPECT_EQ(line.cursor, "#");
    // Backspace removes the whole two-byte UTF-8 character, not only its last byte.
    line.buffer = "a\xC3\xA9";  // a, e with acute accent
    EXPECT_EQ(line.handle_key("Backspace"), LineInputOutcome(line_input_outcome::Continue{}));
    EXPECT_EQ(line.buffer, "a");
    line.buffer.clear();
    // Backspace on an empty buffer leaves it empty.
    line.handle_key("Backspace");
    EXPECT_EQ(line.buffer, "");
    // Key names are matched with their case, so "enter" is not a submit key.
    EXPECT_EQ(line.handle_key("enter"), LineInputOutcome(line_input_outcome::Continue{}));
    line.buffer = "hi";
    // "KpEnter" also submits, and the text stays in `result` after submitting.
    EXPECT_EQ(line.handle_key("KpEnter"), LineInputOutcome(line_input_outcome::Submitted{"hi"}));
    EXPECT_EQ(line.result, "hi");
}

TEST(LineInput, CursorBlinksEveryHalfSecond) {
    EngineFixture f;
    // The cursor starts visible and flips at exactly 500 ms; render is what updates it from the
    // clock.
    f.engine->line_input().start(0, 0, 0, std::nullopt, f.clock.now());
    f.clock.advance(499ms);
    f.engine->render();
    EXPECT_TRUE(f.engine->line_input().cursor_visible);
    f.clock.advance(1ms);
    f.engine->render();
    EXPECT_FALSE(f.engine->line_input().cursor_visible);
}

}  // namespace
}  // namespace vozorode
