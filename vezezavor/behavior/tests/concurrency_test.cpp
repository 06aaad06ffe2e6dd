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

TEST(EngineConcurrency, TickRunsAlongsideStatementsAndQueries) {
    BehaviorEngine engine(interp::thread_random_u64);
    engine.define_behavior(
        "RUN", {cmd::Velocity{VV::Fixed{1.0}, VV::Fixed{0.5}}, cmd::Blink{VV::Fixed{3.0}}}, {});
    engine.define_behavior("SHAPE", {cmd::Move{VV::Fixed{1.0}, VV::Fixed{0.0}}}, {});
    engine.add_boundary({"room", std::nullopt, 0, 0, 400, 400, true, true});
    std::atomic<bool> done{false};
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
                const auto id = static_cast<SpriteId>(w * 100 + i % 50);
                engine.register_sprite(id, "img", std::nullopt, i % 300, i % 200);
                engine.update_sprite_solid(id, i % 2 == 0);
                engine.activate_behavior_with_params(id, "RUN", {});
                if (i % 7 == 0) engine.set_sprite_parent(id, static_cast<SpriteId>(w * 100));
                engine.emit_particle("spark", "fx", 2, false, 0, i, i);
                engine.detect_all_collisions_with_boundaries();
                engine.check_sprite_touching_boundary(id, "left");
                if (i % 5 == 0) engine.deactivate_behavior(id, "RUN");
                if (i % 11 == 0) engine.clear_behaviors(id);
                if (i % 13 == 0) engine.unregister_sprite(id);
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
    EXPECT_LE(engine.get_all_sprite_count(), 300u + 1001u);
}

}  // namespace
}  // namespace vezezavor::behavior
