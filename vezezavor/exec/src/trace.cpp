// The statement trace switched on by VEZEZAVOR_TRACE.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "common/utf8.hpp"
#include "trace_internal.hpp"
#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {
namespace {

using ast::Expr;
using ast::Stmt;

// Tracing depends only on whether this variable is set and passes the UTF-8 check in
// trace_enabled_now; no particular value is looked for.
constexpr const char* kTraceVariable = "VEZEZAVOR_TRACE";

// Source lines of the files met by traced statements, read once per process.
struct SourceCache {
    // Held by source_line across both the lookup and the file read, so concurrent callers read a
    // given file at most once.
    std::mutex mutex;
    // Maps a file path to its lines as split_lines returns them. Entries are never removed, so a
    // file changed after its first read is still traced from the cached copy. Files that fail to
    // open or read are not stored and are retried on the next call. std::less<> allows lookup
    // without building a key string.
    std::map<std::string, std::vector<std::string>, std::less<>> files;
};

// The function-local static is built on first use and lives for the rest of the process.
SourceCache& source_cache() {
    static SourceCache cache;
    return cache;
}

// Splits on '\n' and strips one trailing '\r' from each line that a '\n' ended. For example
// "a\r\nb\n" gives {"a", "b"}: a final newline adds no empty line, while "a\n\nb" keeps the empty
// middle line. Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string line = text.substr(start, end - start);
        // Only lines ended by '\n' lose their '\r'. A last line without a newline keeps it, and
        // trim later removes it from the trace.
        if (!last && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // For the last line end equals text.size(), so start passes the end and the loop stops.
        start = end + 1;
    }
    return lines;
}

std::optional<std::string> source_line(const ast::StmtNode& node) {
    if (!node.file || node.line == 0) return std::nullopt;
    SourceCache& cache = source_cache();
    std::lock_guard lock(cache.mutex);
    auto it = cache.files.find(*node.file);
    if (it == cache.files.end()) {
        // Binary mode keeps '\r' bytes as they are, so split_lines sees the same text on every
        // platform.
        std::ifstream in(*node.file, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream content;
        content << in.rdbuf();
        // A failed read returns before emplace, so nothing is cached for this file.
        if (in.bad()) return std::nullopt;
        it = cache.files.emplace(*node.file, split_lines(content.str())).first;
    }
    if (node.line > it->second.size()) return std::nullopt;
    return it->second[node.line - 1];
}

void collect_exprs(const std::vector<Expr>& exprs, std::vector<std::string>& names) {
    for (const Expr& e : exprs) collect_vars_from_expr(e, names);
}

void collect_optional(const std::optional<Expr>& expr, std::vector<std::string>& names) {
    if (expr) collect_vars_from_expr(*expr, names);
}

// Removes ASCII whitespace from both ends; all-whitespace input gives an empty view. The result
// points into the caller's string.
std::string_view trim(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// Reads the environment on every call, so setting or clearing the variable while running changes
// later statements. An unset variable or bytes that are not valid UTF-8 turn tracing off.
bool trace_enabled_now() {
    const char* value = std::getenv(kTraceVariable);
    return value != nullptr && common::utf8::is_valid(value);
}

// Appends every variable name in the expression, depth first and left to right, keeping
// duplicates. Number, String and Range add nothing. For a Call or Member only the arguments or the
// target are walked, so F(X).Y contributes just X.
void collect_vars_from_expr(const Expr& expr, std::vector<std::string>& names) {
    switch (expr.kind()) {
        case ast::ExprKind::Number:
        case ast::ExprKind::String:
        case ast::ExprKind::Range:
            return;
        case ast::ExprKind::Variable:
            names.push_back(expr.get<Expr::Variable>().name);
            return;
        case ast::ExprKind::Coordinate:
            collect_exprs(expr.get<Expr::Coordinate>().components, names);
            return;
        case ast::ExprKind::Mutation:
            // Each point adds its x names before its y names.
            for (const auto& [x, y] : expr.get<Expr::Mutation>().points) {
                collect_vars_from_expr(x, names);
                collect_vars_from_expr(y, names);
            }
            return;
        case ast::ExprKind::Call:
            collect_exprs(expr.get<Expr::Call>().args, names);
            return;
        case ast::ExprKind::Member:
            collect_vars_from_expr(*expr.get<Expr::Member>().target, names);
            return;
        case ast::ExprKind::Index:
            collect_vars_from_expr(*expr.get<Expr::Index>().target, names);
            collect_exprs(expr.get<Expr::Index>().args, names);
            return;
        case ast::ExprKind::Unary:
            collect_vars_from_expr(*expr.get<Expr::Unary>().operand, names);
            return;
        case ast::ExprKind::Binary:
            collect_vars_from_expr(*expr.get<Expr::Binary>().left, names);
            collect_vars_from_expr(*expr.get<Expr::Binary>().right, names);
            return;
    }
}

void collect_vars_from_target(const ast::AssignTarget& target, std::vector<std::string>& names) {
    if (const auto* v = target.get_if<ast::AssignTarget::Variable>()) {
        names.push_back(v->name);
    } else if (const auto* i = target.get_if<ast::AssignTarget::Index>()) {
        collect_vars_from_target(*i->target, names);
        collect_exprs(i->indices, names);
    } else if (const auto* m = target.get_if<ast::AssignTarget::Member>()) {
        collect_vars_from_target(*m->target, names);
    }
}

// Collects the names a statement reads or writes, in source order; kinds not listed add nothing.
// Duplicates are then dropped, keeping first occurrences, so X = X + Y gives X, Y.
std::vector<std::string> trace_names(const Stmt& stmt) {
    std::vector<std::string> names;
    switch (stmt.kind()) {
        case ast::StmtKind::Assignment: {
            const auto& s = stmt.get<Stmt::Assignment>();
            collect_vars_from_target(s.target, names);
            collect_vars_from_expr(s.value, names);
            break;
        }
        case ast::StmtKind::Print:
            collect_exprs(stmt.get<Stmt::Print>().items, names);
            collect_optional(stmt.get<Stmt::Print>().rate, names);
            break;
        case ast::StmtKind::If:
            collect_vars_from_expr(stmt.get<Stmt::If>().condition, names);
            break;
        case ast::StmtKind::While:
            collect_vars_from_expr(stmt.get<Stmt::While>().condition, names);
            break;
        case ast::StmtKind::For: {
            const auto& s = stmt.get<Stmt::For>();
            // The loop variable comes first, ahead of any names in the bounds.
            names.push_back(s.variable);
            collect_vars_from_expr(s.start, names);
            collect_vars_from_expr(s.end, names);
            collect_optional(s.step, names);
            break;
        }
        case ast::StmtKind::Return:
            collect_optional(stmt.get<Stmt::Return>().value, names);
            break;
        case ast::StmtKind::CallBasic:
            collect_exprs(stmt.get<Stmt::CallBasic>().args, names);
            break;
        case ast::StmtKind::SetState:
            collect_vars_from_expr(stmt.get<Stmt::SetState>().state, names);
            break;
        case ast::StmtKind::Delay:
            collect_vars_from_expr(stmt.get<Stmt::Delay>().duration, names);
            break;
        case ast::StmtKind::Const:
            // The constant's own name is listed before the names its value uses.
            names.push_back(stmt.get<Stmt::Const>().name);
            collect_vars_from_expr(stmt.get<Stmt::Const>().value, names);
            break;
        case ast::StmtKind::Pset:
            collect_vars_from_expr(stmt.get<Stmt::Pset>().point, names);
            collect_optional(stmt.get<Stmt::Pset>().color, names);
            break;
        case ast::StmtKind::Line:
            collect_vars_from_expr(stmt.get<Stmt::Line>().points, names);
            collect_optional(stmt.get<Stmt::Line>().color, names);
            break;
        case ast::StmtKind::Circle: {
            const auto& s = stmt.get<Stmt::Circle>();
            collect_vars_from_expr(s.center, names);
            collect_vars_from_expr(s.radius, names);
            collect_optional(s.color, names);
            collect_optional(s.fill, names);
            break;
        }
        case ast::StmtKind::PutImage: {
            const auto& s = stmt.get<Stmt::PutImage>();
            collect_vars_from_expr(s.image, names);
            collect_vars_from_expr(s.position, names);
            collect_optional(s.frame, names);
            break;
        }
        case ast::StmtKind::GfxPrint:
            collect_exprs(stmt.get<Stmt::GfxPrint>().items, names);
            break;
        case ast::StmtKind::PlayWav: {
            const auto& s = stmt.get<Stmt::PlayWav>();
            collect_vars_from_expr(s.name, names);
            collect_optional(s.volume, names);
            // Pan is an optional pair, and both halves are walked when it is present.
            if (s.pan) {
                collect_vars_from_expr(s.pan->first, names);
                collect_vars_from_expr(s.pan->second, names);
            }
            break;
        }
        case ast::StmtKind::PlayMp3:
            collect_vars_from_expr(stmt.get<Stmt::PlayMp3>().name, names);
            collect_optional(stmt.get<Stmt::PlayMp3>().volume, names);
            break;
        case ast::StmtKind::Sound:
            collect_vars_from_expr(stmt.get<Stmt::Sound>().frequency, names);
            collect_vars_from_expr(stmt.get<Stmt::Sound>().duration, names);
            break;
        default:
            break;
    }
    // Linear search keeps the first-seen order. Moving from names is harmless because names is
    // discarded after this loop.
    std::vector<std::string> unique;
    for (auto& name : names) {
        if (std::find(unique.begin(), unique.end(), name) == unique.end())
            unique.push_back(std::move(name));
    }
    return unique;
}

std::string format_trace_line(ExecContext& ctx, const ast::StmtNode& node,
                              const std::optional<std::string>& source_line) {
    std::string out = "[";
    out += ctx.get_thread_name().value_or("main");
    out += "] ";
    if (node.file) {
        out += fmt::format("{}:{},{}", *node.file, node.line, node.column);
    } else {
        out += fmt::format("line {}, column {}", node.line, node.column);
    }
    // Each entry of the call stack is added in the order get_call_stack returns it, joined by " >
    // ".
    const std::vector<std::string> calls = ctx.get_call_stack();
    for (const auto& call : calls) {
        out += " > ";
        out += call;
    }
    const std::vector<std::string> names = trace_names(node.stmt);
    if (!names.empty()) {
        out += " {";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out += ", ";
            out += names[i];
            out += '=';
            // Values are read from the context when this runs, so they show the state at the
            // moment write_trace is called.
            ctx.get(names[i]).append_display(out);
        }
        out += '}';
    }
    // The separator is always written, so a statement with no readable source line ends in "| ".
    out += " | ";
    if (source_line) out += trim(*source_line);
    return out;
}

void write_trace(ExecContext& ctx, const ast::StmtNode& node) {
    // Builds the whole line first, then writes it with a single fwrite and flushes, so a trace
    // line appears at once even when stderr is buffered.
    std::string line = format_trace_line(ctx, node, source_line(node));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vezezavor::exec
