#pragma once
// A run's root context over a recording graphics host, with shorthands to
// define patterns from source and to run ticks by hand.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/pattern/pattern_engine.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

namespace vezezavor::pattern::testing {

class PatternFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a whole program (SUBs, FUNCTIONs, variables) on the context.
    void run_source(std::string_view source);
    // Defines every PATTERN of the source with the pattern engine.
    void define(std::string_view source);
    // A behaviour of one ALPHA command lasting `ticks` ticks.
    void define_fade(const std::string& name, double ticks);
    void define_blink(const std::string& name);
    void add_sprite(SpriteId id);
    // Counts and runs one tick as the tick thread does.
    void tick(bool main_tick = false, int count = 1);
    // The commands recorded since the last call.
    std::vector<vozorode_protocol::GfxCommand> sent();
    template <typename T>
    std::size_t count_sent(const std::vector<vozorode_protocol::GfxCommand>& commands) {
        std::size_t n = 0;
        for (const auto& c : commands) n += std::holds_alternative<T>(c) ? 1 : 0;
        return n;
    }

    vozorode_protocol::testing::RecordingGfxHost host;
    std::unique_ptr<interp::ExecContext> ctx;
    PatternEngine* engine = nullptr;
    BehaviorEngine* behaviors = nullptr;
    std::vector<ast::Program> programs;
    std::size_t seen = 0;
    // The program code of `tick` that waits for the context's turn.
    WaitingCode waiting;
};

}  // namespace vezezavor::pattern::testing
