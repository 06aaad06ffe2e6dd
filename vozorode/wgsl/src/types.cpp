// Type comparison, conversion of abstract types and GLSL spelling.

#include "types.hpp"

#include <fmt/format.h>

namespace vozorode::wgsl {

// Types of different kinds never match. Scalars compare by scalar tag, and vectors compare by
// scalar tag and width. Arrays compare by length and then by element type, recursively.
bool same_type(const Type& a, const Type& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Type::Kind::Scalar:
            return a.scalar == b.scalar;
        case Type::Kind::Vector:
            return a.scalar == b.scalar && a.size == b.size;
        case Type::Kind::Array:
            // Both elem pointers are dereferenced, so every array Type must carry a non-null elem.
            return a.size == b.size && same_type(*a.elem, *b.elem);
        case Type::Kind::Struct:
            // Structs compare by identity of their StructInfo pointer, not by contents, so two
            // records with equal members but separate objects differ.
            return a.record == b.record;
        // Void, texture and sampler carry nothing more to compare, so two of the same kind are
        // equal.
        default:
            return true;
    }
}

// Kind and width are kept and only the scalar changes. For example, an abstract-float vec3 becomes
// vec3<f32>, and an abstract-int scalar becomes i32.
Type concretize(const Type& t) {
    if (!t.is_abstract()) return t;
    return with_scalar(t, t.scalar == Scalar::AbsInt ? Scalar::I32 : Scalar::F32);
}

// Copies every field, including size, elem and record, and replaces only the scalar.
Type with_scalar(const Type& t, Scalar s) {
    Type out = t;
    out.scalar = s;
    return out;
}

// Writes out only when it returns true, so on failure the caller's value is left as it was.
bool unify_scalar(Scalar a, Scalar b, Scalar& out) {
    if (a == b) {
        out = a;
        return true;
    }
    const auto abstract = [](Scalar s) { return s == Scalar::AbsInt || s == Scalar::AbsFloat; };
    // Mixing abstract-int and abstract-float, as in 1 + 2.5, widens to abstract-float.
    if (abstract(a) && abstract(b)) {
        out = Scalar::AbsFloat;
        return true;
    }
    // The swap puts the abstract side in a, so the checks below need only one order. If neither
    // side is abstract, two different concrete scalars such as i32 and f32 do not unify.
    if (abstract(b)) std::swap(a, b);
    if (!abstract(a)) return false;
    // a is abstract, b concrete.
    if (a == Scalar::AbsInt && (b == Scalar::I32 || b == Scalar::U32 || b == Scalar::F32)) {
        out = b;
        return true;
    }
    // Abstract-float converts only to f32, so abstract-float with i32 or u32 fails.
    if (a == Scalar::AbsFloat && b == Scalar::F32) {
        out = b;
        return true;
    }
    return false;
}

// A concrete type converts only to itself. An abstract one needs the same kind and width, so an
// abstract scalar cannot stand where a vector is expected.
bool converts_to(const Type& from, const Type& to) {
    if (same_type(from, to)) return true;
    if (!from.is_abstract() || from.kind != to.kind || from.width() != to.width()) return false;
    Scalar unified;
    // The result must equal the target's scalar. Abstract-int to abstract-float unifies to
    // abstract-float and passes, while abstract-float to abstract-int also unifies to
    // abstract-float and is rejected.
    return unify_scalar(from.scalar, to.scalar, unified) && unified == to.scalar;
}

namespace {

std::string_view scalar_wgsl(Scalar s) {
    switch (s) {
        case Scalar::Bool:
            return "bool";
        case Scalar::I32:
            return "i32";
        case Scalar::U32:
            return "u32";
        case Scalar::F32:
            return "f32";
        case Scalar::AbsInt:
            return "abstract-int";
        case Scalar::AbsFloat:
            return "abstract-float";
    }
    return "f32";
}

std::string_view scalar_glsl(Scalar s) {
    switch (s) {
        case Scalar::Bool:
            return "bool";
        case Scalar::I32:
        // Abstract scalars print as their concrete GLSL counterparts, so a type that was never
        // concretized still spells a valid GLSL type.
        case Scalar::AbsInt:
            return "int";
        case Scalar::U32:
            return "uint";
        case Scalar::F32:
        case Scalar::AbsFloat:
            return "float";
    }
    return "float";
}

// Gives the GLSL vector prefix for each scalar, so f32 yields vec3, i32 yields ivec3, u32 yields
// uvec3 and bool yields bvec3.
std::string_view vector_prefix(Scalar s) {
    switch (s) {
        case Scalar::Bool:
            return "b";
        case Scalar::I32:
        case Scalar::AbsInt:
            return "i";
        case Scalar::U32:
            return "u";
        default:
            return "";
    }
}

std::string_view scalar_zero(Scalar s) {
    switch (s) {
        case Scalar::Bool:
            return "false";
        case Scalar::I32:
        case Scalar::AbsInt:
            return "0";
        case Scalar::U32:
            // The u suffix keeps the zero literal unsigned, so it matches a uint slot.
            return "0u";
        default:
            return "0.0";
    }
}

}  // namespace

// Spells the WGSL form, such as vec3<f32> or array<vec2<f32>, 4>. Void is spelled "nothing", and
// every texture is spelled as a 2D f32 texture.
std::string wgsl_name(const Type& t) {
    switch (t.kind) {
        case Type::Kind::Void:
            return "nothing";
        case Type::Kind::Scalar:
            return std::string(scalar_wgsl(t.scalar));
        case Type::Kind::Vector:
            return fmt::format("vec{}<{}>", t.size, scalar_wgsl(t.scalar));
        case Type::Kind::Array:
            return fmt::format("array<{}, {}>", wgsl_name(*t.elem), t.size);
        case Type::Kind::Struct:
            return t.record->name;
        case Type::Kind::Texture:
            return "texture_2d<f32>";
        case Type::Kind::Sampler:
            return "sampler";
    }
    return "";
}

// Arrays are spelled element[length], such as vec2[4], which also serves as the GLSL array
// constructor name. Texture and sampler fall through to "void".
std::string glsl_name(const Type& t) {
    switch (t.kind) {
        case Type::Kind::Void:
            return "void";
        case Type::Kind::Scalar:
            return std::string(scalar_glsl(t.scalar));
        case Type::Kind::Vector:
            return fmt::format("{}vec{}", vector_prefix(t.scalar), t.size);
        case Type::Kind::Array:
            return fmt::format("{}[{}]", glsl_name(*t.elem), t.size);
        case Type::Kind::Struct:
            return t.record->glsl;
        default:
            return "void";
    }
}

// Builds a GLSL constructor expression. A vector uses the one-argument form, which GLSL replicates
// across components, such as ivec3(0). An array repeats its element's zero, such as float[3](0.0,
// 0.0, 0.0). A struct lists its members' zeros in member order. Other kinds give an empty string.
std::string zero_value(const Type& t) {
    switch (t.kind) {
        case Type::Kind::Scalar:
            return std::string(scalar_zero(t.scalar));
        case Type::Kind::Vector:
            return fmt::format("{}({})", glsl_name(t), scalar_zero(t.scalar));
        case Type::Kind::Array: {
            std::string out = glsl_name(t) + "(";
            const std::string element = zero_value(*t.elem);
            for (int i = 0; i < t.size; ++i) {
                if (i > 0) out += ", ";
                out += element;
            }
            return out + ")";
        }
        case Type::Kind::Struct: {
            std::string out = t.record->glsl + "(";
            for (std::size_t i = 0; i < t.record->members.size(); ++i) {
                if (i > 0) out += ", ";
                out += zero_value(*t.record->members[i].type);
            }
            return out + ")";
        }
        default:
            return "";
    }
}

}  // namespace vozorode::wgsl
