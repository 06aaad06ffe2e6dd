// The tick thread and the statements of language threads share the engine:
// interleaved calls must neither deadlock nor corrupt the tables.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/interp/rng.hpp"

namespace vezezavor::behavior {
namespace {

namespace cmd = vozorode_protocol::behavior_cmd;
using VV = VariantValue;

// Three workers and a ticker race on one engine; the final checks are loose, so a deadlock shows
// as a hang and table corruption as a crash or a failed bound.
TEST(EngineConcurrency, TickRunsAlongsideStatementsAndQueries) {
    BehaviorEngine engine(interp::thread_random_u64);
    engine.define_behavior(
        "RUN", {cmd::Velocity{VV::Fixed{1.0}, VV::Fixed{0.5}}, cmd::Blink{VV::Fixed{3.0}}}, {});
    engine.define_behavior("SHAPE", {cmd::Move{VV::Fixed{1.0}, VV::Fixed{0.0}}}, {});
    engine.add_boundary({"room", std::nullopt, 0, 0, 400, 400, true, true});
    std::atomic<bool> done{false};
    // Alternates tick and tick_mutations with a rising tick number until the main thread sets done
    // after all workers have joined.
    std::thread ticker([&] {
        std::uint64_t tick = 0;
        while (!done.load()) {
            engine.tick();
            engine.tick_mutations(++tick);
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i) {
                // Worker w uses ids w*100 through w*100+49, e.g. 200 to 249 for worker 2, so
                // workers never share a sprite, while each id comes round six times in 300 passes.
                const auto id = static_cast<SpriteId>(w * 100 + i % 50);
                engine.register_sprite(id, "img", std::nullopt, i % 300, i % 200);
                engine.update_sprite_solid(id, i % 2 == 0);
                engine.activate_behavior_with_params(id, "RUN", {});
                // At i = 0 this asks sprite w*100 to parent itself.
                if (i % 7 == 0) engine.set_sprite_parent(id, static_cast<SpriteId>(w * 100));
                engine.emit_particle("spark", "fx", 2, false, 0, i, i);
                engine.detect_all_collisions_with_boundaries();
                engine.check_sprite_touching_boundary(id, "left");
                if (i % 5 == 0) engine.deactivate_behavior(id, "RUN");
                if (i % 11 == 0) engine.clear_behaviors(id);
                // Removal every thirteenth pass happens while the ticker steps the table; the id
                // is registered again when i % 50 comes back round.
                if (i % 13 == 0) engine.unregister_sprite(id);
                // Each worker keeps re-registering its own mutation M0, M1 or M2 with one point
                // while the ticker calls tick_mutations.
                engine.register_mutation("M" + std::to_string(w), {{i, i}});
                engine.set_mutation_behavior("M" + std::to_string(w), "SHAPE");
                engine.get_mutation_coords("M" + std::to_string(w));
            }
        });
    }
    for (auto& t : workers) t.join();
    done = true;
    ticker.join();
    EXPECT_GT(engine.tick_count(), 0u);
    // The workers register at most 150 distinct ids, so the bound only catches a runaway count.
    EXPECT_LE(engine.get_all_sprite_count(), 300u + 1001u);
}

// A tick over thousands of sprites lets statements at the table between
// sprites. Whatever they add, remove or read meanwhile, every sprite that
// was there throughout moves once a tick, and a thread that never stops
// reading does not hold the sprites still.
TEST(EngineConcurrency, LongTickSharesTheTableAndStepsEverySpriteOnce) {
    // Thousands of sprites make one tick long enough for the other threads to run in between
    // sprites.
    constexpr int kSprites = 6000;
    constexpr int kTicks = 30;
    BehaviorEngine engine(interp::thread_random_u64);
    engine.define_behavior("RUN", {cmd::Velocity{VV::Fixed{1.0}, VV::Fixed{0.0}}}, {});
    for (int i = 0; i < kSprites; ++i) {
        const auto id = static_cast<SpriteId>(i);
        engine.register_sprite(id, "img", std::nullopt, 0, i % 400);
        engine.activate_behavior_with_params(id, "RUN", {});
    }
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (int i = 0; !done.load(); ++i) {
            // Churn ids run 6000 to 6499, clear of the stepped sprites 0 to 5999 whose final
            // position is checked.
            const auto id = static_cast<SpriteId>(kSprites + i % 500);
            engine.register_sprite(id, "img", std::nullopt, 0, 0);
            engine.activate_behavior_with_params(id, "RUN", {});
            // The walls sit at x 5000 to 5010, far beyond the x of 30 the stepped sprites reach,
            // so they add work without stopping any of them; wall1 is also removed every fifth
            // pass.
            engine.add_boundary({"wall" + std::to_string(i % 3), std::nullopt, 5000, 0, 5010, 10,
                                 true, i % 2 == 0});
            if (i % 2 == 1)
                engine.unregister_sprite(static_cast<SpriteId>(kSprites + (i / 2) % 500));
            if (i % 5 == 0) engine.remove_boundary("wall1");
        }
    });
    std::thread reader([&] {
        while (!done.load()) (void)engine.get_sprite_pos(0);
    });
    for (int t = 0; t < kTicks; ++t) (void)engine.tick();
    done = true;
    churn.join();
    reader.join();
    // Each sprite starts at x 0 with vx 1.0, so after 30 ticks left must be exactly 30: a skipped
    // or doubled step would leave 29 or 31.
    for (const SpriteId id : {SpriteId{0}, SpriteId{1234}, SpriteId{kSprites - 1}}) {
        const std::optional<SpriteBox> box = engine.get_sprite_pos(id);
        ASSERT_TRUE(box);
        EXPECT_DOUBLE_EQ(box->left, kTicks) << id;
    }
}

}  // namespace
}  // namespace vezezavor::behavior
