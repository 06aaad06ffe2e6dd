// CALL HOST, CALL PLAYER, STOP HOST and STOP PLAYER. Only a multiplayer
// session has handlers to register: without one CALL is an error and STOP
// does nothing. The argument expressions of CALL are never evaluated.

#include "executors_runtime.hpp"
#include "texts_runtime.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/net_state/net_state.hpp"

namespace vezezavor::exec {
namespace {

constexpr std::string_view kJoinEvent = "join";

}  // namespace

void exec_call_host(const ast::Stmt::CallHost& s, ExecContext& ctx) {
    NetState* net = ctx.net_state();
    if (net == nullptr) {
        interp::runtime_error(ctx, texts::kCallHostKeyword, texts::kCallHostNeedsNet);
        return;
    }
    net->register_host_handler(s.label, s.name);
}

void exec_call_player(const ast::Stmt::CallPlayer& s, ExecContext& ctx) {
    NetState* net = ctx.net_state();
    if (net == nullptr) {
        interp::runtime_error(ctx, texts::kCallPlayerKeyword, texts::kCallPlayerNeedsNet);
        return;
    }
    net->register_player_handler(kJoinEvent, s.label, s.name);
}

void exec_stop_host(const ast::Stmt::StopHost& s, ExecContext& ctx) {
    if (NetState* net = ctx.net_state()) net->unregister_host_handler(s.label);
}

void exec_stop_player(const ast::Stmt::StopPlayer& s, ExecContext& ctx) {
    if (NetState* net = ctx.net_state()) net->unregister_player_handler(kJoinEvent, s.label);
}

}  // namespace vezezavor::exec
