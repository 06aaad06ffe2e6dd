// IF, WHILE, DO, FOR, SELECT CASE, the EXIT statements, PAUSE, DELAY,
// COOLDOWN, YIELD and END.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>

#include "block_runner.hpp"
#include "common/console_input.hpp"
#include "common/waiting.hpp"
#include "compiled_expr.hpp"
#include "executors.hpp"
#include "texts.hpp"
#include "thread_state.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/input_state/input_state.hpp"
#include "vezezavor/interp/runtime_error.hpp"

namespace vezezavor::exec {
namespace {

using ast::BinaryOp;
using ast::CaseExpr;

constexpr double kCaseEpsilon = std::numeric_limits<double>::epsilon();
constexpr auto kYieldSleep = std::chrono::milliseconds(16);

// Every loop ends after a run of its body while a return, any EXIT or a
// GOTO is pending; the mark stays for the enclosing constructs.
bool transfer_pending(const ExecContext& ctx) {
    return ctx.is_returning() || ctx.is_exiting_any() || ctx.has_goto_target();
}

bool test_passes(const std::optional<ast::DoCondition>& test, ExecContext& ctx) {
    const bool truthy = eval_truthy(test->condition, ctx);
    return test->until ? !truthy : truthy;
}

bool near(double a, double b) {
    return std::fabs(a - b) < kCaseEpsilon;
}

bool case_equal(const Value& selector, const Value& v) {
    if (selector.is_float()) {
        return v.is_number() && near(selector.as_float(), v.to_float());
    }
    if (selector.is_integer()) {
        if (v.is_integer()) return v.as_integer() == selector.as_integer();
        return v.is_float() && near(static_cast<double>(selector.as_integer()), v.as_float());
    }
    if (selector.is_string()) return v.is_string() && v.as_string() == selector.as_string();
    return false;
}

bool case_matches(const Value& selector, const CaseExpr& matcher, ExecContext& ctx) {
    if (const auto* m = std::get_if<CaseExpr::Value>(&matcher.node)) {
        return case_equal(selector, eval_expr(m->value, ctx));
    }
    if (const auto* m = std::get_if<CaseExpr::Range>(&matcher.node)) {
        const double low = eval_expr(m->low, ctx).to_float();
        const double high = eval_expr(m->high, ctx).to_float();
        const double s = selector.to_float();
        return low <= s && s <= high;
    }
    const auto& is = std::get<CaseExpr::Is>(matcher.node);
    const Value v = eval_expr(is.value, ctx);
    const double s = selector.to_float();
    const double x = v.to_float();
    switch (is.op) {
        case BinaryOp::Eq:
            return case_equal(selector, v);
        case BinaryOp::Ne:
            return !case_equal(selector, v);
        case BinaryOp::Lt:
            return s < x;
        case BinaryOp::Le:
            return s <= x;
        case BinaryOp::Gt:
            return s > x;
        case BinaryOp::Ge:
            return s >= x;
        default:
            return false;
    }
}

std::uint64_t cooldown_ticks(const Value& v) {
    if (v.is_float()) {
        const double f = v.as_float();
        if (!(f > 0.0)) return 0;
        if (f >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(f);
    }
    if (v.is_integer()) return v.as_integer() < 1 ? 0 : static_cast<std::uint64_t>(v.as_integer());
    return 0;
}

}  // namespace

void exec_if(const ast::Stmt::If& s, ExecContext& ctx) {
    if (eval_truthy(s.condition, ctx)) {
        run_statements(s.then_block.statements, ctx, BodyKind::Nested);
        return;
    }
    exec_if_after_condition(s, ctx);
}

void exec_if_after_condition(const ast::Stmt::If& s, ExecContext& ctx) {
    for (const auto& clause : s.elseif_clauses) {
        if (eval_truthy(clause.condition, ctx)) {
            exec_block(clause.body, ctx);
            return;
        }
    }
    if (s.else_block) run_statements(s.else_block->statements, ctx, BodyKind::Nested);
}

void exec_while(const ast::Stmt::While& s, ExecContext& ctx) {
    LoopGuard guard(&LoopDepths::while_loops);
    while (!must_stop(ctx) && !ctx.is_exiting_while()) {
        if (!eval_truthy(s.condition, ctx)) break;
        exec_block(s.body, ctx);
        if (transfer_pending(ctx)) break;
    }
    ctx.clear_exiting_while();
}

void exec_do_loop(const ast::Stmt::DoLoop& s, ExecContext& ctx) {
    LoopGuard guard(&LoopDepths::do_loops);
    while (true) {
        if (s.top_condition && !test_passes(s.top_condition, ctx)) break;
        exec_block(s.body, ctx);
        if (must_stop(ctx) || transfer_pending(ctx)) break;
        if (s.bottom_condition && !test_passes(s.bottom_condition, ctx)) break;
    }
    ctx.clear_exiting_do();
}

void exec_for(const ast::Stmt::For& s, ExecContext& ctx) {
    const double start_value = eval_float(s.start, ctx);
    const double end_value = eval_float(s.end, ctx);
    const double step = s.step ? eval_float(*s.step, ctx) : 1.0;
    const bool downward = step < 0.0 || std::isnan(step);

    LoopGuard guard(&LoopDepths::for_loops);
    interp::Registry& registry = ctx.registry();
    // Right after the store a read gives the stored value back, unless a
    // pseudo-variable of that name answers reads instead.
    const ast::SymbolId variable = s.variable_symbol.get(s.variable);
    const bool shadowed = registry.is_pseudo(variable);
    double current = start_value;
    const std::span<const ast::StmtNode> body = s.body.statements;
    // The variable's binding, kept from pass to pass while nothing in the
    // body makes or unwinds a binding.
    interp::Registry::Pin pin;
    // The flags need a look: read once after each run of the body, for the
    // end of the body and for the store that follows (nothing but another
    // thread changes them in between).
    bool look = ctx.needs_attention();
    while (true) {
        // The store of a Float into the innermost scope.
        if (!registry.holds(pin)) pin = registry.pin_innermost(variable);
        if (pin.cell) {
            pin.cell->set_float(current);
        } else {
            Value stored(current);
            registry.assign_local(variable, stored);
        }
        if (look && (must_stop(ctx) || ctx.is_exiting_for())) break;
        if (shadowed) current = ctx.get(variable).to_float();
        if (downward ? current < end_value : current > end_value) break;
        run_statements(body, ctx, BodyKind::Nested, look);
        look = ctx.needs_attention();
        if (look && transfer_pending(ctx)) break;
        // Read back: the body may change the loop variable.
        if (!shadowed && registry.holds(pin) && pin.cell->is_number()) {
            current = pin.cell->to_float() + step;
        } else {
            current = ctx.get(variable).to_float() + step;
        }
    }
    ctx.clear_exiting_for();
}

void exec_select_case(const ast::Stmt::SelectCase& s, ExecContext& ctx) {
    const Value selector = eval_expr(s.selector, ctx);
    for (const auto& clause : s.cases) {
        for (const auto& matcher : clause.matchers) {
            if (case_matches(selector, matcher, ctx)) {
                exec_block(clause.body, ctx);
                return;
            }
        }
    }
    if (s.case_else) exec_block(*s.case_else, ctx);
}

void exec_exit_for(ExecContext& ctx) {
    if (thread_exec_state().loops.for_loops > 0) ctx.set_exiting_for();
}

void exec_exit_do(ExecContext& ctx) {
    if (thread_exec_state().loops.do_loops > 0) ctx.set_exiting_do();
}

void exec_exit_while(ExecContext& ctx) {
    if (thread_exec_state().loops.while_loops > 0) ctx.set_exiting_while();
}

// Reads up to the end of a line from standard input, but never waits past a
// stop: closing the window must end a PAUSE at once, also in the middle of a
// line that never ends.
void wait_for_enter(const ExecContext& ctx) {
    const common::WaitScope waiting;
    const auto stopping = [&] { return must_stop(ctx); };
    for (;;) {
        const int c = common::console::read_char(stopping);
        if (c == '\n' || c == EOF || c == common::console::kStopped) return;
    }
}

namespace {

// PAUSE on a screen: a key held when the pause starts must be let go and a
// key pressed again. Presses are counted, not sampled, so a tap shorter than
// a poll step still ends the pause; the count is polled rather than waited
// on, so a stop ends the pause within one step.
constexpr auto kKeyPollStep = std::chrono::milliseconds(16);

void wait_for_key_press(const ExecContext& ctx) {
    const common::WaitScope waiting;
    const std::uint64_t presses_before = input_state::KEY_PRESSES.load();
    while (input_state::KEY_PRESSES.load() == presses_before) {
        if (must_stop(ctx)) return;
        std::this_thread::sleep_for(kKeyPollStep);
    }
    if (must_stop(ctx)) return;
    input_state::clear_inkey();
}

}  // namespace

// The prompt takes PRINT's road, so it never overtakes text still queued
// for the host.
void print_pause_text(ExecContext& ctx, std::string_view text, bool no_newline) {
    vozorode_protocol::PrintCmd command;
    command.text = std::string(text);
    command.no_newline = no_newline;
    (void)ctx.text_output().print(std::move(command));
}

void exec_pause(ExecContext& ctx) {
    reset_statement_budget(ctx);
    if (const GraphicsBus* bus = ctx.graphics(); bus && bus->is_screen_initialized()) {
        wait_for_key_press(ctx);
        return;
    }
    print_pause_text(ctx, texts::kPressEnter, true);
    wait_for_enter(ctx);
    print_pause_text(ctx, "", false);
}

void exec_cooldown(const ast::Stmt::Cooldown& s, ExecContext& ctx) {
    const std::uint64_t ticks = cooldown_ticks(eval_expr(s.duration, ctx));
    if (ctx.check_cooldown(s.loc, ticks)) exec_block(s.body, ctx);
}

void exec_for_mapdata(const ast::Stmt::ForMapData& s, ExecContext& ctx) {
    std::int64_t layer = ctx.get_current_layer();
    if (s.layer) layer = eval_expr(*s.layer, ctx).to_integer();
    const Value region = eval_expr(s.region, ctx);
    if (!region.is_range()) {
        interp::runtime_error(ctx, texts::kForMapDataKeyword, texts::kExpectedRange);
        return;
    }
    if (layer < 0 || layer > 255) {
        interp::runtime_error(ctx, texts::kForMapDataKeyword,
                              fmt::format(fmt::runtime(texts::kLayerOutOfRange), layer));
        return;
    }
    const Range& r = region.as_range();
    const auto coordinate = [](const std::vector<std::int64_t>& point, std::size_t i) {
        if (i >= point.size()) return std::int32_t{0};
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(point[i], INT32_MIN, INT32_MAX));
    };
    // Without a graphics bus no map exists, so there is nothing to visit.
    std::vector<MapCell> cells;
    if (GraphicsBus* bus = ctx.graphics()) {
        cells =
            bus->query_map_data(static_cast<std::uint8_t>(layer), coordinate(r.start, 0),
                                coordinate(r.start, 1), coordinate(r.end, 0), coordinate(r.end, 1));
    }
    LoopGuard guard(&LoopDepths::for_loops);
    interp::Registry& registry = ctx.registry();
    for (const MapCell& cell : cells) {
        if (must_stop(ctx)) break;
        if (!s.tile_var && cell.meta.empty()) continue;
        registry.set_local(s.x_var, Value(cell.x));
        registry.set_local(s.y_var, Value(cell.y));
        registry.set_local(s.meta_var, Value(cell.meta));
        if (s.tile_var) registry.set_local(*s.tile_var, Value(cell.tile));
        exec_block(s.body, ctx);
        if (transfer_pending(ctx)) break;
    }
    // Counted as a FOR loop: EXIT FOR ends it and is used up here.
    ctx.clear_exiting_for();
}

void exec_yield(ExecContext& ctx) {
    reset_statement_budget(ctx);
    const common::WaitScope waiting;
    std::this_thread::sleep_for(kYieldSleep);
}

void exec_end(ExecContext& ctx) {
    reset_statement_budget(ctx);
    ctx.halt();
}

}  // namespace vezezavor::exec
