/*
 * Holds the fixed wording, the box geometry and the input mapping of the exit and login dialogs,
 * with no drawing or state of its own. Each dialog's compute_layout turns the screen size into a
 * layout of boxes, and its handle_click and handle_hover test a pointer against those boxes, so
 * they need the layout computed for the current screen size. Each handler returns an action value;
 * the caller applies it.
 */
#pragma once
// The two modal dialogs the engine draws over the game: the exit
// confirmation and the store's login. This header holds their layouts and
// input decisions; GfxEngine runs them.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vozorode {

namespace dialog_texts {
inline constexpr std::string_view kExitTitle = "Ready to go?";
inline constexpr std::string_view kExitMessage = "Are you sure you want to exit?";
inline constexpr std::string_view kYes = "Yes";
inline constexpr std::string_view kNo = "No";
inline constexpr std::string_view kLoginTitle = "Login";
inline constexpr std::string_view kUsername = "Username:";
inline constexpr std::string_view kPassword = "Password:";
// The button label, kept apart from kLoginTitle although both read the same.
inline constexpr std::string_view kLogin = "Login";
inline constexpr std::string_view kCancel = "Cancel";
}  // namespace dialog_texts

// A point lies in a box when left <= x < left + width and top <= y < top +
// height.
struct DialogBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Half-open on the right and bottom: with x = 10 and width = 5, px 10 to 14 is inside and 15
    // is not, so a box of width or height 0 contains no point.
    bool contains(std::int32_t px, std::int32_t py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool operator==(const DialogBox&) const = default;
};

// min(width, height) / 400, kept between 0.5 and 1.5.
float dialog_scale(std::uint32_t screen_width, std::uint32_t screen_height);

namespace exit_dialog {

struct ExitDialogLayout {
    float scale = 1.0f;
    std::int32_t pad = 0;
    DialogBox dialog{};
    DialogBox picture{};
    std::int32_t text_x = 0;
    std::int32_t text_width = 0;
    std::int32_t title_x = 0;
    std::int32_t title_y = 0;
    DialogBox yes{};
    DialogBox no{};
};

enum class ExitDialogAction : std::uint8_t {
    Confirm,
    Cancel,
    Toggle,
    SelectYes,
    SelectNo,
    Nothing
};
// The button now marked, which handle_key receives along with the key.
enum class Selected : std::uint8_t { Yes, No };

// Takes the title's measured width, so the layout can be sized to the text drawn in it.
ExitDialogLayout compute_layout(std::uint32_t screen_width, std::uint32_t screen_height,
                                std::int32_t title_width);
ExitDialogAction handle_key(std::string_view key, Selected selected);
ExitDialogAction handle_click(std::int32_t x, std::int32_t y, const ExitDialogLayout& layout);
ExitDialogAction handle_hover(std::int32_t x, std::int32_t y, const ExitDialogLayout& layout);

}  // namespace exit_dialog

namespace login_dialog {

struct LoginDialogLayout {
    float scale = 1.0f;
    std::int32_t pad = 0;
    std::int32_t field_height = 0;
    std::int32_t text_inset = 0;
    DialogBox dialog{};
    std::int32_t title_centre_x = 0;
    std::int32_t title_y = 0;
    std::int32_t label_x = 0;
    std::int32_t username_label_y = 0;
    std::int32_t password_label_y = 0;
    DialogBox username{};
    DialogBox password{};
    DialogBox login{};
    DialogBox cancel{};
};

namespace action {
// Only InsertText carries data; every other action is an empty tag, and Nothing stands for input
// the dialog ignores.
struct Submit {};
struct Cancel {};
struct NextField {};
struct InsertText {
    std::string text;
};
struct Backspace {};
struct HoverLogin {};
struct HoverCancel {};
struct FocusUsername {};
struct FocusPassword {};
struct Nothing {};
}  // namespace action

using LoginDialogAction =
    std::variant<action::Submit, action::Cancel, action::NextField, action::InsertText,
                 action::Backspace, action::HoverLogin, action::HoverCancel, action::FocusUsername,
                 action::FocusPassword, action::Nothing>;

// Unlike the exit dialog's layout, this one depends on the screen size alone.
LoginDialogLayout compute_layout(std::uint32_t screen_width, std::uint32_t screen_height);
LoginDialogAction handle_key(std::string_view key);
// Typed text comes apart from keys, so a key press and the characters it produces are two separate
// inputs.
LoginDialogAction handle_text_input(std::string_view text);
LoginDialogAction handle_click(std::int32_t x, std::int32_t y, const LoginDialogLayout& layout);
LoginDialogAction handle_hover(std::int32_t x, std::int32_t y, const LoginDialogLayout& layout);

}  // namespace login_dialog

}  // namespace vozorode
