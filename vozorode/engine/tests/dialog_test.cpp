// The exit confirmation and the login dialog: layouts, input decisions and
// the modal runs on scripted window input.
#include "engine_test_support.hpp"
#include "vozorode/dialogs.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

namespace vozorode {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using testing::Rgba8;
namespace exit = exit_dialog;
namespace login = login_dialog;

// Tests the exit confirmation and the login dialog in two ways. The pure layout and decision
// functions get fixed sizes, keys and points. The modal runs read their input from batches queued
// with script_events on the test renderer. DialogEngine replaces the dialog's sleep with one that
// advances the fixture clock and counts passes, so a run never really waits and its waits can be
// counted. After a run the tests check the returned decision, compare live texture counts and
// sample the final frame, which they also save as a PNG in the test temp directory.
raw_input::KeyDown key(std::string name) {
    return {.scancode = 0, .modifiers = 0, .key = std::move(name)};
}

// Writes 4 channels with a row stride of width * 4 bytes. The write's result is not checked, so
// saving never fails a test.
void save_png(const std::string& name, const testing::SoftTexture& frame) {
    const std::string path = ::testing::TempDir() + name;
    stbi_write_png(path.c_str(), int(frame.width), int(frame.height), 4, frame.pixels.data(),
                   int(frame.width * 4));
}

// Each sleep the dialog asks for becomes one step of the fixture clock plus one count in passes.
// In the runs checked below, the count is one less than the number of scripted batches: two
// batches give 1 and three give 2.
struct DialogEngine : EngineFixture {
    explicit DialogEngine(std::uint32_t w = 640, std::uint32_t h = 480) : EngineFixture(w, h) {
        engine->set_dialog_sleep([this](std::chrono::milliseconds step) {
            clock.advance(step);
            ++passes;
        });
    }
    // Stays 0 when the dialog returns without running, as it does with a 0 x 0 screen.
    int passes = 0;
};

TEST(ExitDialog, LayoutAt640By480) {
    const auto layout = exit::compute_layout(640, 480, 100);
    // At 640 x 480 with 100 the scale is 1.2. The 432 x 192 dialog is centred at ((640 - 432) / 2,
    // (480 - 192) / 2) = (104, 144).
    EXPECT_FLOAT_EQ(layout.scale, 1.2f);
    EXPECT_EQ(layout.dialog, (DialogBox{104, 144, 432, 192}));
    // The picture is inset 24 from the dialog's corner and is 144 square. Text starts 24 past the
    // picture's right edge, at 128 + 144 + 24 = 296, and is 536 - 24 - 296 = 216 wide.
    EXPECT_EQ(layout.picture, (DialogBox{128, 168, 144, 144}));
    EXPECT_EQ(layout.text_x, 296);
    EXPECT_EQ(layout.text_width, 216);
    EXPECT_EQ(layout.title_x, 296 + 58);
    EXPECT_EQ(layout.title_y, 168);
    EXPECT_EQ(layout.yes, (DialogBox{299, 274, 96, 38}));
    // The buttons are 96 x 38 with an 18 pixel gap: Yes spans x 299 to 394 and No spans x 413 to
    // 508.
    EXPECT_EQ(layout.no, (DialogBox{413, 274, 96, 38}));
}

TEST(Dialogs, ScaleIsClamped) {
    const struct {
        std::uint32_t w, h;
        float scale;
    } cases[] = {{1920, 1080, 1.5f}, {800, 600, 1.5f}, {640, 480, 1.2f},
                 {320, 200, 0.5f},   {100, 100, 0.5f}, {0, 0, 0.5f}};
    // The scale is held between 0.5 and 1.5. Large screens stop at 1.5, while small ones and a 0 x
    // 0 size stop at 0.5.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(dialog_scale(c.w, c.h), c.scale) << c.w;
}

TEST(ExitDialog, Decisions) {
    using A = exit::ExitDialogAction;
    const struct {
        std::string_view key;
        exit::Selected selected;
        A action;
    } cases[] = {
        {"Y", exit::Selected::No, A::Confirm},        {"N", exit::Selected::Yes, A::Cancel},
        {"Escape", exit::Selected::Yes, A::Cancel},   {"Tab", exit::Selected::No, A::Toggle},
        {"Left", exit::Selected::No, A::Toggle},      {"Right", exit::Selected::No, A::Toggle},
        {"Space", exit::Selected::No, A::Cancel},     {"Enter", exit::Selected::Yes, A::Confirm},
        {"KpEnter", exit::Selected::Yes, A::Confirm}, {"y", exit::Selected::No, A::Confirm},
        {"n", exit::Selected::Yes, A::Cancel},        {"yes", exit::Selected::No, A::Nothing},
    };
    // Single letters match in either case, and a whole word does not match. Space and both Enter
    // keys act on the selected button, so Space with No selected cancels and Enter with Yes
    // selected confirms. Tab, Left and Right only toggle.
    for (const auto& c : cases) EXPECT_EQ(exit::handle_key(c.key, c.selected), c.action) << c.key;
    const auto layout = exit::compute_layout(640, 480, 100);
    // A box includes its top-left pixel and excludes x + width. So 299 is the first column of Yes,
    // 395 is past it, and (508, 311) is the last pixel of No.
    EXPECT_EQ(exit::handle_click(299, 274, layout), A::Confirm);
    EXPECT_EQ(exit::handle_click(299 + 96, 274, layout), A::Nothing);
    EXPECT_EQ(exit::handle_click(508, 311, layout), A::Cancel);
    EXPECT_EQ(exit::handle_hover(413, 300, layout), A::SelectNo);
}

TEST(ExitDialog, SpaceCancelsAndTabThenSpaceConfirms) {
    const struct {
        std::vector<RawInputEvent> input;
        bool confirmed;
    } cases[] = {
        {{key("Space")}, false},
        {{key("Tab"), key("Space")}, true},
        {{key("Tab"), key("Y")}, true},
        {{key("Tab"), key("N")}, false},
        {{raw_input::CloseRequested{}}, true},
        {{raw_input::MouseMove{300, 280}, key("Return")}, true},
        {{raw_input::MouseDown{0, 420, 280}}, false},
    };
    // No is selected at first, so Space alone cancels, while Tab then Space confirms. Closing the
    // window counts as confirming. Moving onto Yes and then pressing Return confirms, and a press
    // inside No cancels.
    for (const auto& c : cases) {
        DialogEngine f;
        f.renderer->script_events({});
        f.renderer->script_events(c.input);
        // The texture count is taken before the run and compared after it, so the dialog must
        // release the textures it makes.
        const auto textures = f.renderer->live_textures();
        EXPECT_EQ(f.engine->show_exit_confirmation(), c.confirmed);
        EXPECT_EQ(f.passes, 1);
        EXPECT_EQ(f.renderer->live_textures(), textures);
    }
}

TEST(ExitDialog, PictureAtItsPlaces) {
    DialogEngine f;
    f.renderer->script_events({});
    f.renderer->script_events({key("Tab")});
    f.renderer->script_events({key("Escape")});
    EXPECT_FALSE(f.engine->show_exit_confirmation());
    // The last frame shows "Yes" selected after Tab.
    const auto& frame = f.renderer->frame();
    save_png("exit_dialog.png", frame);
    // The frame colour (100, 100, 120) runs from (104, 144) to (535, 335), with black just
    // outside, and the inside is (40, 40, 50). The selected Yes is (60, 120, 60) and the
    // unselected No is (60, 60, 70). 509 lies just past No and (127, 167) just outside the
    // picture.
    const struct {
        std::int32_t x, y;
        Rgba8 expected;
    } cases[] = {
        {103, 143, {0, 0, 0, 255}},       {104, 144, {100, 100, 120, 255}},
        {535, 335, {100, 100, 120, 255}}, {536, 336, {0, 0, 0, 255}},
        {110, 150, {40, 40, 50, 255}},    {299, 274, {60, 120, 60, 255}},
        {413, 274, {60, 60, 70, 255}},    {508, 311, {60, 60, 70, 255}},
        {509, 311, {40, 40, 50, 255}},    {127, 167, {40, 40, 50, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(frame.pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
    // The picture fills its square: its corners are transparent, its centre not.
    EXPECT_NE(frame.pixel(128 + 72, 168 + 72), (Rgba8{40, 40, 50, 255}));
}

TEST(ExitDialog, EscapeReleasedInsideTheDialogOpensItAgainLater) {
    DialogEngine f;
    f.renderer->script_events({key("Escape"), raw_input::KeyDown{0, 0, "Left"}});
    // Both presses reach the program before the dialog opens, so the program sees both keys as
    // held.
    EXPECT_EQ(f.engine->poll_events().size(), 2u);
    f.renderer->script_events(
        {raw_input::KeyUp{0, 0, "Escape"}, raw_input::KeyUp{0, 0, "Left"}, key("Space")});
    // The releases and the Space arrive while the dialog is open. Space cancels because No is
    // selected, and the releases are held back until the run ends.
    EXPECT_FALSE(f.engine->show_exit_confirmation());
    // The program hears that the keys held when the dialog opened were let go.
    EXPECT_EQ(
        f.engine->drain_pending_events(),
        (std::vector<GfxEvent>{GfxEvent::KeyUp{"Escape", 0, 0}, GfxEvent::KeyUp{"Left", 0, 0}}));
    // Pressing Escape after the dialog is reported as a fresh KeyDown, so the program can open the
    // dialog again.
    f.renderer->script_events({key("Escape")});
    EXPECT_EQ(f.engine->poll_events(), (std::vector<GfxEvent>{GfxEvent::KeyDown{"Escape", 0, 0}}));
}

TEST(ExitDialog, WithoutAScreenTheRendererAsks) {
    DialogEngine f(0, 0);
    // With a 0 x 0 screen the call returns false at once, with no sleep and no frame presented.
    EXPECT_FALSE(f.engine->show_exit_confirmation());
    EXPECT_EQ(f.passes, 0);
    EXPECT_EQ(f.renderer->counters().presents, 0u);
}

TEST(LoginDialog, LayoutAt640By480) {
    const auto layout = login::compute_layout(640, 480);
    // Centred like the exit dialog: (640 - 408) / 2 = 116 and (480 - 241) / 2 = 119.5, which
    // becomes 119. The title is centred on 640 / 2 = 320.
    EXPECT_EQ(layout.dialog, (DialogBox{116, 119, 408, 241}));
    EXPECT_EQ(layout.title_centre_x, 320);
    EXPECT_EQ(layout.title_y, 143);
    EXPECT_EQ(layout.label_x, 140);
    EXPECT_EQ(layout.username_label_y, 198);
    EXPECT_EQ(layout.password_label_y, 245);
    EXPECT_EQ(layout.username, (DialogBox{260, 190, 240, 33}));
    EXPECT_EQ(layout.password, (DialogBox{260, 237, 240, 33}));
    // Two 96 wide buttons with an 18 pixel gap span x 215 to 424, centred on 320.
    EXPECT_EQ(layout.login, (DialogBox{215, 298, 96, 38}));
    EXPECT_EQ(layout.cancel, (DialogBox{329, 298, 96, 38}));
    EXPECT_EQ(layout.text_inset, 4);
}

TEST(LoginDialog, Decisions) {
    const auto layout = login::compute_layout(640, 480);
    EXPECT_TRUE(std::holds_alternative<login::action::NextField>(login::handle_key("Tab")));
    EXPECT_TRUE(std::holds_alternative<login::action::Submit>(login::handle_key("KpEnter")));
    EXPECT_TRUE(std::holds_alternative<login::action::Cancel>(login::handle_key("Escape")));
    EXPECT_TRUE(std::holds_alternative<login::action::Backspace>(login::handle_key("Backspace")));
    // Key names must match exactly, so lower-case enter does nothing. Empty text input does
    // nothing either.
    EXPECT_TRUE(std::holds_alternative<login::action::Nothing>(login::handle_key("enter")));
    EXPECT_TRUE(std::holds_alternative<login::action::Nothing>(login::handle_text_input("")));
    // (261, 240) is inside the password box, which spans x 260 to 499 and y 237 to 269.
    EXPECT_TRUE(std::holds_alternative<login::action::FocusPassword>(
        login::handle_click(261, 240, layout)));
    EXPECT_TRUE(
        std::holds_alternative<login::action::Submit>(login::handle_click(215, 298, layout)));
    // (424, 335) is the last pixel of Cancel (329 + 96 - 1, 298 + 38 - 1), and 425 is past it.
    EXPECT_TRUE(
        std::holds_alternative<login::action::HoverCancel>(login::handle_hover(424, 335, layout)));
    EXPECT_TRUE(
        std::holds_alternative<login::action::Nothing>(login::handle_hover(425, 335, layout)));
}

TEST(LoginDialog, TypesBothFieldsAndSubmits) {
    DialogEngine f;
    // Text goes to the focused field, which starts as the user name. Tab moves focus to the
    // password, so the two-byte text lands there.
    f.renderer->script_events(
        {raw_input::TextInput{"bob"}, key("Tab"), raw_input::TextInput{"\xC3\xA9"}});
    f.renderer->script_events({});
    f.renderer->script_events({key("Enter")});
    const auto textures = f.renderer->live_textures();
    const auto result = f.engine->show_login_dialog();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->first, "bob");
    EXPECT_EQ(result->second, "\xC3\xA9");
    // Three batches give two sleeps. After the run, text input is off again and the live texture
    // count is back where it was.
    EXPECT_EQ(f.passes, 2);
    EXPECT_FALSE(f.renderer->text_input_active());
    EXPECT_EQ(f.renderer->live_textures(), textures);
    const auto& frame = f.renderer->frame();
    save_png("login_dialog.png", frame);
    // The unfocused user name border is (80, 80, 100). The focused password border is (100, 140,
    // 200) from its first pixel to (499, 269), with the field fill (30, 30, 40) one pixel in. Both
    // buttons show the unselected (60, 60, 70).
    const struct {
        std::int32_t x, y;
        Rgba8 expected;
    } cases[] = {
        {116, 119, {100, 100, 120, 255}}, {115, 119, {0, 0, 0, 255}},
        {260, 190, {80, 80, 100, 255}},   {260, 237, {100, 140, 200, 255}},
        {499, 269, {100, 140, 200, 255}}, {498, 268, {30, 30, 40, 255}},
        {215, 298, {60, 60, 70, 255}},    {424, 335, {60, 60, 70, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(frame.pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
    // The password field shows two asterisks (one a byte) and the cursor
    // in white after its inset.
    bool white = false;
    // Scans x 264 to 319 and y 240 to 267, past the 4 pixel text inset, for any pixel whose red is
    // above 150.
    for (std::int32_t x = 264; x < 320; ++x)
        for (std::int32_t y = 240; y < 268; ++y) white = white || frame.pixel(x, y).r > 150;
    EXPECT_TRUE(white);
}

TEST(LoginDialog, EmptyUserNameCannotSubmit) {
    const struct {
        std::vector<RawInputEvent> input;
        std::optional<std::pair<std::string, std::string>> result;
    } cases[] = {
        {{key("Enter"), raw_input::TextInput{"\r"}, key("Escape")}, std::nullopt},
        {{raw_input::TextInput{"\r"}, raw_input::TextInput{"cy"}, key("Enter"),
          raw_input::TextInput{"\r"}},
         std::pair<std::string, std::string>{"cy", ""}},
        {{raw_input::TextInput{"ann"}, key("Return")},
         std::pair<std::string, std::string>{"ann", ""}},
        {{raw_input::TextInput{"ab"}, key("Backspace"), raw_input::MouseDown{0, 215, 298}},
         std::pair<std::string, std::string>{"a", ""}},
        {{raw_input::TextInput{"ann"}, raw_input::MouseDown{0, 330, 300}}, std::nullopt},
        {{raw_input::TextInput{"ann"}, raw_input::CloseRequested{}}, std::nullopt},
    };
    // Enter does nothing while the user name is empty. Text "\r" is neither added to the name nor
    // a submit. Enter, Return or a click on Login submits with an empty password here. Backspace
    // drops the last character. A click inside Cancel gives std::nullopt. Closing the window also
    // gives std::nullopt, unlike the exit dialog, where closing confirms.
    for (const auto& c : cases) {
        DialogEngine f;
        f.renderer->script_events(c.input);
        EXPECT_EQ(f.engine->show_login_dialog(), c.result);
    }
}

TEST(LoginDialog, WithoutAScreenThereIsNoDialog) {
    DialogEngine f(0, 0);
    // With no screen the call returns std::nullopt at once without sleeping.
    EXPECT_EQ(f.engine->show_login_dialog(), std::nullopt);
    EXPECT_EQ(f.passes, 0);
}

}  // namespace
}  // namespace vozorode
