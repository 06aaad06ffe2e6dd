#pragma once
// SHADER definitions and SET SPRITE ... SHADER, and the evaluation of a
// shader attachment's @name = value list that SET LAYER ... SHADER shares.

#include <span>

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/shader/shader.hpp"

namespace vezezavor::exec {

void exec_shader_def(const ast::ShaderDef& definition, ExecContext& ctx);
void exec_set_sprite_shader(const ast::Expr& sprite, const ast::SpriteShaderOp& op,
                            ExecContext& ctx);

// Evaluates the parameters in order and splits them into number and image
// maps; an evaluation error leaves the maps as far as they got.
shader::ShaderParamMaps eval_shader_params(std::span<const ast::ParamAssignment> params,
                                           ExecContext& ctx);

}  // namespace vezezavor::exec
