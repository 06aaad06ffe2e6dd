#pragma once
// Tokens and the syntax tree of a WGSL module, as far as the translator
// reads them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "vozorode/wgsl/translate.hpp"

namespace vozorode::wgsl {

// A failure with the WGSL line it belongs to.
struct Failure {
    int line = 0;
    std::string message;
};
template <typename T>
using Parsed = common::Result<T, Failure>;

enum class Tok : std::uint8_t { Ident, Int, Float, Punct, End };

struct Token {
    Tok kind = Tok::End;
    std::string_view text;
    int line = 1;
};

Parsed<std::vector<Token>> lex(std::string_view source);

// A type as written: a name with its template arguments (types or, for
// array lengths, a number).
struct TypeExpr {
    std::string name;
    std::vector<TypeExpr> args;
    std::optional<std::int64_t> number;
    int line = 0;
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum class Kind : std::uint8_t {
        IntLit,
        FloatLit,
        BoolLit,
        Ident,
        Call,
        Member,
        Index,
        Unary,
        Binary
    };
    Kind kind = Kind::IntLit;
    int line = 0;
    std::string text;           // literal text (suffix kept), identifier, member, operator
    TypeExpr callee;            // Call: the function or type called
    std::vector<ExprPtr> args;  // Call arguments; Unary operand; Binary, Index and Member operands
};

struct Attribute {
    std::string name;
    std::vector<ExprPtr> args;
    int line = 0;
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
struct Block {
    std::vector<StmtPtr> stmts;
};

struct Stmt {
    enum class Kind : std::uint8_t {
        Let,
        Var,
        Const,
        Assign,
        Increment,
        Decrement,
        Call,
        If,
        For,
        While,
        Loop,
        Break,
        Continue,
        Return,
        Discard,
        Block
    };
    Kind kind = Kind::Block;
    int line = 0;
    std::string name;              // Let, Var, Const
    std::optional<TypeExpr> type;  // Let, Var, Const
    std::string op;                // Assign: "=", "+=", ...
    ExprPtr target;                // Assign, Increment, Decrement; "_ =" leaves it empty
    ExprPtr value;                 // initialiser, assigned value, condition, returned value, call
    StmtPtr init;                  // For
    StmtPtr update;                // For
    Block body;                    // If (then), For, While, Loop, Block
    StmtPtr else_;                 // If: an If or a Block
};

struct Param {
    std::vector<Attribute> attrs;
    std::string name;
    TypeExpr type;
    int line = 0;
};

struct StructDecl {
    std::string name;
    std::vector<Param> members;
    int line = 0;
};

struct GlobalVar {
    std::vector<Attribute> attrs;
    std::string address_space;  // "uniform", "private" or empty (handles)
    std::string name;
    std::optional<TypeExpr> type;
    ExprPtr init;
    bool is_const = false;
    int line = 0;
};

struct FnDecl {
    std::vector<Attribute> attrs;
    std::string name;
    std::vector<Param> params;
    std::optional<TypeExpr> result;
    std::vector<Attribute> result_attrs;
    Block body;
    int line = 0;
};

struct AliasDecl {
    std::string name;
    TypeExpr type;
    int line = 0;
};

struct Module {
    std::vector<StructDecl> structs;
    std::vector<GlobalVar> globals;  // var and const, in source order
    std::vector<FnDecl> functions;
    std::vector<AliasDecl> aliases;
};

Parsed<Module> parse_module(std::string_view source, const Limits& limits);

}  // namespace vozorode::wgsl
