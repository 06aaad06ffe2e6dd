/*
 * Declarations only: each executor takes the parsed statement, or the parts of it it needs, with
 * the shared ExecContext, and is defined in the source file named above its group. The in-game
 * purchase executors are declared here too, next to the network ones.
 */
#pragma once
// The executors of the thread, timer and event statements, the network
// statements, DELAY, and the console-input, file and DATA statements.

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/exec/exec.hpp"

namespace vezezavor::exec {

// Threads, timers and events (exec_threads.cpp).
void exec_call_thread(const ast::Stmt::CallThread& s, ExecContext& ctx);
void exec_call_timer(const ast::Stmt::CallTimer& s, ExecContext& ctx);
void exec_call_event(const ast::Stmt::CallEvent& s, ExecContext& ctx);
void exec_stop_thread(const ast::Stmt::StopThread& s, ExecContext& ctx);
void exec_stop_timer(const ast::Stmt::StopTimer& s, ExecContext& ctx);
void exec_call_render(const ast::Stmt::CallRender& s, ExecContext& ctx);
void exec_stop_render(const ast::Stmt::StopRender& s, ExecContext& ctx);
void exec_event(const ast::Stmt::Event& s, ExecContext& ctx);
// The duration arrives as an unevaluated expression, so evaluating it is up to this executor.
void exec_delay_stoppable(const ast::Expr& duration, ExecContext& ctx);

// Network statements (exec_network.cpp).
void exec_call_host(const ast::Stmt::CallHost& s, ExecContext& ctx);
void exec_call_player(const ast::Stmt::CallPlayer& s, ExecContext& ctx);
void exec_stop_host(const ast::Stmt::StopHost& s, ExecContext& ctx);
void exec_stop_player(const ast::Stmt::StopPlayer& s, ExecContext& ctx);

// In-game purchases (exec_purchase.cpp).
void exec_for_purchase(const ast::Block& body, ExecContext& ctx);
// Only the product is passed, still as an expression.
void exec_purchase_new(const ast::Expr& product, ExecContext& ctx);
// These three purchase executors take nothing from their statement but the context.
void exec_purchase_restore(ExecContext& ctx);
void exec_purchase_login(ExecContext& ctx);
void exec_purchase_logout(ExecContext& ctx);

// Files and DATA (exec_file.cpp).
void exec_data_block(const ast::Stmt::DataBlock& s, ExecContext& ctx);
// DATA statements and files share this group, from the DATA block through opening, READ, LINE
// INPUT, PRINT to a file and CLOSE, to the SAVE forms.
void exec_open_data(const ast::Stmt::OpenData& s, ExecContext& ctx);
void exec_open_file(const ast::Stmt::OpenFile& s, ExecContext& ctx);
void exec_read(const ast::Stmt::Read& s, ExecContext& ctx);
void exec_line_input(const ast::Stmt::LineInput& s, ExecContext& ctx);
void exec_print_file(const ast::Stmt::PrintFile& s, ExecContext& ctx);
void exec_close(const ast::Stmt::Close& s, ExecContext& ctx);
void exec_save_text(const ast::Stmt::SaveText& s, ExecContext& ctx);
void exec_save_json(const ast::Stmt::SaveJson& s, ExecContext& ctx);

// Console input and RANDOMIZE (exec_input.cpp).
void exec_input(const ast::Stmt::Input& s, ExecContext& ctx);
// Lives beside INPUT in the console-input source rather than with the other runtime groups.
void exec_randomize(const ast::Stmt::Randomize& s, ExecContext& ctx);

}  // namespace vezezavor::exec
