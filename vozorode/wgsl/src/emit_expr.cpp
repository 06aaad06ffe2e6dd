// Expressions and calls: types checked, abstract numbers settled, GLSL
// written fully parenthesised.

#include "emitter.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vozorode::wgsl {

// Searches from the innermost scope out, then the declared globals. A global still pending is
// declared on the spot with indent_ cleared, so its GLSL const text goes to the global section
// without a function's indentation.
const Symbol* Emitter::lookup(const std::string& name) {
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

void Emitter::expect_type(const Type& got, const Type& want, int line, std::string_view what) {
    if (!converts_to(got, want))
        fail(line,
             fmt::format("{} is {}, but {} is needed", what, wgsl_name(got), wgsl_name(want)));
}

// depth_ counts nested expressions being read. Once it passes max_nesting, translation fails
// before the recursion grows further.
Typed Emitter::value_of(const Expr& e, const Type* want, bool as_statement) {
    if (++depth_ > limits_.max_nesting) fail(e.line, "the shader is nested too deeply");
    Typed out = value_inner(e, want, as_statement);
    --depth_;
    return out;
}

Typed Emitter::value_inner(const Expr& e, const Type* want, bool as_statement) {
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

// Only a concrete numeric type gives a wanted scalar. A null, abstract, texture, sampler, struct
// or array want gives none, so literals keep their own kind.
std::optional<Scalar> Emitter::wanted_scalar(const Type* want) {
    if (want && want->is_numeric_shape() && !want->is_abstract()) return want->scalar;
    return std::nullopt;
}

Typed Emitter::literal(const Expr& e, const Type* want) {
    std::string text = e.text;
    // Without a suffix a literal is abstract. The suffixes f, i and u fix its type, and h, for
    // f16, is rejected.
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
    // The context's scalar replaces the literal's kind only when unifying the two yields exactly
    // that scalar.
    if (auto w = wanted_scalar(want)) {
        Scalar unified;
        if (unify_scalar(kind, *w, unified) && unified == *w) target = *w;
    }
    // "0x" or "0X" marks hexadecimal digits.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // Float path: float literals, and integer literals whose context wants f32, so `let x: f32 =
    // 3;` gives "3.0".
    if (kind == Scalar::AbsFloat || kind == Scalar::F32 || target == Scalar::F32) {
        double value = 0.0;
        if (hex) {
            std::uint64_t bits = 0;
            const auto [end, ec] =
                std::from_chars(text.data() + 2, text.data() + text.size(), bits, 16);
            if (ec != std::errc{}) fail(e.line, "the number is too large");
            value = static_cast<double>(bits);
        } else {
            // A leading dot gets a zero in front, so ".5" is parsed as "0.5".
            std::string digits = text.front() == '.' ? "0" + text : text;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (ec != std::errc{} && ec != std::errc::result_out_of_range)
                fail(e.line, "malformed number");
        }
        // The limit is the largest finite f32. Larger values and infinities fail.
        if (!std::isfinite(value) || std::abs(value) > 3.4028234663852886e38)
            fail(e.line, fmt::format("{} does not fit in f32", e.text));
        // A float literal without an f suffix or f32 context stays AbsFloat.
        return {float_text(value),
                Type::scalar_of(target == Scalar::F32 ? Scalar::F32 : Scalar::AbsFloat)};
    }
    std::uint64_t value = 0;
    const auto [end, ec] =
        hex ? std::from_chars(text.data() + 2, text.data() + text.size(), value, 16)
            : std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{}) fail(e.line, fmt::format("{} is too large", e.text));
    // u32 literals get a 'u' suffix so GLSL types them as unsigned: 7 becomes "7u". Values up to
    // 0xFFFFFFFF pass.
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

// Gives the shortest text that reads back as the same float. When that text has neither '.' nor an
// exponent, ".0" is added so GLSL reads a float: 3 becomes "3.0", and "1e+20" stays as it is.
std::string Emitter::float_text(double value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<float>(value));
    std::string out(buffer.data(), end);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

Typed Emitter::identifier(const Expr& e, const Type* want) {
    const Symbol* sym = lookup(e.text);
    if (!sym) {
        // A bare function name gets its own message instead of "unknown name".
        if (functions_.count(e.text))
            fail(e.line, fmt::format("function '{}' must be called", e.text));
        fail(e.line, fmt::format("unknown name '{}'", e.text));
    }
    // Textures and samplers are reached only through texture_arg, never as values.
    if (sym->kind == Symbol::Kind::Texture || sym->kind == Symbol::Kind::Sampler)
        fail(e.line, fmt::format("'{}' can only be passed to texture functions", e.text));
    // An abstract constant has no GLSL name. Its stored text for the wanted scalar is inlined, so
    // with `const k = 3;`, `let x: u32 = k;` gives "(3u)". Without a usable want it falls back to
    // the text of its own abstract kind.
    if (sym->type.is_abstract()) {
        if (auto w = wanted_scalar(want)) {
            if (auto text = sym->abstract_texts.find(*w); text != sym->abstract_texts.end())
                return {"(" + text->second + ")", with_scalar(sym->type, *w)};
        }
        return {"(" + sym->abstract_texts.at(sym->type.scalar) + ")", sym->type};
    }
    return {sym->glsl, sym->type};
}

// All letters must come from one set, so "xyz" and "rgb" pass, while "xg" and names longer than
// four letters do not.
bool Emitter::is_swizzle(const std::string& s) {
    if (s.empty() || s.size() > 4) return false;
    const bool xyzw = s.find_first_not_of("xyzw") == std::string::npos;
    const bool rgba = s.find_first_not_of("rgba") == std::string::npos;
    return xyzw || rgba;
}

Typed Emitter::member(const Expr& e) {
    const Typed base = value_of(*e.args[0], nullptr);
    // Struct members are found by WGSL name and written with their prefixed GLSL name.
    if (base.type.kind == Type::Kind::Struct) {
        for (const auto& m : base.type.record->members) {
            if (m.name == e.text) return {base.text + "." + m.glsl, *m.type};
        }
        fail(e.line, fmt::format("{} has no member '{}'", base.type.record->name, e.text));
    }
    if (base.type.is_vector()) {
        if (!is_swizzle(e.text)) fail(e.line, fmt::format("'{}' is not a swizzle", e.text));
        for (const char c : e.text) {
            // Any letter that is not x, y, z, r, g or b here is w or a, so it takes index 3.
            const int index = c == 'x' || c == 'r'   ? 0
                              : c == 'y' || c == 'g' ? 1
                              : c == 'z' || c == 'b' ? 2
                                                     : 3;
            // Each letter must fall within the vector's width: ".z" on a vec2 fails.
            if (index >= base.type.size)
                fail(e.line, fmt::format("'{}' reaches past a {}", e.text, wgsl_name(base.type)));
        }
        const Type result =
            e.text.size() == 1 ? Type::scalar_of(base.type.scalar)
                               : Type::vector_of(base.type.scalar, static_cast<int>(e.text.size()));
        // A swizzle of an abstract vector gives a concrete result.
        return {base.text + "." + e.text, base.type.is_abstract() ? concretize(result) : result};
    }
    fail(e.line, fmt::format("a {} has no member '{}'", wgsl_name(base.type), e.text));
}

Typed Emitter::index(const Expr& e) {
    const Typed base = value_of(*e.args[0], nullptr);
    const Typed idx = value_of(*e.args[1], nullptr);
    if (!idx.type.is_scalar() || !idx.type.is_integer())
        fail(e.line, "an index must be an i32 or u32");
    // The index is read a second time when it is abstract.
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
                fail(e.line,
                     fmt::format("index {} is past the end of a {}", value, wgsl_name(base.type)));
            return {fmt::format("{}[{}]", base.text, concrete_idx.text), *base.type.elem};
        }
        return {fmt::format("{}[clamp(int({}), 0, {})]", base.text, concrete_idx.text, n - 1),
                *base.type.elem};
    }
    if (base.type.is_vector()) {
        // Vector indices are always clamped, literals included.
        return {fmt::format("{}[clamp(int({}), 0, {})]", base.text, concrete_idx.text,
                            base.type.size - 1),
                Type::scalar_of(base.type.scalar)};
    }
    fail(e.line, fmt::format("a {} cannot be indexed", wgsl_name(base.type)));
}

Typed Emitter::unary(const Expr& e, const Type* want) {
    const Expr& operand = *e.args[0];
    if (e.text == "-") {
        // The flag is raised only for a literal directly under the minus, which lets "-2147483648"
        // through. It is reset before anything else is read.
        const bool literal_operand = operand.kind == Expr::Kind::IntLit;
        negated_literal_ = literal_operand;
        const Typed v = value_of(operand, want);
        negated_literal_ = false;
        // u32 values, bools and non-numeric types cannot be negated.
        if (!v.type.is_numeric_shape() || v.type.is_bool() || v.type.scalar == Scalar::U32)
            fail(e.line, fmt::format("a {} cannot be negated", wgsl_name(v.type)));
        return {"(-" + v.text + ")", v.type};
    }
    const Typed v = value_of(operand, want);
    if (e.text == "!") {
        if (!v.type.is_bool())
            fail(e.line, fmt::format("'!' needs a bool, not {}", wgsl_name(v.type)));
        // GLSL's '!' takes only a scalar bool, so a bool vector goes through not().
        return {v.type.is_vector() ? "not(" + v.text + ")" : "(!" + v.text + ")", v.type};
    }
    // Any unary operator other than '-' and '!' is treated as '~'.
    if (!v.type.is_integer())
        fail(e.line, fmt::format("'~' needs an integer, not {}", wgsl_name(v.type)));
    return {"(~" + v.text + ")", v.type};
}

Typed Emitter::binary_op(const std::string& op, Typed left, const Expr& right_expr, int line,
                         const Expr* left_expr, const Type* want) {
    const bool shift = op == "<<" || op == ">>";
    const Type u32 = Type::scalar_of(Scalar::U32);
    // A shift reads its right side as u32. Otherwise the right side is read with the left's
    // concrete type as context. When only the right is concrete, the left is read again with the
    // right's type, so in `1 + x` with x f32 the left becomes "1.0".
    Typed right =
        value_of(right_expr, shift ? &u32 : (left.type.is_abstract() ? nullptr : &left.type));
    // left_expr is null for compound assignment. Its target is already concrete, so it is never
    // read again.
    if (!shift && left_expr && left.type.is_abstract() && !right.type.is_abstract())
        left = value_of(*left_expr, &right.type);
    // Both abstract: both take the type the context wants.
    // An integer division of abstract numbers stays integral, as WGSL
    // computes it before converting.
    const bool integral = left.type.scalar == Scalar::AbsInt &&
                          right.type.scalar == Scalar::AbsInt && (op == "/" || op == "%");
    // For example, `2 * 3` wanted as f32 is read again as "2.0" and "3.0". `7 / 2` is kept
    // integral instead.
    if (!shift && !integral && left_expr && left.type.is_abstract() && right.type.is_abstract() &&
        wanted_scalar(want)) {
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
        fail(line, fmt::format("'{}' cannot combine {} and {}", op, wgsl_name(l), wgsl_name(r)));
    };
    // && and || take scalar bools only.
    if (op == "&&" || op == "||") {
        const Type b = Type::scalar_of(Scalar::Bool);
        if (!same_type(l, b) || !same_type(r, b)) mismatch();
        return {fmt::format("({} {} {})", left.text, op, right.text), b};
    }
    if (!l.is_numeric_shape() || !r.is_numeric_shape()) mismatch();
    if (shift) {
        // Both sides must be integers of one width, and the right side may not be i32. The result
        // has the left side's type, made concrete.
        if (!l.is_integer() || !r.is_integer() || r.scalar == Scalar::I32 || l.width() != r.width())
            mismatch();
        return {fmt::format("({} {} {})", left.text, op, right.text),
                l.is_abstract() ? concretize(l) : l};
    }
    Scalar scalar;
    if (!unify_scalar(l.scalar, r.scalar, scalar)) mismatch();
    const bool vector = l.is_vector() || r.is_vector();
    if (l.is_vector() && r.is_vector() && l.size != r.size) mismatch();
    // A scalar combined with a vector takes the vector's width, so vec3<f32> * 2.0 gives a
    // vec3<f32> operand type.
    const int n = std::max(l.width(), r.width());
    const Type operand = vector ? Type::vector_of(scalar, n) : Type::scalar_of(scalar);
    const bool comparison =
        op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
    if (comparison) {
        // Comparisons need equal widths, so a scalar is never compared with a vector. Bools
        // compare only with == and !=.
        if (l.width() != r.width()) mismatch();
        if (scalar == Scalar::Bool && op != "==" && op != "!=") mismatch();
        const Type result =
            vector ? Type::vector_of(Scalar::Bool, n) : Type::scalar_of(Scalar::Bool);
        if (!vector) return {fmt::format("({} {} {})", left.text, op, right.text), result};
        static const std::map<std::string, std::string, std::less<>> kVectorCompare = {
            {"==", "equal"},      {"!=", "notEqual"},      {"<", "lessThan"},
            {">", "greaterThan"}, {"<=", "lessThanEqual"}, {">=", "greaterThanEqual"}};
        // Vector comparisons map to GLSL's component functions, which return bvecN, since GLSL's
        // operators on vectors compare the whole vector.
        return {fmt::format("{}({}, {})", kVectorCompare.at(op), left.text, right.text), result};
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
        // Bitwise operators take integers only.
        if (scalar == Scalar::F32 || scalar == Scalar::AbsFloat) mismatch();
        return {fmt::format("({} {} {})", left.text, op, right.text), operand};
    }
    // Arithmetic.
    if (scalar == Scalar::Bool) mismatch();
    const bool is_float = scalar == Scalar::F32 || scalar == Scalar::AbsFloat;
    if (op == "%") {
        // u32 keeps GLSL's '%'. i32 and floats call the vz_fmod and vz_imod helpers, and the flags
        // record that a helper is needed. A scalar next to a vector is first widened to the
        // operand type, as in `v % 2.0` on a vec2.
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
    // Every operator still left other than + - * / fails.
    if (op != "+" && op != "-" && op != "*" && op != "/") mismatch();
    return {fmt::format("({} {} {})", left.text, op, right.text), operand};
}

// Every argument is read with the same context type.
std::vector<Typed> Emitter::arguments(const Expr& e, const Type* want) {
    std::vector<Typed> args;
    for (const auto& a : e.args) args.push_back(value_of(*a, want));
    return args;
}

// Abstract arguments are read again with the target scalar and their shape kept. Concrete
// arguments stay as they are.
void Emitter::settle(const Expr& e, std::vector<Typed>& args, Scalar target) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].type.is_abstract()) {
            const Type t = with_scalar(args[i].type, target);
            args[i] = value_of(*e.args[i], &t);
        }
    }
}

std::string Emitter::join(const std::vector<Typed>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ", ";
        out += args[i].text;
    }
    return out;
}

Typed Emitter::call(const Expr& e, const Type* want, bool as_statement) {
    const std::string& name = e.callee.name;
    // Template arguments, an array length or a known type name make a call a construction. User
    // functions are checked before built-ins, so a module function with a built-in's name is the
    // one called.
    if (!e.callee.args.empty() || e.callee.number || is_type_name(e.callee))
        return construct(e, want);
    if (auto found = functions_.find(name); found != functions_.end()) {
        FnInfo& fn = found->second;
        // With no function being written, as in a global const initialiser, calls to user
        // functions fail.
        if (!current_) fail(e.line, "functions cannot be called outside a function");
        if (find_attr(fn.decl->attrs, "vertex") || find_attr(fn.decl->attrs, "fragment"))
            fail(e.line, fmt::format("entry point '{}' cannot be called", name));
        if (e.args.size() != fn.params.size())
            fail(e.line, fmt::format("'{}' takes {} arguments, not {}", name, fn.params.size(),
                                     e.args.size()));
        std::vector<Typed> args;
        for (std::size_t i = 0; i < e.args.size(); ++i) {
            // Each argument is read with its parameter's type as context, so abstract literals
            // take that type.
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

Typed Emitter::construct(const Expr& e, const Type* want) {
    const TypeExpr& callee = e.callee;
    const bool inferred_vector =
        callee.args.empty() &&
        (callee.name == "vec2" || callee.name == "vec3" || callee.name == "vec4");
    // vecN(...) without an element type takes it from its arguments. An abstract result becomes
    // i32 or f32 unless the context allows its own scalar. vec3(1, 2.0, 3) unifies to AbsFloat,
    // then f32, and vector_constructor settles the arguments to "1.0", "2.0" and "3.0".
    if (inferred_vector) {
        std::vector<Typed> args = arguments(e);
        if (args.empty())
            fail(e.line, fmt::format("{}() needs an element type or arguments", callee.name));
        Scalar scalar = args[0].type.scalar;
        for (const auto& a : args) {
            if (!a.type.is_numeric_shape() || !unify_scalar(scalar, a.type.scalar, scalar))
                fail(e.line,
                     fmt::format("the arguments of {} do not share one element type", callee.name));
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
    // With no arguments, the constructor gives the zero value of its type, for example
    // vec3<f32>().
    if (e.args.empty()) {
        if (!type.is_numeric_shape() && type.kind != Type::Kind::Struct &&
            type.kind != Type::Kind::Array)
            fail(e.line, fmt::format("{} has no value", wgsl_name(type)));
        return {zero_value(type), type};
    }
    // A scalar constructor converts exactly one scalar through the GLSL constructor of the type.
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
        // An array constructor needs exactly one value for each element.
        if (e.args.size() != static_cast<std::size_t>(type.size))
            fail(e.line, fmt::format("{} needs {} elements", wgsl_name(type), type.size));
        std::vector<Typed> args = arguments(e, type.elem.get());
        for (const auto& a : args) expect_type(a.type, *type.elem, e.line, "an array element");
        return {fmt::format("{}({})", glsl_name(type), join(args)), type};
    }
    if (type.kind == Type::Kind::Struct) {
        const auto& members = type.record->members;
        // Struct values are positional, one for each member, each read with the member's type as
        // context.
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

// vec4<f32>(uv, 0.0, 1.0) sums 2 + 1 + 1 = 4 components. After settling, each argument must have
// exactly the target element type, so a vec2<i32> inside a vec4<f32> fails.
Typed Emitter::vector_constructor(const Expr& e, const Type& type, std::vector<Typed> args) {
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
            fail(e.line,
                 fmt::format("{} cannot be built from a {}", wgsl_name(type), wgsl_name(a.type)));
        count += a.type.width();
    }
    if (count != type.size)
        fail(e.line,
             fmt::format("{} needs {} components, not {}", wgsl_name(type), type.size, count));
    return {fmt::format("{}({})", glsl_name(type), join(args)), type};
}

const Symbol& Emitter::texture_arg(const Expr& e, Symbol::Kind kind) {
    // Only a bare identifier of the right kind is accepted. The returned symbol carries the
    // texture's binding for its uniform name.
    const Symbol* sym = e.kind == Expr::Kind::Ident ? lookup(e.text) : nullptr;
    if (!sym || sym->kind != kind)
        fail(e.line, kind == Symbol::Kind::Texture ? "expected a texture" : "expected a sampler");
    return *sym;
}

Typed Emitter::builtin(const Expr& e, const Type* want) {
    const std::string& name = e.callee.name;
    const std::size_t n = e.args.size();
    const auto arity = [&](std::size_t low, std::size_t high) {
        if (n < low || n > high)
            fail(e.line, low == high ? fmt::format("'{}' takes {} arguments, not {}", name, low, n)
                                     : fmt::format("'{}' takes {} to {} arguments, not {}", name,
                                                   low, high, n));
    };
    const Type vec2f = Type::vector_of(Scalar::F32, 2);
    const Type f32 = Type::scalar_of(Scalar::F32);
    // The sampler argument is checked and then dropped, since the texture unit filters on its own.
    // textureSample becomes texture(vz_texture_N, uv) and marks implicit-LOD use; the Level form
    // passes an f32 level to textureLod.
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
            return {fmt::format("texture({}{}, {})", kTextureUniformPrefix, t.binding, coords.text),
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
        // Coordinates must be an integer vec2 and the level an integer. Both are converted to int
        // for texelFetch.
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
        // The level defaults to 0. GLSL's ivec2 size is converted to the u32 vector that WGSL
        // returns.
        std::string level = "0";
        if (n == 2) {
            const Typed l = value_of(*e.args[1], nullptr);
            if (!l.type.is_scalar() || !l.type.is_integer())
                fail(e.line, "the level must be an integer");
            level = "int(" + l.text + ")";
        }
        return {
            fmt::format("uvec2(textureSize({}{}, {}))", kTextureUniformPrefix, t.binding, level),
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
    // Maps WGSL names to GLSL names. round becomes roundEven, atan2 becomes the two-argument atan,
    // and inverseSqrt becomes inversesqrt. saturate and fma are rewritten further down rather than
    // called by name.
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
    // Arguments are read without context first; abstract ones are settled once the scalar is
    // known.
    std::vector<Typed> args = arguments(e);

    if (rule.kind == Rule::AllAny) {
        if (!args[0].type.is_bool()) fail(e.line, fmt::format("'{}' needs bool values", name));
        const Type b = Type::scalar_of(Scalar::Bool);
        // A scalar bool is returned as it is. Only vectors go through all() or any().
        return {args[0].type.is_vector() ? fmt::format("{}({})", rule.glsl, args[0].text)
                                         : args[0].text,
                b};
    }
    if (rule.kind == Rule::Select) {
        // WGSL's select takes the false value first. A scalar condition becomes "(c ? t : f)". A
        // vector condition becomes mix(f, t, c), and only for f32; abstract floats are made f32
        // first.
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
        if (scalar != Scalar::F32) fail(e.line, "select with a vector condition needs f32 values");
        return {fmt::format("mix({}, {}, {})", args[0].text, args[1].text, c.text), type};
    }

    // The remaining rules take numbers of one shape; mix's third may be
    // a scalar with vector values.
    Scalar scalar = args[0].type.scalar;
    // Every argument must have the first one's kind and width and a scalar that unifies with the
    // rest. Only mix's third argument may be a scalar among vectors.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const Type& t = args[i].type;
        const bool mix_factor = rule.kind == Rule::Mix && i == 2 && t.is_scalar();
        if (!t.is_numeric_shape() || (!mix_factor && t.width() != args[0].type.width()) ||
            (!mix_factor && t.kind != args[0].type.kind) || !unify_scalar(scalar, t.scalar, scalar))
            fail(e.line, fmt::format("the arguments of '{}' must have one type", name));
    }
    if (auto w = wanted_scalar(want);
        w && (scalar == Scalar::AbsInt || scalar == Scalar::AbsFloat)) {
        Scalar unified;
        if (unify_scalar(scalar, *w, unified) && unified == *w) scalar = *w;
    }
    // Every rule other than NumberSame needs f32. Abstract numbers become f32, so sin(1) is
    // written as sin(1.0); i32, u32 and bool fail.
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
            // length and distance return a scalar of the element type.
            return {fmt::format("{}({})", rule.glsl, list), Type::scalar_of(scalar)};
        case Rule::Dot:
            if (!type.is_vector()) fail(e.line, "dot needs vectors");
            return {fmt::format("dot({})", list), Type::scalar_of(scalar)};
        case Rule::Cross:
            if (!type.is_vector() || type.size != 3) fail(e.line, "cross needs vec3<f32> values");
            return {fmt::format("cross({})", list), type};
        default:
            break;
    }
    if ((name == "normalize" || name == "reflect") && !type.is_vector())
        fail(e.line, fmt::format("'{}' needs vectors", name));
    // saturate becomes clamp(x, 0.0, 1.0), and fma becomes ((a * b) + c).
    if (name == "saturate") return {fmt::format("clamp({}, 0.0, 1.0)", list), type};
    if (name == "fma")
        return {fmt::format("(({} * {}) + {})", args[0].text, args[1].text, args[2].text), type};
    return {fmt::format("{}({})", rule.glsl, list), type};
}

}  // namespace vozorode::wgsl
