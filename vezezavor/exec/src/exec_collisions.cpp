// FOR SPRITES and FOR COLLISIONS: loops over the sprites of a tag and over
// the collisions the behaviour engine finds.

#include "executors.hpp"
#include "thread_state.hpp"
#include "vezezavor/behavior/engine.hpp"

namespace vezezavor::exec {

void exec_for_sprites(const ast::Stmt::ForSprites& s, ExecContext& ctx) {
    const std::string tag = eval_expr(s.tag, ctx).display_text();
    BehaviorEngine* engine = ctx.behavior_engine();
    if (!engine || ctx.is_halted()) return;
    LoopGuard guard(&LoopDepths::for_loops);
    // Taken once: sprites tagged while the body runs wait for the next loop.
    for (const BehaviorEngine::SpriteId id : engine->get_sprites_by_tag(tag)) {
        if (must_stop(ctx)) break;
        ctx.set(s.var_name, Value(static_cast<std::int64_t>(id)));
        exec_block(s.body, ctx);
        if (ctx.is_returning() || ctx.is_exiting_any() || ctx.has_goto_target()) break;
    }
    // Counted as a FOR loop, as FOR COLLISIONS is.
    ctx.clear_exiting_for();
}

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
