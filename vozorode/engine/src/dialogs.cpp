// Layouts and input decisions of the exit confirmation and the login
// dialog; the engine runs them (dialog_runner.cpp).
#include "vozorode/dialogs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vozorode {
namespace {

// k x s truncated toward zero, saturating; NaN gives 0.
std::int32_t scaled(float k, float s) {
    // The product is range-checked before the cast, since converting an out-of-range float to an
    // integer is undefined. −2147483648 is exactly −2^31 and 2147483520 is the largest float below
    // 2^31, so from there up the maximum is returned. Examples: 14 × 0.5 gives 7, 15 × 1.5 = 22.5
    // gives 22.
    const float value = k * s;
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    if (value >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// The given fraction of a screen side in whole pixels, e.g. 0.8 of 1280 is 1024.
std::int32_t fraction_of(std::uint32_t side, float fraction) {
    return scaled(static_cast<float>(side), fraction);
}

}  // namespace

// The shorter screen side over 400, kept within 0.5 to 1.5: 640 × 480 gives 1.2, 1280 × 720 gives
// 1.8 clamped to 1.5, a 150-pixel side gives 0.5.
float dialog_scale(std::uint32_t screen_width, std::uint32_t screen_height) {
    const float smaller = static_cast<float>(std::min(screen_width, screen_height)) / 400.0f;
    return std::clamp(smaller, 0.5f, 1.5f);
}

namespace exit_dialog {

// Width is picture + text column + three pads, capped at 80% of the screen width; height is
// picture + two pads, shrunk by the same ratio when the width is capped, then capped at 60% of the
// screen height; the box is centred. Example at 400 × 400 (s = 1): full width 360 exceeds 320,
// height 160 × 320/360 gives 142, so the dialog is 320 × 142 at (40, 129) and the picture shrinks
// to 102.
ExitDialogLayout compute_layout(std::uint32_t screen_width, std::uint32_t screen_height,
                                std::int32_t title_width) {
    const float s = dialog_scale(screen_width, screen_height);
    const std::int32_t pad = scaled(20, s);
    const std::int32_t picture = scaled(120, s);
    const std::int32_t text_block = scaled(180, s);
    const std::int32_t gap = scaled(15, s);
    const std::int32_t button_height = scaled(32, s);
    const std::int32_t button_width = scaled(80, s);

    const std::int32_t max_width = fraction_of(screen_width, 0.8f);
    const std::int32_t full_width = picture + text_block + 3 * pad;
    std::int32_t height_basis = picture + 2 * pad;
    if (full_width > max_width)
        height_basis = scaled(static_cast<float>(height_basis),
                              static_cast<float>(max_width) / static_cast<float>(full_width));
    const std::int32_t w = std::min(full_width, max_width);
    const std::int32_t h = std::min(height_basis, fraction_of(screen_height, 0.6f));
    const std::int32_t x = (static_cast<std::int32_t>(screen_width) - w) / 2;
    const std::int32_t y = (static_cast<std::int32_t>(screen_height) - h) / 2;

    ExitDialogLayout layout;
    layout.scale = s;
    layout.pad = pad;
    layout.dialog = {x, y, w, h};
    // The picture never exceeds the height left inside the pads and is centred vertically.
    const std::int32_t side = std::min(picture, h - 2 * pad);
    layout.picture = {x + pad, y + (h - side) / 2, side, side};
    layout.text_x = x + 2 * pad + side;
    layout.text_width = w - 3 * pad - side;
    const float cw = static_cast<float>(layout.text_width);
    // Centres the title in the text column; a title wider than the column starts at text_x.
    layout.title_x =
        layout.text_x + scaled((cw - std::min(cw, static_cast<float>(title_width))) / 2.0f, 1.0f);
    layout.title_y = y + pad;
    // Buttons sit one pad above the dialog's bottom edge.
    const std::int32_t buttons_y = y + h - pad - button_height;
    // The pair of buttons is centred in the text column and starts at text_x when wider than it:
    // in the 400 × 400 example the column is 158 wide, the pair 175, so Yes starts at x 182.
    const std::int32_t yes_x =
        layout.text_x + std::max(layout.text_width - (2 * button_width + gap), 0) / 2;
    layout.yes = {yes_x, buttons_y, button_width, button_height};
    layout.no = {yes_x + button_width + gap, buttons_y, button_width, button_height};
    return layout;
}

ExitDialogAction handle_key(std::string_view key, Selected selected) {
    // The window names a letter key by the character it typed, so Y and N
    // arrive in lower case unless Shift or Caps Lock is on.
    if (key == "Y" || key == "y") return ExitDialogAction::Confirm;
    if (key == "N" || key == "n" || key == "Escape") return ExitDialogAction::Cancel;
    if (key == "Tab" || key == "Left" || key == "Right") return ExitDialogAction::Toggle;
    // Space and the Enter keys act on whichever button is selected.
    if (key == "Space" || key == "Enter" || key == "Return" || key == "KpEnter")
        return selected == Selected::Yes ? ExitDialogAction::Confirm : ExitDialogAction::Cancel;
    return ExitDialogAction::Nothing;
}

ExitDialogAction handle_click(std::int32_t x, std::int32_t y, const ExitDialogLayout& layout) {
    // Yes is tested first, so it wins where the boxes overlap; points outside both give Nothing.
    if (layout.yes.contains(x, y)) return ExitDialogAction::Confirm;
    if (layout.no.contains(x, y)) return ExitDialogAction::Cancel;
    return ExitDialogAction::Nothing;
}

ExitDialogAction handle_hover(std::int32_t x, std::int32_t y, const ExitDialogLayout& layout) {
    if (layout.yes.contains(x, y)) return ExitDialogAction::SelectYes;
    if (layout.no.contains(x, y)) return ExitDialogAction::SelectNo;
    return ExitDialogAction::Nothing;
}

}  // namespace exit_dialog

namespace login_dialog {

// Width is labels + fields + three pads, capped at 85% of the screen width; height is a title row,
// two field rows, four row gaps, the buttons and two pads, capped at 70% of the height; the box is
// centred. At s = 1 that is 340 × 204, with field rows at y + 60 and y + 100 and buttons at y +
// 152.
LoginDialogLayout compute_layout(std::uint32_t screen_width, std::uint32_t screen_height) {
    const float s = dialog_scale(screen_width, screen_height);
    const std::int32_t pad = scaled(20, s);
    const std::int32_t field_width = scaled(200, s);
    const std::int32_t field_height = scaled(28, s);
    const std::int32_t label_width = scaled(80, s);
    const std::int32_t button_height = scaled(32, s);
    const std::int32_t button_gap = scaled(15, s);
    const std::int32_t row_gap = scaled(12, s);

    const std::int32_t w =
        std::min(label_width + field_width + 3 * pad, fraction_of(screen_width, 0.85f));
    const std::int32_t h = std::min(button_height + 2 * pad + 3 * field_height + 4 * row_gap,
                                    fraction_of(screen_height, 0.7f));
    const std::int32_t x = (static_cast<std::int32_t>(screen_width) - w) / 2;
    const std::int32_t y = (static_cast<std::int32_t>(screen_height) - h) / 2;

    LoginDialogLayout layout;
    layout.scale = s;
    layout.pad = pad;
    layout.field_height = field_height;
    layout.text_inset = scaled(4, s);
    layout.dialog = {x, y, w, h};
    layout.title_centre_x = x + w / 2;
    layout.title_y = y + pad;
    layout.label_x = x + pad;
    const std::int32_t field_x = layout.label_x + label_width + pad;
    // The title takes a row as tall as a field, so the username row starts one pad, one gap and
    // one field height below the top.
    const std::int32_t username_top = y + pad + row_gap + field_height;
    const std::int32_t password_top = username_top + row_gap + field_height;
    // Labels are centred in their row assuming text of base size 14 at this scale; at s = 1 the
    // offset is 7.
    const std::int32_t label_offset = (field_height - scaled(14, s)) / 2;
    layout.username_label_y = username_top + label_offset;
    layout.password_label_y = password_top + label_offset;
    layout.username = {field_x, username_top, field_width, field_height};
    layout.password = {field_x, password_top, field_width, field_height};
    const std::int32_t buttons_y = password_top + field_height + 2 * row_gap;
    // Both buttons are label_width wide and centred as a pair; at s = 1 Login starts at x + 82.
    const std::int32_t login_x = x + (w - (2 * label_width + button_gap)) / 2;
    layout.login = {login_x, buttons_y, label_width, button_height};
    layout.cancel = {login_x + label_width + button_gap, buttons_y, label_width, button_height};
    return layout;
}

LoginDialogAction handle_key(std::string_view key) {
    if (key == "Tab") return action::NextField{};
    // The Enter keys submit from either field.
    if (key == "Enter" || key == "Return" || key == "KpEnter") return action::Submit{};
    if (key == "Escape") return action::Cancel{};
    if (key == "Backspace") return action::Backspace{};
    return action::Nothing{};
}

LoginDialogAction handle_text_input(std::string_view text) {
    // Empty text becomes Nothing rather than an empty insert.
    if (text.empty()) return action::Nothing{};
    return action::InsertText{std::string(text)};
}

LoginDialogAction handle_click(std::int32_t x, std::int32_t y, const LoginDialogLayout& layout) {
    // Fields are tested before buttons; handle_hover reports only the buttons, so hovering a field
    // changes nothing.
    if (layout.username.contains(x, y)) return action::FocusUsername{};
    if (layout.password.contains(x, y)) return action::FocusPassword{};
    if (layout.login.contains(x, y)) return action::Submit{};
    if (layout.cancel.contains(x, y)) return action::Cancel{};
    return action::Nothing{};
}

LoginDialogAction handle_hover(std::int32_t x, std::int32_t y, const LoginDialogLayout& layout) {
    if (layout.login.contains(x, y)) return action::HoverLogin{};
    if (layout.cancel.contains(x, y)) return action::HoverCancel{};
    return action::Nothing{};
}

}  // namespace login_dialog
}  // namespace vozorode
