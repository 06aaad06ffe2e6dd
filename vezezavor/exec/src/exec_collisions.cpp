// FOR COLLISIONS: a loop over the collisions the behaviour engine finds.

#include "executors.hpp"
#include "thread_state.hpp"
#include "vezezavor/behavior/engine.hpp"

namespace vezezavor::exec {

void exec_for_collisions(const ast::Stmt::ForCollisions& s, ExecContext& ctx) {
    BehaviorEngine* engine = ctx.behavior_engine();
    if (!engine) return;
    LoopGuard guard(&LoopDepths::for_loops);
    // The list is taken once: collisions that the tick thread brings about
    // while the body runs wait for the next loop.
    auto run_body = [&] {
        exec_block(s.body, ctx);
        return !(ctx.is_returning() || ctx.is_exiting_any() || ctx.has_goto_target());
    };
    if (s.tag_var) {
        for (auto& record : engine->detect_all_collisions_with_boundaries()) {
            if (must_stop(ctx)) break;
            ctx.set(s.first_var, Value(static_cast<std::int64_t>(record.sprite)));
            ctx.set(s.second_var, Value(static_cast<std::int64_t>(record.other)));
            ctx.set(*s.tag_var, Value(std::move(record.tag)));
            if (!run_body()) break;
        }
    } else {
        for (const auto& [first, second] : engine->detect_all_collisions()) {
            if (must_stop(ctx)) break;
            ctx.set(s.first_var, Value(static_cast<std::int64_t>(first)));
            ctx.set(s.second_var, Value(static_cast<std::int64_t>(second)));
            if (!run_body()) break;
        }
    }
    // Counted as a FOR loop, as FOR MAPDATA is: EXIT FOR ends it and is used
    // up here.
    ctx.clear_exiting_for();
}

}  // namespace vezezavor::exec
