#pragma once
// The value types of the WGSL subset, their GLSL spelling and zero values.

#include <memory>
#include <string>
#include <vector>

namespace vozorode::wgsl {

// The two abstract kinds are the types of literals (and of expressions
// made only of them) until their context gives them a concrete type.
enum class Scalar : std::uint8_t { Bool, I32, U32, F32, AbsInt, AbsFloat };

struct Type;
using TypePtr = std::shared_ptr<const Type>;

struct StructMember {
    std::string name;
    std::string glsl;
    TypePtr type;
};

struct StructInfo {
    std::string name;
    std::string glsl;
    std::vector<StructMember> members;
};

struct Type {
    enum class Kind : std::uint8_t { Void, Scalar, Vector, Array, Struct, Texture, Sampler };
    Kind kind = Kind::Void;
    Scalar scalar = Scalar::F32;  // Scalar, Vector
    int size = 0;                 // Vector width, Array length
    TypePtr elem;                 // Array
    const StructInfo* record = nullptr;

    static Type void_() { return {}; }
    static Type of_kind(Kind k) {
        Type t;
        t.kind = k;
        return t;
    }
    static Type scalar_of(Scalar s) {
        Type t = of_kind(Kind::Scalar);
        t.scalar = s;
        return t;
    }
    static Type vector_of(Scalar s, int n) {
        Type t = of_kind(Kind::Vector);
        t.scalar = s;
        t.size = n;
        return t;
    }

    bool is_void() const { return kind == Kind::Void; }
    bool is_scalar() const { return kind == Kind::Scalar; }
    bool is_vector() const { return kind == Kind::Vector; }
    // Scalar or vector.
    bool is_numeric_shape() const { return kind == Kind::Scalar || kind == Kind::Vector; }
    bool is_abstract() const {
        return is_numeric_shape() && (scalar == Scalar::AbsInt || scalar == Scalar::AbsFloat);
    }
    bool is_float() const {
        return is_numeric_shape() && (scalar == Scalar::F32 || scalar == Scalar::AbsFloat);
    }
    bool is_integer() const {
        return is_numeric_shape() &&
               (scalar == Scalar::I32 || scalar == Scalar::U32 || scalar == Scalar::AbsInt);
    }
    bool is_bool() const { return is_numeric_shape() && scalar == Scalar::Bool; }
    int width() const { return kind == Kind::Vector ? size : 1; }
};

bool same_type(const Type& a, const Type& b);
// The concrete type of an abstract one: i32 for integers, f32 otherwise.
Type concretize(const Type& t);
Type with_scalar(const Type& t, Scalar s);
// Whether a value of `from` may stand where `to` is expected: the same
// type, or an abstract one that converts.
bool converts_to(const Type& from, const Type& to);
// The scalar both sides convert to, if there is one.
bool unify_scalar(Scalar a, Scalar b, Scalar& out);

std::string wgsl_name(const Type& t);
std::string glsl_name(const Type& t);
std::string zero_value(const Type& t);

}  // namespace vozorode::wgsl
