// The physical gamepad on SDL's game-controller layer, driven through SDL's
// virtual joysticks, which need no device and no display.
#include "vozorode/window/sdl_gamepad.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vozorode::window {
namespace {

using physical_gamepad::PhysicalGamepad;
using KeyEvents = std::vector<std::pair<std::string, bool>>;

// One virtual controller with the standard buttons and axes.
class VirtualPad {
  public:
    // Describes a game-controller joystick with every standard axis and button enabled through
    // full bit masks. If attaching or opening fails, joystick_ stays null and ready() is false.
    VirtualPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "virtual pad";
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        joystick_ = index_ >= 0 ? SDL_JoystickOpen(index_) : nullptr;
    }
    // Unplugging here leaves no virtual device attached for the next test.
    ~VirtualPad() { unplug(); }

    bool ready() const { return joystick_ != nullptr; }
    void button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
    }
    void axis(SDL_GameControllerAxis axis, Sint16 value) {
        SDL_JoystickSetVirtualAxis(joystick_, axis, value);
    }
    // A second call returns at once because joystick_ is null. The device is found by instance id,
    // not by index_, before it is detached.
    void unplug() {
        if (!joystick_) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }

  private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

class SdlGamepadTest : public ::testing::Test {
  protected:
    // Every test starts with the controller subsystem running and three mappings: A to z, UP to w
    // and RIGHT to d. Key events name these keys in upper case.
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        pad.set_opener(open_sdl_gamepad_library);
        pad.map_button("A", "z");
        pad.map_button("UP", "w");
        pad.map_button("RIGHT", "d");
    }
    // Balances the SDL_InitSubSystem call in SetUp.
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }

    // Drains the key events after each poll, so every check sees only what changed since the
    // previous one.
    KeyEvents poll() {
        pad.poll();
        return pad.take_key_events();
    }

    PhysicalGamepad pad;
};

TEST_F(SdlGamepadTest, ButtonSharedByTwoPadsStaysDownUntilBothLetGo) {
    VirtualPad first;
    VirtualPad second;
    ASSERT_TRUE(first.ready() && second.ready()) << SDL_GetError();
    pad.set_enabled(true);
    ASSERT_TRUE(pad.connected());
    EXPECT_EQ(poll(), KeyEvents{});

    // The first pad's A press also presses Z. The key is released only when the last pad holding A
    // lets go.
    first.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(poll(), (KeyEvents{{"Z", true}}));
    second.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(poll(), KeyEvents{});
    first.button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(poll(), KeyEvents{});
    EXPECT_TRUE(pad.pressed_buttons().contains("A"));
    second.button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(poll(), (KeyEvents{{"Z", false}}));
}

TEST_F(SdlGamepadTest, UnpluggingReleasesWhatThePadHeld) {
    VirtualPad only;
    ASSERT_TRUE(only.ready()) << SDL_GetError();
    pad.set_enabled(true);
    only.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_EQ(poll(), (KeyEvents{{"W", true}}));
    // Unplugging a pad that holds a button releases its key and clears the stored buttons and
    // stick values.
    only.unplug();
    EXPECT_EQ(poll(), (KeyEvents{{"W", false}}));
    EXPECT_TRUE(pad.pressed_buttons().empty());
    EXPECT_EQ(pad.axes(), (physical_gamepad::StickValues{0, 0, 0, 0}));
}

TEST_F(SdlGamepadTest, StickPushesOnlyBeyondHalfWayAndUpIsPositive) {
    VirtualPad only;
    ASSERT_TRUE(only.ready()) << SDL_GetError();
    pad.set_enabled(true);
    // 16383 / 32767 is just under one half; 16384 / 32767 just over.
    only.axis(SDL_CONTROLLER_AXIS_LEFTX, 16383);
    only.axis(SDL_CONTROLLER_AXIS_LEFTY, -16383);
    EXPECT_EQ(poll(), KeyEvents{});
    EXPECT_GT(pad.axes()[1], 0.49f);
    only.axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    // Negative SDL values on left Y push UP, giving W, and the pad's own axis value for this is
    // positive.
    only.axis(SDL_CONTROLLER_AXIS_LEFTY, -16385);
    EXPECT_EQ(poll(), (KeyEvents{{"D", true}, {"W", true}}));
    // SDL's full deflection comes out as exactly 1 and -1.
    only.axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    only.axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    poll();
    EXPECT_EQ(pad.axes()[2], 1.0f);
    EXPECT_EQ(pad.axes()[3], -1.0f);
    // Returning to centre releases both keys.
    only.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    only.axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    EXPECT_EQ(poll(), (KeyEvents{{"D", false}, {"W", false}}));
}

// Without the pad enabled, a controller plugged in, its buttons and its
// unplugging are still reported, under the standard button numbers.
TEST_F(SdlGamepadTest, ControllersAreReportedWithoutEnabling) {
    using R = physical_gamepad::PadReport;
    // watch starts reporting controllers while the pad stays disabled.
    pad.watch();
    VirtualPad only;
    ASSERT_TRUE(only.ready()) << SDL_GetError();
    EXPECT_EQ(poll(), KeyEvents{});
    const auto reports = pad.take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, R::Kind::Connected);
    const std::uint32_t id = reports[0].pad;
    only.button(SDL_CONTROLLER_BUTTON_A, true);
    only.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(poll(), KeyEvents{}) << "a disabled pad drives no keys";
    // In these reports A is numbered 0 and D-pad left is 14.
    EXPECT_EQ(pad.take_reports(),
              (std::vector<R>{{R::Kind::Button, id, 0, true}, {R::Kind::Button, id, 14, true}}));
    only.button(SDL_CONTROLLER_BUTTON_A, false);
    poll();
    EXPECT_EQ(pad.take_reports(), (std::vector<R>{{R::Kind::Button, id, 0, false}}));
    only.unplug();
    poll();
    // A button still held at unplug is released in a report before Disconnected.
    EXPECT_EQ(pad.take_reports(),
              (std::vector<R>{{R::Kind::Button, id, 14, false}, {R::Kind::Disconnected, id}}));
}

TEST(SdlEventQueue, ControllerEventsNeverReachTheWindowShare) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    auto& queue = SdlEventQueue::instance();
    // The pad reader is attached before the events are pushed, so pump sorts them into the window
    // share and the pad share.
    queue.attach_pad_reader();
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    SDL_Event button{};
    button.type = SDL_CONTROLLERBUTTONDOWN;
    SDL_Event motion{};
    motion.type = SDL_CONTROLLERAXISMOTION;
    SDL_PushEvent(&key);
    SDL_PushEvent(&button);
    SDL_PushEvent(&motion);
    queue.pump();
    const auto window = queue.take_window_events();
    const auto pads = queue.take_pad_events();
    queue.detach_pad_reader();
    // Only the key reaches the window share and only the button reaches the pad share; the axis
    // motion appears in neither.
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0].type, SDL_KEYDOWN);
    ASSERT_EQ(pads.size(), 1u);
    EXPECT_EQ(pads[0].type, SDL_CONTROLLERBUTTONDOWN);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace vozorode::window
