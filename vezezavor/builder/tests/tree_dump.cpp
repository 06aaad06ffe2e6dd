/*
 * Turns a built syntax tree into plain text so tests can compare it with expected strings.
 * dump_expr renders an expression recursively in a prefix form. dump_stmt joins a statement's kind
 * name from kKindNames with the fields the Fields visitor formats for its payload. dump_program
 * feeds each top-level statement to a Dumper, which writes its position, its dump and then its
 * nested blocks, indented two spaces per level. Graphics payloads and behaviour, pattern and
 * shader definitions get their text from graphics_fields, definition_header and definition_lines.
 * Enum values appear as their integers.
 */
#include "tree_dump.hpp"

#include "graphics_dump.hpp"

#include "definitions_dump.hpp"

#include <array>
#include <cstdio>
#include <string_view>
#include <type_traits>

namespace vezezavor::builder::testing {

namespace {

using namespace ast;

// Built from the same X-macro list that defines StmtKind, so each name sits at its kind's numeric
// value, which dump_stmt uses as the index.
constexpr std::array<std::string_view, kStmtKindCount> kKindNames = {
#define VZ_TEST_KIND_NAME(name) #name,
    VEZEZAVOR_AST_STMT_KINDS(VZ_TEST_KIND_NAME)
#undef VZ_TEST_KIND_NAME
};

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Expressions joined by ", " inside brackets: [A, B], or [] when empty.
std::string list(const std::vector<Expr>& exprs) {
    std::string out = "[";
    for (std::size_t i = 0; i < exprs.size(); ++i) {
        if (i > 0) out += ", ";
        out += dump_expr(exprs[i]);
    }
    return out + "]";
}

std::string names(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += items[i];
    }
    return out + "]";
}

// An absent optional prints "-". The string overload quotes present text, so an empty string ("")
// stays distinct from absence.
std::string opt(const std::optional<Expr>& expr) {
    return expr ? dump_expr(*expr) : "-";
}

std::string opt(const std::optional<std::string>& text) {
    return text ? quoted(*text) : "-";
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

// %g keeps at most six significant digits and drops a trailing ".0": 30 prints as 30 and 0.5 as
// 0.5, but 1234567 prints as 1.23457e+06.
std::string number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Recurses through the target chain. Any target that is neither a Variable nor an Index is read as
// a Member. For example, a(1).x dumps as Member(Index(A, [1]), X).
std::string target(const AssignTarget& t) {
    if (auto* v = t.get_if<AssignTarget::Variable>()) return v->name;
    if (auto* i = t.get_if<AssignTarget::Index>())
        return "Index(" + target(*i->target) + ", " + list(i->indices) + ")";
    const auto& m = std::get<AssignTarget::Member>(t.node);
    return "Member(" + target(*m.target) + ", " + m.member + ")";
}

// Each parameter shows as "name val" or "name ref". A trailing "!" marks a mode written
// explicitly, e.g. [A val, B ref!].
std::string params(const std::vector<ParamDef>& ps) {
    std::string out = "[";
    for (std::size_t i = 0; i < ps.size(); ++i) {
        if (i > 0) out += ", ";
        out += ps[i].name + (ps[i].by_ref ? " ref" : " val") + (ps[i].mode_given ? "!" : "");
    }
    return out + "]";
}

// The type's enum integer, or "-" when no type was declared.
std::string basic_type(std::optional<BasicType> type) {
    if (!type) return "-";
    return std::to_string(static_cast<int>(type->value));
}

std::string bound(const ArrayBound& b) {
    if (auto* s = std::get_if<ArrayBound::Single>(&b.node)) return dump_expr(s->size);
    const auto& r = std::get<ArrayBound::Range>(b.node);
    return dump_expr(r.lower) + " TO " + dump_expr(r.upper);
}

// A declaration with bounds lists them in parentheses, e.g. A(10, 1 TO 5) type 2. A scalar omits
// the parentheses.
std::string decls(const std::vector<DimDecl>& ds) {
    std::string out = "[";
    for (std::size_t i = 0; i < ds.size(); ++i) {
        if (i > 0) out += ", ";
        out += ds[i].name;
        if (!ds[i].bounds.empty()) {
            out += "(";
            for (std::size_t j = 0; j < ds[i].bounds.size(); ++j)
                out += (j ? ", " : "") + bound(ds[i].bounds[j]);
            out += ")";
        }
        out += " type " + basic_type(ds[i].declared_type);
    }
    return out + "]";
}

std::string do_test(const std::optional<DoCondition>& c) {
    if (!c) return "-";
    return std::string(c->until ? "UNTIL " : "WHILE ") + dump_expr(c->condition);
}

// Plain numbers with no '#', matching the "Close [7, 0, 255]" form.
std::string handles(const std::vector<FileHandle>& hs) {
    std::string out = "[";
    for (std::size_t i = 0; i < hs.size(); ++i) out += (i ? ", " : "") + std::to_string(hs[i]);
    return out + "]";
}

// A Value matcher prints its expression, a Range "low TO high". IS prints its comparison operator
// as an integer before the value.
std::string case_expr(const CaseExpr& c) {
    if (auto* v = std::get_if<CaseExpr::Value>(&c.node)) return dump_expr(v->value);
    if (auto* r = std::get_if<CaseExpr::Range>(&c.node))
        return dump_expr(r->low) + " TO " + dump_expr(r->high);
    const auto& is = std::get<CaseExpr::Is>(c.node);
    return "IS " + std::to_string(static_cast<int>(is.op)) + " " + dump_expr(is.value);
}

// The data type is printed bare, not quoted: [HP AS INTEGER].
std::string data_fields(const std::vector<VodadNetDataField>& fields) {
    std::string out = "[";
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += (i ? ", " : "") + fields[i].name + " AS " + fields[i].data_type;
    return out + "]";
}

// The fields of each payload, in declaration order.
struct Fields {
    template <StmtKind K>
    std::string operator()(const stmt::NoPayload<K>&) const {
        return "";
    }
    template <StmtKind K>
    std::string operator()(const stmt::SubCallPayload<K>& s) const {
        // Name, argument list and label, e.g. "T [] AS \"a\"".
        return s.name + " " + list(s.args) + " AS " + quoted(s.label);
    }
    template <StmtKind K>
    std::string operator()(const stmt::StopLabelPayload<K>& s) const {
        return opt(s.label);
    }
    template <StmtKind K>
    std::string operator()(const stmt::HandlerLabelPayload<K>& s) const {
        return quoted(s.label);
    }
    template <StmtKind K>
    std::string operator()(const stmt::DimPayload<K>& s) const {
        return decls(s.decls);
    }
    template <StmtKind K>
    std::string operator()(const stmt::ArrayValuePayload<K>& s) const {
        return s.name + ", " + dump_expr(s.value);
    }
    template <StmtKind K>
    std::string operator()(const stmt::LoadClipPayload<K>& s) const {
        return "path " + dump_expr(s.path) + " name " + dump_expr(s.name);
    }
    template <StmtKind K>
    std::string operator()(const stmt::FadePayload<K>& s) const {
        // fade_out picks the word between name and duration: "S out 1".
        return dump_expr(s.name) + (s.fade_out ? " out " : " in ") + dump_expr(s.duration);
    }
    template <StmtKind K>
    std::string operator()(const stmt::StopClipPayload<K>& s) const {
        return opt(s.name);
    }

    std::string operator()(const Stmt::Assignment& s) const {
        return target(s.target) + " = " + dump_expr(s.value);
    }
    std::string operator()(const Stmt::Print& s) const {
        // rate is optional and shows "-" when absent. The two flags follow, giving "Print [A, B]
        // rate - no_newline false words false".
        return list(s.items) + " rate " + opt(s.rate) + " no_newline " + flag(s.no_newline) +
               " words " + flag(s.words);
    }
    std::string operator()(const Stmt::Input& s) const {
        return "prompt " + opt(s.prompt) + " cursor " + opt(s.cursor) + " " + names(s.variables);
    }
    std::string operator()(const Stmt::If& s) const { return dump_expr(s.condition); }
    std::string operator()(const Stmt::While& s) const { return dump_expr(s.condition); }
    std::string operator()(const Stmt::DoLoop& s) const {
        return "top " + do_test(s.top_condition) + " bottom " + do_test(s.bottom_condition);
    }
    std::string operator()(const Stmt::For& s) const {
        // An omitted STEP shows as "-", not as a default of 1.
        return s.variable + " = " + dump_expr(s.start) + " TO " + dump_expr(s.end) + " STEP " +
               opt(s.step);
    }
    std::string operator()(const Stmt::SelectCase& s) const { return dump_expr(s.selector); }
    std::string operator()(const Stmt::DefineFunction& s) const {
        return s.name + " " + params(s.params) + " returns " + basic_type(s.return_type);
    }
    std::string operator()(const Stmt::DefineSub& s) const {
        return s.name + " " + params(s.params);
    }
    std::string operator()(const Stmt::FunctionDef& s) const {
        return s.name + " " + params(s.params);
    }
    std::string operator()(const Stmt::SubDef& s) const { return s.name + " " + params(s.params); }
    std::string operator()(const Stmt::Return& s) const { return opt(s.value); }
    std::string operator()(const Stmt::CallBasic& s) const { return s.name + " " + list(s.args); }
    std::string operator()(const Stmt::CallTimer& s) const {
        // once selects AFTER, otherwise EVERY. The unit is the enum integer, giving "CallTimer T
        // [] AFTER 1 unit 1 AS \"a\"".
        return s.name + " " + list(s.args) + (s.once ? " AFTER " : " EVERY ") +
               dump_expr(s.interval) + " unit " + std::to_string(static_cast<int>(s.unit)) +
               " AS " + quoted(s.label);
    }
    std::string operator()(const Stmt::Event& s) const { return quoted(s.name); }
    std::string operator()(const Stmt::SetState& s) const { return dump_expr(s.state); }
    std::string operator()(const Stmt::Const& s) const {
        return s.name + " = " + dump_expr(s.value);
    }
    std::string operator()(const Stmt::Erase& s) const { return names(s.names); }
    std::string operator()(const Stmt::Swap& s) const { return s.first + ", " + s.second; }
    std::string operator()(const Stmt::TypeDef& s) const { return s.name; }
    std::string operator()(const Stmt::Delay& s) const { return dump_expr(s.duration); }
    std::string operator()(const Stmt::Randomize& s) const { return opt(s.seed); }
    std::string operator()(const Stmt::Cooldown& s) const {
        // The source location is shown as the id. A recorded file adds only the marker "file!",
        // not its name.
        return dump_expr(s.duration) + " id " + std::to_string(s.loc.line) + ":" +
               std::to_string(s.loc.column) + (s.loc.file ? " file!" : "");
    }
    std::string operator()(const Stmt::Goto& s) const { return s.label; }
    std::string operator()(const Stmt::Label& s) const { return s.name; }
    std::string operator()(const Stmt::DataBlock& s) const {
        return quoted(s.name) + " " + list(s.values);
    }
    std::string operator()(const Stmt::OpenData& s) const {
        return quoted(s.name) + " #" + std::to_string(s.handle);
    }
    std::string operator()(const Stmt::OpenFile& s) const {
        return dump_expr(s.path) + " #" + std::to_string(s.handle) + " mode " +
               std::to_string(static_cast<int>(s.mode));
    }
    std::string operator()(const Stmt::Read& s) const {
        return "#" + std::to_string(s.handle) + " " + names(s.variables);
    }
    std::string operator()(const Stmt::LineInput& s) const {
        return "#" + std::to_string(s.handle) + " " + s.variable;
    }
    std::string operator()(const Stmt::PrintFile& s) const {
        return "#" + std::to_string(s.handle) + " " + list(s.items);
    }
    std::string operator()(const Stmt::Close& s) const { return handles(s.handles); }
    std::string operator()(const Stmt::Restore& s) const {
        // RESTORE without a handle prints "-". Otherwise the handle prints with a '#' prefix, as
        // in "Restore #256".
        return s.handle ? "#" + std::to_string(*s.handle) : "-";
    }
    std::string operator()(const Stmt::SaveText& s) const {
        return dump_expr(s.path) + ", " + dump_expr(s.content);
    }
    std::string operator()(const Stmt::SaveJson& s) const {
        return dump_expr(s.path) + ", " + dump_expr(s.value);
    }
    std::string operator()(const Stmt::Scene& s) const { return dump_expr(s.name); }
    std::string operator()(const Stmt::PlayWav& s) const {
        // pan is an optional pair printed as "left, right", or "-" when absent.
        return dump_expr(s.name) + " loop " + opt(s.loop) + " volume " + opt(s.volume) + " pan " +
               (s.pan ? dump_expr(s.pan->first) + ", " + dump_expr(s.pan->second) : "-");
    }
    std::string operator()(const Stmt::PlayMp3& s) const {
        return dump_expr(s.name) + " loop " + opt(s.loop) + " volume " + opt(s.volume) +
               " events " + list(s.events);
    }
    std::string operator()(const Stmt::Play& s) const {
        return dump_expr(s.mml) + " background " + flag(s.background);
    }
    std::string operator()(const Stmt::Sound& s) const {
        return dump_expr(s.frequency) + ", " + dump_expr(s.duration);
    }
    std::string operator()(const Stmt::PlayMusic& s) const { return dump_expr(s.song); }
    // Player sprites print start, end and count. Host sprites print start and end only. Each
    // prints "-" when unset, so a missing block differs from 0 TO 0.
    std::string operator()(const Stmt::VodadNetBlock& s) const {
        const VodadNetConfig& c = s.config;
        std::string out =
            "player_data " + data_fields(c.player_data) + " host_data " + data_fields(c.host_data);
        out += " player_sprites ";
        out += c.player_sprites ? std::to_string(c.player_sprites->start) + " TO " +
                                      std::to_string(c.player_sprites->end) + " COUNT " +
                                      std::to_string(c.player_sprites->count)
                                : "-";
        out += " host_sprites ";
        out += c.host_sprites ? std::to_string(c.host_sprites->start) + " TO " +
                                    std::to_string(c.host_sprites->end)
                              : "-";
        // std::string("-") gives both branches of the conditional the same type.
        out += " tick_rate " + (c.tick_rate ? std::to_string(*c.tick_rate) : std::string("-"));
        return out + " particles " + flag(c.particles);
    }
    std::string operator()(const Stmt::GamepadMap& s) const {
        return dump_expr(s.button) + ", " + dump_expr(s.key);
    }
    std::string operator()(const Stmt::GamepadSetImage& s) const {
        return dump_expr(s.button) + ", " + dump_expr(s.image);
    }
    std::string operator()(const Stmt::GamepadAlpha& s) const { return dump_expr(s.alpha); }
    // Only the body carries content, and Dumper prints it as a nested block.
    std::string operator()(const Stmt::ForPurchase&) const { return ""; }
    std::string operator()(const Stmt::PurchaseNew& s) const { return dump_expr(s.product); }

    // -- behaviour, pattern and shader definitions (definitions_dump.cpp)
    std::string operator()(const Stmt::BehaviorDef& s) const { return definition_header(s); }
    std::string operator()(const Stmt::PatternDef& s) const { return definition_header(s); }
    std::string operator()(const Stmt::ShaderDef& s) const { return definition_header(s); }

    // -- graphics and sprite statements (graphics_dump.cpp)
    template <typename T>
    requires requires(const T& s) { graphics_fields(s); }
    // The requires-expression accepts any payload that graphics_fields has an overload for.
    std::string operator()(const T& s) const { return graphics_fields(s); }

    // A payload without a text form of its own shows its kind only.
    template <typename T>
    std::string operator()(const T&) const {
        // Reached only by payloads that no earlier overload matches.
        return "...";
    }
};

// Accumulates the dump in out. depth_ counts indentation levels, each two spaces wide.
class Dumper {
  public:
    std::string out;

    // Writes "line:column", plus the file when one is recorded, then the statement's dump. It then
    // recurses into any nested blocks, so bodies follow their owner line.
    void node(const StmtNode& n) {
        std::string position = std::to_string(n.line) + ":" + std::to_string(n.column);
        if (n.file) position += " " + *n.file;
        line(position + " " + dump_stmt(n.stmt));
        bodies(n.stmt);
    }

  private:
    int depth_ = 0;

    void line(const std::string& text) {
        out.append(static_cast<std::size_t>(depth_) * 2, ' ');
        out += text;
        out += '\n';
    }

    // The label goes one level deeper than the owning statement, its statements two levels deeper.
    // Taking 2 afterwards restores the caller's depth. Under a top-level For, "  body:" is
    // followed by "    3:5 Print ...".
    void block(const std::string& label, const Block& b) {
        ++depth_;
        line(label + ":");
        ++depth_;
        for (const StmtNode& n : b.statements) node(n);
        depth_ -= 2;
    }

    // Only kinds that own blocks print anything here. An If prints then, each elseif headed by its
    // condition, and else only when present.
    void bodies(const Stmt& stmt) {
        switch (stmt.kind()) {
            case StmtKind::If: {
                const auto& s = stmt.get<Stmt::If>();
                block("then", s.then_block);
                for (const ElseIfClause& c : s.elseif_clauses)
                    block("elseif " + dump_expr(c.condition), c.body);
                if (s.else_block) block("else", *s.else_block);
                break;
            }
            case StmtKind::While:
                block("body", stmt.get<Stmt::While>().body);
                break;
            case StmtKind::DoLoop:
                block("body", stmt.get<Stmt::DoLoop>().body);
                break;
            case StmtKind::For:
                block("body", stmt.get<Stmt::For>().body);
                break;
            case StmtKind::SelectCase: {
                const auto& s = stmt.get<Stmt::SelectCase>();
                for (const CaseClause& c : s.cases) {
                    std::string label = "case";
                    for (std::size_t i = 0; i < c.matchers.size(); ++i)
                        label += (i ? ", " : " ") + case_expr(c.matchers[i]);
                    block(label, c.body);
                }
                if (s.case_else) block("case else", *s.case_else);
                break;
            }
            case StmtKind::FunctionDef:
                block("body", *stmt.get<Stmt::FunctionDef>().body);
                break;
            case StmtKind::SubDef:
                block("body", *stmt.get<Stmt::SubDef>().body);
                break;
            case StmtKind::Cooldown:
                block("body", stmt.get<Stmt::Cooldown>().body);
                break;
            case StmtKind::Scene:
                block("body", stmt.get<Stmt::Scene>().body);
                break;
            case StmtKind::ForSprites:
                block("body", stmt.get<Stmt::ForSprites>().body);
                break;
            case StmtKind::ForCollisions:
                block("body", stmt.get<Stmt::ForCollisions>().body);
                break;
            case StmtKind::ForMapData:
                block("body", stmt.get<Stmt::ForMapData>().body);
                break;
            case StmtKind::ForPurchase:
                block("body", stmt.get<Stmt::ForPurchase>().body);
                break;
            case StmtKind::BehaviorDef:
            case StmtKind::PatternDef:
            case StmtKind::ShaderDef:
                // Each definition line is written at the current depth, so it sits at the same
                // indentation as the definition's own line.
                for (const std::string& text : definition_lines(stmt)) line(text);
                break;
            default:
                break;
        }
    }
};

}  // namespace

// Recurses into child expressions. Operators print as enum integers, so a + b * c can appear as
// Binary(13, A, Binary(12, B, C)).
std::string dump_expr(const Expr& expr) {
    switch (expr.kind()) {
        case ExprKind::Number:
            return number(expr.get<Expr::Number>().value);
        case ExprKind::String:
            return quoted(expr.get<Expr::String>().value);
        case ExprKind::Variable:
            return expr.get<Expr::Variable>().name;
        case ExprKind::Range: {
            const auto& r = expr.get<Expr::Range>();
            return "Range(" + list(r.start) + ", " + list(r.end) + ")";
        }
        case ExprKind::Coordinate:
            return "Coordinate(" + list(expr.get<Expr::Coordinate>().components) + ")";
        case ExprKind::Mutation: {
            std::string out = "Mutation(";
            const auto& points = expr.get<Expr::Mutation>().points;
            for (std::size_t i = 0; i < points.size(); ++i) {
                // The first pair opens with "(" and later ones with ", (", giving Mutation((1, 2),
                // (3, 4)).
                out += (i ? ", (" : "(") + dump_expr(points[i].first) + ", " +
                       dump_expr(points[i].second) + ")";
            }
            return out + ")";
        }
        case ExprKind::Call: {
            const auto& c = expr.get<Expr::Call>();
            return "Call(" + c.name + ", " + list(c.args) + ")";
        }
        case ExprKind::Member: {
            const auto& m = expr.get<Expr::Member>();
            return "Member(" + dump_expr(*m.target) + ", " + m.member + ")";
        }
        case ExprKind::Index: {
            const auto& i = expr.get<Expr::Index>();
            return "Index(" + dump_expr(*i.target) + ", " + list(i.args) + ")";
        }
        case ExprKind::Unary: {
            const auto& u = expr.get<Expr::Unary>();
            return "Unary(" + std::to_string(static_cast<int>(u.op)) + ", " +
                   dump_expr(*u.operand) + ")";
        }
        case ExprKind::Binary: {
            const auto& b = expr.get<Expr::Binary>();
            return "Binary(" + std::to_string(static_cast<int>(b.op)) + ", " + dump_expr(*b.left) +
                   ", " + dump_expr(*b.right) + ")";
        }
    }
    // Reached only by a kind value outside the cases handled above.
    return "?";
}

std::string dump_stmt(const Stmt& stmt) {
    std::string fields = stmt.visit(Fields{});
    // The kind name always comes first. A non-empty field text follows after one space: "For I = 1
    // TO 10 STEP -".
    std::string out(kKindNames[static_cast<std::size_t>(stmt.kind())]);
    if (!fields.empty()) out += " " + fields;
    return out;
}

std::string dump_program(const Program& program) {
    // A fresh Dumper starts at depth 0, so top-level statements are not indented.
    Dumper dumper;
    for (const StmtNode& n : program.statements) dumper.node(n);
    return dumper.out;
}

}  // namespace vezezavor::builder::testing
