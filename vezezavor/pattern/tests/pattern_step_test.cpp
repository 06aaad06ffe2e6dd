// The per-sprite pattern step, driven tick by tick without the behaviour
// tick, so that every graphics command seen comes from the pattern.

#include <future>

#include "pattern_fixture.hpp"
#include "vezezavor/graphics_bus/render_manager.hpp"
#include "vezezavor/interp/function_table.hpp"

namespace vezezavor::pattern::testing {
namespace {

namespace gfx = vozorode_protocol;

class PatternStep : public PatternFixture {};

TEST_F(PatternStep, DurationStartsAndStopsAsCounted) {
    struct Case {
        const char* duration;
        int ticks_running;  // ticks at whose end the behaviour still runs
    };
    // The expected counts show that 3 leaves the behaviour running at the end of two ticks and 2.9
    // at the end of one. Values of 1 and below, and a string, leave it running at the end of none.
    const Case cases[] = {{"1", 0}, {"0", 0}, {"-3", 0}, {"\"x\"", 0}, {"2.9", 1}, {"3", 2}};
    for (const Case& c : cases) {
        // TearDown and then SetUp give each case a fresh context, pattern engine and behaviour
        // engine, so no case sees another's sprites or patterns.
        TearDown();
        SetUp();
        // A blinking behaviour sends the sprite's state when it ends.
        define_blink("GLOW");
        define(std::string("PATTERN \"P\"\n\"GLOW\" DURATION ") + c.duration +
               "\nHIDE\nEND PATTERN\n");
        add_sprite(1);
        engine->set_sprite_pattern(1, "P");
        int running = 0;
        std::size_t ended_updates = 0;
        for (int t = 0; t < 6; ++t) {
            tick();
            const auto commands = sent();
            ended_updates += count_sent<gfx::SpriteStateUpdateCmd>(commands);
            if (behaviors->has_behavior(1, "GLOW")) ++running;
            // The next step runs on the tick after the one that ended this.
            if (count_sent<gfx::HideSpriteCmd>(commands) == 1) {
                // For a duration of 3, the behaviour runs at the end of ticks 0 and 1, so HIDE is
                // expected on tick 2.
                EXPECT_EQ(t, c.ticks_running + 1) << c.duration;
            }
        }
        EXPECT_EQ(running, c.ticks_running) << c.duration;
        // Exactly one state update over six ticks, even for durations that never leave the
        // behaviour running at a tick's end.
        EXPECT_EQ(ended_updates, 1u) << c.duration;
    }
}

TEST_F(PatternStep, WhenCommandFiresOnEachRisingEdge) {
    define("PATTERN \"P\"\nSHOW WHEN X > 5\nEND PATTERN\n");
    add_sprite(1);
    engine->set_sprite_pattern(1, "P");
    const struct {
        int x;
        std::size_t shows;
    } steps[] = {{6, 1}, {7, 0}, {3, 0}, {9, 1}, {9, 0}};
    for (const auto& s : steps) {
        ctx->set("X", Value(static_cast<std::int64_t>(s.x)));
        tick();
        EXPECT_EQ(count_sent<gfx::ShowSpriteCmd>(sent()), s.shows) << s.x;
    }
}

TEST_F(PatternStep, WhenCommandFiresAgainAfterAPrecedingStepOrALoop) {
    define_fade("GLOW", 100);
    define(
        "PATTERN \"STEPPED\"\n\"GLOW\" DURATION 2\nSHOW WHEN X > 5\nEND PATTERN\n"
        "PATTERN \"LOOPED\" LOOP\nSHOW WHEN X > 5\nSOLID\nEND PATTERN\n");
    ctx->set("X", Value(std::int64_t{6}));
    add_sprite(1);
    add_sprite(2);
    engine->set_sprite_pattern(1, "STEPPED");
    engine->set_sprite_pattern(2, "LOOPED");
    // Sprite 1 shows again once its DURATION step has ended; sprite 2 on
    // every tick because its pattern loops.
    std::vector<int> first;
    std::vector<int> second;
    for (int t = 0; t < 4; ++t) {
        tick();
        int a = 0;
        int b = 0;
        for (const auto& c : sent()) {
            if (const auto* show = std::get_if<gfx::ShowSpriteCmd>(&c)) (show->id == 1 ? a : b)++;
        }
        first.push_back(a);
        second.push_back(b);
    }
    // X stays 6 throughout, yet sprite 1 shows only on ticks 0 and 2, while the looping sprite 2
    // shows on every tick.
    EXPECT_EQ(first, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(second, (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(PatternStep, WhenBehaviourRunsWhileItsConditionHolds) {
    define_fade("GLOW", 100);
    define("PATTERN \"P\"\n\"GLOW\" WHEN X > 5\nEND PATTERN\n");
    add_sprite(1);
    engine->set_sprite_pattern(1, "P");
    const struct {
        int x;
        bool running;
    } steps[] = {{0, false}, {6, true}, {8, true}, {2, false}, {6, true}};
    for (const auto& s : steps) {
        ctx->set("X", Value(static_cast<std::int64_t>(s.x)));
        tick();
        EXPECT_EQ(behaviors->has_behavior(1, "GLOW"), s.running) << s.x;
    }
}

TEST_F(PatternStep, GotoPatternActsOnTheNextTick) {
    define(
        "PATTERN \"A\"\nGOTOPATTERN \"B\"\nHIDE\nEND PATTERN\n"
        "PATTERN \"B\"\nSHOW\nEND PATTERN\n");
    add_sprite(1);
    engine->set_sprite_pattern(1, "A");
    tick();
    auto first = sent();
    // Neither A's HIDE after the jump nor B's SHOW runs on the tick the jump happens.
    EXPECT_EQ(count_sent<gfx::HideSpriteCmd>(first) + count_sent<gfx::ShowSpriteCmd>(first), 0u);
    EXPECT_EQ(engine->get_sprite_pattern_name(1), "B");
    tick();
    EXPECT_EQ(count_sent<gfx::ShowSpriteCmd>(sent()), 1u);
}

TEST_F(PatternStep, DisableEndsThePatternWithItsSprite) {
    define("PATTERN \"P\"\nDISABLE\nSHOW\nEND PATTERN\n");
    add_sprite(1);
    engine->set_sprite_pattern(1, "P");
    tick();
    const auto commands = sent();
    EXPECT_EQ(count_sent<gfx::DisableSpriteCmd>(commands), 1u);
    EXPECT_EQ(count_sent<gfx::ShowSpriteCmd>(commands), 0u);
    EXPECT_FALSE(behaviors->get_sprite_state(1).has_value());
    // A sprite made again under the id starts without the old pattern.
    EXPECT_FALSE(engine->has_sprite_pattern(1));
    add_sprite(1);
    tick();
    // No command at all on the next tick: the new sprite under id 1 runs no pattern step.
    EXPECT_TRUE(sent().empty());
}

TEST_F(PatternStep, UntilCompleteWaitsForTheBehaviour) {
    define_fade("GLOW", 3);
    define("PATTERN \"P\"\n\"GLOW\"\nHIDE\nEND PATTERN\n");
    add_sprite(1);
    engine->set_sprite_pattern(1, "P");
    int hidden_at = -1;
    for (int t = 0; t < 8 && hidden_at < 0; ++t) {
        tick(/*main_tick=*/true);
        if (count_sent<gfx::HideSpriteCmd>(sent()) == 1) hidden_at = t;
    }
    // The fade lasts three ticks, so HIDE comes only after more than one main tick; main ticks are
    // used because only they run the behaviour tick.
    EXPECT_GT(hidden_at, 1);
    EXPECT_FALSE(behaviors->has_behavior(1, "GLOW"));
}

TEST_F(PatternStep, AttachmentNeedsTheExactName) {
    define("PATTERN \"Walk\"\nSHOW\nEND PATTERN\n");
    // Sprite 1 is never registered, yet attaching works; the match of the pattern name is
    // case-sensitive.
    engine->set_sprite_pattern(1, "WALK");
    EXPECT_FALSE(engine->has_sprite_pattern(1));
    engine->set_sprite_pattern(1, "Walk");
    EXPECT_EQ(engine->get_sprite_pattern_name(1), "Walk");
    // An unknown name leaves the pattern already attached in place.
    engine->set_sprite_pattern(1, "nothing");
    EXPECT_EQ(engine->get_sprite_pattern_name(1), "Walk");
    engine->remove_sprite_pattern(1);
    EXPECT_FALSE(engine->has_sprite_pattern(1));
}

TEST_F(PatternStep, RetagTakesOnlyALiteral) {
    define(
        "PATTERN \"P\"\nRETAG \"hero\"\nRETAG T$\nEND PATTERN\nPATTERN \"Q\"\nRETAG \"foe\"\nEND "
        "PATTERN\n");
    add_sprite(1);
    add_sprite(2);
    engine->set_sprite_pattern(1, "P");
    engine->set_sprite_pattern(2, "Q");
    tick();
    // Sprite 1's tag stays empty: in pattern P, which also has a non-literal RETAG, not even the
    // literal RETAG "hero" takes effect.
    EXPECT_EQ(behaviors->get_sprite_state(1)->tag, "");
    EXPECT_EQ(behaviors->get_sprite_state(2)->tag, "foe");
}

// A FUNCTION in a WHEN condition and a render SUB may use the pattern
// tables while the tick runs.
TEST_F(PatternStep, UserCodeInATickMayUseThePatternTables) {
    PatternEngine* patterns = engine;
    // HASPATTERN lets user code read the pattern table while a tick of that same engine is
    // running.
    ctx->functions().register_native(interp::NativeFunction::unary(
        "HASPATTERN", "ID", [patterns](interp::ExecContext&, std::span<Value> args) {
            return Value(static_cast<std::int64_t>(
                patterns->has_sprite_pattern(static_cast<SpriteId>(args[0].to_integer()))));
        }));
    run_source(
        "FUNCTION CHECK(N)\nRETURN HASPATTERN(N)\nEND FUNCTION\n"
        "SUB DRAW(N)\nSEEN = HASPATTERN(N) + 10\nEND SUB\n"
        "SEEN = 0\n");
    define("PATTERN \"P\"\nSHOW WHEN CHECK(THISSPRITE)\nEND PATTERN\n");
    add_sprite(4);
    engine->set_sprite_pattern(4, "P");
    ctx->render_manager()->register_("R", "DRAW", {Value(std::int64_t{4})});
    // The tick runs on its own thread, with a wait of at most 20 seconds. The WHEN condition and
    // the render SUB both call has_sprite_pattern during the tick.
    auto done = std::async(std::launch::async, [&] { tick(/*main_tick=*/true); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(count_sent<gfx::ShowSpriteCmd>(sent()), 1u);
    // 11 is 1 + 10: the render SUB found sprite 4's pattern during the main tick.
    EXPECT_EQ(ctx->get("SEEN").to_integer(), 11);
    // THISSPRITE keeps the id of the sprite whose WHEN condition ran last.
    EXPECT_EQ(ctx->get("THISSPRITE").to_integer(), 4);
}

}  // namespace
}  // namespace vezezavor::pattern::testing
