// The interpreter's hot paths on hand-built programs, with the statement
// budget switched off.

#include <benchmark/benchmark.h>

#include <memory>

#include "vezezavor/builtins/register.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace {

using namespace vezezavor;
using ast::BinaryOp;
using ast::Expr;
using ast::Stmt;
using ast::StmtNode;

// Small builders that wrap the AST factories so the programs below read as nested calls; each
// takes its parts by value and moves them into the node it returns.
Expr num(double v) {
    return Expr::number(v);
}
Expr str(std::string s) {
    return Expr::string(std::move(s));
}
Expr var(std::string n) {
    return Expr::variable(std::move(n));
}
Expr bin(BinaryOp op, Expr l, Expr r) {
    return Expr::binary(op, std::move(l), std::move(r));
}
// A call node by name and arguments; BM_ArrayFillAndSum also reads its array A(I) through this
// same node form.
Expr call(std::string n, std::vector<Expr> args) {
    return Expr{Expr::Call{std::move(n), std::move(args)}};
}
// Every statement built here gets the same trailing values (nullptr, 1, 1), so nodes differ only
// in the statement they wrap.
StmtNode node(Stmt s) {
    return StmtNode{std::move(s), nullptr, 1, 1};
}
ast::AssignTarget target(std::string n) {
    return ast::AssignTarget{ast::AssignTarget::Variable{std::move(n)}};
}
StmtNode assign(ast::AssignTarget t, Expr v) {
    return node(Stmt::Assignment{std::move(t), std::move(v)});
}
StmtNode assign(std::string n, Expr v) {
    return assign(target(std::move(n)), std::move(v));
}
// The fourth field is left as std::nullopt in every loop built here, and the body statements
// become the loop's block.
StmtNode for_(std::string v, Expr a, Expr b, std::vector<StmtNode> body) {
    return node(Stmt::For{std::move(v), std::move(a), std::move(b), std::nullopt,
                          ast::Block{std::move(body)}});
}

// Accepts every print command and drops it, so output cost stays out of the timings.
class NullOutput final : public interp::TextOutput {
  public:
    common::Result<void> print(vozorode_protocol::PrintCmd) override { return {}; }
};

// Builds a fresh interpreter context with output sent to NullOutput and the builtin functions
// registered; a failed setup aborts the whole process instead of timing a broken context.
std::unique_ptr<interp::ExecContext> make_context() {
    runtime::RunOptions options;
    options.text_output = std::make_shared<NullOutput>();
    auto made = runtime::with_native_services(interp::NativeServices{}, std::move(options));
    if (!made) std::abort();
    auto ctx = std::move(*made);
    builtins::register_functions(ctx->functions());
    // A counter far behind the statement count never exhausts the budget.
    ctx->run_flags().last_yield = std::uint64_t{1} << 62;
    return ctx;
}

// Each iteration times context creation and the run together. A halted context marks the benchmark
// as errored, and reading check_var keeps the final value observable so the work is not optimised
// away.
void run_program(benchmark::State& state, const ast::Program& program, const char* check_var) {
    for (auto _ : state) {
        auto ctx = make_context();
        exec::run_with_context(program, *ctx);
        if (ctx->is_halted()) state.SkipWithError("the program stopped with an error");
        benchmark::DoNotOptimize(ctx->get(check_var));
    }
}

// Ten million passes of one assignment, each doing a multiply, a MOD by 7 and an add on S.
void BM_ForLoopSumMod(benchmark::State& state) {
    ast::Program p;
    p.statements.push_back(assign("S", num(0)));
    p.statements.push_back(for_(
        "I", num(1), num(10'000'000),
        {assign("S", bin(BinaryOp::Add, var("S"),
                         bin(BinaryOp::Mod, bin(BinaryOp::Mul, var("I"), var("I")), num(7))))}));
    run_program(state, p, "S");
}
BENCHMARK(BM_ForLoopSumMod)->Unit(benchmark::kMillisecond)->UseRealTime();

// Defines FIB(N) as N when N < 2 and FIB(N - 1) + FIB(N - 2) otherwise, then assigns FIB(25) to R,
// so the time is dominated by calls and returns.
void BM_RecursiveFib25(benchmark::State& state) {
    ast::Program p;
    Stmt::If base;
    base.condition = bin(BinaryOp::Lt, var("N"), num(2));
    base.then_block.statements.push_back(node(Stmt::Return{var("N")}));
    ast::Block body;
    body.statements.push_back(node(std::move(base)));
    body.statements.push_back(
        node(Stmt::Return{bin(BinaryOp::Add, call("FIB", {bin(BinaryOp::Sub, var("N"), num(1))}),
                              call("FIB", {bin(BinaryOp::Sub, var("N"), num(2))}))}));
    p.statements.push_back(node(Stmt::FunctionDef{
        "FIB", {ast::ParamDef{"N", true, false}}, ast::SharedBlock(std::move(body))}));
    p.statements.push_back(assign("R", call("FIB", {num(25)})));
    run_program(state, p, "R");
}
BENCHMARK(BM_RecursiveFib25)->Unit(benchmark::kMillisecond)->UseRealTime();

// Appends one character per pass, 20,000 times: 65 + I MOD 26 goes to CHR$, so I = 1 adds code 66.
// S$ grows by one each pass, so later passes concatenate onto a longer string.
void BM_StringBuilding(benchmark::State& state) {
    ast::Program p;
    p.statements.push_back(assign("S$", str("")));
    p.statements.push_back(
        for_("I", num(1), num(20000),
             {assign("S$", bin(BinaryOp::Add, var("S$"),
                               call("CHR$", {bin(BinaryOp::Add, num(65),
                                                 bin(BinaryOp::Mod, var("I"), num(26)))})))}));
    run_program(state, p, "S$");
}
BENCHMARK(BM_StringBuilding)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArrayFillAndSum(benchmark::State& state) {
    ast::Program p;
    p.statements.push_back(
        node(Stmt::Dim{{ast::DimDecl{"A",
                                     {ast::ArrayBound{ast::ArrayBound::Single{num(1'000'000)}}},
                                     ast::BasicType::Integer}}}));
    p.statements.push_back(
        for_("I", num(0), num(999'999),
             {assign(ast::AssignTarget{ast::AssignTarget::Index{target("A"), {var("I")}}},
                     bin(BinaryOp::Mul, var("I"), num(2)))}));
    p.statements.push_back(assign("T", num(0)));
    p.statements.push_back(
        for_("I", num(0), num(999'999),
             {assign("T", bin(BinaryOp::Add, var("T"), call("A", {var("I")})))}));
    run_program(state, p, "T");
}
BENCHMARK(BM_ArrayFillAndSum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
