#pragma once
// The bodies nested in a statement, for the passes that walk a whole tree
// (the builder's placing of positions, the debugger's table of lines).

#include <type_traits>

#include "vezezavor/ast/stmt.hpp"

namespace vezezavor::ast {

// Calls `visit` with each body nested directly in `stmt`, in source order:
// the branches of IF and SELECT CASE, the bodies of the loops, of SUB and
// FUNCTION, COOLDOWN and SCENE. With a `const Stmt` the bodies are given as
// `const Block&`; with a `Stmt`, as `Block&` (a SUB's or FUNCTION's body
// made its own first).
template <typename StmtT, typename Visit>
requires std::is_same_v<std::remove_const_t<StmtT>, Stmt>
void for_each_body(StmtT& stmt, Visit&& visit) {
    constexpr bool kConst = std::is_const_v<StmtT>;
    const auto procedure = [&](auto& body) {
        if constexpr (kConst) {
            visit(*body);
        } else {
            visit(body.edit());
        }
    };
    switch (stmt.kind()) {
        case StmtKind::If: {
            auto& s = stmt.template get<Stmt::If>();
            visit(s.then_block);
            for (auto& clause : s.elseif_clauses) visit(clause.body);
            if (s.else_block) visit(*s.else_block);
            break;
        }
        case StmtKind::While:
            visit(stmt.template get<Stmt::While>().body);
            break;
        case StmtKind::DoLoop:
            visit(stmt.template get<Stmt::DoLoop>().body);
            break;
        case StmtKind::For:
            visit(stmt.template get<Stmt::For>().body);
            break;
        case StmtKind::SelectCase: {
            auto& s = stmt.template get<Stmt::SelectCase>();
            for (auto& clause : s.cases) visit(clause.body);
            if (s.case_else) visit(*s.case_else);
            break;
        }
        case StmtKind::FunctionDef:
            procedure(stmt.template get<Stmt::FunctionDef>().body);
            break;
        case StmtKind::SubDef:
            procedure(stmt.template get<Stmt::SubDef>().body);
            break;
        case StmtKind::Cooldown:
            visit(stmt.template get<Stmt::Cooldown>().body);
            break;
        case StmtKind::Scene:
            visit(stmt.template get<Stmt::Scene>().body);
            break;
        case StmtKind::ForSprites:
            visit(stmt.template get<Stmt::ForSprites>().body);
            break;
        case StmtKind::ForCollisions:
            visit(stmt.template get<Stmt::ForCollisions>().body);
            break;
        case StmtKind::ForMapData:
            visit(stmt.template get<Stmt::ForMapData>().body);
            break;
        case StmtKind::ForPurchase:
            visit(stmt.template get<Stmt::ForPurchase>().body);
            break;
        default:
            break;
    }
}

}  // namespace vezezavor::ast
