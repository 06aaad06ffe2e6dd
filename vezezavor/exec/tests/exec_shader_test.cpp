// SHADER definitions, SET SPRITE ... SHADER and SET LAYER ... SHADER against a
// recording engine.

#include <gtest/gtest.h>

#include "exec_runtime_fixture.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vozorode_protocol/testing/recording_gfx_host.hpp"

namespace vezezavor::exec::testing {
namespace {

using vozorode_protocol::CreateShaderCmd;
using vozorode_protocol::GfxCommandKind;
using vozorode_protocol::GfxEvent;
using vozorode_protocol::SetLayerShaderCmd;
using vozorode_protocol::SetSpriteShaderCmd;

// Builds an engine error event that carries only a message; its other three optional fields stay
// empty.
GfxEvent engine_error(std::string message) {
    return GfxEvent::Error{std::move(message), std::nullopt, std::nullopt, std::nullopt};
}

class ExecShader : public ExecRuntime {
  protected:
    // Like the base setup, but the recording host becomes the graphics client and the test keeps a
    // pointer to the context's behavior engine for checking sprite state.
    void SetUp() override {
        system = std::make_shared<StoppingSystemClient>();
        interp::NativeServices services;
        services.system_client = system;
        services.graphics_client = host.client();
        auto made = runtime::with_native_services(std::move(services), options);
        ASSERT_TRUE(made);
        ctx = std::move(*made);
        sprites = ctx->behavior_engine();
        system->stop = ctx->stop_flag();
    }

    // Runs the program after the default screen was answered.
    void run(std::string_view source) {
        run_source(source);
        // sync is asserted here, so a host that did not catch up fails the test before its
        // recorded commands are read.
        ASSERT_TRUE(host.sync());
    }

    std::string only_error() {
        const auto all = errors();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? "" : all[0].message;
    }

    vozorode_protocol::testing::RecordingGfxHost host;
    BehaviorEngine* sprites = nullptr;
};

TEST_F(ExecShader, DefinitionSendsTheModuleUnderItsEvaluatedName) {
    // The name is the evaluated expression N$ + "Big", which gives "GlowBig". USE names become
    // upper-case keys: the number level gets parameter slot 0 with a default of 2, and the image
    // mask gets binding 4. The generated WGSL begins with the name as a comment and returns IMAGE
    // * level.
    run("N$ = \"Glow\"\nSHADER N$ + \"Big\"\n USE NUMBER level DEFAULT 2\n USE IMAGE mask\n"
        "WHEN DRAWING\n SET COLOR = IMAGE * level\nEND WHEN\nEND SHADER\n");
    EXPECT_TRUE(errors().empty());
    const auto created = host.commands_of<CreateShaderCmd>();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].name, "GlowBig");
    EXPECT_TRUE(created[0].wgsl.starts_with("// Shader: GlowBig\n"));
    EXPECT_NE(created[0].wgsl.find("    return (IMAGE * level);\n}\n"), std::string::npos);
    EXPECT_EQ(created[0].param_slots, (vozorode_protocol::ShaderSlots{{"LEVEL", 0}}));
    EXPECT_EQ(created[0].image_bindings, (vozorode_protocol::ShaderSlots{{"MASK", 4}}));
    EXPECT_EQ(created[0].defaults, (vozorode_protocol::ShaderParams{{"LEVEL", 2.0f}}));
}

TEST_F(ExecShader, DefinitionErrors) {
    struct Case {
        std::string source;
        std::optional<std::string> engine_reply;
        const char* message;
    };
    // Five USE IMAGE lines make the shader one image over the limit of four.
    std::string five_images = "SHADER \"Five\"\n";
    for (const char* n : {"a", "b", "c", "d", "e"})
        five_images += std::string("USE IMAGE ") + n + "\n";
    five_images += "END SHADER\n";
    // The first two cases receive an engine error. A bare reply gets the "Failed to create shader"
    // prefix added, while a reply that already has the prefix is passed through unchanged. The
    // last two fail in compilation before anything is sent, which is why the CreateShader count
    // depends on engine_reply.
    const Case cases[] = {
        {"SHADER \"Bad\"\nEND SHADER\n", "line 3: unknown name 'q'",
         "Failed to create shader 'Bad': line 3: unknown name 'q'"},
        // The engine's own wording is not repeated.
        {"SHADER \"Bad\"\nEND SHADER\n", "Failed to create shader 'Bad': no device",
         "Failed to create shader 'Bad': no device"},
        {five_images, std::nullopt,
         "Shader compilation failed for 'Five': IMAGE parameter E is one too many: a shader takes "
         "at most 4 IMAGE parameters"},
        {"SHADER \"Two\" + CHR$(10) + \"lines\"\nEND SHADER\n", std::nullopt,
         "Shader compilation failed for 'Two\nlines': a shader name cannot contain line breaks, "
         "control characters or double quotes"},
    };
    for (const auto& c : cases) {
        // Calling SetUp again for each case gives each source a fresh context and system client,
        // so errors from one case do not carry into the next.
        SetUp();
        host.respond_to(GfxCommandKind::CreateShader, [&](const auto& command) {
            // Cases without a scripted reply get the host's usual answer.
            if (!c.engine_reply) return host.default_reply(command);
            return std::optional<GfxEvent>(engine_error(*c.engine_reply));
        });
        run(c.source);
        EXPECT_EQ(only_error(), c.message) << c.source;
        const auto all = errors();
        if (!all.empty()) EXPECT_EQ(all[0].keyword.value_or(""), "SHADER");
        EXPECT_EQ(host.count(GfxCommandKind::CreateShader), c.engine_reply ? 1u : 0u);
        host.clear();
    }
}

TEST_F(ExecShader, SetSpriteShaderSplitsParametersAndTracksTheScene) {
    ctx->push_scene(interp::SceneState{});
    // Sprite 65537 is sent as id 1, that is 65537 modulo 65536, which fits the 16-bit set. Numeric
    // @ parameters go into params and the text one into image_params, all under upper-case names.
    // SHADER NONE on sprite 2 is sent with only the id and adds nothing to the scene.
    run("SET SPRITE 65537 SHADER \"Glow\", @level = 0.5, @Mask = \"noise\", @count = 3\n"
        "SET SPRITE 2 SHADER NONE\n");
    EXPECT_TRUE(errors().empty());
    const auto sent = host.commands_of<SetSpriteShaderCmd>();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 1);
    EXPECT_EQ(sent[0].shader, std::optional<std::string>("Glow"));
    EXPECT_EQ(sent[0].params, (vozorode_protocol::ShaderParams{{"LEVEL", 0.5f}, {"COUNT", 3.0f}}));
    EXPECT_EQ(sent[0].image_params, (vozorode_protocol::ShaderImageParams{{"MASK", "noise"}}));
    EXPECT_EQ(sent[1], (SetSpriteShaderCmd{.id = 2}));
    // Only the attachment is undone when the scene ends.
    const auto scene = ctx->pop_scene();
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->sprite_shaders, (std::set<std::uint16_t>{1}));
}

TEST_F(ExecShader, TheSpriteRemembersItsShaderEvenWhenTheEngineRefuses) {
    sprites->register_sprite(3, "hero", std::nullopt, 0, 0);
    host.respond_to(GfxCommandKind::SetSpriteShader, [](const auto&) {
        return std::optional<GfxEvent>(engine_error("Shader 'Glow' not found"));
    });
    // The engine refuses both SETs, yet the sprite's state records Glow as attached, and the
    // following NONE does not remove it.
    run("SET SPRITE 3 SHADER \"Glow\"\nSET SPRITE 3 SHADER NONE\n");
    const auto state = sprites->get_sprite_state(3);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->attached_shaders, (std::set<std::string, std::less<>>{"Glow"}));
}

TEST_F(ExecShader, SetSpriteShaderErrors) {
    struct Case {
        const char* source;
        const char* reply;
        const char* message;
        std::optional<std::string> hint;
    };
    // A "not found" reply gets a hint that points to the SHADER definition. Other engine errors,
    // including one on NONE, come back unchanged with no hint.
    const Case cases[] = {
        {"SET SPRITE 1 SHADER \"Ripple\"\n", "Shader 'Ripple' not found",
         "Shader 'Ripple' not found", "Define a shader first with: SHADER \"Name\" ... END SHADER"},
        {"SET SPRITE 1 SHADER \"Ripple\"\n", "GPU not initialized", "GPU not initialized",
         std::nullopt},
        {"SET SPRITE 1 SHADER NONE\n", "GPU not initialized", "GPU not initialized", std::nullopt},
    };
    for (const auto& c : cases) {
        SetUp();
        // Every SetSpriteShader command receives the case's error, whatever the command says.
        host.respond_to(GfxCommandKind::SetSpriteShader, [&](const auto&) {
            return std::optional<GfxEvent>(engine_error(c.reply));
        });
        run(c.source);
        const auto all = errors();
        ASSERT_EQ(all.size(), 1u) << c.source;
        EXPECT_EQ(all[0].keyword.value_or(""), "SET SPRITE SHADER");
        EXPECT_EQ(all[0].message, c.message);
        EXPECT_EQ(all[0].hint, c.hint);
        host.clear();
    }
}

TEST_F(ExecShader, SetLayerShaderAttachesWithParametersAndRemoves) {
    ctx->push_scene(interp::SceneState{});
    // Names are compared upper-cased, so a repeated parameter keeps its last value: @level = 2 is
    // replaced by @LEVEL = 0.5. Layer 260 is sent as 4, that is 260 modulo 256. Only the
    // attachment on layer 3 is recorded in the scene.
    run("SET LAYER 3 SHADER \"Glow\", @level = 2, @Mask = \"noise\", @LEVEL = 0.5\n"
        "SET LAYER 260 SHADER NONE\n");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(host.commands_of<SetLayerShaderCmd>(), (std::vector<SetLayerShaderCmd>{
                                                         {.id = 3,
                                                          .shader = "Glow",
                                                          .params = {{"LEVEL", 0.5f}},
                                                          .image_params = {{"MASK", "noise"}}},
                                                         {.id = 4},
                                                     }));
    // SET LAYER ... SHADER also makes that layer current, here layer 4.
    EXPECT_EQ(ctx->get_current_layer(), 4);
    // Only the attachment is undone when the scene ends.
    const auto scene = ctx->pop_scene();
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->layer_shaders, (std::set<std::uint8_t>{3}));
}

TEST_F(ExecShader, SetLayerShaderErrors) {
    struct Case {
        const char* source;
        const char* reply;
        const char* message;
        std::optional<std::string> hint;
    };
    const Case cases[] = {
        {"SET LAYER 1 SHADER \"Ripple\"\n", "Shader 'Ripple' not found",
         "Shader 'Ripple' not found", "Define a shader first with: SHADER \"Name\" ... END SHADER"},
        {"SET LAYER 1 SHADER \"Ripple\"\n", "GPU not initialized", "GPU not initialized",
         std::nullopt},
        {"SET LAYER 1 SHADER NONE\n", "GPU not initialized", "GPU not initialized", std::nullopt},
    };
    for (const auto& c : cases) {
        SetUp();
        // A scene is pushed for each case so the test can check that a refused command is not
        // recorded in it.
        ctx->push_scene(interp::SceneState{});
        host.respond_to(GfxCommandKind::SetLayerShader, [&](const auto&) {
            return std::optional<GfxEvent>(engine_error(c.reply));
        });
        run(c.source);
        const auto all = errors();
        ASSERT_EQ(all.size(), 1u) << c.source;
        EXPECT_EQ(all[0].keyword.value_or(""), "SET LAYER SHADER");
        EXPECT_EQ(all[0].message, c.message);
        EXPECT_EQ(all[0].hint, c.hint);
        const auto scene = ctx->pop_scene();
        ASSERT_TRUE(scene);
        // A refused SET LAYER SHADER, whether an attachment or NONE, leaves the scene's
        // layer_shaders empty.
        EXPECT_TRUE(scene->layer_shaders.empty()) << c.source;
        host.clear();
    }
}

}  // namespace
}  // namespace vezezavor::exec::testing
