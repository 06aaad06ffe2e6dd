// BEGIN SCENE ... END SCENE: runs the body, then releases what the body's
// own statements created, in a fixed order (callers first, then what they
// drive, then the resources they draw with), and puts the palette back.
// The cleanup always runs to the end: its failures are ignored.

#include <string>
#include <utility>

#include "executors_image.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/graphics_bus/palette.hpp"
#include "vezezavor/graphics_bus/render_manager.hpp"
#include "vezezavor/threads/event_manager.hpp"
#include "vezezavor/threads/thread_manager.hpp"
#include "vezezavor/threads/timer_manager.hpp"

namespace vezezavor::exec {
namespace {

using namespace vozorode_protocol;

void stop_callers(const interp::SceneState& scene, ExecContext& ctx) {
    if (ThreadManager* threads = ctx.thread_manager()) {
        for (const std::string& name : scene.threads) (void)threads->stop(name);
    }
    if (TimerManager* timers = ctx.timer_manager()) {
        for (const std::string& name : scene.timers) (void)timers->stop(name);
    }
    if (RenderManager* renders = ctx.render_manager()) {
        for (const std::string& name : scene.renders) (void)renders->unregister(name);
    }
    if (EventManager* events = ctx.event_manager()) {
        for (const std::string& name : scene.events) events->unregister(name);
    }
}

void release_sprite_logic(const interp::SceneState& scene, ExecContext& ctx) {
    if (BehaviorEngine* engine = ctx.behavior_engine()) {
        // The engine's sprite update is dropped: the sprite goes anyway or
        // keeps its place.
        for (const auto& [sprite, names] : scene.behaviors) {
            for (const std::string& name : names) (void)engine->deactivate_behavior(sprite, name);
        }
    }
    if (interp::PatternControl* patterns = ctx.pattern_control()) {
        for (const std::uint16_t sprite : scene.patterns) patterns->remove_sprite_pattern(sprite);
    }
}

void release_graphics(const interp::SceneState& scene, GraphicsBus& bus, ExecContext& ctx) {
    for (const std::uint16_t sprite : scene.sprite_shaders)
        (void)bus.set_sprite_shader(sprite, std::nullopt, {}, {});
    for (const std::uint8_t layer : scene.layer_shaders)
        (void)bus.set_layer_shader(layer, std::nullopt, {}, {});
    GfxServiceClient& client = bus.client();
    BehaviorEngine* engine = ctx.behavior_engine();
    // Forgotten by the behaviour engine first, so that the DisableSprite
    // counts this removal and no state update made before it can show the
    // sprite again.
    for (const std::uint16_t sprite : scene.sprites) {
        const std::uint32_t generation = engine != nullptr ? engine->unregister_sprite(sprite) : 0;
        (void)client.send(DisableSpriteCmd{.id = sprite, .generation = generation});
    }
    for (const std::uint8_t layer : scene.layers) (void)client.send(DestroyLayerCmd{.id = layer});
    // Freed like FREE IMAGE: the registry and recorded size forget the name
    // too, so EXISTS and FRAMECOUNT no longer report a freed image.
    for (const std::string& image : scene.images) {
        bus.free_resource(image);
        if (engine != nullptr) engine->free_texture(image);
        (void)client.send(FreeTextureCmd{.name = image});
    }
    for (const std::uint8_t index : bus.palette().restore(scene.palette)) {
        const palette::PackedColor c = scene.palette[index];
        (void)client.send(SetPaletteCmd{.index = index,
                                        .r = static_cast<std::uint8_t>(c >> 16),
                                        .g = static_cast<std::uint8_t>(c >> 8),
                                        .b = static_cast<std::uint8_t>(c),
                                        .a = static_cast<std::uint8_t>(c >> 24)});
    }
}

}  // namespace

void exec_scene(const ast::Expr& name, const ast::Block& body, ExecContext& ctx) {
    interp::SceneState scene;
    scene.name = eval_expr(name, ctx).display_text();
    GraphicsBus* bus = ctx.graphics();
    if (bus != nullptr) scene.palette = bus->palette().snapshot();
    ctx.push_scene(std::move(scene));
    exec_block(body, ctx);
    std::optional<interp::SceneState> ended = ctx.pop_scene();
    if (!ended) return;
    stop_callers(*ended, ctx);
    release_sprite_logic(*ended, ctx);
    if (bus != nullptr) release_graphics(*ended, *bus, ctx);
}

}  // namespace vezezavor::exec
