#pragma once
// Every builder of the tree, by family. Each takes its statement's own parse
// node and returns the built value; the rule table (rule_table.cpp) picks the
// builder by the node's rule. A new family adds its declarations here, its
// file beside the others and its entries to the rule table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"
#include "vezezavor/ast/ast.hpp"

namespace vezezavor::builder {

using ast::Block;
using ast::Expr;
using ast::Stmt;
using ast::StmtNode;

// -- driver (driver.cpp, rule_table.cpp)

Block build_block(ParseNode block);
StmtNode build_statement_node(ParseNode statement);
// `node` is a statement-kind or grouping node; line and column are those of
// the enclosing `statement` node.
StmtNode build_statement_from_rule(ParseNode node, std::uint64_t line, std::uint64_t column);
// The branch of a single-line IF, placed where its own statement begins, so
// that breakpoints, stepping, DEBUGGER and error reports can point at it.
StmtNode build_inline_statement(ParseNode inline_statement);

// -- expressions (expression.cpp)

Expr build_expression(ParseNode expression);
Expr build_and_expr(ParseNode node);
Expr build_not_expr(ParseNode node);
Expr build_additive_expr(ParseNode node);
Expr build_multiplicative_expr(ParseNode node);
Expr build_unary_expr(ParseNode node);
Expr build_postfix_expr(ParseNode node);
std::vector<Expr> build_arg_list(ParseNode arg_list);
ast::VariantExpr build_variant_expression(ParseNode node);
// The text of a string literal with its quotes: quotes dropped, each doubled
// quote made one.
std::string parse_string_literal(std::string_view literal);
// The `expression` children of `node`, built, in source order.
std::vector<Expr> collect_expressions(ParseNode node);

// A chain such as 1+1+...+1 folds into a tree as deep as it is long, and
// evaluating, translating or freeing that tree recurses once per operator:
// an expression (ordinary or of a shader) with more operators than this,
// parenthesised parts included, is refused rather than left to overflow a
// stack. Every entry point of an expression opens a budget; the outermost
// one starts it afresh.
inline constexpr std::size_t kMaxOperators = 10000;
class OperatorBudget {
  public:
    OperatorBudget();
    ~OperatorBudget();
    OperatorBudget(const OperatorBudget&) = delete;
    OperatorBudget& operator=(const OperatorBudget&) = delete;
};
// Counts one operator against the open budget; past kMaxOperators the
// build fails with "Expression too long: ...".
void spend_operator();
// The expressions of every `arg_list` child of `node`, in one list.
std::vector<Expr> collect_subscript_expressions(ParseNode node);

// -- control flow (control_flow.cpp)

Stmt build_if(ParseNode node);
Stmt build_while(ParseNode node);
Stmt build_do_loop(ParseNode node);
Stmt build_for(ParseNode node);
Stmt build_select_case(ParseNode node);
Stmt build_goto(ParseNode node);
Stmt build_label(ParseNode node);

// -- declarations and assignment (declaration.cpp)

Stmt build_dim(ParseNode node);
Stmt build_redim(ParseNode node);
ast::DimDecl build_dim_decl(ParseNode node);
ast::ArrayBound build_bound_spec(ParseNode node);
Stmt build_const(ParseNode node);
Stmt build_erase(ParseNode node);
Stmt build_swap(ParseNode node);
Stmt build_push(ParseNode node);
Stmt build_queue(ParseNode node);
Stmt build_type_def(ParseNode node);
Stmt build_assignment(ParseNode node);

// -- procedures (procedure.cpp)

Stmt build_function_def(ParseNode node);
Stmt build_sub_def(ParseNode node);
Stmt build_define_function(ParseNode node);
Stmt build_define_sub(ParseNode node);
std::vector<ast::ParamDef> build_param_list(ParseNode node);
ast::ParamDef build_param(ParseNode node);
Stmt build_return(ParseNode node);
Stmt build_call_basic(ParseNode node);

// -- runtime services (runtime.cpp)

Stmt build_call_stmt(ParseNode node);
Stmt build_stop_timer(ParseNode node);
Stmt build_stop_thread(ParseNode node);
Stmt build_stop_render(ParseNode node);
Stmt build_event(ParseNode node);
Stmt build_set_state(ParseNode node);
Stmt build_delay(ParseNode node);
Stmt build_randomize(ParseNode node);
Stmt build_cooldown(ParseNode node, std::uint64_t line, std::uint64_t column);
Stmt build_scene(ParseNode node);

// -- console, files and DATA (console_file.cpp)

ast::FileHandle parse_file_handle(std::string_view text);
Stmt build_print(ParseNode node);
Stmt build_input(ParseNode node);
Stmt build_line_input(ParseNode node);
Stmt build_print_file(ParseNode node);
Stmt build_open_data(ParseNode node);
Stmt build_open_file(ParseNode node);
Stmt build_read(ParseNode node);
Stmt build_close(ParseNode node);
Stmt build_restore(ParseNode node);
Stmt build_savetext(ParseNode node);
Stmt build_savejson(ParseNode node);
Stmt build_data_block(ParseNode node);

// -- network, gamepad and purchase (network.cpp)

Stmt build_quasonet_block(ParseNode node);
Stmt build_call_player(ParseNode node);
Stmt build_call_host(ParseNode node);
Stmt build_stop_player(ParseNode node);
Stmt build_stop_host(ParseNode node);
Stmt build_gamepad_map(ParseNode node);
Stmt build_gamepad_setimage(ParseNode node);
Stmt build_gamepad_alpha(ParseNode node);
Stmt build_for_purchase(ParseNode node);
Stmt build_purchase_new(ParseNode node);

// -- graphics and sprites (graphics_drawing.cpp, graphics_image.cpp,
//    graphics_layer.cpp, graphics_text.cpp, graphics_sprite.cpp,
//    graphics_loop.cpp). Only FREE and BOUNDARY fail, on trees the grammar
//    does not make.

Stmt build_screen(ParseNode node);
Stmt build_screen_text(ParseNode node);
Stmt build_cls(ParseNode node);
Stmt build_pset(ParseNode node);
Stmt build_preset(ParseNode node);
Stmt build_line(ParseNode node);
Stmt build_circle(ParseNode node);
Stmt build_gfx_color(ParseNode node);
Stmt build_palette(ParseNode node);
Stmt build_polygon(ParseNode node);
ast::PolygonVertex build_polygon_vertex(ParseNode node);

Stmt build_loadimg(ParseNode node);
Stmt build_newimage(ParseNode node);
Stmt build_asimage(ParseNode node);
Stmt build_getimage(ParseNode node);
Stmt build_setimage(ParseNode node);
Stmt build_texttoimage(ParseNode node);
Stmt build_tospritesheet(ParseNode node);
Stmt build_free(ParseNode node);
Stmt build_putimage(ParseNode node);

Stmt build_create_layer(ParseNode node);
Stmt build_set_layer(ParseNode node);
Stmt build_create_map(ParseNode node);
Stmt build_set_scroll(ParseNode node);
Stmt build_set_cursor(ParseNode node);

Stmt build_gfx_locate(ParseNode node);
Stmt build_gfx_window(ParseNode node);
Stmt build_gfx_print(ParseNode node);
Stmt build_loadfont(ParseNode node);
Stmt build_setfont(ParseNode node);

// Applies one `sprite_modifier` node to `modifiers`; the last clause of a
// kind wins and flags are only ever set.
void build_sprite_modifier(ParseNode node, ast::SpriteModifiers& modifiers);
Stmt build_set_sprite(ParseNode node);
Stmt build_enable_sprite(ParseNode node);
Stmt build_disable_sprite(ParseNode node);
Stmt build_hide_sprite(ParseNode node);
Stmt build_show_sprite(ParseNode node);
Stmt build_sprite_reset(ParseNode node);
Stmt build_move_sprite(ParseNode node);
Stmt build_emit_particle(ParseNode node);
Stmt build_boundary_stmt(ParseNode node);
Stmt build_set_mutation_behavior(ParseNode node);
Stmt build_set_mutationpoint(ParseNode node);

Stmt build_for_sprites(ParseNode node);
Stmt build_for_collisions(ParseNode node);
Stmt build_for_mapdata(ParseNode node);

// -- audio (audio.cpp)

Stmt build_loadwav(ParseNode node);
Stmt build_loadmp3(ParseNode node);
Stmt build_playwav(ParseNode node);
Stmt build_playmp3(ParseNode node);
Stmt build_fademp3(ParseNode node);
Stmt build_fademusic(ParseNode node);
Stmt build_stopwav(ParseNode node);
Stmt build_stopmp3(ParseNode node);
Stmt build_play(ParseNode node);
Stmt build_sound(ParseNode node);
Stmt build_playmusic(ParseNode node);

// -- behaviour, pattern and shader definitions (definitions_behavior.cpp,
//    definitions_pattern.cpp, definitions_shader.cpp). None of these fails
//    on a tree the grammar makes.

Stmt build_behavior_def(ParseNode node);
ast::BehaviorDef build_behavior_named_block(ParseNode node);
std::vector<ast::BehaviorCommand> build_behavior_body(ParseNode node);
// No command for a node of any rule but the 18 command rules.
std::optional<ast::BehaviorCommand> build_behavior_command(ParseNode node);
std::vector<Expr> build_includes_clause(ParseNode node);
// Every distinct @name of the commands' numeric arguments, in order of first
// use, with the default of that first use.
std::vector<ast::ParamRef> collect_params_from_commands(
    const std::vector<ast::BehaviorCommand>& commands);
// The @name = value lists of behaviour and shader attachments (`behavior_params`
// and `shader_params` nodes): in source order, duplicates kept.
std::vector<ast::ParamAssignment> build_behavior_params(ParseNode node);
std::vector<ast::ParamAssignment> build_shader_params(ParseNode node);

Stmt build_pattern_def(ParseNode node);
// No step for a `pattern_step` without a behaviour or command step.
std::optional<ast::PatternStep> build_pattern_step(ParseNode node);

Stmt build_shader_def(ParseNode node);
ast::ShaderExpr build_shader_expr(ParseNode node);
ast::ShaderExpr build_shader_unary(ParseNode node);
ast::ShaderExpr build_shader_term(ParseNode node);
ast::ShaderExpr build_shader_builtin(ParseNode node);

}  // namespace vezezavor::builder
