#pragma once
// The emitter shared by the translation's three parts: declarations and
// statements (emit.cpp), expressions and calls (emit_expr.cpp), and the
// stage programs with their inputs and outputs (emit_stage.cpp).

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ast.hpp"
#include "types.hpp"

namespace vozorode::wgsl {

inline constexpr int kUniformBinding = 0;
inline constexpr int kSamplerBinding = 2;
inline constexpr std::size_t kMaxTypeComponents = 4096;
// Zero values of large types repeat; the GLSL text is bounded as a whole.
inline constexpr std::size_t kMaxOutputBytes = 4 * 1024 * 1024;

// Thrown inside the emitter only and turned into the error result at its
// boundary: a failure deep in an expression ends the whole translation.
struct Abort {
    Failure failure;
};

[[noreturn]] inline void fail(int line, std::string message) {
    throw Abort{Failure{line, std::move(message)}};
}

// A name that can simply take its prefix: prefix, '_' and name then hold
// no "__", which GLSL reserves.
inline bool is_clean_name(std::string_view name) {
    return !name.empty() && name.front() != '_' && name.back() != '_' &&
           name.find("__") == std::string_view::npos;
}

class Namer {
  public:
    explicit Namer(std::string prefix) : prefix_(std::move(prefix)) {}
    // The same WGSL name always gets the same GLSL name; different names
    // never share one, and none contains "__".
    std::string operator()(const std::string& name) {
        auto found = names_.find(name);
        if (found != names_.end()) return found->second;
        std::string out;
        if (is_clean_name(name)) {
            out = prefix_ + "_" + name;
        } else {
            std::string stripped;
            for (const char c : name) {
                if (c != '_') stripped += c;
            }
            out = fmt::format("{}{}_{}", prefix_, ++counter_, stripped.empty() ? "x" : stripped);
        }
        names_.emplace(name, out);
        return out;
    }

  private:
    std::string prefix_;
    std::map<std::string, std::string> names_;
    int counter_ = 0;
};

struct Typed {
    std::string text;
    Type type;
};

struct Symbol {
    enum class Kind : std::uint8_t { Let, Var, Const, Param, Uniform, Texture, Sampler };
    Kind kind = Kind::Let;
    Type type;
    std::string glsl;
    int binding = -1;
    // A constant of abstract type has one text per scalar it may become, so
    // that each use gets the type its context asks for.
    std::map<Scalar, std::string> abstract_texts;
};

struct FnInfo {
    const FnDecl* decl = nullptr;
    std::string glsl;
    std::vector<Type> params;
    Type result;
    std::string text;  // prototype-less definition
    std::string prototype;
    std::set<std::string> callees;
    bool uses_discard = false;
    bool uses_implicit_lod = false;
    bool emitted = false;
    bool in_progress = false;
};

// One value that crosses a stage boundary.
struct IoValue {
    std::string access;  // how the entry point's argument or result reaches it
    Type type;
    std::optional<int> location;
    std::string builtin;
    int line = 0;
};

inline const Attribute* find_attr(const std::vector<Attribute>& attrs, std::string_view name) {
    for (const auto& a : attrs) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

inline std::int64_t attr_int(const Attribute& a) {
    if (a.args.size() != 1 || a.args[0]->kind != Expr::Kind::IntLit)
        fail(a.line, fmt::format("@{} needs one whole number", a.name));
    std::string digits = a.args[0]->text;
    while (!digits.empty() && (digits.back() == 'i' || digits.back() == 'u')) digits.pop_back();
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size() || value < 0 || value > 1000000)
        fail(a.line, fmt::format("@{} needs a small whole number", a.name));
    return value;
}

inline std::string attr_word(const Attribute& a) {
    if (a.args.size() != 1 || a.args[0]->kind != Expr::Kind::Ident)
        fail(a.line, fmt::format("@{} needs a name", a.name));
    return a.args[0]->text;
}
class Emitter {
  public:
    Emitter(const Module& module, const Limits& limits) : module_(module), limits_(limits) {}

    GlslProgram run();

  private:
    // ------------------------------------------------------------------ types
    void declare_types();

    Type resolve(const TypeExpr& t, int depth = 0);

    static std::size_t components(const Type& t);

    bool is_type_name(const TypeExpr& t) const;

    void check_new_module_name(const std::string& name, int line);

    // ---------------------------------------------------------------- globals
    void declare_globals();

    // Globals may be used before their declaration; each is declared when
    // first needed, so GLSL sees them in dependency order.
    void declare_global(const GlobalVar& g);

    void declare_constant(const std::string& name, const TypeExpr* declared, const Expr& init,
                          int line, Symbol& sym, std::string& out);

    void declare_var(const GlobalVar& g, Symbol& sym);

    void check_uniform_block(const Type& type, int line);

    // -------------------------------------------------------------- functions
    void declare_functions();

    const FnInfo& entry(const std::string& name, std::string_view stage);

    void emit_function(FnInfo& fn);

    // ------------------------------------------------------------- statements
    void block_body(const Block& b, std::string& out);

    void nested_block(const Block& b, std::string& out);

    void declare_local(const std::string& name, Symbol sym, int line);

    void statement(const Stmt& s, std::string& out);

    void loop_body(const Block& body, std::string& out);

    void if_chain(const Stmt& s, std::string& out);

    std::string condition(const Expr& e, std::string_view what);

    // Declarations, assignments, increments and calls, without the ';'.
    std::string simple(const Stmt& s);

    // The left side of an assignment: rooted in a var.
    Typed reference(const Expr& e);

    // ------------------------------------------------------------ expressions
    const Symbol* lookup(const std::string& name);

    void expect_type(const Type& got, const Type& want, int line, std::string_view what);

    // The value of an expression. `want` is the type its context expects;
    // an abstract value becomes that type when it converts.
    Typed value_of(const Expr& e, const Type* want, bool as_statement = false);

    Typed value_inner(const Expr& e, const Type* want, bool as_statement);

    static std::optional<Scalar> wanted_scalar(const Type* want);

    Typed literal(const Expr& e, const Type* want);

    static std::string float_text(double value);

    Typed identifier(const Expr& e, const Type* want);

    static bool is_swizzle(const std::string& s);

    Typed member(const Expr& e);

    Typed index(const Expr& e);

    Typed unary(const Expr& e, const Type* want);

    // Both operands of a binary operator. The right one is read with the
    // left's type in mind, and the left one again when it was abstract.
    Typed binary_op(const std::string& op, Typed left, const Expr& right_expr, int line,
                    const Expr* left_expr = nullptr, const Type* want = nullptr);

    // ------------------------------------------------------------------ calls
    std::vector<Typed> arguments(const Expr& e, const Type* want = nullptr);

    // Reads the arguments again so that abstract ones take `target`'s scalar.
    void settle(const Expr& e, std::vector<Typed>& args, Scalar target);

    static std::string join(const std::vector<Typed>& args);

    Typed call(const Expr& e, const Type* want, bool as_statement);

    Typed construct(const Expr& e, const Type* want);

    Typed vector_constructor(const Expr& e, const Type& type, std::vector<Typed> args);

    const Symbol& texture_arg(const Expr& e, Symbol::Kind kind);

    Typed builtin(const Expr& e, const Type* want);

    // ----------------------------------------------------------------- stages
    void reachable(const std::string& name, std::vector<const FnInfo*>& out,
                   std::set<std::string>& seen);

    void check_stage(const FnInfo& vs, std::string_view stage);

    // How each value of an entry point's parameter or result travels.
    void collect_io(const std::vector<Attribute>& attrs, const Type& type,
                    const std::string& access, int line, std::vector<IoValue>& out);

    std::string stage_text(const FnInfo& entry_fn, bool vertex);

    const Module& module_;
    const Limits& limits_;
    Namer value_names_{"v"};
    Namer function_names_{"f"};
    Namer type_names_{"t"};
    Namer member_names_{"m"};

    std::map<std::string, const AliasDecl*> aliases_;
    std::map<std::string, std::unique_ptr<StructInfo>> structs_;
    std::vector<const StructInfo*> struct_order_;
    std::set<std::string> module_names_;
    std::map<std::string, const GlobalVar*> pending_globals_;
    std::set<std::string> declaring_;
    std::map<std::string, Symbol> globals_;
    std::string globals_text_;
    std::set<int> bindings_;
    const StructInfo* uniform_block_ = nullptr;
    std::map<std::string, FnInfo> functions_;
    std::map<int, Type> vertex_outputs_;

    FnInfo* current_ = nullptr;
    std::vector<std::map<std::string, Symbol>> scopes_;
    std::string indent_;
    int loop_depth_ = 0;
    std::size_t depth_ = 0;
    bool negated_literal_ = false;
    bool uses_fmod_ = false;
    bool uses_imod_ = false;
    std::size_t output_bytes_ = 0;
};

}  // namespace vozorode::wgsl
