// A sprite removed while the behaviour tick's sprite states are on their way
// to the graphics engine stays removed, and a sprite made again under its id
// keeps its own state: the commands the tick and the program sent are
// executed in the order they were queued by a real graphics engine.

#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "pattern_fixture.hpp"
#include "vaduvozovi_protocol/service.hpp"
#include "vezezavor/runtime/runtime.hpp"
#include "vozorode/engine.hpp"
#include "vozorode/testing/manual_clock.hpp"
#include "vozorode/testing/recording_renderer.hpp"

namespace vezezavor::pattern::testing {
namespace {

namespace gfx = vozorode_protocol;

// The tick asks for audio cue events after it has read its sprites and
// before it sends their states; this audio client lets the program act at
// that moment, once, then reports no event.
class ActBeforeStatesAudio final : public vaduvozovi_protocol::AudioServiceClient {
  public:
    std::function<void()> act;

    common::Result<void> send(vaduvozovi_protocol::AudioCommand) override { return {}; }
    common::Result<vaduvozovi_protocol::AudioEvent> send_blocking(
        vaduvozovi_protocol::AudioCommand) override {
        return common::unexpected(std::string("no audio"));
    }
    common::Result<std::optional<vaduvozovi_protocol::AudioEvent>> try_recv_event() override {
        if (act) std::exchange(act, {})();
        return std::optional<vaduvozovi_protocol::AudioEvent>{};
    }
    common::Result<vaduvozovi_protocol::AudioEvent> recv_event() override {
        return common::unexpected(std::string("no audio"));
    }
};

struct Removal {
    const char* statement;
    // Made again under the same id right after the removal.
    bool made_again;
};

void PrintTo(const Removal& removal, std::ostream* out) {
    *out << removal.statement << (removal.made_again ? ", made again" : "");
}

class SpriteRemoval : public PatternFixture, public ::testing::WithParamInterface<Removal> {
  protected:
    void SetUp() override {
        audio = std::make_shared<ActBeforeStatesAudio>();
        interp::NativeServices services;
        services.graphics_client = host.client();
        services.audio_client = audio;
        auto made = runtime::with_native_services(std::move(services));
        ASSERT_TRUE(made.has_value());
        ctx = std::move(*made);
        engine = ctx->pattern_engine();
        behaviors = ctx->behavior_engine();
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(behaviors, nullptr);
    }

    // The graphics engine's slot of `id` after every command sent so far.
    vozorode::state::SpriteState shown(gfx::SpriteId id) {
        EXPECT_TRUE(host.sync());
        vozorode::testing::ManualClock clock;
        vozorode::GfxEngine graphics(std::make_unique<vozorode::testing::RecordingRenderer>(),
                                     clock);
        for (gfx::GfxCommand command : host.commands())
            (void)graphics.process_command(std::move(command));
        return std::as_const(graphics.state().sprites)[id];
    }

    // Whether a DisableSprite of `id` was queued before the tick's state
    // update and shader of it.
    bool disabled_before_the_ticks_output(gfx::SpriteId id) {
        EXPECT_TRUE(host.sync());
        bool disabled = false;
        bool state = false;
        bool shader = false;
        for (const gfx::GfxCommand& command : host.commands()) {
            if (const auto* d = std::get_if<gfx::DisableSpriteCmd>(&command); d && d->id == id)
                disabled = true;
            if (const auto* s = std::get_if<gfx::SetSpriteShaderCmd>(&command); s && s->id == id) {
                if (!disabled) return false;
                shader = true;
            }
            if (const auto* u = std::get_if<gfx::SpriteStateUpdateCmd>(&command)) {
                for (const auto& entry : u->updates) {
                    if (entry.id != id) continue;
                    if (!disabled) return false;
                    state = true;
                }
            }
        }
        return state && shader;
    }

    std::shared_ptr<ActBeforeStatesAudio> audio;
};

TEST_P(SpriteRemoval, AStateReadBeforeTheRemovalNeverShowsTheSpriteAgain) {
    const Removal& removal = GetParam();
    // The tick's first step also puts a shader on the sprite, which a sprite
    // made again must not wear.
    run_source(
        "BEHAVIOR \"drift\"\nBVELOCITY 1, 0\nBSHADER \"glow\" @level = 0 TO 1 DURATION 30\n"
        "END BEHAVIOR\n"
        "SET SPRITE 5, 10, 20, \"ship\" LAYER 2\nSHOW SPRITE 5\n"
        "SET SPRITE 5 BEHAVIOR \"drift\"\n");
    std::string program = std::string(removal.statement) + "\n";
    if (removal.made_again) program += "SET SPRITE 5, 200, 100, \"ship\"\nSHOW SPRITE 5\n";
    audio->act = [&] { run_source(program); };
    tick(/*main_tick=*/true);

    ASSERT_TRUE(disabled_before_the_ticks_output(5));
    const vozorode::state::SpriteState slot = shown(5);
    if (removal.made_again) {
        EXPECT_TRUE(slot.active);
        EXPECT_TRUE(slot.visible);
        EXPECT_EQ(slot.x, 200.0f);
        EXPECT_EQ(behaviors->get_all_sprite_count(), 1u);
    } else {
        EXPECT_FALSE(slot.active);
        EXPECT_EQ(behaviors->get_all_sprite_count(), 0u);
    }
    EXPECT_EQ(slot.shader, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Removals, SpriteRemoval,
                         ::testing::Values(Removal{"DISABLE SPRITE 5", false},
                                           Removal{"FREE IMAGE \"ship\"", false},
                                           Removal{"FREE LAYER 2", false},
                                           Removal{"DISABLE SPRITE 5", true},
                                           Removal{"FREE IMAGE \"ship\"", true}));

}  // namespace
}  // namespace vezezavor::pattern::testing
