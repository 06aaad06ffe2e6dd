// CALL in its five forms, STOP TIMER / THREAD / RENDER, EVENT, SET STATE,
// DELAY, RANDOMIZE, COOLDOWN and BEGIN SCENE.

#include "builders.hpp"

namespace vezezavor::builder {

namespace {

// Prefix for the error raised when call_stmt's one child is none of the five CALL forms.
inline constexpr std::string_view kUnexpectedCallVariant = "Unexpected call variant: ";

// The SUB, its arguments and the AS name of CALL THREAD / RENDER / EVENT.
template <typename Payload>
Payload build_sub_call(ParseNode node) {
    // The first ident child names the SUB, and later idents are skipped by the empty check. A
    // string child becomes the label after literal parsing. Repeated arg_list or string children
    // overwrite earlier ones.
    Payload s;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::ident && s.name.empty())
            s.name = name_of(child);
        else if (child.rule() == Rule::arg_list)
            s.args = build_arg_list(child);
        else if (child.rule() == Rule::string)
            s.label = parse_string_literal(trimmed_text(child));
    }
    return s;
}

// Children may come in any order, since each rule sets only its own field.
Stmt build_call_timer(ParseNode node) {
    Stmt::CallTimer s;
    // Defaults for a timer with no interval expression and no unit: one second. once changes only
    // when a timer_mode child is present.
    s.interval = Expr::number(1.0);
    s.unit = ast::TimerUnit::Seconds;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::ident:
                if (s.name.empty()) s.name = name_of(child);
                break;
            case Rule::arg_list:
                s.args = build_arg_list(child);
                break;
            case Rule::string:
                s.label = parse_string_literal(trimmed_text(child));
                break;
            case Rule::expression:
                s.interval = build_expression(child);
                break;
            case Rule::timer_mode:
                // Only the mode text AFTER sets once; any other mode text sets it false.
                s.once = name_of(child) == "AFTER";
                break;
            case Rule::time_unit: {
                const std::string unit = name_of(child);
                // Only MILLISECONDS, MINUTES and MINUTE pick a non-second unit. Every other unit
                // text yields Seconds.
                if (unit == "MILLISECONDS")
                    s.unit = ast::TimerUnit::Milliseconds;
                else if (unit == "MINUTES" || unit == "MINUTE")
                    s.unit = ast::TimerUnit::Minutes;
                else
                    s.unit = ast::TimerUnit::Seconds;
                break;
            }
            default:
                break;
        }
    }
    return s;
}

// Returns the first string child, with its literal quoting removed, or nullopt when the node has
// none.
std::optional<std::string> optional_label(ParseNode node) {
    std::optional<ParseNode> string = find_child(node, Rule::string);
    if (!string) return std::nullopt;
    return parse_string_literal(trimmed_text(*string));
}

}  // namespace

// call_stmt wraps exactly one child whose rule names the form. A call_stmt with no child fails in
// required_child first.
Stmt build_call_stmt(ParseNode node) {
    ParseNode form = required_child(node);
    switch (form.rule()) {
        case Rule::call_basic_stmt:
            return build_call_basic(form);
        case Rule::call_timer_stmt:
            return build_call_timer(form);
        case Rule::call_thread_stmt:
            return build_sub_call<Stmt::CallThread>(form);
        case Rule::call_render_stmt:
            return build_sub_call<Stmt::CallRender>(form);
        case Rule::call_event_stmt:
            return build_sub_call<Stmt::CallEvent>(form);
        default:
            // internal_error never returns, so no value is needed after the switch.
            internal_error(kUnexpectedCallVariant, form.rule());
    }
}

Stmt build_stop_timer(ParseNode node) {
    // A STOP without a string keeps an empty optional, not an empty string.
    return Stmt::StopTimer{optional_label(node)};
}

Stmt build_stop_thread(ParseNode node) {
    return Stmt::StopThread{optional_label(node)};
}

Stmt build_stop_render(ParseNode node) {
    return Stmt::StopRender{optional_label(node)};
}

Stmt build_event(ParseNode node) {
    // EVENT always stores a string: a missing label becomes "", not nullopt.
    return Stmt::Event{optional_label(node).value_or(std::string())};
}

Stmt build_set_state(ParseNode node) {
    std::optional<ParseNode> state = find_child(node, Rule::expression);
    // With no expression the state is the empty string literal.
    return Stmt::SetState{state ? build_expression(*state) : Expr::string("")};
}

Stmt build_delay(ParseNode node) {
    std::optional<ParseNode> duration = find_child(node, Rule::expression);
    // With no expression the delay is the number 0.
    return Stmt::Delay{duration ? build_expression(*duration) : Expr::number(0.0)};
}

Stmt build_randomize(ParseNode node) {
    Stmt::Randomize s;
    // With no expression, seed keeps the default value of Stmt::Randomize.
    if (std::optional<ParseNode> seed = find_child(node, Rule::expression))
        s.seed = build_expression(*seed);
    return s;
}

Stmt build_cooldown(ParseNode node, std::uint64_t line, std::uint64_t column) {
    // Child 0 is the cooldown expression and child 1 its block. The location is built with a null
    // file from the combined-text position, and it stays that way even when a source map later
    // remaps the statement's own position.
    return Stmt::Cooldown{build_expression(required_child(node, 0)),
                          build_block(required_child(node, 1)),
                          ast::SourceLoc{nullptr, line, column}};
}

Stmt build_scene(ParseNode node) {
    // Child 0 is the scene expression and child 1 its block; both must exist.
    return Stmt::Scene{build_expression(required_child(node, 0)),
                       build_block(required_child(node, 1))};
}

}  // namespace vezezavor::builder
