#include "graphics_stack.hpp"

#include "common/run_stop.hpp"
#include "common/secret.hpp"
#include "display.hpp"
#include "vozorode/gl/wgpu_renderer.hpp"
#include "vozorode/window/sdl_gamepad.hpp"

namespace zadovidovar {
namespace {

constexpr const char* kDefaultTitle = "DuzivIRORE";
// Pumping the window system's events costs more than a piece of the work
// between two looks, so SDL is asked at most this often.
constexpr auto kCloseLookInterval = std::chrono::milliseconds(5);

}  // namespace

GraphicsStack::Outcome GraphicsStack::process_command(vozorode_protocol::GfxCommand command) {
    vozorode::GfxEngine::CommandOutcome outcome = engine_->process_command(std::move(command));
    // Pointer positions are mapped onto the game's screen, whose size the
    // window commands change.
    vozorode::window::EventCollector& collector = window_->collector();
    collector.set_logical_size({engine_->state().screen_width, engine_->state().screen_height});
    if (auto size = engine_->renderer().output_size()) collector.set_output_size(*size);
    return {std::move(outcome.events), std::move(outcome.reply)};
}

bool GraphicsStack::close_requested() {
    if (close_seen_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_close_look_ < kCloseLookInterval) return false;
    last_close_look_ = now;
    // The events stay queued for the next poll, which reports the close.
    vozorode::window::SdlEventQueue& queue = vozorode::window::SdlEventQueue::instance();
    queue.pump();
    close_seen_ = queue.close_waiting();
    return close_seen_;
}

bool GraphicsStack::stopping() {
    return common::run_stop::requested() != common::run_stop::kNone || close_requested();
}

std::optional<GraphicsStack::Login> GraphicsStack::show_login_dialog() {
    auto entered = engine_->show_login_dialog();
    if (!entered) return std::nullopt;
    // Moved, not copied: the password's buffer is the dialog's own. A short
    // one moved out leaves its bytes behind, so they are wiped.
    Login login{std::move(entered->first), std::move(entered->second)};
    common::wipe(entered->second);
    return login;
}

vezezavor::runtime::GraphicsFactory graphics_factory() {
    return []() -> common::Result<std::unique_ptr<vezezavor::runtime::GraphicsEngine>> {
        if (auto missing = missing_display(display_environment()))
            return common::unexpected(std::move(*missing));
        vozorode::WgpuRenderer::request_gl_attributes();
        vozorode::window::WindowOptions options;
        options.title = kDefaultTitle;
        options.flags = SDL_WINDOW_OPENGL;
        auto window = vozorode::window::Window::open(options);
        if (!window) return common::unexpected(window.error());
        auto renderer = std::make_unique<vozorode::WgpuRenderer>((*window)->sdl_window());
        // The GL context is made now, so a display without OpenGL counts as
        // no display: the run goes on with text on the standard streams
        // instead of an engine that cannot draw.
        if (auto opened = renderer->create_window(options.width, options.height, options.title,
                                                  1.0f, 1.0f, false);
            !opened) {
            return common::unexpected(opened.error());
        }
        vozorode::window::Window* source = window->get();
        renderer->set_event_source([source] { return source->poll_events(); });
        auto engine = vozorode::GfxEngine::with_renderer(std::move(renderer));
        engine->set_gamepad_library_opener(vozorode::window::open_sdl_gamepad_library);
        return std::unique_ptr<vezezavor::runtime::GraphicsEngine>(
            std::make_unique<GraphicsStack>(std::move(*window), std::move(engine)));
    };
}

}  // namespace zadovidovar
