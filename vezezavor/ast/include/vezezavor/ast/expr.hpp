#pragma once
// Expressions, assignment targets and declared scalar types of the syntax
// tree.
//
// Every union-like record of the tree is a struct whose one data member
// `node` is a `std::variant` over nested payload structs, listed in the
// order that gives each its number (`node.index()`). Records are aggregates:
// `Expr{Expr::Number{1.0}}`, `CaseExpr{CaseExpr::Is{BinaryOp::Ge, e}}`.
// Copying any record copies it deeply. The tree offers no equality,
// ordering or printing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vezezavor/ast/box.hpp"
#include "vezezavor/ast/code_slot.hpp"
#include "vezezavor/ast/symbol.hpp"

namespace vezezavor::ast {

// Operator codes shared by the builders and the evaluator.
enum class UnaryOp : std::uint8_t {
    Negate = 0,  // unary minus
    Not = 1,     // NOT
};

enum class BinaryOp : std::uint8_t {
    Add = 0,     // +
    Sub = 1,     // -
    Mul = 2,     // *
    Div = 3,     // /
    IntDiv = 4,  // backslash: integer division
    Mod = 5,     // MOD
    Eq = 6,      // =   (codes 6 to 11 are also the operators of CASE IS)
    Ne = 7,      // <>
    Lt = 8,      // <
    Le = 9,      // <=
    Gt = 10,     // >
    Ge = 11,     // >=
    And = 12,    // AND
    Or = 13,     // OR
};

// The number of an expression kind, equal to `Expr::node.index()`.
enum class ExprKind : std::uint8_t {
    Number = 0,
    String = 1,
    Variable = 2,
    Range = 3,
    Coordinate = 4,
    Mutation = 5,
    Call = 6,
    Member = 7,
    Index = 8,
    Unary = 9,
    Binary = 10,
};
inline constexpr std::size_t kExprKindCount = 11;

// One expression. An optional expression is an absent `std::optional<Expr>`,
// never a dummy node. A default-constructed `Expr` is the number 0.
//
// Shape rules kept by the builders: a parenthesised argument list right after
// a bare name is always a `Call` (never an `Index` of a `Variable`); a
// parenthesised sub-expression leaves no node; chains of one precedence level
// fold left to right.
struct Expr {
    // A number literal; TRUE and FALSE are 1 and 0.
    struct Number {
        double value = 0.0;
    };
    // A string literal, stored decoded (quotes removed, doubled quotes halved).
    struct String {
        std::string value;
    };
    // A variable, by upper-cased name.
    struct Variable {
        std::string name;
        SymbolSlot symbol{};
    };
    // (x1, y1)-(x2, y2): `start` holds the first point's components, `end` the second's.
    struct Range {
        std::vector<Expr> start;
        std::vector<Expr> end;
    };
    struct Coordinate {
        std::vector<Expr> components;
    };
    // A mutation literal: (x, y) points in order; `first` is x, `second` is y.
    struct Mutation {
        std::vector<std::pair<Expr, Expr>> points;
    };
    // name(args): user FUNCTION or SUB, builtin, or an array or object to be
    // indexed; the evaluator decides. `name` is upper-cased.
    struct Call {
        std::string name;
        std::vector<Expr> args;
        SymbolSlot symbol{};
    };
    // target.member; `member` keeps the source's letter case.
    struct Member {
        Box<Expr> target;
        std::string member;
    };
    // An argument list applied to anything but a bare name.
    struct Index {
        Box<Expr> target;
        std::vector<Expr> args;
    };
    struct Unary {
        UnaryOp op = UnaryOp::Negate;
        Box<Expr> operand;
    };
    struct Binary {
        BinaryOp op = BinaryOp::Add;
        Box<Expr> left;
        Box<Expr> right;
    };

    using Node = std::variant<Number, String, Variable, Range, Coordinate, Mutation, Call, Member,
                              Index, Unary, Binary>;
    // Spelled out: a nested payload with member initialisers does not count
    // as default-constructible inside the enclosing class.
    Node node = Number{};
    // The interpreter's compiled form, made on first evaluation.
    CodeSlot code{};

    ExprKind kind() const { return static_cast<ExprKind>(node.index()); }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(node);
    }
    // nullptr when the expression is of another kind.
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&node);
    }
    template <typename T>
    T* get_if() {
        return std::get_if<T>(&node);
    }
    // The payload; the caller has checked the kind.
    template <typename T>
    const T& get() const {
        const T* p = std::get_if<T>(&node);
        assert(p);
        return *p;
    }
    template <typename T>
    T& get() {
        T* p = std::get_if<T>(&node);
        assert(p);
        return *p;
    }

    // Shorthands for builders and tests.
    static Expr number(double value) { return Expr{Number{value}}; }
    static Expr string(std::string value) { return Expr{String{std::move(value)}}; }
    static Expr variable(std::string name) { return Expr{Variable{std::move(name)}}; }
    static Expr unary(UnaryOp op, Expr operand) { return Expr{Unary{op, std::move(operand)}}; }
    static Expr binary(BinaryOp op, Expr left, Expr right) {
        return Expr{Binary{op, std::move(left), std::move(right)}};
    }
};

// Two, four and five expressions in the order written: the pairs, quads
// and quintuples of statement payloads (scale, region, map, points).
using ExprPair = std::pair<Expr, Expr>;
using ExprQuad = std::array<Expr, 4>;
using ExprQuint = std::array<Expr, 5>;

// The number of an assignment-target kind, equal to `AssignTarget::node.index()`.
enum class AssignTargetKind : std::uint8_t {
    Variable = 0,
    Index = 1,
    Member = 2,
};

// The left side of an assignment. Postfix parts nest left to right:
// A(1).X(2) is Index(Member(Index(Variable "A", [1]), "X"), [2]).
struct AssignTarget {
    // Every target starts from a variable; `name` is upper-cased.
    struct Variable {
        std::string name;
        SymbolSlot symbol;
    };
    // A subscript list applied to the inner target.
    struct Index {
        Box<AssignTarget> target;
        std::vector<Expr> indices;
    };
    // .member applied to the inner target; `member` is upper-cased (unlike
    // `Expr::Member`).
    struct Member {
        Box<AssignTarget> target;
        std::string member;
    };

    using Node = std::variant<Variable, Index, Member>;
    Node node;

    AssignTargetKind kind() const { return static_cast<AssignTargetKind>(node.index()); }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&node);
    }
};

// A declared scalar type, one byte. Used as an enumeration:
// `BasicType::Integer`, `switch (type)`, `type == BasicType::String`.
struct BasicType {
    enum Value : std::uint8_t {
        Integer = 0,
        Long = 1,
        Float = 2,
        Double = 3,
        Single = 4,
        String = 5,
        Boolean = 6,
        Mutation = 7,
        Coordinate = 8,
    };

    constexpr BasicType(Value v) : value(v) {}  // NOLINT: behaves as the enumeration
    constexpr operator Value() const { return value; }

    // The type named by a type word of an AS clause, compared without regard
    // to letter case and without trimming: "integer", "long", "float",
    // "double", "single", "string", "bool" or "boolean", "mutation",
    // "coordinate" or "coord". Any other text, the empty text included,
    // names no type ("int", "str" and "object" among them).
    static std::optional<BasicType> from_str(std::string_view text);

    Value value;
};

}  // namespace vezezavor::ast
