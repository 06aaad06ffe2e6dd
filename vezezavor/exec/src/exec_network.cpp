// CALL HOST and CALL PLAYER. The player never gives a context a multiplayer
// net state, so both can only report that they need one; their argument
// expressions are never evaluated.

#include "executors_runtime.hpp"
#include "texts_runtime.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {

void exec_call_host(const ast::Stmt::CallHost&, ExecContext& ctx) {
    if (ctx.net_state() == nullptr) {
        interp::runtime_error(ctx, texts::kCallHostKeyword, texts::kCallHostNeedsNet);
    }
}

void exec_call_player(const ast::Stmt::CallPlayer&, ExecContext& ctx) {
    if (ctx.net_state() == nullptr) {
        interp::runtime_error(ctx, texts::kCallPlayerKeyword, texts::kCallPlayerNeedsNet);
    }
}

}  // namespace vezezavor::exec
