// Checks a parsed WGSL module and writes it as a GLSL 330 vertex and
// fragment shader. Every WGSL name gets a prefix (values and functions
// "v_"/"f_", types "t_", members "m_"), so nothing the module declares can
// collide with a GLSL keyword, built-in or reserved name. Expressions are
// written fully parenthesised; literals get their concrete type from their
// context as WGSL's abstract numbers do.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "ast.hpp"
#include "types.hpp"

namespace vozorode::wgsl {
namespace {

constexpr int kUniformBinding = 0;
constexpr int kSamplerBinding = 2;
constexpr std::size_t kMaxTypeComponents = 4096;

// Thrown inside the emitter only and turned into the error result at its
// boundary: a failure deep in an expression ends the whole translation.
struct Abort {
    Failure failure;
};

[[noreturn]] void fail(int line, std::string message) {
    throw Abort{Failure{line, std::move(message)}};
}

// Names that WGSL itself gives a meaning and a module may not redeclare.
bool is_clean_name(std::string_view name) {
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

const Attribute* find_attr(const std::vector<Attribute>& attrs, std::string_view name) {
    for (const auto& a : attrs) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

std::int64_t attr_int(const Attribute& a) {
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

std::string attr_word(const Attribute& a) {
    if (a.args.size() != 1 || a.args[0]->kind != Expr::Kind::Ident)
        fail(a.line, fmt::format("@{} needs a name", a.name));
    return a.args[0]->text;
}

class Emitter {
  public:
    Emitter(const Module& module, const Limits& limits) : module_(module), limits_(limits) {}

    GlslProgram run() {
        declare_types();
        declare_globals();
        declare_functions();
        const FnInfo& vs = entry("vs_main", "vertex");
        const FnInfo& fs = entry("fs_main", "fragment");
        for (auto& [name, fn] : functions_) emit_function(fn);
        check_stage(vs, "vertex");
        GlslProgram program;
        program.vertex = stage_text(vs, true);
        program.fragment = stage_text(fs, false);
        return program;
    }

  private:
    // ------------------------------------------------------------------ types
    void declare_types() {
        for (const auto& a : module_.aliases) {
            check_new_module_name(a.name, a.line);
            aliases_.emplace(a.name, &a);
        }
        for (const auto& s : module_.structs) {
            check_new_module_name(s.name, s.line);
            auto info = std::make_unique<StructInfo>();
            info->name = s.name;
            info->glsl = type_names_(s.name);
            structs_.emplace(s.name, std::move(info));
        }
        // Member types may name structs declared later; GLSL wants each
        // struct after those it holds.
        std::set<std::string> done;
        std::set<std::string> visiting;
        std::function<void(const StructDecl&)> visit = [&](const StructDecl& s) {
            if (done.count(s.name)) return;
            if (!visiting.insert(s.name).second)
                fail(s.line, fmt::format("struct '{}' contains itself", s.name));
            StructInfo& info = *structs_.at(s.name);
            std::set<std::string> members;
            for (const auto& m : s.members) {
                if (!members.insert(m.name).second)
                    fail(m.line,
                         fmt::format("struct '{}' has two members named '{}'", s.name, m.name));
                Type t = resolve(m.type);
                if (t.kind == Type::Kind::Struct) {
                    for (const auto& other : module_.structs) {
                        if (other.name == t.record->name) visit(other);
                    }
                }
                if (t.kind == Type::Kind::Texture || t.kind == Type::Kind::Sampler || t.is_void())
                    fail(m.line, "a struct member must hold a value");
                info.members.push_back({m.name, member_names_(m.name), std::make_shared<Type>(t)});
            }
            visiting.erase(s.name);
            done.insert(s.name);
            struct_order_.push_back(&info);
        };
        for (const auto& s : module_.structs) visit(s);
    }

    Type resolve(const TypeExpr& t, int depth = 0) {
        if (depth > 32) fail(t.line, "type aliases nest too deeply");
        const auto scalar = [&](std::string_view name) -> std::optional<Scalar> {
            if (name == "f32") return Scalar::F32;
            if (name == "i32") return Scalar::I32;
            if (name == "u32") return Scalar::U32;
            if (name == "bool") return Scalar::Bool;
            return std::nullopt;
        };
        const auto no_args = [&] {
            if (!t.args.empty() || t.number)
                fail(t.line, fmt::format("'{}' takes no template arguments", t.name));
        };
        if (auto s = scalar(t.name)) {
            no_args();
            return Type::scalar_of(*s);
        }
        if (t.name == "vec2" || t.name == "vec3" || t.name == "vec4") {
            const int n = t.name[3] - '0';
            if (t.args.size() != 1 || t.number)
                fail(t.line, fmt::format("'{}' needs one element type", t.name));
            const Type elem = resolve(t.args[0], depth + 1);
            if (!elem.is_scalar()) fail(t.line, "a vector holds scalars");
            return Type::vector_of(elem.scalar, n);
        }
        if (t.name.size() == 5 && t.name.starts_with("vec") && t.name[3] >= '2' &&
            t.name[3] <= '4') {
            no_args();
            const char suffix = t.name[4];
            const Scalar s = suffix == 'f'   ? Scalar::F32
                             : suffix == 'i' ? Scalar::I32
                             : suffix == 'u'
                                 ? Scalar::U32
                                 : (fail(t.line, fmt::format("type '{}' is not supported", t.name)),
                                    Scalar::F32);
            return Type::vector_of(s, t.name[3] - '0');
        }
        if (t.name == "array") {
            if (t.args.size() != 1 || !t.number)
                fail(t.line, "an array needs an element type and a fixed length");
            const Type elem = resolve(t.args[0], depth + 1);
            if (elem.kind == Type::Kind::Array) fail(t.line, "arrays of arrays are not supported");
            if (!elem.is_numeric_shape() && elem.kind != Type::Kind::Struct)
                fail(t.line, "an array must hold values");
            if (*t.number < 1 || static_cast<std::size_t>(*t.number) > limits_.max_array_length)
                fail(t.line,
                     fmt::format("an array length must be 1 to {}", limits_.max_array_length));
            Type out;
            out.kind = Type::Kind::Array;
            out.size = static_cast<int>(*t.number);
            out.elem = std::make_shared<Type>(elem);
            if (components(out) > kMaxTypeComponents) fail(t.line, "the array is too large");
            return out;
        }
        if (t.name == "texture_2d") {
            if (t.args.size() != 1 || t.args[0].name != "f32")
                fail(t.line, "only texture_2d<f32> textures are supported");
            return Type::of_kind(Type::Kind::Texture);
        }
        if (t.name == "sampler") {
            no_args();
            return Type::of_kind(Type::Kind::Sampler);
        }
        if (auto found = structs_.find(t.name); found != structs_.end()) {
            no_args();
            Type out;
            out.kind = Type::Kind::Struct;
            out.record = found->second.get();
            return out;
        }
        if (auto found = aliases_.find(t.name); found != aliases_.end()) {
            no_args();
            return resolve(found->second->type, depth + 1);
        }
        fail(t.line, fmt::format("unknown type '{}'", t.name));
    }

    static std::size_t components(const Type& t) {
        switch (t.kind) {
            case Type::Kind::Vector:
                return static_cast<std::size_t>(t.size);
            case Type::Kind::Array:
                return static_cast<std::size_t>(t.size) * components(*t.elem);
            case Type::Kind::Struct: {
                std::size_t n = 0;
                for (const auto& m : t.record->members) n += components(*m.type);
                return n;
            }
            default:
                return 1;
        }
    }

    bool is_type_name(const TypeExpr& t) const {
        static const std::set<std::string, std::less<>> kNames = {
            "f32",   "i32",   "u32",   "bool",  "vec2",  "vec3",  "vec4",  "vec2f", "vec3f",
            "vec4f", "vec2i", "vec3i", "vec4i", "vec2u", "vec3u", "vec4u", "array"};
        return kNames.count(t.name) || structs_.count(t.name) || aliases_.count(t.name);
    }

    void check_new_module_name(const std::string& name, int line) {
        if (!module_names_.insert(name).second)
            fail(line, fmt::format("'{}' is declared twice", name));
    }

    // ---------------------------------------------------------------- globals
    void declare_globals() {
        for (const auto& g : module_.globals) check_new_module_name(g.name, g.line);
        for (const auto& g : module_.globals) pending_globals_.emplace(g.name, &g);
        for (const auto& g : module_.globals) declare_global(g);
    }

    // Globals may be used before their declaration; each is declared when
    // first needed, so GLSL sees them in dependency order.
    void declare_global(const GlobalVar& g) {
        if (globals_.count(g.name)) return;
        if (!declaring_.insert(g.name).second)
            fail(g.line, fmt::format("'{}' depends on itself", g.name));
        Symbol sym;
        sym.glsl = value_names_(g.name);
        if (g.is_const) {
            if (!g.init) fail(g.line, fmt::format("'{}' needs a value", g.name));
            declare_constant(g.name, g.type ? &*g.type : nullptr, *g.init, g.line, sym,
                             globals_text_);
        } else {
            declare_var(g, sym);
        }
        declaring_.erase(g.name);
        globals_.emplace(g.name, std::move(sym));
    }

    void declare_constant(const std::string& name, const TypeExpr* declared, const Expr& init,
                          int line, Symbol& sym, std::string& out) {
        sym.kind = Symbol::Kind::Const;
        if (declared) {
            sym.type = resolve(*declared);
            const Typed value = value_of(init, &sym.type);
            expect_type(value.type, sym.type, line, fmt::format("the value of '{}'", name));
            out += fmt::format("{}const {} {} = {};\n", indent_, glsl_name(sym.type), sym.glsl,
                               value.text);
            return;
        }
        const Typed value = value_of(init, nullptr);
        sym.type = value.type;
        if (value.type.is_abstract()) {
            sym.abstract_texts[value.type.scalar] = value.text;
            for (const Scalar target : {Scalar::I32, Scalar::U32, Scalar::F32}) {
                const Type t = with_scalar(value.type, target);
                if (!converts_to(value.type, t)) continue;
                try {
                    const Typed as = value_of(init, &t);
                    if (same_type(as.type, t)) sym.abstract_texts[target] = as.text;
                } catch (const Abort&) {
                    // Not representable in that type (a negative u32): uses
                    // that need it fail where they convert.
                }
            }
            return;
        }
        out += fmt::format("{}const {} {} = {};\n", indent_, glsl_name(sym.type), sym.glsl,
                           value.text);
    }

    void declare_var(const GlobalVar& g, Symbol& sym) {
        const Attribute* group = find_attr(g.attrs, "group");
        const Attribute* binding = find_attr(g.attrs, "binding");
        for (const auto& a : g.attrs) {
            if (a.name != "group" && a.name != "binding")
                fail(a.line, fmt::format("@{} is not allowed on a variable", a.name));
        }
        if (!g.type) fail(g.line, fmt::format("'{}' needs a type", g.name));
        const Type type = resolve(*g.type);
        const bool resource = g.address_space == "uniform" || type.kind == Type::Kind::Texture ||
                              type.kind == Type::Kind::Sampler;
        if (!resource) {
            if (g.address_space != "private")
                fail(g.line, fmt::format("'var<{}>' is not supported", g.address_space));
            if (group || binding) fail(g.line, "a private variable has no binding");
            sym.kind = Symbol::Kind::Var;
            sym.type = type;
            std::string init = zero_value(type);
            if (g.init) {
                const Typed value = value_of(*g.init, &type);
                expect_type(value.type, type, g.line, fmt::format("the value of '{}'", g.name));
                init = value.text;
            }
            globals_text_ += fmt::format("{} {} = {};\n", glsl_name(type), sym.glsl, init);
            return;
        }
        if (!group || !binding) fail(g.line, fmt::format("'{}' needs @group and @binding", g.name));
        if (attr_int(*group) != 0) fail(g.line, "only bind group 0 is supported");
        const auto number = static_cast<int>(attr_int(*binding));
        if (!bindings_.insert(number).second)
            fail(g.line, fmt::format("binding {} is used twice", number));
        if (g.init) fail(g.line, fmt::format("'{}' cannot have a value", g.name));
        sym.type = type;
        sym.binding = number;
        if (g.address_space == "uniform") {
            if (number != kUniformBinding) fail(g.line, "the uniform block belongs at binding 0");
            check_uniform_block(type, g.line);
            sym.kind = Symbol::Kind::Uniform;
            sym.glsl = "vz_uniforms";
            uniform_block_ = type.record;
        } else if (type.kind == Type::Kind::Sampler) {
            if (number != kSamplerBinding) fail(g.line, "the sampler belongs at binding 2");
            sym.kind = Symbol::Kind::Sampler;
        } else {
            if (!g.address_space.empty()) fail(g.line, "a texture has no address space");
            if (number == kUniformBinding || number == kSamplerBinding || number > 7)
                fail(g.line,
                     fmt::format("binding {} cannot hold a texture: use 1 or 3 to 7", number));
            sym.kind = Symbol::Kind::Texture;
        }
    }

    void check_uniform_block(const Type& type, int line) {
        const auto f32 = Type::scalar_of(Scalar::F32);
        bool ok = type.kind == Type::Kind::Struct && type.record->members.size() == 5;
        for (std::size_t i = 0; ok && i < 4; ++i)
            ok = same_type(*type.record->members[i].type, f32);
        if (ok) {
            const Type& params = *type.record->members[4].type;
            ok = params.kind == Type::Kind::Array && params.size == 16 &&
                 same_type(*params.elem, Type::vector_of(Scalar::F32, 4));
        }
        if (!ok)
            fail(line,
                 "the uniform block must hold four f32 values (time, tick, screen_width, "
                 "screen_height) and params: array<vec4<f32>, 16>");
    }

    // -------------------------------------------------------------- functions
    void declare_functions() {
        for (const auto& f : module_.functions) {
            check_new_module_name(f.name, f.line);
            FnInfo info;
            info.decl = &f;
            info.glsl = function_names_(f.name);
            std::set<std::string> names;
            for (const auto& p : f.params) {
                if (!names.insert(p.name).second)
                    fail(p.line, fmt::format("two parameters are named '{}'", p.name));
                const Type t = resolve(p.type);
                if (!t.is_numeric_shape() && t.kind != Type::Kind::Struct &&
                    t.kind != Type::Kind::Array)
                    fail(p.line, "textures and samplers cannot be passed to functions");
                info.params.push_back(t);
            }
            info.result = f.result ? resolve(*f.result) : Type::void_();
            if (f.result && !info.result.is_numeric_shape() &&
                info.result.kind != Type::Kind::Struct && info.result.kind != Type::Kind::Array)
                fail(f.line, "a function must return a value type");
            for (const auto& a : f.attrs) {
                if (a.name != "vertex" && a.name != "fragment" && a.name != "must_use")
                    fail(a.line, fmt::format("@{} is not supported on a function", a.name));
            }
            functions_.emplace(f.name, std::move(info));
        }
    }

    const FnInfo& entry(const std::string& name, std::string_view stage) {
        auto found = functions_.find(name);
        if (found == functions_.end() || !find_attr(found->second.decl->attrs, stage))
            fail(1, fmt::format("the shader needs a @{} function named {}", stage, name));
        for (const auto& [other, fn] : functions_) {
            if (other != name && find_attr(fn.decl->attrs, stage))
                fail(fn.decl->line,
                     fmt::format("the @{} entry point must be named {}", stage, name));
        }
        return found->second;
    }

    void emit_function(FnInfo& fn) {
        if (fn.emitted) return;
        const FnDecl& f = *fn.decl;
        current_ = &fn;
        scopes_.clear();
        scopes_.emplace_back();
        std::string params;
        for (std::size_t i = 0; i < f.params.size(); ++i) {
            Symbol sym;
            sym.kind = Symbol::Kind::Param;
            sym.type = fn.params[i];
            sym.glsl = value_names_(f.params[i].name);
            if (i > 0) params += ", ";
            params += fmt::format("{} {}", glsl_name(sym.type), sym.glsl);
            scopes_.back().emplace(f.params[i].name, std::move(sym));
        }
        fn.prototype = fmt::format("{} {}({})", glsl_name(fn.result), fn.glsl, params);
        std::string body;
        indent_ = "    ";
        loop_depth_ = 0;
        block_body(f.body, body);
        fn.text = fmt::format("{} {{\n{}}}\n", fn.prototype, body);
        fn.emitted = true;
        current_ = nullptr;
    }

    // ------------------------------------------------------------- statements
    void block_body(const Block& b, std::string& out) {
        for (const auto& s : b.stmts) statement(*s, out);
    }

    void nested_block(const Block& b, std::string& out) {
        const std::string outer = indent_;
        scopes_.emplace_back();
        indent_ += "    ";
        block_body(b, out);
        indent_ = outer;
        scopes_.pop_back();
    }

    void declare_local(const std::string& name, Symbol sym, int line) {
        if (name == "_") fail(line, "'_' cannot be declared");
        if (!scopes_.back().emplace(name, std::move(sym)).second)
            fail(line, fmt::format("'{}' is already declared here", name));
    }

    void statement(const Stmt& s, std::string& out) {
        switch (s.kind) {
            case Stmt::Kind::Let:
            case Stmt::Kind::Var:
            case Stmt::Kind::Const:
            case Stmt::Kind::Assign:
            case Stmt::Kind::Increment:
            case Stmt::Kind::Decrement:
            case Stmt::Kind::Call: {
                const std::string text = simple(s);
                if (!text.empty()) out += indent_ + text + ";\n";
                return;
            }
            case Stmt::Kind::If: {
                out += indent_;
                if_chain(s, out);
                return;
            }
            case Stmt::Kind::For: {
                scopes_.emplace_back();
                const std::string init = s.init ? simple(*s.init) : "";
                const std::string cond = s.value ? condition(*s.value, "the loop condition") : "";
                const std::string update = s.update ? simple(*s.update) : "";
                out += fmt::format("{}for ({}; {}; {}) {{\n", indent_, init, cond, update);
                loop_body(s.body, out);
                scopes_.pop_back();
                return;
            }
            case Stmt::Kind::While:
                out += fmt::format("{}while ({}) {{\n", indent_,
                                   condition(*s.value, "the loop condition"));
                loop_body(s.body, out);
                return;
            case Stmt::Kind::Loop:
                out += indent_ + "while (true) {\n";
                loop_body(s.body, out);
                return;
            case Stmt::Kind::Break:
            case Stmt::Kind::Continue:
                if (loop_depth_ == 0)
                    fail(s.line, fmt::format("'{}' outside a loop",
                                             s.kind == Stmt::Kind::Break ? "break" : "continue"));
                out += indent_ + (s.kind == Stmt::Kind::Break ? "break;\n" : "continue;\n");
                return;
            case Stmt::Kind::Return: {
                const Type& result = current_->result;
                if (!s.value) {
                    if (!result.is_void())
                        fail(s.line, fmt::format("return needs a {}", wgsl_name(result)));
                    out += indent_ + "return;\n";
                    return;
                }
                if (result.is_void()) fail(s.line, "this function returns nothing");
                const Typed value = value_of(*s.value, &result);
                expect_type(value.type, result, s.line, "the returned value");
                out += fmt::format("{}return {};\n", indent_, value.text);
                return;
            }
            case Stmt::Kind::Discard:
                current_->uses_discard = true;
                out += indent_ + "discard;\n";
                return;
            case Stmt::Kind::Block:
                out += indent_ + "{\n";
                nested_block(s.body, out);
                out += indent_ + "}\n";
                return;
        }
    }

    void loop_body(const Block& body, std::string& out) {
        ++loop_depth_;
        nested_block(body, out);
        --loop_depth_;
        out += indent_ + "}\n";
    }

    void if_chain(const Stmt& s, std::string& out) {
        out += fmt::format("if ({}) {{\n", condition(*s.value, "the condition of if"));
        nested_block(s.body, out);
        out += indent_ + "}";
        if (!s.else_) {
            out += "\n";
            return;
        }
        if (s.else_->kind == Stmt::Kind::If) {
            out += " else ";
            if_chain(*s.else_, out);
            return;
        }
        out += " else {\n";
        nested_block(s.else_->body, out);
        out += indent_ + "}\n";
    }

    std::string condition(const Expr& e, std::string_view what) {
        const Typed c = value_of(e, nullptr);
        if (!same_type(c.type, Type::scalar_of(Scalar::Bool)))
            fail(e.line, fmt::format("{} must be a bool, not {}", what, wgsl_name(c.type)));
        return c.text;
    }

    // Declarations, assignments, increments and calls, without the ';'.
    std::string simple(const Stmt& s) {
        switch (s.kind) {
            case Stmt::Kind::Let:
            case Stmt::Kind::Var:
            case Stmt::Kind::Const: {
                Symbol sym;
                sym.glsl = value_names_(s.name);
                if (s.kind == Stmt::Kind::Const) {
                    std::string text;
                    const std::string outer = indent_;
                    indent_.clear();
                    declare_constant(s.name, s.type ? &*s.type : nullptr, *s.value, s.line, sym,
                                     text);
                    indent_ = outer;
                    declare_local(s.name, std::move(sym), s.line);
                    // An abstract constant has no text of its own.
                    if (!text.empty() && text.back() == '\n') text.pop_back();
                    if (!text.empty() && text.back() == ';') text.pop_back();
                    return text;
                }
                sym.kind = s.kind == Stmt::Kind::Let ? Symbol::Kind::Let : Symbol::Kind::Var;
                std::optional<Type> declared;
                if (s.type) declared = resolve(*s.type);
                std::string init;
                if (s.value) {
                    const Typed value = value_of(*s.value, declared ? &*declared : nullptr);
                    if (declared)
                        expect_type(value.type, *declared, s.line,
                                    fmt::format("the value of '{}'", s.name));
                    sym.type = declared ? *declared : concretize(value.type);
                    init = value.text;
                } else {
                    sym.type = *declared;
                    init = zero_value(sym.type);
                }
                if (!sym.type.is_numeric_shape() && sym.type.kind != Type::Kind::Struct &&
                    sym.type.kind != Type::Kind::Array)
                    fail(s.line, fmt::format("'{}' must hold a value", s.name));
                const std::string text =
                    fmt::format("{} {} = {}", glsl_name(sym.type), sym.glsl, init);
                declare_local(s.name, std::move(sym), s.line);
                return text;
            }
            case Stmt::Kind::Assign: {
                if (!s.target) return value_of(*s.value, nullptr).text;
                const Typed target = reference(*s.target);
                if (s.op == "=") {
                    const Typed value = value_of(*s.value, &target.type);
                    expect_type(value.type, target.type, s.line, "the assigned value");
                    return fmt::format("{} = {}", target.text, value.text);
                }
                const std::string op = s.op.substr(0, s.op.size() - 1);
                const Typed value = binary_op(op, target, *s.value, s.line);
                expect_type(value.type, target.type, s.line, "the result");
                return fmt::format("{} = {}", target.text, value.text);
            }
            case Stmt::Kind::Increment:
            case Stmt::Kind::Decrement: {
                const Typed target = reference(*s.target);
                if (!target.type.is_scalar() || !target.type.is_integer())
                    fail(s.line, "only i32 and u32 variables can be incremented");
                return target.text + (s.kind == Stmt::Kind::Increment ? "++" : "--");
            }
            case Stmt::Kind::Call:
                return value_of(*s.value, nullptr, true).text;
            default:
                fail(s.line, "expected a statement");
        }
    }

    // The left side of an assignment: rooted in a var.
    Typed reference(const Expr& e) {
        const Expr* root = &e;
        while (root->kind == Expr::Kind::Member || root->kind == Expr::Kind::Index)
            root = root->args[0].get();
        if (root->kind != Expr::Kind::Ident) fail(e.line, "only variables can be assigned");
        const Symbol* sym = lookup(root->text);
        if (!sym || sym->kind != Symbol::Kind::Var)
            fail(e.line, fmt::format("'{}' is not a var and cannot be changed", root->text));
        if (e.kind == Expr::Kind::Member && e.text.size() > 1 &&
            value_of(*e.args[0], nullptr).type.is_vector())
            fail(e.line, "only one component of a vector can be assigned at a time");
        return value_of(e, nullptr);
    }

    // ------------------------------------------------------------ expressions
    const Symbol* lookup(const std::string& name) {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            if (auto found = it->find(name); found != it->end()) return &found->second;
        }
        if (auto found = globals_.find(name); found != globals_.end()) return &found->second;
        if (auto pending = pending_globals_.find(name); pending != pending_globals_.end()) {
            const std::string outer = indent_;
            indent_.clear();
            declare_global(*pending->second);
            indent_ = outer;
            return &globals_.at(name);
        }
        return nullptr;
    }

    void expect_type(const Type& got, const Type& want, int line, std::string_view what) {
        if (!converts_to(got, want))
            fail(line,
                 fmt::format("{} is {}, but {} is needed", what, wgsl_name(got), wgsl_name(want)));
    }

    // The value of an expression. `want` is the type its context expects;
    // an abstract value becomes that type when it converts.
    Typed value_of(const Expr& e, const Type* want, bool as_statement = false) {
        if (++depth_ > limits_.max_nesting) fail(e.line, "the shader is nested too deeply");
        Typed out = value_inner(e, want, as_statement);
        --depth_;
        return out;
    }

    Typed value_inner(const Expr& e, const Type* want, bool as_statement) {
        switch (e.kind) {
            case Expr::Kind::IntLit:
            case Expr::Kind::FloatLit:
                return literal(e, want);
            case Expr::Kind::BoolLit:
                return {e.text, Type::scalar_of(Scalar::Bool)};
            case Expr::Kind::Ident:
                return identifier(e, want);
            case Expr::Kind::Member:
                return member(e);
            case Expr::Kind::Index:
                return index(e);
            case Expr::Kind::Unary:
                return unary(e, want);
            case Expr::Kind::Binary: {
                const Typed left = value_of(*e.args[0], nullptr);
                return binary_op(e.text, left, *e.args[1], e.line, e.args[0].get(), want);
            }
            case Expr::Kind::Call:
                return call(e, want, as_statement);
        }
        fail(e.line, "cannot read this expression");
    }

    static std::optional<Scalar> wanted_scalar(const Type* want) {
        if (want && want->is_numeric_shape() && !want->is_abstract()) return want->scalar;
        return std::nullopt;
    }

    Typed literal(const Expr& e, const Type* want) {
        std::string text = e.text;
        Scalar kind = e.kind == Expr::Kind::FloatLit ? Scalar::AbsFloat : Scalar::AbsInt;
        const char last = text.back();
        if (last == 'f' || last == 'h') {
            if (last == 'h') fail(e.line, "f16 numbers are not supported");
            text.pop_back();
            kind = Scalar::F32;
        } else if (last == 'i' || last == 'u') {
            text.pop_back();
            kind = last == 'i' ? Scalar::I32 : Scalar::U32;
        }
        Scalar target = kind;
        if (auto w = wanted_scalar(want)) {
            Scalar unified;
            if (unify_scalar(kind, *w, unified) && unified == *w) target = *w;
        }
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        if (kind == Scalar::AbsFloat || kind == Scalar::F32 || target == Scalar::F32) {
            double value = 0.0;
            if (hex) {
                std::uint64_t bits = 0;
                const auto [end, ec] =
                    std::from_chars(text.data() + 2, text.data() + text.size(), bits, 16);
                if (ec != std::errc{}) fail(e.line, "the number is too large");
                value = static_cast<double>(bits);
            } else {
                std::string digits = text.front() == '.' ? "0" + text : text;
                const auto [end, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (ec != std::errc{} && ec != std::errc::result_out_of_range)
                    fail(e.line, "malformed number");
            }
            if (!std::isfinite(value) || std::abs(value) > 3.4028234663852886e38)
                fail(e.line, fmt::format("{} does not fit in f32", e.text));
            return {float_text(value),
                    Type::scalar_of(target == Scalar::F32 ? Scalar::F32 : Scalar::AbsFloat)};
        }
        std::uint64_t value = 0;
        const auto [end, ec] =
            hex ? std::from_chars(text.data() + 2, text.data() + text.size(), value, 16)
                : std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc{}) fail(e.line, fmt::format("{} is too large", e.text));
        if (target == Scalar::U32) {
            if (value > 0xFFFFFFFFull) fail(e.line, fmt::format("{} does not fit in u32", e.text));
            return {fmt::format("{}u", value), Type::scalar_of(Scalar::U32)};
        }
        // 2147483648 is allowed only as the operand of a minus sign.
        if (value > 0x80000000ull || (value == 0x80000000ull && !negated_literal_))
            fail(e.line, fmt::format("{} does not fit in i32", e.text));
        return {fmt::format("{}", value),
                Type::scalar_of(target == Scalar::I32 ? Scalar::I32 : Scalar::AbsInt)};
    }

    static std::string float_text(double value) {
        std::array<char, 64> buffer{};
        const auto [end, ec] =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<float>(value));
        std::string out(buffer.data(), end);
        if (out.find_first_of(".e") == std::string::npos) out += ".0";
        return out;
    }

    Typed identifier(const Expr& e, const Type* want) {
        const Symbol* sym = lookup(e.text);
        if (!sym) {
            if (functions_.count(e.text))
                fail(e.line, fmt::format("function '{}' must be called", e.text));
            fail(e.line, fmt::format("unknown name '{}'", e.text));
        }
        if (sym->kind == Symbol::Kind::Texture || sym->kind == Symbol::Kind::Sampler)
            fail(e.line, fmt::format("'{}' can only be passed to texture functions", e.text));
        if (sym->type.is_abstract()) {
            if (auto w = wanted_scalar(want)) {
                if (auto text = sym->abstract_texts.find(*w); text != sym->abstract_texts.end())
                    return {"(" + text->second + ")", with_scalar(sym->type, *w)};
            }
            return {"(" + sym->abstract_texts.at(sym->type.scalar) + ")", sym->type};
        }
        return {sym->glsl, sym->type};
    }

    static bool is_swizzle(const std::string& s) {
        if (s.empty() || s.size() > 4) return false;
        const bool xyzw = s.find_first_not_of("xyzw") == std::string::npos;
        const bool rgba = s.find_first_not_of("rgba") == std::string::npos;
        return xyzw || rgba;
    }

    Typed member(const Expr& e) {
        const Typed base = value_of(*e.args[0], nullptr);
        if (base.type.kind == Type::Kind::Struct) {
            for (const auto& m : base.type.record->members) {
                if (m.name == e.text) return {base.text + "." + m.glsl, *m.type};
            }
            fail(e.line, fmt::format("{} has no member '{}'", base.type.record->name, e.text));
        }
        if (base.type.is_vector()) {
            if (!is_swizzle(e.text)) fail(e.line, fmt::format("'{}' is not a swizzle", e.text));
            for (const char c : e.text) {
                const int index = c == 'x' || c == 'r'   ? 0
                                  : c == 'y' || c == 'g' ? 1
                                  : c == 'z' || c == 'b' ? 2
                                                         : 3;
                if (index >= base.type.size)
                    fail(e.line,
                         fmt::format("'{}' reaches past a {}", e.text, wgsl_name(base.type)));
            }
            const Type result =
                e.text.size() == 1
                    ? Type::scalar_of(base.type.scalar)
                    : Type::vector_of(base.type.scalar, static_cast<int>(e.text.size()));
            return {base.text + "." + e.text,
                    base.type.is_abstract() ? concretize(result) : result};
        }
        fail(e.line, fmt::format("a {} has no member '{}'", wgsl_name(base.type), e.text));
    }

    Typed index(const Expr& e) {
        const Typed base = value_of(*e.args[0], nullptr);
        const Typed idx = value_of(*e.args[1], nullptr);
        if (!idx.type.is_scalar() || !idx.type.is_integer())
            fail(e.line, "an index must be an i32 or u32");
        const Typed concrete_idx = idx.type.is_abstract() ? value_of(*e.args[1], nullptr) : idx;
        if (base.type.kind == Type::Kind::Array) {
            const int n = base.type.size;
            // Out-of-range indices read the last element, as WGSL promises a
            // value in range; GLSL gives none.
            if (e.args[1]->kind == Expr::Kind::IntLit) {
                std::int64_t value = 0;
                std::from_chars(concrete_idx.text.data(),
                                concrete_idx.text.data() + concrete_idx.text.size(), value);
                if (value >= n)
                    fail(e.line, fmt::format("index {} is past the end of a {}", value,
                                             wgsl_name(base.type)));
                return {fmt::format("{}[{}]", base.text, concrete_idx.text), *base.type.elem};
            }
            return {fmt::format("{}[clamp(int({}), 0, {})]", base.text, concrete_idx.text, n - 1),
                    *base.type.elem};
        }
        if (base.type.is_vector()) {
            return {fmt::format("{}[clamp(int({}), 0, {})]", base.text, concrete_idx.text,
                                base.type.size - 1),
                    Type::scalar_of(base.type.scalar)};
        }
        fail(e.line, fmt::format("a {} cannot be indexed", wgsl_name(base.type)));
    }

    Typed unary(const Expr& e, const Type* want) {
        const Expr& operand = *e.args[0];
        if (e.text == "-") {
            const bool literal_operand = operand.kind == Expr::Kind::IntLit;
            negated_literal_ = literal_operand;
            const Typed v = value_of(operand, want);
            negated_literal_ = false;
            if (!v.type.is_numeric_shape() || v.type.is_bool() || v.type.scalar == Scalar::U32)
                fail(e.line, fmt::format("a {} cannot be negated", wgsl_name(v.type)));
            return {"(-" + v.text + ")", v.type};
        }
        const Typed v = value_of(operand, want);
        if (e.text == "!") {
            if (!v.type.is_bool())
                fail(e.line, fmt::format("'!' needs a bool, not {}", wgsl_name(v.type)));
            return {v.type.is_vector() ? "not(" + v.text + ")" : "(!" + v.text + ")", v.type};
        }
        if (!v.type.is_integer())
            fail(e.line, fmt::format("'~' needs an integer, not {}", wgsl_name(v.type)));
        return {"(~" + v.text + ")", v.type};
    }

    // Both operands of a binary operator. The right one is read with the
    // left's type in mind, and the left one again when it was abstract.
    Typed binary_op(const std::string& op, Typed left, const Expr& right_expr, int line,
                    const Expr* left_expr = nullptr, const Type* want = nullptr) {
        const bool shift = op == "<<" || op == ">>";
        const Type u32 = Type::scalar_of(Scalar::U32);
        Typed right =
            value_of(right_expr, shift ? &u32 : (left.type.is_abstract() ? nullptr : &left.type));
        if (!shift && left_expr && left.type.is_abstract() && !right.type.is_abstract())
            left = value_of(*left_expr, &right.type);
        // Both abstract: both take the type the context wants.
        // An integer division of abstract numbers stays integral, as WGSL
        // computes it before converting.
        const bool integral = left.type.scalar == Scalar::AbsInt &&
                              right.type.scalar == Scalar::AbsInt && (op == "/" || op == "%");
        if (!shift && !integral && left_expr && left.type.is_abstract() &&
            right.type.is_abstract() && wanted_scalar(want)) {
            Scalar unified;
            if (unify_scalar(left.type.scalar, right.type.scalar, unified) &&
                unify_scalar(unified, *wanted_scalar(want), unified)) {
                const Type target = with_scalar(left.type, unified);
                left = value_of(*left_expr, &target);
                const Type rtarget = with_scalar(right.type, unified);
                right = value_of(right_expr, &rtarget);
            }
        }
        const Type& l = left.type;
        const Type& r = right.type;
        const auto mismatch = [&] {
            fail(line,
                 fmt::format("'{}' cannot combine {} and {}", op, wgsl_name(l), wgsl_name(r)));
        };
        if (op == "&&" || op == "||") {
            const Type b = Type::scalar_of(Scalar::Bool);
            if (!same_type(l, b) || !same_type(r, b)) mismatch();
            return {fmt::format("({} {} {})", left.text, op, right.text), b};
        }
        if (!l.is_numeric_shape() || !r.is_numeric_shape()) mismatch();
        if (shift) {
            if (!l.is_integer() || !r.is_integer() || r.scalar == Scalar::I32 ||
                l.width() != r.width())
                mismatch();
            return {fmt::format("({} {} {})", left.text, op, right.text),
                    l.is_abstract() ? concretize(l) : l};
        }
        Scalar scalar;
        if (!unify_scalar(l.scalar, r.scalar, scalar)) mismatch();
        const bool vector = l.is_vector() || r.is_vector();
        if (l.is_vector() && r.is_vector() && l.size != r.size) mismatch();
        const int n = std::max(l.width(), r.width());
        const Type operand = vector ? Type::vector_of(scalar, n) : Type::scalar_of(scalar);
        const bool comparison =
            op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
        if (comparison) {
            if (l.width() != r.width()) mismatch();
            if (scalar == Scalar::Bool && op != "==" && op != "!=") mismatch();
            const Type result =
                vector ? Type::vector_of(Scalar::Bool, n) : Type::scalar_of(Scalar::Bool);
            if (!vector) return {fmt::format("({} {} {})", left.text, op, right.text), result};
            static const std::map<std::string, std::string, std::less<>> kVectorCompare = {
                {"==", "equal"},      {"!=", "notEqual"},      {"<", "lessThan"},
                {">", "greaterThan"}, {"<=", "lessThanEqual"}, {">=", "greaterThanEqual"}};
            return {fmt::format("{}({}, {})", kVectorCompare.at(op), left.text, right.text),
                    result};
        }
        if (op == "&" || op == "|" || op == "^") {
            if (l.width() != r.width()) mismatch();
            if (scalar == Scalar::Bool) {
                if (op == "^") mismatch();
                // Both sides are evaluated, as WGSL does for bool '&' and '|'.
                const std::string as_int = vector ? fmt::format("ivec{}", n) : "int";
                const std::string back = vector ? fmt::format("bvec{}", n) : "bool";
                return {fmt::format("{}({}({}) {} {}({}))", back, as_int, left.text, op, as_int,
                                    right.text),
                        operand};
            }
            if (scalar == Scalar::F32 || scalar == Scalar::AbsFloat) mismatch();
            return {fmt::format("({} {} {})", left.text, op, right.text), operand};
        }
        // Arithmetic.
        if (scalar == Scalar::Bool) mismatch();
        const bool is_float = scalar == Scalar::F32 || scalar == Scalar::AbsFloat;
        if (op == "%") {
            if (scalar == Scalar::U32)
                return {fmt::format("({} % {})", left.text, right.text), operand};
            const std::string splat_l = vector && !l.is_vector()
                                            ? fmt::format("{}({})", glsl_name(operand), left.text)
                                            : left.text;
            const std::string splat_r = vector && !r.is_vector()
                                            ? fmt::format("{}({})", glsl_name(operand), right.text)
                                            : right.text;
            if (is_float)
                uses_fmod_ = true;
            else
                uses_imod_ = true;
            return {fmt::format("{}({}, {})", is_float ? "vz_fmod" : "vz_imod", splat_l, splat_r),
                    operand};
        }
        if (op != "+" && op != "-" && op != "*" && op != "/") mismatch();
        return {fmt::format("({} {} {})", left.text, op, right.text), operand};
    }

    // ------------------------------------------------------------------ calls
    std::vector<Typed> arguments(const Expr& e, const Type* want = nullptr) {
        std::vector<Typed> args;
        for (const auto& a : e.args) args.push_back(value_of(*a, want));
        return args;
    }

    // Reads the arguments again so that abstract ones take `target`'s scalar.
    void settle(const Expr& e, std::vector<Typed>& args, Scalar target) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i].type.is_abstract()) {
                const Type t = with_scalar(args[i].type, target);
                args[i] = value_of(*e.args[i], &t);
            }
        }
    }

    static std::string join(const std::vector<Typed>& args) {
        std::string out;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i > 0) out += ", ";
            out += args[i].text;
        }
        return out;
    }

    Typed call(const Expr& e, const Type* want, bool as_statement) {
        const std::string& name = e.callee.name;
        if (!e.callee.args.empty() || e.callee.number || is_type_name(e.callee))
            return construct(e, want);
        if (auto found = functions_.find(name); found != functions_.end()) {
            FnInfo& fn = found->second;
            if (!current_) fail(e.line, "functions cannot be called outside a function");
            if (find_attr(fn.decl->attrs, "vertex") || find_attr(fn.decl->attrs, "fragment"))
                fail(e.line, fmt::format("entry point '{}' cannot be called", name));
            if (e.args.size() != fn.params.size())
                fail(e.line, fmt::format("'{}' takes {} arguments, not {}", name, fn.params.size(),
                                         e.args.size()));
            std::vector<Typed> args;
            for (std::size_t i = 0; i < e.args.size(); ++i) {
                args.push_back(value_of(*e.args[i], &fn.params[i]));
                expect_type(args.back().type, fn.params[i], e.line,
                            fmt::format("argument {} of '{}'", i + 1, name));
            }
            if (fn.result.is_void() && !as_statement)
                fail(e.line, fmt::format("'{}' returns nothing", name));
            current_->callees.insert(name);
            return {fmt::format("{}({})", fn.glsl, join(args)), fn.result};
        }
        return builtin(e, want);
    }

    Typed construct(const Expr& e, const Type* want) {
        const TypeExpr& callee = e.callee;
        const bool inferred_vector =
            callee.args.empty() &&
            (callee.name == "vec2" || callee.name == "vec3" || callee.name == "vec4");
        if (inferred_vector) {
            std::vector<Typed> args = arguments(e);
            if (args.empty())
                fail(e.line, fmt::format("{}() needs an element type or arguments", callee.name));
            Scalar scalar = args[0].type.scalar;
            for (const auto& a : args) {
                if (!a.type.is_numeric_shape() || !unify_scalar(scalar, a.type.scalar, scalar))
                    fail(e.line, fmt::format("the arguments of {} do not share one element type",
                                             callee.name));
            }
            if (scalar == Scalar::AbsInt || scalar == Scalar::AbsFloat) {
                Scalar target = scalar == Scalar::AbsInt ? Scalar::I32 : Scalar::F32;
                if (auto w = wanted_scalar(want)) {
                    Scalar unified;
                    if (unify_scalar(scalar, *w, unified) && unified == *w) target = *w;
                }
                scalar = target;
            }
            return vector_constructor(e, Type::vector_of(scalar, callee.name[3] - '0'),
                                      std::move(args));
        }
        const Type type = resolve(callee);
        if (e.args.empty()) {
            if (!type.is_numeric_shape() && type.kind != Type::Kind::Struct &&
                type.kind != Type::Kind::Array)
                fail(e.line, fmt::format("{} has no value", wgsl_name(type)));
            return {zero_value(type), type};
        }
        if (type.is_scalar()) {
            if (e.args.size() != 1)
                fail(e.line, fmt::format("{}() takes one argument", wgsl_name(type)));
            const Typed arg = value_of(*e.args[0], &type);
            if (!arg.type.is_scalar())
                fail(e.line, fmt::format("{}() converts a scalar, not {}", wgsl_name(type),
                                         wgsl_name(arg.type)));
            return {fmt::format("{}({})", glsl_name(type), arg.text), type};
        }
        if (type.is_vector()) {
            const Type elem = Type::scalar_of(type.scalar);
            return vector_constructor(e, type, arguments(e, &elem));
        }
        if (type.kind == Type::Kind::Array) {
            if (e.args.size() != static_cast<std::size_t>(type.size))
                fail(e.line, fmt::format("{} needs {} elements", wgsl_name(type), type.size));
            std::vector<Typed> args = arguments(e, type.elem.get());
            for (const auto& a : args) expect_type(a.type, *type.elem, e.line, "an array element");
            return {fmt::format("{}({})", glsl_name(type), join(args)), type};
        }
        if (type.kind == Type::Kind::Struct) {
            const auto& members = type.record->members;
            if (e.args.size() != members.size())
                fail(e.line, fmt::format("{} needs {} values", type.record->name, members.size()));
            std::vector<Typed> args;
            for (std::size_t i = 0; i < members.size(); ++i) {
                args.push_back(value_of(*e.args[i], members[i].type.get()));
                expect_type(args.back().type, *members[i].type, e.line,
                            fmt::format("member '{}'", members[i].name));
            }
            return {fmt::format("{}({})", type.record->glsl, join(args)), type};
        }
        fail(e.line, fmt::format("{} cannot be constructed", wgsl_name(type)));
    }

    Typed vector_constructor(const Expr& e, const Type& type, std::vector<Typed> args) {
        // One scalar fills every component; one vector of the same width
        // converts; otherwise the components must add up, of one element type.
        if (args.size() == 1 && (args[0].type.is_scalar() ||
                                 (args[0].type.is_vector() && args[0].type.size == type.size))) {
            return {fmt::format("{}({})", glsl_name(type), args[0].text), type};
        }
        settle(e, args, type.scalar);
        int count = 0;
        for (const auto& a : args) {
            if (!a.type.is_numeric_shape() || a.type.scalar != type.scalar)
                fail(e.line, fmt::format("{} cannot be built from a {}", wgsl_name(type),
                                         wgsl_name(a.type)));
            count += a.type.width();
        }
        if (count != type.size)
            fail(e.line,
                 fmt::format("{} needs {} components, not {}", wgsl_name(type), type.size, count));
        return {fmt::format("{}({})", glsl_name(type), join(args)), type};
    }

    const Symbol& texture_arg(const Expr& e, Symbol::Kind kind) {
        const Symbol* sym = e.kind == Expr::Kind::Ident ? lookup(e.text) : nullptr;
        if (!sym || sym->kind != kind)
            fail(e.line,
                 kind == Symbol::Kind::Texture ? "expected a texture" : "expected a sampler");
        return *sym;
    }

    Typed builtin(const Expr& e, const Type* want) {
        const std::string& name = e.callee.name;
        const std::size_t n = e.args.size();
        const auto arity = [&](std::size_t low, std::size_t high) {
            if (n < low || n > high)
                fail(e.line, low == high
                                 ? fmt::format("'{}' takes {} arguments, not {}", name, low, n)
                                 : fmt::format("'{}' takes {} to {} arguments, not {}", name, low,
                                               high, n));
        };
        const Type vec2f = Type::vector_of(Scalar::F32, 2);
        const Type f32 = Type::scalar_of(Scalar::F32);
        if (name == "textureSample" || name == "textureSampleLevel") {
            arity(name == "textureSample" ? 3 : 4, name == "textureSample" ? 3 : 4);
            const Symbol& t = texture_arg(*e.args[0], Symbol::Kind::Texture);
            texture_arg(*e.args[1], Symbol::Kind::Sampler);
            const Typed coords = value_of(*e.args[2], &vec2f);
            expect_type(coords.type, vec2f, e.line, "the texture coordinate");
            const Type vec4f = Type::vector_of(Scalar::F32, 4);
            if (name == "textureSample") {
                if (!current_) fail(e.line, "textures can only be sampled inside a function");
                current_->uses_implicit_lod = true;
                return {
                    fmt::format("texture({}{}, {})", kTextureUniformPrefix, t.binding, coords.text),
                    vec4f};
            }
            const Typed level = value_of(*e.args[3], &f32);
            expect_type(level.type, f32, e.line, "the level");
            return {fmt::format("textureLod({}{}, {}, {})", kTextureUniformPrefix, t.binding,
                                coords.text, level.text),
                    vec4f};
        }
        if (name == "textureLoad") {
            arity(3, 3);
            const Symbol& t = texture_arg(*e.args[0], Symbol::Kind::Texture);
            const Typed coords = value_of(*e.args[1], nullptr);
            const Typed level = value_of(*e.args[2], nullptr);
            if (!coords.type.is_vector() || coords.type.size != 2 || !coords.type.is_integer() ||
                !level.type.is_scalar() || !level.type.is_integer())
                fail(e.line, "textureLoad needs integer coordinates and level");
            return {fmt::format("texelFetch({}{}, ivec2({}), int({}))", kTextureUniformPrefix,
                                t.binding, coords.text, level.text),
                    Type::vector_of(Scalar::F32, 4)};
        }
        if (name == "textureDimensions") {
            arity(1, 2);
            const Symbol& t = texture_arg(*e.args[0], Symbol::Kind::Texture);
            std::string level = "0";
            if (n == 2) {
                const Typed l = value_of(*e.args[1], nullptr);
                if (!l.type.is_scalar() || !l.type.is_integer())
                    fail(e.line, "the level must be an integer");
                level = "int(" + l.text + ")";
            }
            return {fmt::format("uvec2(textureSize({}{}, {}))", kTextureUniformPrefix, t.binding,
                                level),
                    Type::vector_of(Scalar::U32, 2)};
        }

        struct Rule {
            std::string_view glsl;
            std::size_t args;
            enum Kind : std::uint8_t {
                FloatSame,
                NumberSame,
                Length,
                Dot,
                Cross,
                Mix,
                Select,
                AllAny
            } kind;
        };
        static const std::map<std::string, Rule, std::less<>> kRules = {
            {"sin", {"sin", 1, Rule::FloatSame}},
            {"cos", {"cos", 1, Rule::FloatSame}},
            {"tan", {"tan", 1, Rule::FloatSame}},
            {"asin", {"asin", 1, Rule::FloatSame}},
            {"acos", {"acos", 1, Rule::FloatSame}},
            {"atan", {"atan", 1, Rule::FloatSame}},
            {"sinh", {"sinh", 1, Rule::FloatSame}},
            {"cosh", {"cosh", 1, Rule::FloatSame}},
            {"tanh", {"tanh", 1, Rule::FloatSame}},
            {"exp", {"exp", 1, Rule::FloatSame}},
            {"exp2", {"exp2", 1, Rule::FloatSame}},
            {"log", {"log", 1, Rule::FloatSame}},
            {"log2", {"log2", 1, Rule::FloatSame}},
            {"sqrt", {"sqrt", 1, Rule::FloatSame}},
            {"inverseSqrt", {"inversesqrt", 1, Rule::FloatSame}},
            {"fract", {"fract", 1, Rule::FloatSame}},
            {"floor", {"floor", 1, Rule::FloatSame}},
            {"ceil", {"ceil", 1, Rule::FloatSame}},
            {"trunc", {"trunc", 1, Rule::FloatSame}},
            {"round", {"roundEven", 1, Rule::FloatSame}},
            {"radians", {"radians", 1, Rule::FloatSame}},
            {"degrees", {"degrees", 1, Rule::FloatSame}},
            {"saturate", {"saturate", 1, Rule::FloatSame}},
            {"dpdx", {"dFdx", 1, Rule::FloatSame}},
            {"dpdy", {"dFdy", 1, Rule::FloatSame}},
            {"fwidth", {"fwidth", 1, Rule::FloatSame}},
            {"normalize", {"normalize", 1, Rule::FloatSame}},
            {"pow", {"pow", 2, Rule::FloatSame}},
            {"step", {"step", 2, Rule::FloatSame}},
            {"atan2", {"atan", 2, Rule::FloatSame}},
            {"reflect", {"reflect", 2, Rule::FloatSame}},
            {"smoothstep", {"smoothstep", 3, Rule::FloatSame}},
            {"fma", {"fma", 3, Rule::FloatSame}},
            {"abs", {"abs", 1, Rule::NumberSame}},
            {"sign", {"sign", 1, Rule::NumberSame}},
            {"min", {"min", 2, Rule::NumberSame}},
            {"max", {"max", 2, Rule::NumberSame}},
            {"clamp", {"clamp", 3, Rule::NumberSame}},
            {"length", {"length", 1, Rule::Length}},
            {"distance", {"distance", 2, Rule::Length}},
            {"dot", {"dot", 2, Rule::Dot}},
            {"cross", {"cross", 2, Rule::Cross}},
            {"mix", {"mix", 3, Rule::Mix}},
            {"select", {"select", 3, Rule::Select}},
            {"all", {"all", 1, Rule::AllAny}},
            {"any", {"any", 1, Rule::AllAny}},
        };
        const auto found = kRules.find(name);
        if (found == kRules.end()) fail(e.line, fmt::format("unknown function '{}'", name));
        const Rule& rule = found->second;
        arity(rule.args, rule.args);
        std::vector<Typed> args = arguments(e);

        if (rule.kind == Rule::AllAny) {
            if (!args[0].type.is_bool()) fail(e.line, fmt::format("'{}' needs bool values", name));
            const Type b = Type::scalar_of(Scalar::Bool);
            return {args[0].type.is_vector() ? fmt::format("{}({})", rule.glsl, args[0].text)
                                             : args[0].text,
                    b};
        }
        if (rule.kind == Rule::Select) {
            Typed f = args[0];
            Typed t = args[1];
            const Typed& c = args[2];
            Scalar scalar;
            if (!f.type.is_numeric_shape() || f.type.width() != t.type.width() ||
                !unify_scalar(f.type.scalar, t.type.scalar, scalar) || !c.type.is_bool() ||
                (c.type.is_vector() && c.type.size != f.type.width()))
                fail(e.line, "select needs two values of one type and a matching bool condition");
            if (auto w = wanted_scalar(want);
                w && (scalar == Scalar::AbsInt || scalar == Scalar::AbsFloat)) {
                Scalar unified;
                if (unify_scalar(scalar, *w, unified) && unified == *w) scalar = *w;
            }
            if (c.type.is_vector() && scalar == Scalar::AbsFloat) scalar = Scalar::F32;
            settle(e, args, scalar);
            const Type type = with_scalar(f.type, scalar);
            if (c.type.is_scalar())
                return {fmt::format("({} ? {} : {})", c.text, args[1].text, args[0].text), type};
            if (scalar != Scalar::F32)
                fail(e.line, "select with a vector condition needs f32 values");
            return {fmt::format("mix({}, {}, {})", args[0].text, args[1].text, c.text), type};
        }

        // The remaining rules take numbers of one shape; mix's third may be
        // a scalar with vector values.
        Scalar scalar = args[0].type.scalar;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const Type& t = args[i].type;
            const bool mix_factor = rule.kind == Rule::Mix && i == 2 && t.is_scalar();
            if (!t.is_numeric_shape() || (!mix_factor && t.width() != args[0].type.width()) ||
                (!mix_factor && t.kind != args[0].type.kind) ||
                !unify_scalar(scalar, t.scalar, scalar))
                fail(e.line, fmt::format("the arguments of '{}' must have one type", name));
        }
        if (auto w = wanted_scalar(want);
            w && (scalar == Scalar::AbsInt || scalar == Scalar::AbsFloat)) {
            Scalar unified;
            if (unify_scalar(scalar, *w, unified) && unified == *w) scalar = *w;
        }
        const bool float_only = rule.kind != Rule::NumberSame;
        if (float_only) {
            if (scalar == Scalar::AbsInt || scalar == Scalar::AbsFloat) scalar = Scalar::F32;
            if (scalar != Scalar::F32)
                fail(e.line,
                     fmt::format("'{}' needs f32 values, not {}", name, wgsl_name(args[0].type)));
        } else if (scalar == Scalar::Bool) {
            fail(e.line, fmt::format("'{}' needs numbers", name));
        }
        settle(e, args, scalar);
        const Type type = with_scalar(args[0].type, scalar);
        const std::string list = join(args);
        switch (rule.kind) {
            case Rule::Length:
                return {fmt::format("{}({})", rule.glsl, list), Type::scalar_of(scalar)};
            case Rule::Dot:
                if (!type.is_vector()) fail(e.line, "dot needs vectors");
                return {fmt::format("dot({})", list), Type::scalar_of(scalar)};
            case Rule::Cross:
                if (!type.is_vector() || type.size != 3)
                    fail(e.line, "cross needs vec3<f32> values");
                return {fmt::format("cross({})", list), type};
            default:
                break;
        }
        if ((name == "normalize" || name == "reflect") && !type.is_vector())
            fail(e.line, fmt::format("'{}' needs vectors", name));
        if (name == "saturate") return {fmt::format("clamp({}, 0.0, 1.0)", list), type};
        if (name == "fma")
            return {fmt::format("(({} * {}) + {})", args[0].text, args[1].text, args[2].text),
                    type};
        return {fmt::format("{}({})", rule.glsl, list), type};
    }

    // ----------------------------------------------------------------- stages
    void reachable(const std::string& name, std::vector<const FnInfo*>& out,
                   std::set<std::string>& seen) {
        if (!seen.insert(name).second) return;
        const FnInfo& fn = functions_.at(name);
        for (const auto& callee : fn.callees) reachable(callee, out, seen);
        out.push_back(&fn);
    }

    void check_stage(const FnInfo& vs, std::string_view stage) {
        std::vector<const FnInfo*> fns;
        std::set<std::string> seen;
        reachable(vs.decl->name, fns, seen);
        for (const FnInfo* fn : fns) {
            if (fn->uses_discard)
                fail(fn->decl->line, fmt::format("discard cannot be used in the {} stage", stage));
            if (fn->uses_implicit_lod)
                fail(fn->decl->line,
                     fmt::format("textureSample cannot be used in the {} stage", stage));
        }
    }

    // How each value of an entry point's parameter or result travels.
    void collect_io(const std::vector<Attribute>& attrs, const Type& type,
                    const std::string& access, int line, std::vector<IoValue>& out) {
        if (type.kind == Type::Kind::Struct && !find_attr(attrs, "location") &&
            !find_attr(attrs, "builtin")) {
            const StructDecl* decl = nullptr;
            for (const auto& s : module_.structs) {
                if (s.name == type.record->name) decl = &s;
            }
            for (std::size_t i = 0; i < decl->members.size(); ++i) {
                const Param& m = decl->members[i];
                const Type& mt = *type.record->members[i].type;
                if (mt.kind == Type::Kind::Struct) fail(m.line, "entry point structs cannot nest");
                collect_io(m.attrs, mt, access + "." + type.record->members[i].glsl, m.line, out);
            }
            return;
        }
        IoValue v;
        v.access = access;
        v.type = type;
        v.line = line;
        if (const Attribute* loc = find_attr(attrs, "location")) {
            v.location = static_cast<int>(attr_int(*loc));
            if (*v.location > 15) fail(line, "locations run from 0 to 15");
            if (!type.is_numeric_shape() || type.is_bool())
                fail(line, "a @location value must be a number or a vector");
        } else if (const Attribute* b = find_attr(attrs, "builtin")) {
            v.builtin = attr_word(*b);
        } else {
            fail(line, "entry point values need @location or @builtin");
        }
        out.push_back(std::move(v));
    }

    std::string stage_text(const FnInfo& entry_fn, bool vertex) {
        const FnDecl& f = *entry_fn.decl;
        std::string out = "#version 330 core\n";
        if (uses_fmod_) {
            out += "float vz_fmod(float a, float b) { return a - b * trunc(a / b); }\n";
            for (int n = 2; n <= 4; ++n)
                out += fmt::format(
                    "vec{0} vz_fmod(vec{0} a, vec{0} b) {{ return a - b * trunc(a / b); }}\n", n);
        }
        if (uses_imod_) {
            out += "int vz_imod(int a, int b) { return b == 0 ? 0 : a - b * (a / b); }\n";
            for (int n = 2; n <= 4; ++n)
                out += fmt::format(
                    "ivec{0} vz_imod(ivec{0} a, ivec{0} b) {{ return a - b * (a / b); }}\n", n);
        }
        for (const StructInfo* s : struct_order_) {
            out += fmt::format("struct {} {{\n", s->glsl);
            for (const auto& m : s->members)
                out += fmt::format("    {} {};\n", glsl_name(*m.type), m.glsl);
            out += "};\n";
        }
        if (uniform_block_) {
            out += fmt::format("layout(std140) uniform {} {{\n", kUniformBlockName);
            for (const auto& m : uniform_block_->members) {
                const Type& t = *m.type;
                if (t.kind == Type::Kind::Array)
                    out += fmt::format("    {} {}[{}];\n", glsl_name(*t.elem), m.glsl, t.size);
                else
                    out += fmt::format("    {} {};\n", glsl_name(t), m.glsl);
            }
            out += "} vz_uniforms;\n";
        }
        for (const int b : {1, 3, 4, 5, 6, 7})
            out += fmt::format("uniform sampler2D {}{};\n", kTextureUniformPrefix, b);
        out += globals_text_;

        // Inputs and outputs of the stage.
        std::vector<IoValue> inputs;
        std::string call_args;
        std::string setup;
        for (std::size_t i = 0; i < f.params.size(); ++i) {
            const Type& t = entry_fn.params[i];
            const std::string arg = fmt::format("vz_arg_{}", i);
            setup += fmt::format("    {} {};\n", glsl_name(t), arg);
            std::vector<IoValue> values;
            collect_io(f.params[i].attrs, t, arg, f.params[i].line, values);
            for (auto& v : values) inputs.push_back(v);
            call_args += (i > 0 ? ", " : "") + arg;
        }
        std::vector<IoValue> outputs;
        if (!entry_fn.result.is_void())
            collect_io(f.result_attrs, entry_fn.result, "vz_result", f.line, outputs);

        std::string io;
        std::set<int> used;
        for (const auto& v : inputs) {
            if (v.location) {
                if (!used.insert(*v.location).second)
                    fail(v.line, fmt::format("@location({}) is used twice", *v.location));
                const std::string flat = !vertex && v.type.is_integer() ? "flat " : "";
                io += vertex ? fmt::format("layout(location = {}) in {} vz_in_{};\n", *v.location,
                                           glsl_name(v.type), *v.location)
                             : fmt::format("{}in {} vz_loc_{};\n", flat, glsl_name(v.type),
                                           *v.location);
                setup += fmt::format("    {} = {}{};\n", v.access, vertex ? "vz_in_" : "vz_loc_",
                                     *v.location);
                if (!vertex) {
                    auto match = vertex_outputs_.find(*v.location);
                    if (match == vertex_outputs_.end() || !same_type(match->second, v.type))
                        fail(v.line,
                             fmt::format(
                                 "@location({}) does not match an output of the vertex stage",
                                 *v.location));
                }
                continue;
            }
            std::string source;
            if (vertex && v.builtin == "vertex_index")
                source = "uint(gl_VertexID)";
            else if (vertex && v.builtin == "instance_index")
                source = "uint(gl_InstanceID)";
            else if (!vertex && v.builtin == "position")
                source = "vz_frag_position()";
            else if (!vertex && v.builtin == "front_facing")
                source = "gl_FrontFacing";
            else
                fail(v.line, fmt::format("@builtin({}) is not supported as a {} input", v.builtin,
                                         vertex ? "vertex" : "fragment"));
            setup += fmt::format("    {} = {};\n", v.access, source);
        }
        std::string finish;
        bool has_position = false;
        used.clear();
        for (const auto& v : outputs) {
            if (v.location) {
                if (!used.insert(*v.location).second)
                    fail(v.line, fmt::format("@location({}) is used twice", *v.location));
                if (vertex) {
                    const std::string flat = v.type.is_integer() ? "flat " : "";
                    io +=
                        fmt::format("{}out {} vz_loc_{};\n", flat, glsl_name(v.type), *v.location);
                    finish += fmt::format("    vz_loc_{} = {};\n", *v.location, v.access);
                    vertex_outputs_[*v.location] = v.type;
                } else {
                    io += fmt::format("layout(location = {}) out {} vz_out_{};\n", *v.location,
                                      glsl_name(v.type), *v.location);
                    finish += fmt::format("    vz_out_{} = {};\n", *v.location, v.access);
                }
                continue;
            }
            if (vertex && v.builtin == "position" &&
                same_type(v.type, Type::vector_of(Scalar::F32, 4))) {
                has_position = true;
                finish += fmt::format("    gl_Position = {};\n", v.access);
            } else if (!vertex && v.builtin == "frag_depth" &&
                       same_type(v.type, Type::scalar_of(Scalar::F32))) {
                finish += fmt::format("    gl_FragDepth = {};\n", v.access);
            } else {
                fail(v.line, fmt::format("@builtin({}) is not supported as a {} output", v.builtin,
                                         vertex ? "vertex" : "fragment"));
            }
        }
        if (vertex && !has_position)
            fail(f.line, "vs_main must return a @builtin(position) vec4<f32>");
        out += io;
        if (!vertex) {
            out += fmt::format("uniform vec2 {};\n", kFragmentYUniform);
            out += fmt::format(
                "vec4 vz_frag_position() {{ return vec4(gl_FragCoord.x, {0}.x + {0}.y * "
                "gl_FragCoord.y, "
                "gl_FragCoord.z, gl_FragCoord.w); }}\n",
                kFragmentYUniform);
        }

        std::vector<const FnInfo*> fns;
        std::set<std::string> seen;
        reachable(f.name, fns, seen);
        for (const FnInfo* fn : fns) out += fn->prototype + ";\n";
        for (const FnInfo* fn : fns) out += fn->text;

        out += "void main() {\n" + setup;
        if (entry_fn.result.is_void()) {
            out += fmt::format("    {}({});\n", entry_fn.glsl, call_args);
        } else {
            out += fmt::format("    {} vz_result = {}({});\n", glsl_name(entry_fn.result),
                               entry_fn.glsl, call_args);
        }
        out += finish + "}\n";
        return out;
    }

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
};

}  // namespace

common::Result<GlslProgram> translate_to_glsl(std::string_view wgsl, const Limits& limits) {
    auto module = parse_module(wgsl, limits);
    if (!module) {
        const Failure& f = module.error();
        return common::unexpected(fmt::format("line {}: {}", f.line, f.message));
    }
    try {
        return Emitter(*module, limits).run();
    } catch (const Abort& abort) {
        return common::unexpected(
            fmt::format("line {}: {}", abort.failure.line, abort.failure.message));
    }
}

}  // namespace vozorode::wgsl
