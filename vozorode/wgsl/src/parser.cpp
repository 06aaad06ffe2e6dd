// Recursive-descent parser of the WGSL subset. It builds the tree only;
// names and types are checked by the emitter. Nesting is bounded so that a
// hostile source cannot exhaust the stack.

#include <fmt/format.h>

#include <algorithm>

#include "ast.hpp"

namespace vozorode::wgsl {
namespace {

// Only these names are read as a templated type when '<' follows, as in "vec3<f32>(...)". Any
// other name before '<' is parsed as a comparison.
constexpr std::string_view kTypeGenerators[] = {"vec2",   "vec3",   "vec4",   "array", "texture_2d",
                                                "mat2x2", "mat3x3", "mat4x4", "ptr",   "atomic"};

// Parsing stops at the first error. Each method returns false upward, and failure_ holds the
// message that is reported.
class Parser {
  public:
    Parser(std::vector<Token> tokens, const Limits& limits)
        : tokens_(std::move(tokens)), limits_(limits) {}

    // Attributes are read before the keyword is known. They are passed on to functions and
    // globals, and rejected before a struct.
    Parsed<Module> module() {
        Module m;
        while (!at_end()) {
            if (accept(";")) continue;
            std::vector<Attribute> attrs;
            if (!attributes(attrs)) return fail();
            const Token& t = peek();
            if (is_word("struct")) {
                if (!attrs.empty()) return error(t.line, "attributes cannot stand before a struct");
                StructDecl s;
                if (!struct_decl(s)) return fail();
                m.structs.push_back(std::move(s));
            } else if (is_word("fn")) {
                FnDecl f;
                f.attrs = std::move(attrs);
                if (!fn_decl(f)) return fail();
                m.functions.push_back(std::move(f));
            } else if (is_word("var") || is_word("const")) {
                GlobalVar g;
                g.attrs = std::move(attrs);
                if (!global_var(g)) return fail();
                m.globals.push_back(std::move(g));
            } else if (is_word("alias")) {
                AliasDecl a;
                a.line = next().line;
                if (!ident(a.name) || !expect("=") || !type(a.type) || !expect(";")) return fail();
                m.aliases.push_back(std::move(a));
            } else {
                return error(t.line, fmt::format("'{}' is not supported here", t.text));
            }
        }
        return m;
    }

  private:
    // --- Tokens -------------------------------------------------------------
    const Token& peek(std::size_t ahead = 0) const {
        // Reads past the end are clamped to the last token, which is always End because lex
        // appends it. Lookahead therefore never runs off the vector.
        return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
    }
    const Token& next() {
        const Token& t = peek();
        // Never advances past End, so repeated calls at the end keep returning End.
        if (pos_ < tokens_.size() - 1) ++pos_;
        return t;
    }
    bool at_end() const { return peek().kind == Tok::End; }
    bool is(std::string_view punct) const {
        return peek().kind == Tok::Punct && peek().text == punct;
    }
    bool is_word(std::string_view word) const {
        return peek().kind == Tok::Ident && peek().text == word;
    }
    bool accept(std::string_view punct) {
        if (!is(punct)) return false;
        next();
        return true;
    }
    bool expect(std::string_view punct) {
        if (accept(punct)) return true;
        return set_error(peek().line,
                         fmt::format("expected '{}' but found {}", punct, describe(peek())));
    }
    bool ident(std::string& out) {
        if (peek().kind != Tok::Ident)
            return set_error(peek().line,
                             fmt::format("expected a name but found {}", describe(peek())));
        out = std::string(next().text);
        // Names starting with "__" are refused here, at the point where every declared and used
        // name is read.
        if (out.starts_with("__"))
            return set_error(peek().line, fmt::format("'{}' is a reserved name", out));
        return true;
    }
    static std::string describe(const Token& t) {
        if (t.kind == Tok::End) return "the end of the text";
        return fmt::format("'{}'", t.text);
    }

    // --- Errors -------------------------------------------------------------
    bool set_error(int line, std::string message) {
        // Only the first error is kept. The expect or ident failures that follow while callers
        // unwind do not overwrite it. The method returns false so callers can write "return
        // set_error(...)".
        if (!failure_) failure_ = Failure{line, std::move(message)};
        return false;
    }
    // Uses the generic message only if a path returned false without recording an error.
    common::Unexpected<Failure> fail() {
        return common::unexpected(
            failure_.value_or(Failure{peek().line, "cannot read the shader"}));
    }
    common::Unexpected<Failure> error(int line, std::string message) {
        set_error(line, std::move(message));
        return fail();
    }

    // The counter is raised on construction even past the limit and lowered in the destructor, so
    // depth_ stays balanced however the guarded call exits. With max_nesting 64, the 65th level
    // fails.
    struct DepthGuard {
        Parser& p;
        bool ok;
        explicit DepthGuard(Parser& parser)
            : p(parser), ok(++parser.depth_ <= parser.limits_.max_nesting) {
            if (!ok) p.set_error(p.peek().line, "the shader is nested too deeply");
        }
        ~DepthGuard() { --p.depth_; }
    };

    // --- Declarations -------------------------------------------------------
    bool attributes(std::vector<Attribute>& out) {
        // Covers "@name" and "@name(args)". A trailing comma such as "@location(0,)" is accepted
        // because the loop stops at ')' after the comma.
        while (is("@")) {
            Attribute a;
            a.line = next().line;
            if (!ident(a.name)) return false;
            if (accept("(")) {
                while (!is(")")) {
                    ExprPtr e;
                    if (!expression(e)) return false;
                    a.args.push_back(std::move(e));
                    if (!accept(",")) break;
                }
                if (!expect(")")) return false;
            }
            out.push_back(std::move(a));
        }
        return true;
    }

    // Members are separated by commas and a trailing comma is allowed. A missing comma ends the
    // list, and expect("}") then reports what was found. The ';' after the brace is optional. The
    // empty check runs only after the closing brace has been read.
    bool struct_decl(StructDecl& s) {
        s.line = next().line;
        if (!ident(s.name) || !expect("{")) return false;
        while (!is("}")) {
            Param m;
            if (!attributes(m.attrs)) return false;
            m.line = peek().line;
            if (!ident(m.name) || !expect(":") || !type(m.type)) return false;
            s.members.push_back(std::move(m));
            if (!accept(",")) break;
        }
        if (!expect("}")) return false;
        accept(";");
        if (s.members.empty()) return set_error(s.line, "a struct needs at least one member");
        return true;
    }

    bool fn_decl(FnDecl& f) {
        f.line = next().line;
        if (!ident(f.name) || !expect("(")) return false;
        while (!is(")")) {
            Param p;
            if (!attributes(p.attrs)) return false;
            p.line = peek().line;
            if (!ident(p.name) || !expect(":") || !type(p.type)) return false;
            f.params.push_back(std::move(p));
            if (!accept(",")) break;
        }
        if (!expect(")")) return false;
        // Result attributes stand between "->" and the type, as in "-> @location(0) vec4<f32>".
        if (accept("->")) {
            if (!attributes(f.result_attrs)) return false;
            TypeExpr t;
            if (!type(t)) return false;
            f.result = std::move(t);
        }
        return block(f.body);
    }

    // g.line is taken before next() consumes "var" or "const", so it is the keyword's line. Only
    // "var" may carry an address space in angle brackets.
    bool global_var(GlobalVar& g) {
        g.line = peek().line;
        g.is_const = next().text == "const";
        if (!g.is_const && accept("<")) {
            if (!ident(g.address_space)) return false;
            if (accept(",")) {
                std::string access;
                if (!ident(access)) return false;
            }
            if (!expect(">")) return false;
        }
        if (!ident(g.name)) return false;
        if (accept(":")) {
            TypeExpr t;
            if (!type(t)) return false;
            g.type = std::move(t);
        }
        if (accept("=")) {
            if (!expression(g.init)) return false;
        }
        return expect(";");
    }

    // An integer argument becomes t.number, and any other argument is parsed as a nested type.
    // Digits are read up to a suffix, so "4u" gives 4. The bound is checked after each digit, so
    // no value past 1<<30 is ever formed.
    bool type(TypeExpr& t) {
        DepthGuard guard(*this);
        if (!guard.ok) return false;
        t.line = peek().line;
        if (!ident(t.name)) return false;
        if (!accept("<")) return true;
        while (true) {
            if (peek().kind == Tok::Int) {
                const std::string text(next().text);
                std::int64_t value = 0;
                for (const char c : text) {
                    if (c < '0' || c > '9') break;
                    value = value * 10 + (c - '0');
                    if (value > 1 << 30) return set_error(t.line, "array length is too large");
                }
                t.number = value;
            } else {
                TypeExpr arg;
                if (!type(arg)) return false;
                t.args.push_back(std::move(arg));
            }
            if (!accept(",")) break;
            // Permits a trailing comma before '>', as in "array<f32, 4,>".
            if (is(">")) break;
        }
        return close_template();
    }

    // '>' or the first half of '>>', which closes two template lists.
    bool close_template() {
        // The lexer reads "array<vec4<f32>>" as one ">>". The inner type rewrites that token to
        // ">" without advancing, and the outer type's expect(">") then consumes it.
        if (is(">>")) {
            tokens_[pos_].text = ">";
            return true;
        }
        return expect(">");
    }

    // --- Statements ---------------------------------------------------------
    bool block(Block& b) {
        // Stray ';' are skipped. The at_end check is needed because peek stays on End, so without
        // it the loop would keep parsing at End.
        DepthGuard guard(*this);
        if (!guard.ok || !expect("{")) return false;
        while (!is("}")) {
            if (at_end()) return set_error(peek().line, "a block is missing its '}'");
            if (accept(";")) continue;
            StmtPtr s;
            if (!statement(s)) return false;
            b.stmts.push_back(std::move(s));
        }
        return expect("}");
    }

    // A fresh Stmt is allocated first so that every branch fills the same node. The keyword forms
    // are tried before falling back to a simple statement.
    bool statement(StmtPtr& out) {
        out = std::make_unique<Stmt>();
        Stmt& s = *out;
        s.line = peek().line;
        if (is("@")) return set_error(s.line, "attributes on statements are not supported");
        if (is("{")) {
            s.kind = Stmt::Kind::Block;
            return block(s.body);
        }
        if (is_word("if")) return if_stmt(s);
        if (is_word("for")) {
            next();
            s.kind = Stmt::Kind::For;
            if (!expect("(")) return false;
            // Each of the three header parts may be empty, so "for (;;) {}" parses. The condition
            // goes to s.value, and init and update are simple statements.
            if (!is(";") && !simple_statement(s.init)) return false;
            if (!expect(";")) return false;
            if (!is(";") && !expression(s.value)) return false;
            if (!expect(";")) return false;
            if (!is(")") && !simple_statement(s.update)) return false;
            return expect(")") && block(s.body);
        }
        if (is_word("while")) {
            next();
            s.kind = Stmt::Kind::While;
            // No parentheses are required after while; "while (x)" still parses because a
            // parenthesised expression is a primary.
            return expression(s.value) && block(s.body);
        }
        if (is_word("loop")) {
            next();
            s.kind = Stmt::Kind::Loop;
            if (!block(s.body)) return false;
            return true;
        }
        if (is_word("continuing"))
            return set_error(s.line, "'continuing' blocks are not supported");
        if (is_word("switch")) return set_error(s.line, "'switch' is not supported");
        if (is_word("return")) {
            next();
            s.kind = Stmt::Kind::Return;
            if (!is(";") && !expression(s.value)) return false;
            return expect(";");
        }
        if (is_word("discard") || is_word("break") || is_word("continue")) {
            const std::string_view word = next().text;
            s.kind = word == "discard" ? Stmt::Kind::Discard
                     : word == "break" ? Stmt::Kind::Break
                                       : Stmt::Kind::Continue;
            if (word == "break" && is_word("if"))
                return set_error(s.line, "'break if' is not supported");
            return expect(";");
        }
        // The node allocated above is handed to simple_statement. Because its pointer is not null
        // there, the node is reused rather than replaced, and is then moved back.
        StmtPtr inner = std::move(out);
        if (!simple_statement(inner)) return false;
        out = std::move(inner);
        return expect(";");
    }

    // An "else if" is stored as a nested If in else_. Each link takes a DepthGuard, so a long
    // chain counts against the nesting limit like nested blocks.
    bool if_stmt(Stmt& s) {
        next();
        s.kind = Stmt::Kind::If;
        if (!expression(s.value) || !block(s.body)) return false;
        if (!is_word("else")) return true;
        next();
        s.else_ = std::make_unique<Stmt>();
        s.else_->line = peek().line;
        if (is_word("if")) {
            DepthGuard guard(*this);
            return guard.ok && if_stmt(*s.else_);
        }
        s.else_->kind = Stmt::Kind::Block;
        return block(s.else_->body);
    }

    // Declarations, assignments, increments and calls: what may stand in a
    // for header as well as on a line of its own.
    bool simple_statement(StmtPtr& out) {
        // Allocates only when the caller did not pass a node, as in for headers.
        if (!out) out = std::make_unique<Stmt>();
        Stmt& s = *out;
        s.line = peek().line;
        if (is_word("let") || is_word("var") || is_word("const")) {
            const std::string_view word = next().text;
            s.kind = word == "let"   ? Stmt::Kind::Let
                     : word == "var" ? Stmt::Kind::Var
                                     : Stmt::Kind::Const;
            // Inside functions only "var<function>" is accepted.
            if (s.kind == Stmt::Kind::Var && accept("<")) {
                std::string space;
                if (!ident(space)) return false;
                if (space != "function")
                    return set_error(s.line,
                                     fmt::format("'var<{}>' is not allowed in a function", space));
                if (!expect(">")) return false;
            }
            if (!ident(s.name)) return false;
            if (accept(":")) {
                TypeExpr t;
                if (!type(t)) return false;
                s.type = std::move(t);
            }
            // Only var may leave out the initializer, and then it needs a type. "var x: f32;" is
            // accepted; "let x;" and "var x;" are not.
            if (accept("=")) return expression(s.value);
            if (s.kind != Stmt::Kind::Var)
                return set_error(s.line, fmt::format("'{}' needs a value", s.name));
            if (!s.type)
                return set_error(s.line, fmt::format("'{}' needs a type or a value", s.name));
            return true;
        }
        // "_ = expr;" becomes an assignment with no target; the value is parsed and the target
        // stays empty.
        if (is_word("_")) {
            next();
            s.kind = Stmt::Kind::Assign;
            s.op = "=";
            return expect("=") && expression(s.value);
        }
        ExprPtr lhs;
        // The target is parsed at unary level, so it covers postfix chains like "a.b[i]" but stops
        // before any binary operator, leaving '=' or "+=" next.
        if (!unary(lhs)) return false;
        static constexpr std::string_view kAssignOps[] = {
            "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
        // The lexer already produced whole tokens, so "==" never matches "=" here.
        for (const std::string_view op : kAssignOps) {
            if (is(op)) {
                next();
                s.kind = Stmt::Kind::Assign;
                s.op = std::string(op);
                s.target = std::move(lhs);
                return expression(s.value);
            }
        }
        if (is("++") || is("--")) {
            s.kind = next().text == "++" ? Stmt::Kind::Increment : Stmt::Kind::Decrement;
            s.target = std::move(lhs);
            return true;
        }
        // A bare expression may stand as a statement only if it is a call: "f(x);" is accepted and
        // "x;" is not.
        if (lhs->kind == Expr::Kind::Call) {
            s.kind = Stmt::Kind::Call;
            s.value = std::move(lhs);
            return true;
        }
        return set_error(s.line, "expected a statement");
    }

    // --- Expressions --------------------------------------------------------
    static constexpr int kLevels = 10;
    static const std::initializer_list<std::string_view>& level_ops(int level) {
        static const std::initializer_list<std::string_view> kOps[kLevels] = {
            {"||"},
            {"&&"},
            {"|"},
            {"^"},
            {"&"},
            {"==", "!="},
            {"<", ">", "<=", ">="},
            {"<<", ">>"},
            {"+", "-"},
            {"*", "/", "%"}};
        return kOps[level];
    }

    bool expression(ExprPtr& out) { return binary(0, out); }

    // Each level reads its left operand one level higher, then loops. This makes operators
    // left-associative: "a - b - c" gives ((a - b) - c). For "1 + 2 * 3", level 8 reads 1, sees
    // '+', and reads the right side at level 9, which gathers "2 * 3".
    bool binary(int level, ExprPtr& out) {
        if (level == kLevels) return unary(out);
        if (!binary(level + 1, out)) return false;
        while (true) {
            std::string_view op;
            for (const std::string_view candidate : level_ops(level)) {
                // Tokens are compared whole, so at most one candidate matches.
                if (is(candidate)) op = candidate;
            }
            if (op.empty()) return true;
            const int line = next().line;
            ExprPtr rhs;
            if (!binary(level + 1, rhs)) return false;
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Kind::Binary;
            e->line = line;
            e->text = std::string(op);
            e->args.push_back(std::move(out));
            e->args.push_back(std::move(rhs));
            out = std::move(e);
        }
    }

    bool unary(ExprPtr& out) {
        DepthGuard guard(*this);
        if (!guard.ok) return false;
        // Prefix operators recurse, as in "-!x". The lexer reads "--x" as the "--" token, so that
        // form fails in primary rather than being taken as two negations.
        if (is("-") || is("!") || is("~")) {
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Kind::Unary;
            e->line = peek().line;
            e->text = std::string(next().text);
            ExprPtr operand;
            if (!unary(operand)) return false;
            e->args.push_back(std::move(operand));
            out = std::move(e);
            return true;
        }
        if (is("&") || is("*")) return set_error(peek().line, "pointers are not supported");
        if (!primary(out)) return false;
        // Postfix operators apply left to right. "a.b[2]" becomes Index(Member(a, b), 2).
        while (true) {
            if (is(".")) {
                const int line = next().line;
                auto e = std::make_unique<Expr>();
                e->kind = Expr::Kind::Member;
                e->line = line;
                if (!ident(e->text)) return false;
                e->args.push_back(std::move(out));
                out = std::move(e);
            } else if (is("[")) {
                const int line = next().line;
                auto e = std::make_unique<Expr>();
                e->kind = Expr::Kind::Index;
                e->line = line;
                ExprPtr index;
                if (!expression(index) || !expect("]")) return false;
                e->args.push_back(std::move(out));
                e->args.push_back(std::move(index));
                out = std::move(e);
            } else {
                return true;
            }
        }
    }

    // Literals keep their source text, suffix included, for the emitter to read.
    bool primary(ExprPtr& out) {
        auto e = std::make_unique<Expr>();
        const Token& t = peek();
        e->line = t.line;
        if (t.kind == Tok::Int || t.kind == Tok::Float) {
            e->kind = t.kind == Tok::Int ? Expr::Kind::IntLit : Expr::Kind::FloatLit;
            e->text = std::string(next().text);
            out = std::move(e);
            return true;
        }
        if (accept("(")) {
            if (!expression(out)) return false;
            return expect(")");
        }
        if (t.kind != Tok::Ident)
            return set_error(t.line, fmt::format("expected a value but found {}", describe(t)));
        if (t.text == "true" || t.text == "false") {
            e->kind = Expr::Kind::BoolLit;
            e->text = std::string(next().text);
            out = std::move(e);
            return true;
        }
        const bool generator = std::find(std::begin(kTypeGenerators), std::end(kTypeGenerators),
                                         t.text) != std::end(kTypeGenerators);
        // With a template the callee is a full TypeExpr and must be followed by '('. "vec3(1.0)"
        // without a template takes the name path below, with callee name "vec3".
        if (generator && peek(1).kind == Tok::Punct && peek(1).text == "<") {
            e->kind = Expr::Kind::Call;
            if (!type(e->callee)) return false;
            if (!is("(")) return set_error(e->line, "a type cannot be used as a value");
        } else {
            std::string name;
            if (!ident(name)) return false;
            if (!is("(")) {
                e->kind = Expr::Kind::Ident;
                e->text = std::move(name);
                out = std::move(e);
                return true;
            }
            e->kind = Expr::Kind::Call;
            e->callee.name = std::move(name);
            e->callee.line = e->line;
        }
        next();  // "("
        // A trailing comma in the argument list is accepted, as in "f(a, b,)".
        while (!is(")")) {
            ExprPtr arg;
            if (!expression(arg)) return false;
            e->args.push_back(std::move(arg));
            if (!accept(",")) break;
        }
        if (!expect(")")) return false;
        out = std::move(e);
        return true;
    }

    std::vector<Token> tokens_;
    const Limits& limits_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::optional<Failure> failure_;
};

}  // namespace

Parsed<Module> parse_module(std::string_view source, const Limits& limits) {
    if (source.size() > limits.max_source_bytes)
        return common::unexpected(
            Failure{1, fmt::format("the shader is {} bytes long; at most {} are accepted",
                                   source.size(), limits.max_source_bytes)});
    auto tokens = lex(source);
    if (!tokens) return common::unexpected(std::move(tokens).error());
    return Parser(std::move(*tokens), limits).module();
}

}  // namespace vozorode::wgsl
