#pragma once
// The executors of the screen, frame, drawing, colour and on-screen gamepad
// statements, called by `exec_stmt`.

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {

// Boundaries and mutation variables (exec_boundaries.cpp).
void exec_boundary_add(const ast::Stmt::BoundaryAdd& s, ExecContext& ctx);
void exec_boundary_delete(const ast::Stmt::BoundaryDelete& s, ExecContext& ctx);
void exec_boundary_clear(ExecContext& ctx);
void exec_set_mutationpoint(const ast::Stmt::SetMutationPoint& s, ExecContext& ctx);
void exec_set_mutation_behavior(const ast::Stmt::SetMutationBehavior& s, ExecContext& ctx);

// Screens and frames (exec_screen.cpp).
void exec_screen(const ast::Stmt::Screen& s, ExecContext& ctx);
void exec_screen_text(const ast::Stmt::ScreenText& s, ExecContext& ctx);
void exec_begin_frame(ExecContext& ctx);
void exec_end_frame(ExecContext& ctx);

// Drawing (exec_draw.cpp).
void exec_pset(const ast::Expr& point, const std::optional<ast::Expr>& color, ExecContext& ctx);
void exec_preset(const ast::Expr& point, ExecContext& ctx);
void exec_line(const ast::Expr& range, const std::optional<ast::Expr>& color, ast::LineStyle style,
               ExecContext& ctx);
void exec_circle(const ast::Expr& center, const ast::Expr& radius,
                 const std::optional<ast::Expr>& color, const std::optional<ast::Expr>& fill,
                 ExecContext& ctx);

// Text colour and palette (exec_colour.cpp).
void exec_gfx_color(const ast::Expr& fg, const std::optional<ast::Expr>& bg, ExecContext& ctx);
void exec_palette(const ast::Expr& index, std::span<const ast::Expr> components, ExecContext& ctx);

// The on-screen and physical gamepads (exec_gamepad.cpp).
void exec_gamepad_on(ExecContext& ctx);
void exec_gamepad_off(ExecContext& ctx);
void exec_gamepad_map(const ast::Expr& button, const ast::Expr& key, ExecContext& ctx);
void exec_gamepad_setimage(const ast::Expr& button, const ast::Expr& image, ExecContext& ctx);
void exec_gamepad_alpha(const ast::Expr& alpha, ExecContext& ctx);
void exec_gamepad_reset(ExecContext& ctx);
void exec_gamepad_physical_on(ExecContext& ctx);
void exec_gamepad_physical_off(ExecContext& ctx);
// `joystick` 1 for DPAD JOYSTICK, 0 for DPAD BUTTONS.
void exec_gamepad_dpad_mode(int joystick, ExecContext& ctx);

}  // namespace vezezavor::exec
