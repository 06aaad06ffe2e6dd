#pragma once
// The executors of the image, PUTIMAGE, layer, tile-map, scroll and cursor
// statements, called by `exec_stmt`.

#include <optional>
#include <span>

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {

// Loading, drawing targets and freeing (exec_image.cpp).
void exec_loadimg(const ast::Expr& path, const ast::Expr& name,
                  const std::optional<ast::ExprPair>& frame_size, ExecContext& ctx);
void exec_setimage(const ast::Expr& name, ExecContext& ctx);
// FREE IMAGE and FREE LAYER; the sound forms belong to the audio side.
void exec_free_gfx(ast::FreeKind kind, const ast::Expr& target, ExecContext& ctx);

// Images made without a file (exec_image_create.cpp).
void exec_newimage(const ast::Expr& width, const ast::Expr& height, const ast::Expr& color,
                   const ast::Expr& name, const std::optional<ast::ExprPair>& frame_size,
                   ExecContext& ctx);
void exec_asimage(const ast::Expr& data_block, const ast::Expr& name, const ast::Expr& width,
                  const ast::Expr& height, ExecContext& ctx);
void exec_getimage(const ast::Expr& region, const ast::Expr& name, ExecContext& ctx);
void exec_texttoimage(const ast::Expr& text, const ast::Expr& name,
                      const std::optional<ast::Expr>& font_size,
                      const std::optional<ast::Expr>& font_name, ExecContext& ctx);
void exec_tospritesheet(const ast::Expr& output, std::span<const ast::Expr> sources,
                        ExecContext& ctx);

// PUTIMAGE (exec_putimage.cpp).
void exec_putimage(const ast::Expr& position, const ast::Expr& image,
                   const std::optional<ast::Expr>& frame, const ast::ImageModifiers& modifiers,
                   ExecContext& ctx);

// Layers, tile maps, scroll and cursor (exec_layer.cpp).
void exec_create_layer(const ast::Expr& id, const ast::Expr& width, const ast::Expr& height,
                       ExecContext& ctx);
void exec_set_layer(const ast::Expr& layer, const std::optional<ast::Expr>& alpha,
                    std::optional<bool> wrap_x, std::optional<bool> wrap_y,
                    const std::optional<ast::LayerShaderOp>& shader, ExecContext& ctx);
void exec_reset_layers(ExecContext& ctx);
void exec_create_map(const ast::Expr& file, const std::optional<ast::Expr>& map_layer,
                     const ast::Expr& layer, const std::optional<ast::Expr>& speed, bool wrap_x,
                     bool wrap_y, ExecContext& ctx);
void exec_set_scroll(const ast::Expr& offset, ExecContext& ctx);
void exec_set_cursor(const std::optional<ast::Expr>& image,
                     const std::optional<ast::Expr>& hotspot_x,
                     const std::optional<ast::Expr>& hotspot_y, ExecContext& ctx);

// BEGIN SCENE ... END SCENE (exec_scene.cpp).
void exec_scene(const ast::Expr& name, const ast::Block& body, ExecContext& ctx);

}  // namespace vezezavor::exec
