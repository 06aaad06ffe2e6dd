// Checks a parsed WGSL module and writes it as a GLSL 330 vertex and
// fragment shader. Every WGSL name gets a prefix (values and functions
// "v_"/"f_", types "t_", members "m_"), so nothing the module declares can
// collide with a GLSL keyword, built-in or reserved name. Expressions are
// written fully parenthesised; literals get their concrete type from their
// context as WGSL's abstract numbers do.

#include "emitter.hpp"

#include <functional>

namespace vozorode::wgsl {

// Each step reads what the earlier ones built. Types come first because globals and functions
// resolve struct and alias names; globals come before functions so bodies can look up every
// module-level value. The two entry points are found before any body is written, so a missing or
// misnamed one fails early. Every function, not only those reachable from an entry point, has its
// text and callee set filled by emit_function before stage_text assembles the vertex and the
// fragment shader.
GlslProgram Emitter::run() {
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

void Emitter::declare_types() {
    // Aliases, structs, globals and functions all go through check_new_module_name, which shares
    // one set, so a name used by any two of them fails as declared twice.
    for (const auto& a : module_.aliases) {
        check_new_module_name(a.name, a.line);
        aliases_.emplace(a.name, &a);
    }
    // Every struct is registered by name before any member type is resolved. That lets a member
    // name a struct declared further down.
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
    // Depth-first walk over the member types. `visiting` holds the structs on the current path.
    // For `struct A { b: B }` and `struct B { a: A }`: visiting A holds {A}, resolving B visits B
    // and holds {A, B}, resolving A visits A again, the insert fails, and the error names 'A'.
    std::function<void(const StructDecl&)> visit = [&](const StructDecl& s) {
        if (done.count(s.name)) return;
        // The path length is bounded by max_nesting, 200 by default, so a long chain of structs
        // ends in an error rather than deep recursion.
        if (visiting.size() >= limits_.max_nesting) fail(s.line, "structs nest too deeply");
        if (!visiting.insert(s.name).second)
            fail(s.line, fmt::format("struct '{}' contains itself", s.name));
        StructInfo& info = *structs_.at(s.name);
        std::set<std::string> members;
        for (const auto& m : s.members) {
            if (!members.insert(m.name).second)
                fail(m.line, fmt::format("struct '{}' has two members named '{}'", s.name, m.name));
            Type t = resolve(m.type);
            if (t.kind == Type::Kind::Struct) {
                // StructInfo keeps no pointer to its declaration, so the declaration is found
                // again by name before visiting it.
                for (const auto& other : module_.structs) {
                    if (other.name == t.record->name) visit(other);
                }
            }
            if (t.kind == Type::Kind::Texture || t.kind == Type::Kind::Sampler || t.is_void())
                fail(m.line, "a struct member must hold a value");
            // Each member keeps its WGSL name for member lookup, its prefixed GLSL name and its
            // resolved type.
            info.members.push_back({m.name, member_names_(m.name), std::make_shared<Type>(t)});
        }
        Type whole = Type::of_kind(Type::Kind::Struct);
        whole.record = &info;
        // components counts the scalars of the whole struct, so a struct of large arrays fails
        // here as well as a struct with many members.
        if (components(whole) > kMaxTypeComponents)
            fail(s.line, fmt::format("struct '{}' is too large", s.name));
        visiting.erase(s.name);
        done.insert(s.name);
        // A struct is appended only after every struct it directly holds has been appended, so
        // struct_order_ is an order in which GLSL can declare them.
        struct_order_.push_back(&info);
    };
    for (const auto& s : module_.structs) visit(s);
}

Type Emitter::resolve(const TypeExpr& t, int depth) {
    // depth grows with each template argument and each alias followed. An alias that names itself
    // keeps recursing until it passes 32 and fails here.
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
        // The digit in the name is the width: "vec3" gives '3' - '0' = 3.
        const int n = t.name[3] - '0';
        if (t.args.size() != 1 || t.number)
            fail(t.line, fmt::format("'{}' needs one element type", t.name));
        const Type elem = resolve(t.args[0], depth + 1);
        if (!elem.is_scalar()) fail(t.line, "a vector holds scalars");
        return Type::vector_of(elem.scalar, n);
    }
    // Shorthand names such as vec3f or vec2u. The fifth character picks the scalar, and any other
    // suffix, such as 'h', is rejected.
    if (t.name.size() == 5 && t.name.starts_with("vec") && t.name[3] >= '2' && t.name[3] <= '4') {
        no_args();
        const char suffix = t.name[4];
        const Scalar s =
            suffix == 'f'   ? Scalar::F32
            : suffix == 'i' ? Scalar::I32
            : suffix == 'u'
                ? Scalar::U32
                : (fail(t.line, fmt::format("type '{}' is not supported", t.name)), Scalar::F32);
        return Type::vector_of(s, t.name[3] - '0');
    }
    if (t.name == "array") {
        if (t.args.size() != 1 || !t.number)
            fail(t.line, "an array needs an element type and a fixed length");
        const Type elem = resolve(t.args[0], depth + 1);
        if (elem.kind == Type::Kind::Array) fail(t.line, "arrays of arrays are not supported");
        if (!elem.is_numeric_shape() && elem.kind != Type::Kind::Struct)
            fail(t.line, "an array must hold values");
        // The length must be 1 to max_array_length, 1024 by default. For example, array<vec4<f32>,
        // 16> passes with 16 elements, which is 64 components.
        if (*t.number < 1 || static_cast<std::size_t>(*t.number) > limits_.max_array_length)
            fail(t.line, fmt::format("an array length must be 1 to {}", limits_.max_array_length));
        Type out;
        out.kind = Type::Kind::Array;
        out.size = static_cast<int>(*t.number);
        out.elem = std::make_shared<Type>(elem);
        if (components(out) > kMaxTypeComponents) fail(t.line, "the array is too large");
        return out;
    }
    if (t.name == "texture_2d") {
        // Exactly one template argument, and it must be named f32.
        if (t.args.size() != 1 || t.args[0].name != "f32")
            fail(t.line, "only texture_2d<f32> textures are supported");
        return Type::of_kind(Type::Kind::Texture);
    }
    if (t.name == "sampler") {
        no_args();
        return Type::of_kind(Type::Kind::Sampler);
    }
    // Struct names are looked up before aliases. check_new_module_name keeps a name from being
    // both.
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

// Counts scalar components: a vector counts its width, an array its length times its element, a
// struct the sum of its members, and anything else counts 1. The uniform block gives 4 + 16 * 4 =
// 68.
std::size_t Emitter::components(const Type& t) {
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

// call uses this to treat a call as a construction. texture_2d and sampler are not in the set, so
// calling them is looked up as a function instead.
bool Emitter::is_type_name(const TypeExpr& t) const {
    static const std::set<std::string, std::less<>> kNames = {
        "f32",   "i32",   "u32",   "bool",  "vec2",  "vec3",  "vec4",  "vec2f", "vec3f",
        "vec4f", "vec2i", "vec3i", "vec4i", "vec2u", "vec3u", "vec4u", "array"};
    return kNames.count(t.name) || structs_.count(t.name) || aliases_.count(t.name);
}

void Emitter::check_new_module_name(const std::string& name, int line) {
    if (!module_names_.insert(name).second) fail(line, fmt::format("'{}' is declared twice", name));
}

// Three passes. All names are checked for duplicates first. All globals are then registered as
// pending, so lookup can declare one that another's initialiser uses before its turn in source
// order, as in `const a = b * 2; const b = 3;`. The last pass declares the rest in source order.
void Emitter::declare_globals() {
    for (const auto& g : module_.globals) check_new_module_name(g.name, g.line);
    for (const auto& g : module_.globals) pending_globals_.emplace(g.name, &g);
    for (const auto& g : module_.globals) declare_global(g);
}

void Emitter::declare_global(const GlobalVar& g) {
    // Already declared on demand through lookup.
    if (globals_.count(g.name)) return;
    // declaring_ holds the chain of globals being declared right now. `const a = b; const b = a;`
    // finds 'a' again in it and fails.
    if (declaring_.size() >= limits_.max_nesting)
        fail(g.line, "constants depend on each other too deeply");
    if (!declaring_.insert(g.name).second)
        fail(g.line, fmt::format("'{}' depends on itself", g.name));
    Symbol sym;
    sym.glsl = value_names_(g.name);
    if (g.is_const) {
        if (!g.init) fail(g.line, fmt::format("'{}' needs a value", g.name));
        declare_constant(g.name, g.type ? &*g.type : nullptr, *g.init, g.line, sym, globals_text_);
    } else {
        declare_var(g, sym);
    }
    declaring_.erase(g.name);
    globals_.emplace(g.name, std::move(sym));
}

// With a declared type, the value is converted to that type and written as a GLSL const into
// `out`. Without one, a concrete value is written with its inferred type. An abstract value writes
// nothing; it keeps one text per scalar it can become, and identifier picks among them by context.
// `const k = 3;` stores its AbsInt text plus the i32, u32 and f32 texts, such as "3u" and "3.0".
void Emitter::declare_constant(const std::string& name, const TypeExpr* declared, const Expr& init,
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
        // Only targets that converts_to accepts from the abstract type are tried.
        for (const Scalar target : {Scalar::I32, Scalar::U32, Scalar::F32}) {
            const Type t = with_scalar(value.type, target);
            if (!converts_to(value.type, t)) continue;
            try {
                const Typed as = value_of(init, &t);
                // A text is kept only if value_of really produced the target type.
                if (same_type(as.type, t)) sym.abstract_texts[target] = as.text;
            } catch (const Abort&) {
                // Not representable in that type (a negative u32): uses
                // that need it fail where they convert.
            }
        }
        return;
    }
    out += fmt::format("{}const {} {} = {};\n", indent_, glsl_name(sym.type), sym.glsl, value.text);
}

void Emitter::declare_var(const GlobalVar& g, Symbol& sym) {
    const Attribute* group = find_attr(g.attrs, "group");
    const Attribute* binding = find_attr(g.attrs, "binding");
    for (const auto& a : g.attrs) {
        if (a.name != "group" && a.name != "binding")
            fail(a.line, fmt::format("@{} is not allowed on a variable", a.name));
    }
    if (!g.type) fail(g.line, fmt::format("'{}' needs a type", g.name));
    const Type type = resolve(*g.type);
    // A var<uniform> of any type, and any texture or sampler, takes the resource path. Every other
    // variable must be var<private>.
    const bool resource = g.address_space == "uniform" || type.kind == Type::Kind::Texture ||
                          type.kind == Type::Kind::Sampler;
    if (!resource) {
        if (g.address_space != "private")
            fail(g.line, fmt::format("'var<{}>' is not supported", g.address_space));
        if (group || binding) fail(g.line, "a private variable has no binding");
        sym.kind = Symbol::Kind::Var;
        sym.type = type;
        // Without an initialiser the GLSL global still gets an explicit value, the zero value of
        // its type.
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
    // bindings_ is shared by the uniform block, the sampler and the textures, so no two resources
    // can share a number.
    if (!bindings_.insert(number).second)
        fail(g.line, fmt::format("binding {} is used twice", number));
    if (g.init) fail(g.line, fmt::format("'{}' cannot have a value", g.name));
    sym.type = type;
    sym.binding = number;
    if (g.address_space == "uniform") {
        if (number != kUniformBinding) fail(g.line, "the uniform block belongs at binding 0");
        check_uniform_block(type, g.line);
        sym.kind = Symbol::Kind::Uniform;
        // The block instance has this fixed name instead of a prefixed one. Its struct record is
        // kept in uniform_block_.
        sym.glsl = "vz_uniforms";
        uniform_block_ = type.record;
    } else if (type.kind == Type::Kind::Sampler) {
        if (number != kSamplerBinding) fail(g.line, "the sampler belongs at binding 2");
        sym.kind = Symbol::Kind::Sampler;
    } else {
        if (!g.address_space.empty()) fail(g.line, "a texture has no address space");
        // Texture bindings are 1 and 3 to 7. Bindings 0 and 2 belong to the uniform block and the
        // sampler.
        if (number == kUniformBinding || number == kSamplerBinding || number > 7)
            fail(g.line, fmt::format("binding {} cannot hold a texture: use 1 or 3 to 7", number));
        sym.kind = Symbol::Kind::Texture;
    }
}

// Only the member types are checked, not their names: exactly five members, four f32 followed by
// an array of 16 vec4<f32>.
void Emitter::check_uniform_block(const Type& type, int line) {
    const auto f32 = Type::scalar_of(Scalar::F32);
    bool ok = type.kind == Type::Kind::Struct && type.record->members.size() == 5;
    for (std::size_t i = 0; ok && i < 4; ++i) ok = same_type(*type.record->members[i].type, f32);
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

// Parameter and result types are resolved for every function before any body is written. A call
// can then be checked against a function whatever order the functions come in.
void Emitter::declare_functions() {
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
        // A function without a result type returns void. Only a written result type must be a
        // value type.
        info.result = f.result ? resolve(*f.result) : Type::void_();
        if (f.result && !info.result.is_numeric_shape() && info.result.kind != Type::Kind::Struct &&
            info.result.kind != Type::Kind::Array)
            fail(f.line, "a function must return a value type");
        for (const auto& a : f.attrs) {
            // @must_use is accepted and otherwise ignored here.
            if (a.name != "vertex" && a.name != "fragment" && a.name != "must_use")
                fail(a.line, fmt::format("@{} is not supported on a function", a.name));
        }
        functions_.emplace(f.name, std::move(info));
    }
}

const FnInfo& Emitter::entry(const std::string& name, std::string_view stage) {
    auto found = functions_.find(name);
    if (found == functions_.end() || !find_attr(found->second.decl->attrs, stage))
        fail(1, fmt::format("the shader needs a @{} function named {}", stage, name));
    // A second function with the same stage attribute fails, so each stage has exactly one entry
    // point.
    for (const auto& [other, fn] : functions_) {
        if (other != name && find_attr(fn.decl->attrs, stage))
            fail(fn.decl->line, fmt::format("the @{} entry point must be named {}", stage, name));
    }
    return found->second;
}

void Emitter::emit_function(FnInfo& fn) {
    // A function is written only once, even if run's loop reaches it again.
    if (fn.emitted) return;
    const FnDecl& f = *fn.decl;
    // current_ lets statements check returns against the result type and record discard,
    // implicit-LOD sampling and callees. It is cleared again at the end.
    current_ = &fn;
    // Scopes are reset to one scope holding only the parameters, so no locals leak from the
    // previously written function.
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

// output_bytes_ runs across the whole module. Its limit is checked after each statement, so
// oversized output stops as soon as it appears.
void Emitter::block_body(const Block& b, std::string& out) {
    for (const auto& s : b.stmts) {
        const std::size_t before = out.size();
        statement(*s, out);
        output_bytes_ += out.size() - before;
        if (output_bytes_ > kMaxOutputBytes) fail(s->line, "the translated shader is too large");
    }
}

// A fresh scope makes locals declared inside the block invisible after it. The indent is restored
// from a saved copy rather than trimmed.
void Emitter::nested_block(const Block& b, std::string& out) {
    const std::string outer = indent_;
    scopes_.emplace_back();
    indent_ += "    ";
    block_body(b, out);
    indent_ = outer;
    scopes_.pop_back();
}

// Only the innermost scope is checked, so a local may shadow a name from an outer block or a
// parameter, but not repeat one in the same block.
void Emitter::declare_local(const std::string& name, Symbol sym, int line) {
    if (name == "_") fail(line, "'_' cannot be declared");
    if (!scopes_.back().emplace(name, std::move(sym)).second)
        fail(line, fmt::format("'{}' is already declared here", name));
}

// Simple statements come back without indentation or ';'. An empty text, which is an abstract
// const, writes nothing at all.
void Emitter::statement(const Stmt& s, std::string& out) {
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
            // The for loop's own scope holds its init declaration. The init is read first, so the
            // variable is visible in the condition, update and body, and gone after the loop.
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
            // The while condition is read in the enclosing scope, before the body's scope exists.
            out += fmt::format("{}while ({}) {{\n", indent_,
                               condition(*s.value, "the loop condition"));
            loop_body(s.body, out);
            return;
        case Stmt::Kind::Loop:
            // WGSL's loop becomes an endless while. It can only be left through break, return or
            // discard.
            out += indent_ + "while (true) {\n";
            loop_body(s.body, out);
            return;
        case Stmt::Kind::Break:
        case Stmt::Kind::Continue:
            // loop_depth_ is raised by loop_body, so break and continue outside any loop fail.
            if (loop_depth_ == 0)
                fail(s.line, fmt::format("'{}' outside a loop",
                                         s.kind == Stmt::Kind::Break ? "break" : "continue"));
            out += indent_ + (s.kind == Stmt::Kind::Break ? "break;\n" : "continue;\n");
            return;
        case Stmt::Kind::Return: {
            const Type& result = current_->result;
            // A bare return is allowed only in a void function, and a valued return only in a
            // non-void one. The value is read with the result type as context, so `return 1;` in
            // an f32 function gives "1.0".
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
            // Recorded on the function being written.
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

// Closes the loop's brace after the body, at the loop's own indent.
void Emitter::loop_body(const Block& body, std::string& out) {
    ++loop_depth_;
    nested_block(body, out);
    --loop_depth_;
    out += indent_ + "}\n";
}

// The caller has already written the indent, so an else-if chain stays on one level: "} else if
// (...) {" recurses with no new indent.
void Emitter::if_chain(const Stmt& s, std::string& out) {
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

// Only a scalar bool is accepted; a bool vector or a number fails with `what` in the message.
std::string Emitter::condition(const Expr& e, std::string_view what) {
    const Typed c = value_of(e, nullptr);
    if (!same_type(c.type, Type::scalar_of(Scalar::Bool)))
        fail(e.line, fmt::format("{} must be a bool, not {}", what, wgsl_name(c.type)));
    return c.text;
}

std::string Emitter::simple(const Stmt& s) {
    switch (s.kind) {
        case Stmt::Kind::Let:
        case Stmt::Kind::Var:
        case Stmt::Kind::Const: {
            Symbol sym;
            sym.glsl = value_names_(s.name);
            // indent_ is cleared so the constant's text has no leading spaces; statement adds
            // them. The trailing ";\n" is stripped because statement appends its own.
            if (s.kind == Stmt::Kind::Const) {
                std::string text;
                const std::string outer = indent_;
                indent_.clear();
                declare_constant(s.name, s.type ? &*s.type : nullptr, *s.value, s.line, sym, text);
                indent_ = outer;
                // Locals are declared after their value is read, so an initialiser that names the
                // same identifier refers to the outer one.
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
                // Without a declared type, an abstract value takes the concrete type concretize
                // gives it.
                sym.type = declared ? *declared : concretize(value.type);
                init = value.text;
            } else {
                // A declaration without a value gets the zero value of its declared type.
                sym.type = *declared;
                init = zero_value(sym.type);
            }
            if (!sym.type.is_numeric_shape() && sym.type.kind != Type::Kind::Struct &&
                sym.type.kind != Type::Kind::Array)
                fail(s.line, fmt::format("'{}' must hold a value", s.name));
            const std::string text = fmt::format("{} {} = {}", glsl_name(sym.type), sym.glsl, init);
            declare_local(s.name, std::move(sym), s.line);
            return text;
        }
        case Stmt::Kind::Assign: {
            // `_ = expr` keeps only the evaluated expression as a statement.
            if (!s.target) return value_of(*s.value, nullptr).text;
            const Typed target = reference(*s.target);
            if (s.op == "=") {
                const Typed value = value_of(*s.value, &target.type);
                expect_type(value.type, target.type, s.line, "the assigned value");
                return fmt::format("{} = {}", target.text, value.text);
            }
            // The '=' is stripped from the operator, so "+=" gives "+" and "<<=" gives "<<". The
            // target text is used on both sides, as in `a[i] += 1` becoming `a[...] = (a[...] +
            // 1)`.
            const std::string op = s.op.substr(0, s.op.size() - 1);
            const Typed value = binary_op(op, target, *s.value, s.line);
            expect_type(value.type, target.type, s.line, "the result");
            return fmt::format("{} = {}", target.text, value.text);
        }
        case Stmt::Kind::Increment:
        case Stmt::Kind::Decrement: {
            const Typed target = reference(*s.target);
            // Only scalar i32 or u32 variables can be incremented; floats and vectors fail.
            if (!target.type.is_scalar() || !target.type.is_integer())
                fail(s.line, "only i32 and u32 variables can be incremented");
            return target.text + (s.kind == Stmt::Kind::Increment ? "++" : "--");
        }
        case Stmt::Kind::Call:
            // as_statement lets a call to a void function stand alone.
            return value_of(*s.value, nullptr, true).text;
        default:
            fail(s.line, "expected a statement");
    }
}

Typed Emitter::reference(const Expr& e) {
    const Expr* root = &e;
    // Member and index steps are walked down to the root identifier, which must name a var. A let,
    // const, parameter or resource cannot be assigned, even through a member.
    while (root->kind == Expr::Kind::Member || root->kind == Expr::Kind::Index)
        root = root->args[0].get();
    if (root->kind != Expr::Kind::Ident) fail(e.line, "only variables can be assigned");
    const Symbol* sym = lookup(root->text);
    if (!sym || sym->kind != Symbol::Kind::Var)
        fail(e.line, fmt::format("'{}' is not a var and cannot be changed", root->text));
    // `v.xy = ...` on a vector fails, while `v.x = ...` and struct members pass. The swizzle check
    // uses the text length only after confirming that the base is a vector.
    if (e.kind == Expr::Kind::Member && e.text.size() > 1 &&
        value_of(*e.args[0], nullptr).type.is_vector())
        fail(e.line, "only one component of a vector can be assigned at a time");
    return value_of(e, nullptr);
}

// Parser failures and emitter aborts both end up as "line N: message". Only the emitter's errors
// arrive as a thrown Abort.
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
