/*
 * Declares the recording system client, the ExecFixture base that owns the context and its hosts,
 * and the syntax-tree shorthands defined in exec_fixture.cpp. A test builds nodes with the
 * shorthands and passes them to exec_stmt or run. It then reads PRINT output through printed() and
 * errors through system. The system client is created with the fixture and shared with the context
 * in SetUp, so the test and the context see the same recorded lists.
 */
#pragma once
// A context wired to recording system and graphics hosts, and shorthands
// that build syntax trees by hand.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/runtime/runtime.hpp"
#include "vezezavor/system/system_service.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

namespace vezezavor::exec::testing {

using ast::AssignTarget;
using ast::BinaryOp;
using ast::Block;
using ast::Expr;
using ast::Stmt;
using ast::StmtNode;

// Records what the context sends so tests can check it afterwards.
class RecordingSystemClient final : public system_service::SystemServiceClient {
  public:
    common::Result<void> send(system_service::SystemCommand command) override;
    common::Result<system_service::SystemEvent> send_blocking(
        system_service::SystemCommand) override;
    common::Result<std::optional<system_service::SystemEvent>> try_recv_event() override;
    common::Result<system_service::SystemEvent> recv_event() override;

    // Every command, in send order, including the errors and exits also kept below.
    std::vector<system_service::SystemCommand> commands;
    std::vector<system_service::SystemCommand::Error> errors;
    std::vector<std::int32_t> exits;
};

class ExecFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the statements as a whole program with run_with_context.
    void run(std::vector<StmtNode> statements);
    // The texts PRINT sent, each with "\n" unless it ended with a separator.
    std::string printed();
    // The message of the only error, "" without one; fails on several.
    std::string error_message();
    Value global(const std::string& name) { return ctx->get(name); }

    // Created with the fixture, before SetUp hands it to the context.
    std::shared_ptr<RecordingSystemClient> system = std::make_shared<RecordingSystemClient>();
    vozorode_protocol::testing::RecordingGfxHost host;
    // Null until SetUp builds it.
    std::unique_ptr<ExecContext> ctx;
    // Holds the statements of the last run.
    ast::Program program;
};

// Syntax-tree shorthands.
Expr num(double v);
Expr str(std::string s);
Expr var(std::string name);
Expr bin(BinaryOp op, Expr l, Expr r);
Expr neg(Expr e);
Expr not_(Expr e);
Expr call(std::string name, std::vector<Expr> args);
Expr member(Expr target, std::string name);
Expr index(Expr target, std::vector<Expr> args);
AssignTarget target_var(std::string name);
AssignTarget target_index(AssignTarget inner, std::vector<Expr> indices);
AssignTarget target_member(AssignTarget inner, std::string name);

// The line defaults to 1.
StmtNode node(Stmt s, std::uint64_t line = 1);
Block block(std::vector<StmtNode> statements);
StmtNode assign(std::string name, Expr value);
StmtNode assign(AssignTarget target, Expr value);
// With no_newline set, the PRINT ends without a line feed.
StmtNode print(std::vector<Expr> items, bool no_newline = false);
StmtNode for_(std::string v, Expr start, Expr end, std::vector<StmtNode> body,
              std::optional<Expr> step = {});
StmtNode while_(Expr cond, std::vector<StmtNode> body);
StmtNode if_(Expr cond, std::vector<StmtNode> then_body,
             std::optional<std::vector<StmtNode>> else_body = {});
StmtNode label(std::string name);
StmtNode goto_(std::string name);
StmtNode sub(std::string name, std::vector<ast::ParamDef> params, std::vector<StmtNode> body);
StmtNode function(std::string name, std::vector<ast::ParamDef> params, std::vector<StmtNode> body);
StmtNode call_stmt(std::string name, std::vector<Expr> args);
StmtNode return_(std::optional<Expr> value = {});
// By default a parameter is passed by reference, with no mode written.
ast::ParamDef param(std::string name, bool by_ref = true, bool mode_given = false);

}  // namespace vezezavor::exec::testing
