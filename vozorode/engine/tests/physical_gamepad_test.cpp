// The physical gamepad over a scripted gamepad library.
#include "engine_test_support.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace vozorode {
namespace {

namespace proto = vozorode_protocol;
using physical_gamepad::GamepadLibrary;
using physical_gamepad::PadControl;
using physical_gamepad::PadEvent;
using physical_gamepad::PhysicalGamepad;
using physical_gamepad::StickValues;
using KeyEvents = std::vector<std::pair<std::string, bool>>;

// What the fake library reports; shared with the test after the pad took
// the library itself.
struct Script {
    // Queued events, handed out front first by next_event, one per call.
    std::deque<PadEvent> events;
    // Returned as-is on every first_connected_sticks call; nullopt stands for no stick reading.
    std::optional<StickValues> sticks;
    // Counts every call of the opener, including failed ones.
    int opens = 0;
    // When set, the opener returns nullptr, as for a library that could not be opened.
    bool fail_open = false;
};

class ScriptedLibrary final : public GamepadLibrary {
  public:
    // Keeps only a reference, so the Script must outlive the library the pad owns.
    explicit ScriptedLibrary(Script& script) : script_(script) {}
    std::optional<PadEvent> next_event() override {
        if (script_.events.empty()) return std::nullopt;
        PadEvent event = script_.events.front();
        script_.events.pop_front();
        return event;
    }
    std::optional<StickValues> first_connected_sticks() override { return script_.sticks; }

  private:
    Script& script_;
};

// The lambda captures the script by reference. Each call counts an open, then either fails or
// hands out a new ScriptedLibrary over the same script.
physical_gamepad::GamepadLibraryOpener opener(Script& script) {
    return [&script]() -> std::unique_ptr<GamepadLibrary> {
        ++script.opens;
        if (script.fail_open) return nullptr;
        return std::make_unique<ScriptedLibrary>(script);
    };
}

PadEvent press(std::uint32_t pad, PadControl control) {
    return {PadEvent::Kind::ButtonPressed, pad, control};
}
PadEvent release(std::uint32_t pad, PadControl control) {
    return {PadEvent::Kind::ButtonReleased, pad, control};
}
// Connection changes name no control, so PadControl::Other fills the slot.
PadEvent unplug(std::uint32_t pad) {
    return {PadEvent::Kind::Disconnected, pad, PadControl::Other};
}
PadEvent plug(std::uint32_t pad) {
    return {PadEvent::Kind::Connected, pad, PadControl::Other};
}

struct PadFixture : ::testing::Test {
    PadFixture() : pad(opener(script)) {}
    // Queues the given events, runs one poll and returns the key events collected since the last
    // take, so each call sees only the output of its own poll.
    KeyEvents poll(std::vector<PadEvent> events = {}) {
        script.events.insert(script.events.end(), events.begin(), events.end());
        pad.poll();
        return pad.take_key_events();
    }
    // Declared before pad, so it is constructed first and destroyed last, outliving the library
    // the pad holds.
    Script script;
    PhysicalGamepad pad;
};

TEST_F(PadFixture, ButtonsBecomeMappedKeys) {
    pad.set_enabled(true);
    // The pad is enabled but the button is unmapped, so South is tracked as button A yet sends no
    // key.
    EXPECT_EQ(poll({press(1, PadControl::South)}), KeyEvents{});
    EXPECT_TRUE(pad.pressed_buttons().contains("A"));
    EXPECT_EQ(poll({release(1, PadControl::South)}), KeyEvents{});
    // Names are given in lower case here and come out as upper-case keys, so the mapping does not
    // depend on case.
    pad.map_button("a", "space");
    EXPECT_EQ(poll({press(1, PadControl::South)}), (KeyEvents{{"SPACE", true}}));
    EXPECT_EQ(poll({release(1, PadControl::South)}), (KeyEvents{{"SPACE", false}}));
    // Controls without a name are ignored.
    EXPECT_EQ(poll({press(1, PadControl::Other)}), KeyEvents{});
    EXPECT_TRUE(pad.pressed_buttons().empty());
}

TEST_F(PadFixture, TwoPadsShareAButtonAndUnpluggingReleases) {
    pad.map_button("START", "enter");
    pad.set_enabled(true);
    // Both pads press Start in one poll, but the shared button goes down only once.
    EXPECT_EQ(poll({press(1, PadControl::Start), press(2, PadControl::Start)}),
              (KeyEvents{{"ENTER", true}}));
    // Pad 2 still holds Start, so pad 1 letting go sends nothing; unplugging pad 2 then releases
    // it.
    EXPECT_EQ(poll({release(1, PadControl::Start)}), KeyEvents{});
    EXPECT_EQ(poll({unplug(2)}), (KeyEvents{{"ENTER", false}}));
}

TEST_F(PadFixture, StickThresholdsAreStrict) {
    pad.map_button("UP", "w");
    pad.map_button("RIGHT", "d");
    pad.map_button("LEFT", "a");
    pad.map_button("DOWN", "s");
    pad.set_enabled(true);
    // Only the first two stick values drive keys. Above 0.5 pushes right or up and below -0.5
    // pushes left or down, both strictly, so 0.5 and -0.5 do nothing while 0.6 and -0.51 press.
    // Within one poll the horizontal key comes first. The last case moves only the other stick and
    // so just releases S and A.
    const struct {
        StickValues sticks;
        KeyEvents expected;
    } cases[] = {
        {{0.5f, 0.5f, 0, 0}, {}},
        {{0.6f, 0.6f, 0, 0}, {{"D", true}, {"W", true}}},
        {{0, 0, 0, 0}, {{"D", false}, {"W", false}}},
        {{-0.5f, -0.5f, 0, 0}, {}},
        {{-0.51f, -0.51f, 0, 0}, {{"S", true}, {"A", true}}},
        {{0, 0, 1, -1}, {{"S", false}, {"A", false}}},
    };
    for (const auto& c : cases) {
        script.sticks = c.sticks;
        EXPECT_EQ(poll(), c.expected) << c.sticks[0] << "," << c.sticks[1];
        // Every poll copies all four stick values into axes(), whether or not they press a key.
        EXPECT_EQ(pad.axes(), c.sticks);
    }
}

TEST_F(PadFixture, DirectionalButtonAndStickPushOnce) {
    pad.map_button("UP", "w");
    pad.set_enabled(true);
    EXPECT_EQ(poll({press(1, PadControl::DpadUp)}), (KeyEvents{{"W", true}}));
    // The stick now pushes up as well, but W is already down, so no second press is sent.
    script.sticks = StickValues{0, 0.9f, 0, 0};
    EXPECT_EQ(poll(), KeyEvents{});
    // The button's release is sent although the stick still pushes up; the
    // stick's own release follows when it comes back.
    EXPECT_EQ(poll({release(1, PadControl::DpadUp)}), (KeyEvents{{"W", false}}));
    script.sticks = StickValues{};
    EXPECT_EQ(poll(), (KeyEvents{{"W", false}}));
}

TEST_F(PadFixture, WindowPressesAreReleasedByTheNextPoll) {
    pad.map_button("B", "x");
    pad.set_enabled(true);
    // A press coming from the window side is queued, and both its down and its up come out of the
    // next poll.
    pad.press_button("B");
    EXPECT_EQ(poll(), (KeyEvents{{"X", true}, {"X", false}}));
}

TEST_F(PadFixture, DisablingFreezesAndAFailedOpenIsRetried) {
    script.fail_open = true;
    // The open fails, so the pad stays disconnected and polling yields nothing.
    pad.set_enabled(true);
    EXPECT_FALSE(pad.connected());
    EXPECT_EQ(poll(), KeyEvents{});
    script.fail_open = false;
    // Enabling again retries the open; this second attempt succeeds, which makes two opens.
    pad.set_enabled(true);
    EXPECT_TRUE(pad.connected());
    EXPECT_EQ(script.opens, 2);
    pad.map_button("A", "z");
    EXPECT_EQ(poll({press(1, PadControl::South)}), (KeyEvents{{"Z", true}}));
    // Disabling stops polling, so the release below stays queued in the script and A remains
    // pressed.
    pad.set_enabled(false);
    // Held keys stay down for the program, and nothing is polled.
    EXPECT_EQ(poll({release(1, PadControl::South)}), KeyEvents{});
    EXPECT_TRUE(pad.pressed_buttons().contains("A"));
    // Re-enabling reuses the library already open, with no third open, and the next poll reads the
    // queued release, letting Z go.
    pad.set_enabled(true);
    EXPECT_EQ(script.opens, 2);
    EXPECT_EQ(poll(), (KeyEvents{{"Z", false}}));
}

// The controllers themselves are reported whether or not the pad is
// enabled: pads coming and going, and standard buttons, each down while any
// pad holds it.
TEST_F(PadFixture, ControllersAreReportedEnabledOrNot) {
    using R = physical_gamepad::PadReport;
    using K = R::Kind;
    // watch opens the library without enabling key mapping. This is the only open in the whole
    // test, as the later set_enabled(true) shows.
    pad.watch();
    EXPECT_EQ(script.opens, 1);
    // Reports carry the pad id and a button number: South is 0, North 3 and Mode 16, while Other
    // has none. A second Connected for pad 7 is not reported. A button goes down once while any
    // pad holds it, so pad 8 pressing South after pad 7, and pad 7 releasing it, both stay silent.
    // Unplugging pad 8 reports the release of each button it held, then the disconnection.
    const struct {
        const char* name;
        std::vector<PadEvent> events;
        std::vector<R> reports;
    } steps[] = {
        {"two pads plugged in",
         {plug(7), plug(8), plug(7)},
         {{K::Connected, 7}, {K::Connected, 8}}},
        {"south is button 0, north 3",
         {press(7, PadControl::South), press(8, PadControl::North)},
         {{K::Button, 7, 0, true}, {K::Button, 8, 3, true}}},
        {"a button held on both pads is down until both let go",
         {press(8, PadControl::South), release(7, PadControl::South)},
         {}},
        {"the mode button has a number, the triggers none",
         {press(7, PadControl::Mode), press(7, PadControl::Other)},
         {{K::Button, 7, 16, true}}},
        {"unplugging releases what the pad held",
         {unplug(8)},
         {{K::Button, 8, 0, false}, {K::Button, 8, 3, false}, {K::Disconnected, 8}}},
        {"a pad never seen is not reported", {unplug(9)}, {}},
    };
    for (const auto& step : steps) {
        // No key events arise at any step, because the pad is not enabled.
        EXPECT_EQ(poll(step.events), KeyEvents{}) << step.name;
        EXPECT_EQ(pad.take_reports(), step.reports) << step.name;
    }
    EXPECT_TRUE(pad.pressed_buttons().empty()) << "a disabled pad drives no keys";
    pad.set_enabled(true);
    EXPECT_EQ(script.opens, 1);
}

TEST(PhysicalGamepadInEngine, EveryFrameCarriesFourAxesWhileEnabled) {
    test::EngineFixture f;
    Script script;
    f.engine->set_gamepad_library_opener(opener(script));
    // Nothing is reported yet, although the opener is already set.
    EXPECT_TRUE(f.engine->poll_events().empty());
    f.run(proto::PhysicalGamepadEnabledCmd{true});
    f.run(proto::GamepadMapButtonCmd{"A", "z"});
    script.events.push_back(press(3, PadControl::South));
    script.sticks = StickValues{0.25f, -0.5f, 0, 1};
    // The button report comes before its mapped key, followed by one GamepadAxis for each stick
    // value, axes 0 to 3, each carrying the value read this frame.
    const std::vector<GfxEvent> expected = {
        GfxEvent::GamepadButton{3, 0, true}, GfxEvent::KeyDown{"Z", 0, 0},
        GfxEvent::GamepadAxis{0, 0, 0.25f},  GfxEvent::GamepadAxis{0, 1, -0.5f},
        GfxEvent::GamepadAxis{0, 2, 0.0f},   GfxEvent::GamepadAxis{0, 3, 1.0f},
    };
    EXPECT_EQ(f.engine->poll_events(), expected);
    // Buttons the window layer reports reach the pad only while enabled.
    f.run(proto::PhysicalGamepadEnabledCmd{false});
    // Once the pad is disabled, a START reported by the window layer is dropped instead of
    // reaching the pad.
    f.renderer->script_events({raw_input::GamepadButtonDown{"START"}});
    EXPECT_TRUE(f.engine->poll_events().empty());
    EXPECT_FALSE(f.engine->physical_gamepad().pressed_buttons().contains("START"));
}

TEST(PhysicalGamepadInEngine, ControllersReachTheProgramWithoutEnabling) {
    test::EngineFixture f;
    Script script;
    f.engine->set_gamepad_library_opener(opener(script));
    // Setting the opener opens the library at once, before any enable.
    EXPECT_EQ(script.opens, 1);
    script.events = {plug(300), press(300, PadControl::Start), release(300, PadControl::Start),
                     unplug(300)};
    // The connection and the Start press and release reach the program without enabling. Start is
    // button 9, and the program sees the pad under an id other than the library's 300.
    EXPECT_EQ(f.engine->poll_events(),
              (std::vector<GfxEvent>{
                  GfxEvent::GamepadConnected{44}, GfxEvent::GamepadButton{44, 9, true},
                  GfxEvent::GamepadButton{44, 9, false}, GfxEvent::GamepadDisconnected{44}}));
}

}  // namespace
}  // namespace vozorode
