// PATTERN definitions and their steps. Like the behaviour builders these
// never fail: an expression a node lacks takes a fixed default, which only
// shapes the grammar does not make can reach.

#include "builders.hpp"

namespace vezezavor::builder {

using ast::PatternCommand;
using ast::PatternStep;
using ast::PatternStepMode;

namespace {

// The first expression child of a clause or command, built.
std::optional<Expr> clause_expression(ParseNode node) {
    // Only the first expression child is used; later ones are ignored. A node with none gives
    // nullopt, which leaves each caller to choose its own default or keep the value absent.
    std::optional<ParseNode> expression = find_child(node, Rule::expression);
    if (!expression) return std::nullopt;
    return build_expression(*expression);
}

// Returns the built expression when the node has one, otherwise the given fallback, moving
// whichever is chosen into the result.
Expr clause_expression_or(ParseNode node, Expr fallback) {
    std::optional<Expr> e = clause_expression(node);
    return e ? std::move(*e) : std::move(fallback);
}

// Starts from an empty-string behaviour run until complete, and then each recognised child
// overwrites its own field. A later child of the same kind replaces an earlier one, so the last
// duration or when clause decides the mode. A duration clause without an expression gives
// Duration{60}, and a when clause without one gives When{0}.
PatternStep build_behavior_step(ParseNode node) {
    PatternStep::Behavior step{Expr::string(""), PatternStepMode{PatternStepMode::UntilComplete{}}};
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::expression:
                step.behavior = build_expression(child);
                break;
            case Rule::pattern_duration_clause:
                step.mode = PatternStepMode{
                    PatternStepMode::Duration{clause_expression_or(child, Expr::number(60.0))}};
                break;
            case Rule::pattern_when_clause:
                step.mode = PatternStepMode{
                    PatternStepMode::When{clause_expression_or(child, Expr::number(0.0))}};
                break;
            default:
                break;
        }
    }
    return PatternStep{std::move(step)};
}

// clang-format off
std::optional<PatternCommand> build_pattern_command(ParseNode node) {
    // Maps one command node to its variant. Fade keeps an optional expression that may stay empty,
    // while retag, gotopattern and event fall back to an empty string. Any other rule returns
    // nullopt, which is how build_command_step skips children that are not commands.
    switch (node.rule()) {
    case Rule::pattern_show_cmd: return PatternCommand{PatternCommand::Show{}};
    case Rule::pattern_hide_cmd: return PatternCommand{PatternCommand::Hide{}};
    case Rule::pattern_disable_cmd: return PatternCommand{PatternCommand::Disable{}};
    case Rule::pattern_solid_cmd: return PatternCommand{PatternCommand::Solid{}};
    case Rule::pattern_ghost_cmd: return PatternCommand{PatternCommand::Ghost{}};
    case Rule::pattern_fade_cmd: return PatternCommand{PatternCommand::Fade{clause_expression(node)}};
    case Rule::pattern_retag_cmd:
        return PatternCommand{PatternCommand::Retag{clause_expression_or(node, Expr::string(""))}};
    case Rule::pattern_gotopattern_cmd:
        return PatternCommand{PatternCommand::GotoPattern{clause_expression_or(node, Expr::string(""))}};
    case Rule::pattern_bevent_cmd:
        return PatternCommand{PatternCommand::Event{clause_expression_or(node, Expr::string(""))}};
    default: return std::nullopt;
    }
}
// clang-format on

PatternStep build_command_step(ParseNode node) {
    // Show is the command when no child builds one. The when condition stays nullopt unless a when
    // clause is present, and a when clause with no expression also leaves it nullopt.
    PatternStep::Command step{PatternCommand{PatternCommand::Show{}}, std::nullopt};
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::pattern_when_clause) {
            step.when = clause_expression(child);
        } else if (std::optional<PatternCommand> command = build_pattern_command(child)) {
            // A later command child replaces an earlier one, so the last command in the node is
            // kept.
            step.command = std::move(*command);
        }
    }
    return PatternStep{std::move(step)};
}

}  // namespace

// The first behaviour or command step among the children wins. A node with neither gives nullopt,
// and build_pattern_def then adds no step for it.
std::optional<PatternStep> build_pattern_step(ParseNode node) {
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::pattern_behavior_step) return build_behavior_step(child);
        if (child.rule() == Rule::pattern_command_step) return build_command_step(child);
    }
    return std::nullopt;
}

Stmt build_pattern_def(ParseNode node) {
    Stmt::PatternDef stmt;
    ast::PatternDef& def = stmt.definition;
    // The name defaults to an empty string. An expression child replaces it, and the last one
    // present wins.
    def.name = Expr::string("");
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::expression:
                def.name = build_expression(child);
                break;
            case Rule::includes_clause:
                def.includes = build_includes_clause(child);
                break;
            case Rule::pattern_loop_mod:
                // The loop modifier carries no value; its presence alone turns looping on.
                def.looping = true;
                break;
            case Rule::pattern_body:
                for (ParseNode line : child.children()) {
                    // Body children other than step lines are skipped. A step line that builds
                    // nothing adds nothing, so the steps keep body order but can be fewer than the
                    // lines.
                    if (line.rule() != Rule::pattern_step) continue;
                    if (std::optional<PatternStep> step = build_pattern_step(line))
                        def.steps.push_back(std::move(*step));
                }
                break;
            default:
                break;
        }
    }
    return stmt;
}

}  // namespace vezezavor::builder
