#pragma once
// The executors of the sprite statements and of the BEHAVIOR and PATTERN
// definitions, called by `exec_stmt`, and what they share.

#include <cstdint>
#include <span>
#include <string_view>

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/behavior/records.hpp"
#include "vezezavor/exec/exec.hpp"

namespace vezezavor {
class GraphicsBus;
}

namespace vezezavor::exec {

using SpriteId = std::uint16_t;

// --- Shared (sprite_support.cpp) ---------------------------------------------
// A sprite number from a program value: only INTEGER and FLOAT count (a
// FLOAT truncated and clamped to 0..4294967295), then the low 16 bits.
SpriteId to_sprite_number(const Value& value);
SpriteId eval_sprite_number(const ast::Expr& expr, ExecContext& ctx);
// True when the running player may change the sprite; when false the error
// is already reported.
bool check_sprite_ownership(ExecContext& ctx, SpriteId id, std::string_view keyword);
// Forwards an update of the behaviour engine at once, without a frame;
// failures are dropped.
void send_sprite_update(GraphicsBus* bus, const behavior::SpriteUpdate& update);
// Behaviour parameter assignments as numbers; a later name replaces an
// earlier one.
behavior::BehaviorParams eval_param_map(std::span<const ast::ParamAssignment> params,
                                        ExecContext& ctx);
// The BEHAVIOR and PATTERN modifiers as the modifying SET SPRITE applies
// them: no clearing first and nothing recorded in the enclosing SCENE.
void apply_behavior_op(const ast::SpriteBehaviorOp& op, SpriteId id, ExecContext& ctx);
void apply_pattern_op(const ast::SpritePatternOp& op, SpriteId id, ExecContext& ctx);

// --- Sprite statements (exec_sprites.cpp) ----------------------------------
void exec_set_sprite(const ast::Stmt::SetSprite& s, ExecContext& ctx);
void exec_update_sprite(const ast::Stmt::UpdateSprite& s, ExecContext& ctx);
void exec_move_sprite(const ast::Stmt::MoveSprite& s, ExecContext& ctx);
void exec_hide_sprite(const ast::Expr& sprite, ExecContext& ctx);
void exec_show_sprite(const ast::Expr& sprite, ExecContext& ctx);
void exec_enable_sprite(const ast::Expr& sprite, ExecContext& ctx);
void exec_disable_sprite(const ast::Expr& sprite, ExecContext& ctx);
void exec_set_sprite_tag(const ast::Stmt::SetSpriteTag& s, ExecContext& ctx);
void exec_set_sprite_meta(const ast::Stmt::SetSpriteMeta& s, ExecContext& ctx);
void exec_set_sprite_parent(const ast::Stmt::SetSpriteParent& s, ExecContext& ctx);
void exec_sprite_reset(const ast::Expr& sprite, ExecContext& ctx);
void exec_emit_particle(const ast::Stmt::EmitParticle& s, ExecContext& ctx);

// --- Definitions and attachments (exec_behavior_defs.cpp) -------------------
void exec_behavior_def(std::span<const ast::BehaviorDef> definitions, ExecContext& ctx);
void exec_pattern_def(const ast::PatternDef& definition, ExecContext& ctx);
void exec_set_sprite_behavior(const ast::Expr& sprite, const ast::SpriteBehaviorOp& op,
                              ExecContext& ctx);
void exec_set_sprite_pattern(const ast::Expr& sprite, const ast::SpritePatternOp& op,
                             ExecContext& ctx);
// One behaviour command in the engine's form: the numbers marked fixed are
// evaluated now, variances and parameter references stay open until the
// behaviour is activated.
behavior::BehaviorCmd convert_behavior_command(const ast::BehaviorCommand& command,
                                               ExecContext& ctx);
behavior::VariantValue convert_variant_expr(const ast::VariantExpr& expr, ExecContext& ctx);

}  // namespace vezezavor::exec
