#pragma once
// The graphics stack the player makes on a program's first window request:
// the SDL window, the OpenGL renderer drawing into it and the graphics
// engine on top, served to the host loop as one GraphicsEngine.

#include <chrono>
#include <memory>

#include "vezezavor/runtime/host_loop.hpp"
#include "vozorode/engine.hpp"
#include "vozorode/window/window.hpp"

namespace zadovidovar {

class GraphicsStack final : public vezezavor::runtime::GraphicsEngine {
  public:
    // Long work in the engine ends early once the run is being stopped.
    GraphicsStack(std::unique_ptr<vozorode::window::Window> window,
                  std::unique_ptr<vozorode::GfxEngine> engine)
        : window_(std::move(window)), engine_(std::move(engine)) {
        engine_->set_interrupt_check([this] { return stopping(); });
    }
    // The engine (and with it the renderer's GL context) goes before the
    // window it draws into.
    ~GraphicsStack() override { engine_.reset(); }

    std::vector<vozorode_protocol::GfxEvent> poll_events() override {
        return engine_->poll_events();
    }
    Outcome process_command(vozorode_protocol::GfxCommand command) override;
    void render() override { engine_->render(); }
    void present_screen() override { engine_->present_screen(); }
    std::vector<vozorode_protocol::GfxEvent> drain_pending_events() override {
        return engine_->drain_pending_events();
    }
    bool show_exit_confirmation() override { return engine_->show_exit_confirmation(); }
    std::optional<Login> show_login_dialog() override;
    bool close_requested() override;

    vozorode::GfxEngine& engine() { return *engine_; }

  private:
    // A stop request of the run (a signal), or the window's close waiting.
    bool stopping();

    std::unique_ptr<vozorode::window::Window> window_;
    std::unique_ptr<vozorode::GfxEngine> engine_;
    std::chrono::steady_clock::time_point last_close_look_{};
    bool close_seen_ = false;
};

// Fails, with SDL's reason, where no window can be opened.
vezezavor::runtime::GraphicsFactory graphics_factory();

}  // namespace zadovidovar
