/*
 * Renders built behaviour, pattern and shader definitions as fixed one-line text, so tests can
 * compare them with string literals and golden files. dump_variant, dump_behavior_command,
 * dump_pattern_step and dump_shader_expr each render one node and rely on dump_expr for ordinary
 * expressions. definition_header and definition_lines then combine them for a whole definition
 * statement. An absent optional prints as "-", a boolean as true/false and a plain double through
 * %g. Each variant is tested with get_if in a fixed order, and its last alternative is read with
 * std::get.
 */
#include "definitions_dump.hpp"

#include <array>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "tree_dump.hpp"

namespace vezezavor::builder::testing {

namespace {

using namespace ast;

// Joins dumped expressions as "[a, b]"; an empty list gives "[]".
std::string exprs(const std::vector<Expr>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + dump_expr(list[i]);
    return out + "]";
}

// An absent expression prints "-", which no dumped expression equals, so a missing value stays
// visible in the output.
std::string opt(const std::optional<Expr>& e) {
    return e ? dump_expr(*e) : "-";
}

std::string opt(const std::optional<VariantExpr>& v) {
    return v ? dump_variant(*v) : "-";
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

std::string pair(const ExprPair& p) {
    return "(" + dump_expr(p.first) + ", " + dump_expr(p.second) + ")";
}

// %g keeps at most six significant digits and drops trailing zeros: 0.5 gives "0.5", 1.0 gives "1"
// and 1234567 gives "1.23457e+06". 64 bytes holds any %g rendering of a double.
std::string real(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// An entry that is not Single is read as a Range and printed as "first TO last". For example,
// frames 1, 3 TO 6 give "[1, 3 TO 6]".
std::string frames(const std::vector<FrameSpec>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        out += i ? ", " : "";
        if (const auto* s = std::get_if<FrameSpec::Single>(&list[i].node)) {
            out += dump_expr(s->frame);
        } else {
            const auto& r = std::get<FrameSpec::Range>(list[i].node);
            out += dump_expr(r.first) + " TO " + dump_expr(r.last);
        }
    }
    return out + "]";
}

// A sprite centre prints as Sprite(expr); any other centre is read as a point and printed as
// Point(x, y).
std::string center(const OrbitCenter& c) {
    if (const auto* s = std::get_if<OrbitCenter::Sprite>(&c.node))
        return "Sprite(" + dump_expr(s->sprite) + ")";
    const auto& p = std::get<OrbitCenter::Point>(c.node);
    return "Point(" + dump_expr(p.x) + ", " + dump_expr(p.y) + ")";
}

// Holds one overload for each BehaviorCommand alternative that std::visit dispatches to. A command
// kind without an overload here will not compile. Each label follows the field, except that
// looping prints as "loop".
struct CommandFields {
    std::string operator()(const BehaviorCommand::Animate& c) const {
        return "Animate image " + dump_expr(c.image) + " frames " + frames(c.frames) +
               " framerate " + dump_variant(c.framerate) + " events_on " + exprs(c.events_on);
    }
    std::string operator()(const BehaviorCommand::Move& c) const {
        return "Move x " + dump_variant(c.x) + " y " + dump_variant(c.y) + " absolute_x " +
               flag(c.absolute_x) + " absolute_y " + flag(c.absolute_y);
    }
    std::string operator()(const BehaviorCommand::Velocity& c) const {
        return "Velocity vx " + dump_variant(c.vx) + " vy " + dump_variant(c.vy);
    }
    std::string operator()(const BehaviorCommand::Acceleration& c) const {
        return "Acceleration dx " + dump_variant(c.dx) + " dy " + dump_variant(c.dy);
    }
    // Points print as "(x, y)" pairs, and a missing speed prints "-".
    std::string operator()(const BehaviorCommand::Path& c) const {
        std::string points = "[";
        for (std::size_t i = 0; i < c.points.size(); ++i)
            points += (i ? ", " : "") + pair(c.points[i]);
        return "Path points " + points + "] speed " + opt(c.speed) + " absolute " +
               flag(c.absolute) + " loop " + flag(c.looping) + " pingpong " + flag(c.pingpong);
    }
    std::string operator()(const BehaviorCommand::Alpha& c) const {
        return "Alpha from " + dump_variant(c.from) + " to " + dump_variant(c.to) + " duration " +
               dump_variant(c.duration) + " loop " + flag(c.looping);
    }
    std::string operator()(const BehaviorCommand::Scale& c) const {
        return "Scale from " + dump_variant(c.from_x) + ", " + dump_variant(c.from_y) + " to " +
               dump_variant(c.to_x) + ", " + dump_variant(c.to_y) + " duration " +
               dump_variant(c.duration) + " loop " + flag(c.looping);
    }
    // from and origin are optional. A missing origin prints "-", while a bare ORIGIN is built as
    // (0, 0) and prints that pair.
    std::string operator()(const BehaviorCommand::Rotate& c) const {
        return "Rotate from " + opt(c.from) + " to " + dump_variant(c.to) + " duration " +
               dump_variant(c.duration) + " origin " + (c.origin ? pair(*c.origin) : "-") +
               " loop " + flag(c.looping);
    }
    std::string operator()(const BehaviorCommand::Origin& c) const {
        return "Origin x " + dump_variant(c.x) + " y " + dump_variant(c.y);
    }
    std::string operator()(const BehaviorCommand::FlipX& c) const {
        return "FlipX on " + flag(c.on);
    }
    std::string operator()(const BehaviorCommand::FlipY& c) const {
        return "FlipY on " + flag(c.on);
    }
    std::string operator()(const BehaviorCommand::Follow& c) const {
        return "Follow target " + dump_expr(c.target) + " distance " + dump_variant(c.distance) +
               " speed " + opt(c.speed);
    }
    std::string operator()(const BehaviorCommand::Orbit& c) const {
        return "Orbit center " + center(c.center) + " distance " + dump_variant(c.distance) +
               " speed " + opt(c.speed) + " decay " + opt(c.decay) + " clockwise " +
               flag(c.clockwise);
    }
    std::string operator()(const BehaviorCommand::Oscillate& c) const {
        return "Oscillate amp " + dump_variant(c.amp_x) + ", " + dump_variant(c.amp_y) + " speed " +
               opt(c.speed) + " decay " + opt(c.decay) + " persistent " + flag(c.persistent);
    }
    std::string operator()(const BehaviorCommand::Shake& c) const {
        return "Shake amplitude " + dump_variant(c.amplitude);
    }
    std::string operator()(const BehaviorCommand::Blink& c) const {
        return "Blink rate " + dump_variant(c.rate);
    }
    std::string operator()(const BehaviorCommand::Image& c) const {
        return "Image image " + dump_expr(c.image) + " frame " + opt(c.frame);
    }
    // param is printed raw, with no @ or default, and "-" when absent. from, to and duration are
    // all optional here.
    std::string operator()(const BehaviorCommand::Shader& c) const {
        return "Shader shader " + dump_expr(c.shader) + " param " + (c.param ? *c.param : "-") +
               " from " + opt(c.from) + " to " + opt(c.to) + " duration " + opt(c.duration) +
               " loop " + flag(c.looping);
    }
};

// The generic lambda is instantiated once per alternative, and exactly one if constexpr branch
// applies to each. Every branch returns std::string, as the trailing return type requires.
std::string command_text(const PatternCommand& c) {
    return std::visit(
        [](const auto& p) -> std::string {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, PatternCommand::Show>) return "Show";
            if constexpr (std::is_same_v<P, PatternCommand::Hide>) return "Hide";
            if constexpr (std::is_same_v<P, PatternCommand::Disable>) return "Disable";
            if constexpr (std::is_same_v<P, PatternCommand::Solid>) return "Solid";
            if constexpr (std::is_same_v<P, PatternCommand::Ghost>) return "Ghost";
            if constexpr (std::is_same_v<P, PatternCommand::Fade>)
                return "Fade(" + opt(p.speed) + ")";
            if constexpr (std::is_same_v<P, PatternCommand::Retag>)
                return "Retag(" + dump_expr(p.tag) + ")";
            if constexpr (std::is_same_v<P, PatternCommand::GotoPattern>)
                return "GotoPattern(" + dump_expr(p.name) + ")";
            if constexpr (std::is_same_v<P, PatternCommand::Event>)
                return "Event(" + dump_expr(p.name) + ")";
        },
        c.node);
}

// Duration and When print their expression; any other mode prints UntilComplete, which carries no
// data.
std::string mode_text(const PatternStepMode& m) {
    if (const auto* d = std::get_if<PatternStepMode::Duration>(&m.node))
        return "Duration(" + dump_expr(d->ticks) + ")";
    if (const auto* w = std::get_if<PatternStepMode::When>(&m.node))
        return "When(" + dump_expr(w->condition) + ")";
    return "UntilComplete";
}

// An enum's value is used directly as the index into these tables, so entry order must follow the
// enumerators' values. For example, the builtin with value 3 prints ScreenSize.
constexpr std::array<std::string_view, 6> kBuiltinNames = {"Image",      "Uv",   "Screen",
                                                           "ScreenSize", "Time", "Tick"};
constexpr std::array<std::string_view, 4> kOpNames = {"Add", "Sub", "Mul", "Div"};
constexpr std::array<std::string_view, 3> kParamTypeNames = {"Number", "Color", "Image"};

// A number default prints through %g, and a colour prints as Color(r, g, b, a) with each channel
// also through %g.
std::string shader_default(const std::optional<ShaderDefault>& d) {
    if (!d) return "-";
    if (const auto* n = std::get_if<ShaderDefault::Number>(&d->node)) return real(n->value);
    const auto& c = std::get<ShaderDefault::Color>(d->node);
    return "Color(" + real(c.r) + ", " + real(c.g) + ", " + real(c.b) + ", " + real(c.a) + ")";
}

}  // namespace

// A Fixed value prints as its bare expression, so "5" and a fixed 5 look alike. The variance forms
// print base, low and high, with NONZERO appended when set. A parameter prints as "@NAME=default",
// e.g. "@SPEED=4".
std::string dump_variant(const VariantExpr& value) {
    if (const auto* f = std::get_if<VariantExpr::Fixed>(&value.node)) return dump_expr(f->value);
    if (const auto* v = std::get_if<VariantExpr::Variance>(&value.node))
        return "Variance(" + dump_expr(v->base) + ", " + dump_expr(v->low) + ", " +
               dump_expr(v->high) + ")";
    if (const auto* v = std::get_if<VariantExpr::VarianceInt>(&value.node))
        return "VarianceInt(" + dump_expr(v->base) + ", " + dump_expr(v->low) + ", " +
               dump_expr(v->high) + (v->nonzero ? ", NONZERO)" : ")");
    const auto& p = std::get<VariantExpr::Param>(value.node).param;
    return "@" + p.name + "=" + dump_expr(p.default_);
}

std::string dump_behavior_command(const BehaviorCommand& command) {
    return std::visit(CommandFields{}, command.node);
}

// A behaviour step prints its name and mode. A command step prints its command and its optional
// "when" condition, or "-".
std::string dump_pattern_step(const PatternStep& step) {
    if (const auto* b = std::get_if<PatternStep::Behavior>(&step.node))
        return "Behavior " + dump_expr(b->behavior) + " " + mode_text(b->mode);
    const auto& c = std::get<PatternStep::Command>(step.node);
    return "Command " + command_text(c.command) + " when " + opt(c.when);
}

// Recursive: the swizzle, binary and negation children are held by pointer and dumped in turn. Any
// alternative not matched earlier is taken to be a negation.
std::string dump_shader_expr(const ShaderExpr& expr) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ShaderExpr::Number>) {
                return real(e.value);
            } else if constexpr (std::is_same_v<E, ShaderExpr::Builtin>) {
                return std::string(kBuiltinNames[static_cast<std::size_t>(e.builtin)]);
            } else if constexpr (std::is_same_v<E, ShaderExpr::Variable>) {
                return "Var(" + e.name + ")";
            } else if constexpr (std::is_same_v<E, ShaderExpr::Swizzle>) {
                return "Swizzle(" + dump_shader_expr(*e.target) + ", " + e.components + ")";
            } else if constexpr (std::is_same_v<E, ShaderExpr::Binary>) {
                return std::string(kOpNames[static_cast<std::size_t>(e.op)]) + "(" +
                       dump_shader_expr(*e.left) + ", " + dump_shader_expr(*e.right) + ")";
            } else if constexpr (std::is_same_v<E, ShaderExpr::Call>) {
                // The function is printed as its integer enum value, not a name, so the output
                // changes if the enumerators are renumbered.
                std::string out = "Call(" + std::to_string(static_cast<int>(e.func)) + ", [";
                for (std::size_t i = 0; i < e.args.size(); ++i)
                    out += (i ? ", " : "") + dump_shader_expr(e.args[i]);
                return out + "])";
            } else {
                return "Neg(" + dump_shader_expr(*e.operand) + ")";
            }
        },
        expr.node);
}

// A BEHAVIOR statement can hold several definitions, so its header gives only their count, e.g. "2
// definitions"; the names go into the body lines.
std::string definition_header(const Stmt::BehaviorDef& s) {
    return std::to_string(s.definitions.size()) + " definitions";
}

// A pattern header gives its name, its includes list and the loop flag.
std::string definition_header(const Stmt::PatternDef& s) {
    const PatternDef& d = s.definition;
    return dump_expr(d.name) + " includes " + exprs(d.includes) + " loop " + flag(d.looping);
}

std::string definition_header(const Stmt::ShaderDef& s) {
    return dump_expr(s.definition.name);
}

// Returns the body lines that go under a header. Definitions, pattern steps and shader lines are
// indented two spaces, and a behaviour's commands four spaces under their definition. A statement
// that is not a definition gives an empty vector.
std::vector<std::string> definition_lines(const Stmt& stmt) {
    std::vector<std::string> lines;
    if (const auto* b = stmt.get_if<Stmt::BehaviorDef>()) {
        for (const BehaviorDef& d : b->definitions) {
            std::string params = "[";
            for (std::size_t i = 0; i < d.params.size(); ++i)
                params +=
                    (i ? ", " : "") + d.params[i].name + "=" + dump_expr(d.params[i].default_);
            lines.push_back("  definition " + dump_expr(d.name) + " includes " + exprs(d.includes) +
                            " params " + params + "]");
            for (const BehaviorCommand& c : d.commands)
                lines.push_back("    " + dump_behavior_command(c));
        }
    } else if (const auto* p = stmt.get_if<Stmt::PatternDef>()) {
        for (const PatternStep& step : p->definition.steps)
            lines.push_back("  " + dump_pattern_step(step));
    } else if (const auto* s = stmt.get_if<Stmt::ShaderDef>()) {
        // Shader parameter declarations come first, each with its type name and default or "-",
        // followed by the body statements in order.
        for (const ShaderParamDecl& use : s->definition.params) {
            lines.push_back("  use " + use.name + " " +
                            std::string(kParamTypeNames[static_cast<std::size_t>(use.param_type)]) +
                            " default " + shader_default(use.default_));
        }
        // An assignment prints as "NAME = expr"; any other shader statement is read as SET COLOR.
        for (const ShaderStmt& line : s->definition.body.statements) {
            if (const auto* a = std::get_if<ShaderStmt::Assign>(&line.node))
                lines.push_back("  " + a->name + " = " + dump_shader_expr(a->value));
            else
                lines.push_back("  SET COLOR = " +
                                dump_shader_expr(std::get<ShaderStmt::SetColor>(line.node).value));
        }
    }
    return lines;
}

}  // namespace vezezavor::builder::testing
