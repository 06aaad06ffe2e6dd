/*
 * Backs the hand-built tree tests with a system client that keeps every command sent to it,
 * copying error and exit commands into lists of their own. The fixture builds a context over that
 * client and routes PRINT to the recording graphics host. Tests build trees with the shorthands
 * below and run them. Printed output is then read from the host's PrintCmd records and errors from
 * the client. The shorthands only wrap the syntax tree's constructors, moving their arguments in.
 */
#include "exec_fixture.hpp"

#include "vezezavor/builtins/register.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace vezezavor::exec::testing {

// Exit codes and errors are copied out before the command is moved into commands. Every send
// reports success.
common::Result<void> RecordingSystemClient::send(system_service::SystemCommand command) {
    if (auto* exit = std::get_if<system_service::SystemCommand::Exit>(&command))
        exits.push_back(exit->code);
    if (auto* error = std::get_if<system_service::SystemCommand::Error>(&command))
        errors.push_back(*error);
    commands.push_back(std::move(command));
    return {};
}
// Blocking requests always fail, so no test waits on a reply that nothing will send.
common::Result<system_service::SystemEvent> RecordingSystemClient::send_blocking(
    system_service::SystemCommand) {
    return common::unexpected(std::string("no blocking requests here"));
}
// Reports success with no event pending.
common::Result<std::optional<system_service::SystemEvent>> RecordingSystemClient::try_recv_event() {
    return std::optional<system_service::SystemEvent>();
}
// Fails rather than blocking, since no events are ever queued.
common::Result<system_service::SystemEvent> RecordingSystemClient::recv_event() {
    return common::unexpected(std::string("no events here"));
}

// Only the system client and the text output are supplied. If the context cannot be made, the
// assertion ends SetUp with ctx still null, and gtest skips the test body.
void ExecFixture::SetUp() {
    interp::NativeServices services;
    services.system_client = system;
    runtime::RunOptions options;
    options.text_output = runtime::text_output_over(host.client());
    auto made = runtime::with_native_services(std::move(services), std::move(options));
    ASSERT_TRUE(made);
    ctx = std::move(*made);
}

void ExecFixture::TearDown() {}

// Replaces the fixture's program statements and runs them as a whole program on the shared
// context. The program stays in the fixture after the call.
void ExecFixture::run(std::vector<StmtNode> statements) {
    program.statements = std::move(statements);
    run_with_context(program, *ctx);
}

// sync comes first so that every command sent so far is in the log. A PrintCmd without no_newline
// gets its line feed back.
std::string ExecFixture::printed() {
    EXPECT_TRUE(host.sync());
    std::string out;
    for (const auto& p : host.commands_of<vozorode_protocol::PrintCmd>()) {
        out += p.text;
        if (!p.no_newline) out += '\n';
    }
    return out;
}

// Checks without stopping the test that at most one error came. The first one is returned either
// way.
std::string ExecFixture::error_message() {
    EXPECT_LE(system->errors.size(), 1u);
    return system->errors.empty() ? "" : system->errors.front().message;
}

Expr num(double v) {
    return Expr::number(v);
}
Expr str(std::string s) {
    return Expr::string(std::move(s));
}
Expr var(std::string name) {
    return Expr::variable(std::move(name));
}
Expr bin(BinaryOp op, Expr l, Expr r) {
    return Expr::binary(op, std::move(l), std::move(r));
}
Expr neg(Expr e) {
    return Expr::unary(ast::UnaryOp::Negate, std::move(e));
}
Expr not_(Expr e) {
    return Expr::unary(ast::UnaryOp::Not, std::move(e));
}
Expr call(std::string name, std::vector<Expr> args) {
    return Expr{Expr::Call{std::move(name), std::move(args)}};
}
Expr member(Expr target, std::string name) {
    return Expr{Expr::Member{std::move(target), std::move(name)}};
}
Expr index(Expr target, std::vector<Expr> args) {
    return Expr{Expr::Index{std::move(target), std::move(args)}};
}
AssignTarget target_var(std::string name) {
    return AssignTarget{AssignTarget::Variable{std::move(name)}};
}
AssignTarget target_index(AssignTarget inner, std::vector<Expr> indices) {
    return AssignTarget{AssignTarget::Index{std::move(inner), std::move(indices)}};
}
AssignTarget target_member(AssignTarget inner, std::string name) {
    return AssignTarget{AssignTarget::Member{std::move(inner), std::move(name)}};
}

StmtNode node(Stmt s, std::uint64_t line) {
    return StmtNode{std::move(s), nullptr, line, 1};
}
Block block(std::vector<StmtNode> statements) {
    return Block{std::move(statements)};
}
// The name form forwards to the target form with a plain variable target.
StmtNode assign(std::string name, Expr value) {
    return assign(target_var(std::move(name)), std::move(value));
}
StmtNode assign(AssignTarget target, Expr value) {
    return node(Stmt::Assignment{std::move(target), std::move(value)});
}
StmtNode print(std::vector<Expr> items, bool no_newline) {
    Stmt::Print p;
    p.items = std::move(items);
    p.no_newline = no_newline;
    return node(std::move(p));
}
StmtNode for_(std::string v, Expr start, Expr end, std::vector<StmtNode> body,
              std::optional<Expr> step) {
    return node(Stmt::For{std::move(v), std::move(start), std::move(end), std::move(step),
                          block(std::move(body))});
}
StmtNode while_(Expr cond, std::vector<StmtNode> body) {
    return node(Stmt::While{std::move(cond), block(std::move(body))});
}
StmtNode if_(Expr cond, std::vector<StmtNode> then_body,
             std::optional<std::vector<StmtNode>> else_body) {
    Stmt::If s;
    s.condition = std::move(cond);
    s.then_block = block(std::move(then_body));
    if (else_body) s.else_block = block(std::move(*else_body));
    return node(std::move(s));
}
StmtNode label(std::string name) {
    return node(Stmt::Label{std::move(name)});
}
StmtNode goto_(std::string name) {
    return node(Stmt::Goto{std::move(name)});
}
// The body is wrapped in a SharedBlock here and likewise in function.
StmtNode sub(std::string name, std::vector<ast::ParamDef> params, std::vector<StmtNode> body) {
    return node(
        Stmt::SubDef{std::move(name), std::move(params), ast::SharedBlock(block(std::move(body)))});
}
StmtNode function(std::string name, std::vector<ast::ParamDef> params, std::vector<StmtNode> body) {
    return node(Stmt::FunctionDef{std::move(name), std::move(params),
                                  ast::SharedBlock(block(std::move(body)))});
}
StmtNode call_stmt(std::string name, std::vector<Expr> args) {
    return node(Stmt::CallBasic{std::move(name), std::move(args)});
}
StmtNode return_(std::optional<Expr> value) {
    return node(Stmt::Return{std::move(value)});
}
ast::ParamDef param(std::string name, bool by_ref, bool mode_given) {
    return ast::ParamDef{std::move(name), by_ref, mode_given};
}

}  // namespace vezezavor::exec::testing
