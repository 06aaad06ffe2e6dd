#pragma once
// The executors of CLS, the text-placement and font statements and POLYGON,
// called by `exec_stmt`.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vezezavor/ast/graphics_records.hpp"
#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {

// CLS (exec_cls.cpp). The effect is taken by value: its shader name moves
// into the command and the input state.
void exec_cls(const std::optional<ast::Expr>& color, const std::optional<std::string>& target_image,
              std::optional<ast::ClsEffect> effect, const std::optional<ast::Expr>& speed,
              ExecContext& ctx);

// Text placement and fonts (exec_text.cpp).
// False, with the runtime error reported under `keyword`, for a text too
// long to be drawn on a screen at once.
bool drawn_text_fits(std::string_view text, std::string_view keyword, ExecContext& ctx);
void exec_gfx_locate(const ast::Stmt::GfxLocate& s, ExecContext& ctx);
void exec_gfx_window(const std::optional<ast::Expr>& area, ExecContext& ctx);
void exec_gfx_print(const ast::Stmt::GfxPrint& s, ExecContext& ctx);
void exec_loadfont(const ast::Expr& file, const ast::Expr& name, ExecContext& ctx);
void exec_setfont(const ast::Expr& name, const ast::Expr& size, ExecContext& ctx);
void exec_font_reset(ExecContext& ctx);

// POLYGON (exec_polygon.cpp).
void exec_polygon(const ast::PolygonSource& source, const ast::Expr& color,
                  const std::optional<ast::Expr>& fill, const std::optional<ast::Expr>& texture,
                  const ast::PolygonModifiers& modifiers, ExecContext& ctx);

}  // namespace vezezavor::exec
