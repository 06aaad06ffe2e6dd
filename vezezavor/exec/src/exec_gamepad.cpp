// The GAMEPAD statements: each one command for the engine, which keeps the
// gamepads' state; the interpreter keeps nothing.

#include <algorithm>

#include "executors_graphics.hpp"
#include "gfx_support.hpp"
#include "texts_graphics.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::exec {
namespace {

using namespace vozorode_protocol;

// Upper-casing makes button and key names match however the program wrote them, for example "a"
// and "A".
std::string upper_text(const ast::Expr& expr, ExecContext& ctx) {
    return to_upper(eval_expr(expr, ctx).display_text());
}

}  // namespace

// Each statement here sends one command. send_or_report reports a failed send under the
// statement's keyword.
void exec_gamepad_on(ExecContext& ctx) {
    send_or_report(ctx, texts::kGamepadOnKeyword, VirtualGamepadVisibleCmd{.visible = true});
}

void exec_gamepad_off(ExecContext& ctx) {
    send_or_report(ctx, texts::kGamepadOffKeyword, VirtualGamepadVisibleCmd{.visible = false});
}

void exec_gamepad_map(const ast::Expr& button, const ast::Expr& key, ExecContext& ctx) {
    // The button is evaluated before the key, so side effects run in the order written.
    std::string button_name = upper_text(button, ctx);
    std::string key_name = upper_text(key, ctx);
    send_or_report(
        ctx, texts::kGamepadMapKeyword,
        GamepadMapButtonCmd{.button = std::move(button_name), .key = std::move(key_name)});
}

void exec_gamepad_setimage(const ast::Expr& button, const ast::Expr& image, ExecContext& ctx) {
    // Button names are upper-cased, as in GAMEPAD MAP.
    std::string button_name = upper_text(button, ctx);
    // Image names keep their letter case: the engine looks them up as written.
    std::string texture = eval_expr(image, ctx).display_text();
    send_or_report(
        ctx, texts::kGamepadSetImageKeyword,
        GamepadSetButtonImageCmd{.button = std::move(button_name), .texture = std::move(texture)});
}

void exec_gamepad_alpha(const ast::Expr& alpha, ExecContext& ctx) {
    // Any value goes through to_float before clamping.
    const double value = eval_expr(alpha, ctx).to_float();
    // Written so that NaN, which no clamp orders, gives 0.
    const double clamped = value > 0.0 ? std::min(value, 1.0) : 0.0;
    send_or_report(ctx, texts::kGamepadAlphaKeyword,
                   GamepadSetAlphaCmd{.alpha = static_cast<float>(clamped)});
}

void exec_gamepad_reset(ExecContext& ctx) {
    send_or_report(ctx, texts::kGamepadResetKeyword, GamepadResetCmd{});
}

void exec_gamepad_physical_on(ExecContext& ctx) {
    send_or_report(ctx, texts::kGamepadPhysicalOnKeyword,
                   PhysicalGamepadEnabledCmd{.enabled = true});
}

void exec_gamepad_physical_off(ExecContext& ctx) {
    send_or_report(ctx, texts::kGamepadPhysicalOffKeyword,
                   PhysicalGamepadEnabledCmd{.enabled = false});
}

// Any nonzero value selects joystick mode, and the same test picks the keyword used for errors.
// For example, 2 gives joystick mode and 0 gives button mode.
void exec_gamepad_dpad_mode(int joystick, ExecContext& ctx) {
    send_or_report(
        ctx, joystick != 0 ? texts::kGamepadDpadJoystickKeyword : texts::kGamepadDpadButtonsKeyword,
        GamepadDpadModeCmd{.joystick = joystick != 0});
}

}  // namespace vezezavor::exec
