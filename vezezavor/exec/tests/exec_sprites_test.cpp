// The sprite statements and the BEHAVIOR and PATTERN definitions, as whole
// programs against the behaviour engine and pattern tables of the run and a
// recording graphics host.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "exec_fixture.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/net_state/net_state.hpp"
#include "vezezavor/parser/parser.hpp"

namespace vezezavor::exec::testing {
namespace {

namespace gfx = vozorode_protocol;
namespace bcmd = gfx::behavior_cmd;

// Each test gets a fresh temporary folder as the run's base directory, so files written by `write`
// are the ones CREATE MAP and similar statements read. Every program run is kept until the fixture
// ends.
class ExecSprites : public ExecFixture {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place with the name it created, which is why it
        // is given the string's writable buffer.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vz-exec-sprites-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        interp::NativeServices services;
        services.system_client = system;
        services.graphics_client = host.client();
        services.base_directory = folder;
        auto made = runtime::with_native_services(std::move(services));
        ASSERT_TRUE(made);
        ctx = std::move(*made);
    }
    // Runs the source as a program; the text of its error, "" without one.
    std::string run_source(std::string_view source) {
        auto tree = parser::parse(source);
        EXPECT_TRUE(tree) << source;
        if (!tree) return "<parse>";
        auto built = builder::build_ast(tree->root());
        EXPECT_TRUE(built) << source;
        if (!built) return "<build>";
        // Keeping each tree in the fixture means an earlier program is never freed by a later
        // run_source.
        programs.push_back(std::make_unique<ast::Program>(std::move(*built)));
        run_with_context(*programs.back(), *ctx);
        return error_message();
    }
    BehaviorEngine& engine() { return *ctx->behavior_engine(); }
    interp::PatternControl& patterns() { return *ctx->pattern_control(); }
    // Syncs first so that every queued command has reached the recording host. The list holds
    // every SetSpriteCmd since the last host.clear(), not just those of the last run.
    std::vector<gfx::SetSpriteCmd> set_sprites() {
        EXPECT_TRUE(host.sync());
        return host.commands_of<gfx::SetSpriteCmd>();
    }
    // Gives an empty list when no behaviour of that name is stored.
    std::vector<BehaviorEngine::BehaviorCmd> commands_of(std::string_view name) {
        auto stored = engine().get_behavior_definition(name);
        return stored ? stored->commands : std::vector<BehaviorEngine::BehaviorCmd>{};
    }
    // Expects exactly one error recorded by the system client and hands back the first.
    const system_service::SystemCommand::Error& only_error() {
        EXPECT_EQ(system->errors.size(), 1u);
        return system->errors.front();
    }
    void TearDown() override {
        // The error_code overload keeps removal quiet when the folder is already gone, for example
        // after a test has called TearDown itself.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void write(const std::string& name, const std::string& content) {
        // Binary mode writes the bytes exactly as given.
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    std::vector<std::unique_ptr<ast::Program>> programs;
    std::filesystem::path folder;
};

// A new sprite starts hidden. SHOW before the second SET keeps it visible, and the optional frame
// 3 is sent and stored as 2, so frames are counted from one in the program.
TEST_F(ExecSprites, CreatingFormRegistersHiddenAndKeepsVisibilityLater) {
    EXPECT_EQ(run_source("SET SPRITE 1, 10, 20, \"img\"\n"), "");
    auto state = engine().get_sprite_state(1);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->visible);
    EXPECT_EQ(state->x, 10.0);
    auto sent = set_sprites();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].texture, "img");
    EXPECT_FALSE(sent[0].visible);
    EXPECT_FALSE(sent[0].frame.has_value());

    EXPECT_EQ(run_source("SHOW SPRITE 1\nSET SPRITE 1, 30, 40, \"img\", 3\n"), "");
    sent = set_sprites();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1].visible);
    EXPECT_EQ(sent[1].frame, 2u);
    EXPECT_EQ(engine().get_sprite_state(1)->frame, 2u);
}

TEST_F(ExecSprites, FramesAndSpriteNumbersConvert) {
    struct Case {
        std::string_view source;
        std::uint16_t id;
        std::optional<std::uint32_t> frame;
    };
    // Ids wrap to 16 bits: 65537 - 65536 = 1, 70000.5 gives 70000 - 65536 = 4464, 2.9 truncates to
    // 2, and the string "5" counts as 0. Frame 3 goes out as 2, frames 0 and 1 both as 0, and a
    // missing frame stays unset.
    const Case cases[] = {
        {"SET SPRITE 65537, 0, 0, \"a\", 0\n", 1, 0},
        {"SET SPRITE 2.9, 0, 0, \"a\", 1\n", 2, 0},
        {"SET SPRITE \"5\", 0, 0, \"a\", 3\n", 0, 2},
        {"SET SPRITE 70000.5, 0, 0, \"a\"\n", 4464, std::nullopt},
    };
    for (const Case& c : cases) {
        host.clear();
        EXPECT_EQ(run_source(c.source), "") << c.source;
        const auto sent = set_sprites();
        ASSERT_EQ(sent.size(), 1u) << c.source;
        EXPECT_EQ(sent[0].id, c.id) << c.source;
        EXPECT_EQ(sent[0].frame, c.frame) << c.source;
        EXPECT_TRUE(engine().get_sprite_state(c.id)) << c.source;
    }
}

TEST_F(ExecSprites, CreatingFormFlipsAndModifiers) {
    // The second SET replaces the first sprite's flags: FLIPX on and FLIPY off. Layer 258 is
    // stored and sent as 258 - 256 = 2, and no SCALE leaves scale unset.
    EXPECT_EQ(run_source("SET SPRITE 1, 0, 0, \"a\" FLIPY\n"
                         "SET SPRITE 1, 5, 6, \"a\" FLIPX ALPHA(0.5) LAYER 258 ZORDER 3 "
                         "TAG \"hero\" SOLID\n"),
              "");
    const auto sent = set_sprites();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1].flip_x);
    EXPECT_FALSE(sent[1].flip_y);
    EXPECT_EQ(sent[1].alpha, 0.5f);
    EXPECT_EQ(sent[1].layer, 2u);
    EXPECT_EQ(sent[1].z_order, 3);
    EXPECT_TRUE(sent[1].solid);
    EXPECT_FALSE(sent[1].scale.has_value());
    const auto state = engine().get_sprite_state(1);
    EXPECT_TRUE(state->flip_x);
    EXPECT_FALSE(state->flip_y);
    EXPECT_EQ(state->tag, "hero");
    EXPECT_EQ(state->layer, 2u);
    EXPECT_TRUE(state->solid);
}

TEST_F(ExecSprites, ModifyingFormOnAMissingSpriteIsReported) {
    EXPECT_EQ(run_source("SET SPRITE 7 ALPHA(0.5)\n"),
              "Sprite 7 doesn't exist yet — you can't modify it with just modifiers");
    const auto& error = only_error();
    EXPECT_EQ(error.keyword, "SET SPRITE");
    EXPECT_EQ(error.hint,
              "Use `SET SPRITE id, x, y, \"image\"` first to create the sprite, then modify it");
}

TEST_F(ExecSprites, SpriteResetOnAMissingSpriteIsReported) {
    EXPECT_EQ(run_source("SPRITE 4 RESET\n"),
              "Sprite 4 doesn't exist yet — you can't reset a sprite that hasn't been created");
    EXPECT_EQ(only_error().keyword, "SPRITE RESET");
}

// Five SETs give five SetSpriteCmds. The modifier-only form starts from what the engine holds
// (FLIPX and frame 2 - 1 = 1). SCALETO keeps the alpha 0.25 set earlier. RESET sends alpha 1,
// scale (1, 1), rotation 0, no flips and no scale_to. Modifiers written after RESET apply on top
// of the reset look.
TEST_F(ExecSprites, ModifyingFormCarriesTheEngineStateAndResetRestsTheLook) {
    EXPECT_EQ(run_source("SET SPRITE 1, 10, 20, \"a\", 2 FLIPX\n"
                         "SET SPRITE 1, ALPHA(0.25) SCALE(2, 3) ROTATE(45)\n"
                         "SET SPRITE 1 SCALETO(8, 9)\n"
                         "SET SPRITE 1 RESET\n"
                         "SET SPRITE 1 RESET FLIPY LOCATION(7, 8)\n"),
              "");
    const auto sent = set_sprites();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1].alpha, 0.25f);
    EXPECT_EQ(sent[1].scale, (gfx::Vec2f{2, 3}));
    EXPECT_EQ(sent[1].rotate, 45.0f);
    EXPECT_TRUE(sent[1].flip_x);  // what the engine holds
    EXPECT_EQ(sent[1].frame, 1u);
    EXPECT_EQ(sent[2].scale_to, (gfx::Vec2f{8, 9}));
    EXPECT_EQ(sent[2].alpha, 0.25f);
    EXPECT_FALSE(sent[3].scale_to.has_value());
    EXPECT_EQ(sent[3].alpha, 1.0f);
    EXPECT_EQ(sent[3].scale, (gfx::Vec2f{1, 1}));
    EXPECT_EQ(sent[3].rotate, 0.0f);
    EXPECT_FALSE(sent[3].flip_x);
    EXPECT_FALSE(sent[3].flip_y);
    EXPECT_TRUE(sent[4].flip_y);
    EXPECT_EQ(sent[4].x, 7.0f);
    EXPECT_EQ(engine().get_sprite_state(1)->y, 8.0);
}

TEST_F(ExecSprites, MoveHideShowEnableDisable) {
    // MOVE SPRITE 9 runs before any sprite 9 exists and still sends its MoveSpriteCmd, so two
    // moves go out in all. HIDE comes after SHOW, so the sprite ends hidden.
    EXPECT_EQ(run_source("MOVE SPRITE 9, 3, 4\nSET SPRITE 1, 0, 0, \"a\"\nMOVE SPRITE 1, 5.5, 6\n"
                         "SHOW SPRITE 1\nHIDE SPRITE 1\nENABLE SPRITE 1\n"),
              "");
    ASSERT_TRUE(host.sync());
    const auto moves = host.commands_of<gfx::MoveSpriteCmd>();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], (gfx::MoveSpriteCmd{9, 3, 4}));
    EXPECT_EQ(engine().get_sprite_state(1)->x, 5.5);
    EXPECT_FALSE(engine().get_sprite_state(1)->visible);
    EXPECT_EQ(host.commands_of<gfx::EnableSpriteCmd>().size(), 1u);
    // DISABLE removes the sprite from the engine as well as sending DisableSpriteCmd.
    EXPECT_EQ(run_source("DISABLE SPRITE 1\n"), "");
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(host.commands_of<gfx::DisableSpriteCmd>().size(), 1u);
    EXPECT_FALSE(engine().get_sprite_state(1));
}

TEST_F(ExecSprites, EveryRemovalGivesTheGraphicsEngineItsCount) {
    // Each removes a new sprite 3; the DisableSprite counts the removals of
    // the id so far, so the engine can drop older states of it.
    const char* programs[] = {
        "SET SPRITE 3, 0, 0, \"a\"\nDISABLE SPRITE 3\n",
        "SET SPRITE 3, 0, 0, \"a\"\nFREE IMAGE \"A\"\n",
        "SET SPRITE 3, 0, 0, \"a\" LAYER 2\nFREE LAYER 2\n",
        "BEGIN SCENE \"s\"\nSET SPRITE 3, 0, 0, \"a\"\nEND SCENE\n",
    };
    // The fixture persists across the loop, so the count in each DisableSpriteCmd climbs 1, 2, 3,
    // 4. The routes are DISABLE, freeing image "A" for a sprite made from "a", freeing its layer,
    // and ending the scene that created it.
    std::uint32_t removals = 0;
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        EXPECT_EQ(run_source(program), "");
        ASSERT_TRUE(host.sync());
        const auto disables = host.commands_of<gfx::DisableSpriteCmd>();
        ASSERT_EQ(disables.size(), ++removals);
        EXPECT_EQ(disables.back(), (gfx::DisableSpriteCmd{3, removals}));
        EXPECT_FALSE(engine().get_sprite_state(3));
    }
}

TEST_F(ExecSprites, StatementsOpenAFrameOnlyOutsideOneAndEnableNever) {
    using K = gfx::GfxCommandKind;
    struct Case {
        std::string_view source;
        std::size_t frames;
    };
    // A lone MOVE gets its own BeginFrame/EndFrame pair. ENABLE and DISABLE get none. Inside an
    // explicit BEGIN FRAME the statements add no pair of their own, so the count stays at the one.
    const Case cases[] = {
        {"MOVE SPRITE 1, 2, 3\n", 1},
        {"ENABLE SPRITE 1\nDISABLE SPRITE 1\n", 0},
        {"BEGIN FRAME\nSET SPRITE 1, 0, 0, \"a\"\nMOVE SPRITE 1, 2, 3\nHIDE SPRITE 1\n"
         "END FRAME\n",
         1},
    };
    for (const Case& c : cases) {
        host.clear();
        EXPECT_EQ(run_source(c.source), "") << c.source;
        ASSERT_TRUE(host.sync());
        EXPECT_EQ(host.count(K::BeginFrame), c.frames) << c.source;
        EXPECT_EQ(host.count(K::EndFrame), c.frames) << c.source;
    }
}

TEST_F(ExecSprites, TagMetaParentAndSpriteReset) {
    // META keys keep their case ("Lives" is found, "LIVES" is not), and META with no value is
    // stored under no key. Only the two creations and SPRITE 2 RESET send SetSpriteCmd. That reset
    // clears the behaviours but keeps the 0.5 alpha given at creation.
    EXPECT_EQ(run_source("SET SPRITE 1, 10, 10, \"a\"\nSET SPRITE 2, 50, 50, \"a\" ALPHA(0.5)\n"
                         "SET SPRITE 1 TAG \"hero\"\nSET SPRITE 1 META \"Lives\", 3\n"
                         "SET SPRITE 1 META \"free\"\nSET SPRITE 2 PARENT(1)\n"
                         "BEHAVIOR \"drift\"\nBVELOCITY 1, 0\nEND BEHAVIOR\n"
                         "SET SPRITE 2 BEHAVIOR \"drift\"\nSPRITE 2 RESET\n"),
              "");
    EXPECT_EQ(engine().get_sprite_state(1)->tag, "hero");
    EXPECT_EQ(engine().get_sprite_meta(1, "Lives")->to_integer(), 3);
    EXPECT_FALSE(engine().get_sprite_meta(1, "LIVES").has_value());
    EXPECT_EQ(engine().get_sprite_meta(1, std::nullopt)->display_text(), "free");
    EXPECT_EQ(engine().get_sprite_state(2)->parent, 1u);
    EXPECT_TRUE(engine().get_sprite_behaviors(2).empty());
    const auto sent = set_sprites();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].alpha, 0.5f);
    EXPECT_EQ(sent[2].rotate, 0.0f);
    EXPECT_FALSE(sent[2].z_order.has_value());
    EXPECT_EQ(run_source("SET SPRITE 2 PARENT NONE\n"), "");
    EXPECT_FALSE(engine().get_sprite_state(2)->parent.has_value());
}

TEST_F(ExecSprites, EmitParticlePlacesItAndSetsTagAndPattern) {
    // The first particle is given a bare number, not a coordinate pair, and lands at (0, 0) with
    // tag "boom" and no pattern. The second has no tag, pattern "rise", and layer 258 stored as 2.
    // The engine chooses the particle ids, so they are read back from the commands sent.
    EXPECT_EQ(run_source("PATTERN \"rise\"\nHIDE\nEND PATTERN\n"
                         "EMITPARTICLE 5, \"spark\", \"boom\", \"\", 30\n"
                         "EMITPARTICLE (12, 34), \"spark\", \"\", \"rise\", 30 SOLID LAYER 258\n"),
              "");
    const auto sent = set_sprites();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].x, 0.0f);
    EXPECT_EQ(sent[0].y, 0.0f);
    EXPECT_TRUE(sent[0].visible);
    EXPECT_EQ(sent[0].frame, 0u);
    EXPECT_EQ(engine().get_sprite_state(sent[0].id)->tag, "boom");
    EXPECT_EQ(sent[1].x, 12.0f);
    EXPECT_EQ(sent[1].layer, 2u);
    EXPECT_TRUE(sent[1].solid);
    EXPECT_EQ(patterns().get_sprite_pattern_name(sent[1].id), "rise");
    EXPECT_FALSE(patterns().has_sprite_pattern(sent[0].id));
}

TEST_F(ExecSprites, IncludesCopyCommandsAndDefaults) {
    // B's commands are A's copied first, then its own: Velocity, then Alpha. Parameter names are
    // stored upper-cased, and B's own default of 5 for SPEED overrides the included 2, while A
    // keeps 2.
    EXPECT_EQ(run_source("BEHAVIOR \"A\"\nBVELOCITY 1, @speed = 2\nEND BEHAVIOR\n"
                         "BEHAVIOR \"B\" INCLUDES(\"A\")\nBALPHA 1 TO 0 DURATION @speed = 5\n"
                         "END BEHAVIOR\n"),
              "");
    const auto b = commands_of("B");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].kind(), gfx::BehaviorCmdKind::Velocity);
    EXPECT_EQ(b[1].kind(), gfx::BehaviorCmdKind::Alpha);
    EXPECT_EQ(engine().get_behavior_definition("B")->params.at("SPEED"), 5.0);
    EXPECT_EQ(engine().get_behavior_definition("A")->params.at("SPEED"), 2.0);
}

TEST_F(ExecSprites, AnUnknownIncludeIsReportedAndNothingIsStored) {
    // An unknown include aborts the definition, so B is not stored at all.
    EXPECT_EQ(run_source("BEHAVIOR \"B\" INCLUDES(\"A\")\nBVELOCITY 1, 0\nEND BEHAVIOR\n"),
              "BEHAVIOR \"B\" includes unknown behavior \"A\"");
    EXPECT_EQ(only_error().keyword, "BEHAVIOR");
    EXPECT_EQ(only_error().hint, "Make sure the included behavior is defined before this one");
    EXPECT_FALSE(engine().get_behavior_definition("B"));
}

TEST_F(ExecSprites, AnUnknownPatternIncludeIsReported) {
    EXPECT_EQ(run_source("PATTERN \"W\" INCLUDES(\"Z\")\nSHOW\nEND PATTERN\n"),
              "PATTERN \"W\" includes unknown pattern \"Z\"");
    EXPECT_EQ(only_error().keyword, "PATTERN");
    EXPECT_FALSE(patterns().get_pattern_definition("W"));
}

TEST_F(ExecSprites, PatternsCopyIncludedStepsAndKeepTheirLoop) {
    // The pattern name may come from a variable. W copies Z's two steps as they stand when W is
    // defined and adds SOLID, giving 3 steps. Redefining Z later with one step leaves W unchanged.
    EXPECT_EQ(run_source("P$ = \"Z\"\nPATTERN P$\nSHOW\nHIDE\nEND PATTERN\n"
                         "PATTERN \"W\" INCLUDES(\"Z\") LOOP\nSOLID\nEND PATTERN\n"
                         "PATTERN \"Z\"\nGHOST\nEND PATTERN\n"),
              "");
    const auto w = patterns().get_pattern_definition("W");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->steps.size(), 3u);
    EXPECT_TRUE(w->is_loop);
    EXPECT_EQ(patterns().get_pattern_definition("Z")->steps.size(), 1u);
}

TEST_F(ExecSprites, AnimateFramesExpandAndFixedValuesAreTakenNow) {
    // "5 TO 3" expands downward to 5, 4, 3, and -2 becomes 0. X is read when the behaviour is
    // defined, so BMOVE keeps 4 although X is 99 later. VARIANCE(1, 3) keeps the base 2 beside its
    // two bounds.
    EXPECT_EQ(run_source("X = 4\nBEHAVIOR \"F\"\nANIMATE \"hero\", 5 TO 3, 7, -2 EVENTSON(3) "
                         "FRAMERATE 6\nBMOVE X, 2 VARIANCE(1, 3)\nEND BEHAVIOR\nX = 99\n"),
              "");
    const auto f = commands_of("F");
    ASSERT_EQ(f.size(), 2u);
    const auto& animate = std::get<bcmd::Animate>(f[0]);
    EXPECT_EQ(animate.frames, (std::vector<std::uint32_t>{5, 4, 3, 7, 0}));
    EXPECT_EQ(animate.events_on, (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(animate.framerate, gfx::VariantValue(gfx::VariantValue::Fixed{6}));
    const auto& move = std::get<bcmd::Move>(f[1]);
    EXPECT_EQ(move.x, gfx::VariantValue(gfx::VariantValue::Fixed{4}));
    EXPECT_EQ(move.y, gfx::VariantValue(gfx::VariantValue::Variance{2, 1, 3}));
}

TEST_F(ExecSprites, AHugeAnimateRangeIsRefused) {
    // A range of two billion frames is refused under ANIMATE, and the behaviour is not stored.
    EXPECT_NE(
        run_source("BEHAVIOR \"F\"\nANIMATE \"hero\", 1 TO 2000000000 FRAMERATE 1\nEND BEHAVIOR\n"),
        "");
    EXPECT_EQ(only_error().keyword, "ANIMATE");
    EXPECT_FALSE(engine().get_behavior_definition("F"));
}

TEST_F(ExecSprites, PatternNoneClearsBehavioursAndThePattern) {
    // Attaching the undefined behaviour "never" raises no error and leaves "drift" in place.
    EXPECT_EQ(run_source("BEHAVIOR \"drift\"\nBVELOCITY 1, 0\nEND BEHAVIOR\n"
                         "PATTERN \"P\"\nSHOW\nEND PATTERN\n"
                         "SET SPRITE 3, 0, 0, \"a\"\nSET SPRITE 3 PATTERN \"P\"\n"
                         "SET SPRITE 3 BEHAVIOR \"drift\"\nSET SPRITE 3 BEHAVIOR \"never\"\n"),
              "");
    EXPECT_TRUE(engine().has_behavior(3, "drift"));
    EXPECT_TRUE(patterns().has_sprite_pattern(3));
    // PATTERN NONE removes the sprite's behaviours along with its pattern.
    EXPECT_EQ(run_source("SET SPRITE 3 PATTERN NONE\n"), "");
    EXPECT_TRUE(engine().get_sprite_behaviors(3).empty());
    EXPECT_FALSE(patterns().has_sprite_pattern(3));
}

TEST_F(ExecSprites, CreatingFormAppliesBehaviourPatternAndLocation) {
    // LOCATION overrides the (1, 2) position of the creating form, both in the engine and in the
    // command sent.
    EXPECT_EQ(run_source("BEHAVIOR \"drift\"\nBVELOCITY 1, 0\nEND BEHAVIOR\n"
                         "PATTERN \"P\"\nSHOW\nEND PATTERN\n"
                         "SET SPRITE 5, 1, 2, \"a\" BEHAVIOR \"drift\"\n"
                         "SET SPRITE 6, 1, 2, \"a\" PATTERN \"P\" LOCATION(30, 40)\n"),
              "");
    EXPECT_TRUE(engine().has_behavior(5, "drift"));
    EXPECT_EQ(patterns().get_sprite_pattern_name(6), "P");
    EXPECT_EQ(engine().get_sprite_state(6)->x, 30.0);
    EXPECT_EQ(set_sprites().back().y, 40.0f);
}

TEST_F(ExecSprites, ASceneEndsWhatItsStatementsStarted) {
    // What the scene's statements attached (pattern P and behaviour "drift" on sprite 1) is
    // removed at END SCENE. Sprite 1, created before the scene, survives, and sprite 2, created
    // inside it, does not.
    EXPECT_EQ(run_source("BEHAVIOR \"drift\"\nBVELOCITY 1, 0\nEND BEHAVIOR\n"
                         "PATTERN \"P\"\nSHOW\nEND PATTERN\n"
                         "SET SPRITE 1, 0, 0, \"a\"\n"
                         "BEGIN SCENE \"s\"\nSET SPRITE 1 PATTERN \"P\"\n"
                         "SET SPRITE 2, 0, 0, \"a\"\nSET SPRITE 1 BEHAVIOR \"drift\"\n"
                         "END SCENE\n"),
              "");
    EXPECT_FALSE(patterns().has_sprite_pattern(1));
    EXPECT_FALSE(engine().has_behavior(1, "drift"));
    EXPECT_TRUE(engine().get_sprite_state(1));
    EXPECT_FALSE(engine().get_sprite_state(2));
}

TEST_F(ExecSprites, AMutationUnderABehaviourReadsItsReportedPoints) {
    // While a behaviour drives M, its points come from the host's MutationUpdate events, passed in
    // here through the graphics side. MUTATIONPOINTX(M, 1) indexes from zero, so it reads the
    // second point's x, which is 3. Dropping the behaviour keeps the last reported points.
    EXPECT_EQ(run_source("M = MUTATION((0, 0), (10, 5))\nSET MUTATION M BEHAVIOR \"WAVE\"\n"), "");
    EXPECT_EQ(global("M").as_mutation().coords, (std::vector<Coord2D>{{0, 0}, {10, 5}}));
    ctx->graphics()->handle_input_event(gfx::GfxEvent::MutationUpdate{"M", {{1, 2}, {3, 4}}});
    EXPECT_EQ(global("M").as_mutation().coords, (std::vector<Coord2D>{{1, 2}, {3, 4}}));
    EXPECT_EQ(run_source("X = MUTATIONPOINTX(M, 1)\nN = MUTATIONCOUNT(M)\n"), "");
    EXPECT_EQ(global("X").to_integer(), 3);
    EXPECT_EQ(run_source("SET MUTATION M BEHAVIOR NONE\n"), "");
    EXPECT_EQ(global("M").as_mutation().coords, (std::vector<Coord2D>{{1, 2}, {3, 4}}));
    EXPECT_FALSE(global("M").as_mutation().registered);
}

TEST_F(ExecSprites, SpriteBuiltinsAnswerFromTheEngines) {
    struct Case {
        std::string_view expr;
        std::string_view shown;
    };
    // The registered texture size 20 by 10 sets sprite width and height. One tick applies the
    // velocities of sprites 5 and 6. The map is 3 by 2 tiles of 16 pixels, and its tile data holds
    // 1, 0, 5 in the first row.
    engine().register_texture_size("box", 20, 10);
    EXPECT_EQ(run_source("SET SPRITE 3, 100, 50, \"box\"\nSET SPRITE 4, 103, 54, \"box\"\n"
                         "SET SPRITE 3 TAG \"hero\"\nSET SPRITE 3 META \"hp\", 7\n"),
              "");
    EXPECT_EQ(run_source("BEHAVIOR \"down\"\nBVELOCITY 0, 2\nEND BEHAVIOR\n"
                         "BEHAVIOR \"left\"\nBVELOCITY -1.5, 0\nEND BEHAVIOR\n"
                         "SET SPRITE 5, 0, 0, \"box\" BEHAVIOR \"down\"\n"
                         "SET SPRITE 6, 0, 0, \"box\" BEHAVIOR \"left\"\n"),
              "");
    (void)engine().tick();
    write("map.json", R"({"width": 3, "height": 2, "tilewidth": 16, "tileheight": 16,)"
                      R"( "layers": [{"data": [1, 0, 5, 2, 2, 2]}]})");
    EXPECT_EQ(run_source("CREATE MAP (\"map.json\") AS LAYER 2\n"), "");
    // Traces: SPRITEX(3, 0.5) = 100 + 0.5 * 20 = 110; SPRITEY(65539, 1) wraps to sprite 3 and
    // gives 50 + 10 = 60; sprites 3 and 4 are 3 and 4 apart, so SPRITEDIST gives 5; velocity (0,
    // 2) points at 90 and (-1.5, 0) at 180. Tile value 1 reads as 0, 0 as -1 (empty), and 5 as 4.
    // MAPTILEX(40, 2) = 40 / 16 = 2. A layer with no map gives -1 or 0. Meta keys and tags are
    // case sensitive.
    const Case cases[] = {
        {"SPRITEX(3)", "Integer(100)"},
        {"SPRITEX(3, 0.5)", "Integer(110)"},
        {"SPRITEX(3, 1)", "Integer(120)"},
        {"SPRITEX()", "Float(0.0)"},
        {"SPRITEY()", "Integer(0)"},
        {"SPRITEY(65539, 1)", "Integer(60)"},
        {"SPRITEWIDTH(3)", "Integer(20)"},
        {"SPRITEDIRECTION(5)", "Float(90.0)"},
        {"SPRITEDIRECTION(6)", "Float(180.0)"},
        {"SPRITEDIRECTION(3)", "Float(0.0)"},
        {"SPRITEVELOCITYX(6, \"direction\")", "Integer(-1)"},
        {"SPRITEVELOCITYY(6, \"Direction\")", "Integer(0)"},
        {"SPRITEVELOCITYX(6)", "Float(-1.5)"},
        {"SPRITEVISIBLE(3)", "Integer(0)"},
        {"SPRITEENABLED(3)", "Integer(1)"},
        {"SPRITETAG$(3)", "String(\"hero\")"},
        {"SPRITECOUNT(\"hero\")", "Integer(1)"},
        {"SPRITECOUNT(\"HERO\")", "Integer(0)"},
        {"SPRITECOUNT(\"*\")", "Integer(4)"},
        {"NEXTFREESPRITE()", "Integer(0)"},
        {"SPRITECOLLISION(3, 4)", "Integer(1)"},
        {"SPRITECOLLISIONID(4, \"hero\")", "Integer(3)"},
        {"SPRITEDIST(3, 4)", "Float(5.0)"},
        {"GETSPRITEMETA(3, \"hp\")", "Float(7.0)"},
        {"GETSPRITEMETA(3, \"HP\")", "Integer(0)"},
        {"HASPATTERN(3)", "Integer(0)"},
        {"SPRITEPATTERN$(3)", "String(\"\")"},
        {"MAPTILE(0, 0, 2)", "Integer(0)"},
        {"MAPTILE(1, 0, 2)", "Integer(-1)"},
        {"MAPTILE(2, 0, 2)", "Integer(4)"},
        {"MAPTILE(0, 0, 5)", "Integer(-1)"},
        {"MAPTILE(0)", "Integer(-1)"},
        {"MAPTILEX(40, 2)", "Integer(2)"},
        {"MAPTILEX(40, 5)", "Integer(0)"},
        {"MAPWIDTH(2)", "Integer(3)"},
        {"MAPHEIGHT(2)", "Integer(2)"},
        {"GETSCROLL(2)", "Coordinate(Coordinate { components: [0.0, 0.0] })"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_source("R = " + std::string(c.expr) + "\n"), "") << c.expr;
        EXPECT_EQ(global("R").debug_text(), c.shown) << c.expr;
    }
}

TEST_F(ExecSprites, AFixedBuiltinRefusesAnotherArgumentCount) {
    // The error message names the builtin's fixed argument form.
    EXPECT_NE(run_source("R = SPRITECOLLISION(1)\n"), "");
    EXPECT_NE(only_error().message.find("SPRITECOLLISION(ID, TARGET)"), std::string::npos)
        << only_error().message;
}

TEST_F(ExecSprites, BehaviourBuiltinsNameTheRunningBehaviours) {
    // SPRITEBEHAVIORS$ joins the names in the order they were attached, separated by commas.
    EXPECT_EQ(run_source("BEHAVIOR \"a\"\nBVELOCITY 1, 0\nEND BEHAVIOR\n"
                         "BEHAVIOR \"b\"\nBBLINK 5\nEND BEHAVIOR\n"
                         "SET SPRITE 1, 0, 0, \"x\" BEHAVIOR \"a\"\nSET SPRITE 1 BEHAVIOR \"b\"\n"
                         "L$ = SPRITEBEHAVIORS$(1)\nH = HASBEHAVIOR(1, \"b\")\n"),
              "");
    EXPECT_EQ(global("L$").display_text(), "a,b");
}

// In a multiplayer session a player changes only the sprites it may: its
// own, and the host's range only as the host.
TEST_F(ExecSprites, MultiplayerOwnershipDecidesWhoChangesASprite) {
    // Slot 2 owns sprite 5, the host (slot 1) has sprites 100 to 199, and any other id has no
    // owner. The cases show the owner, and the host within its range, succeeding. The host may not
    // move slot 2's sprite, slot 3 may not enter the host range, and slot 3 may create the unowned
    // sprite 7.
    auto net = std::make_shared<NetState>();
    net->sprite_ownership().set_owner(5, 2);
    net->sprite_ownership().set_host_sprite_range(
        std::pair<std::uint16_t, std::uint16_t>{100, 199});
    net->set_host_slot(1);
    const struct {
        std::uint8_t slot;
        const char* source;
        const char* error;
    } cases[] = {
        {2, "SET SPRITE 5, 1, 1, \"a\"\n", ""},
        {1, "SET SPRITE 100, 1, 1, \"a\"\n", ""},
        {1, "MOVE SPRITE 5, 3, 3\n", "Cannot modify sprite 5: not owned by this player"},
        {3, "SET SPRITE 150, 1, 1, \"a\"\n", "Cannot modify sprite 150: not owned by this player"},
        {3, "SET SPRITE 7, 1, 1, \"a\"\n", ""},
    };
    for (const auto& c : cases) {
        // A fresh context and folder for each case. The NetState object is shared by all of them.
        TearDown();
        SetUp();
        system->errors.clear();
        ctx->set_net_state(net, true, c.slot);
        EXPECT_EQ(run_source(c.source), c.error) << c.source;
        // A non-empty expected message marks a refused case, which also carries the multiplayer
        // hint.
        if (*c.error) {
            EXPECT_EQ(only_error().hint.value_or(""),
                      "Sprites are assigned to players in multiplayer mode. Use ME.SPRITES(n) to "
                      "access your sprites.");
        }
    }
}

}  // namespace
}  // namespace vezezavor::exec::testing
