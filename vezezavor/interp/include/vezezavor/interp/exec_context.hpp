#pragma once
// The state of one interpreter thread. The main run, every language thread,
// timer and event handler and the pattern tick thread each have a context.
//
// A context holds shared handles to the services of the run (registry,
// function table, buses, managers, the stop and pause flags, the random
// generator, image-layer numbering, statement counters), which every context
// of the run has in common, and per-thread state (control-flow marks, return
// value, call stack, by-reference frames, program states, position,
// cooldowns, text state per layer, scene stack). `child` gives a new context
// for another thread: shared services, copied layer and text state, fresh
// control state.
//
// A context is used by the thread it was made for. Its per-thread fields sit
// behind their own small locks or are atomics, and no operation holds one of
// them while calling into the registry or another service.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/interp/console.hpp"
#include "vezezavor/interp/function_table.hpp"
#include "vezezavor/interp/getter_context.hpp"
#include "vezezavor/interp/registry.hpp"
#include "vezezavor/interp/rng.hpp"
#include "vezezavor/interp/scene_state.hpp"
#include "vezezavor/interp/text_state.hpp"
#include "vezezavor/system/system_service.hpp"
#include "vezezavor/value/value.hpp"

namespace vozorode_protocol {
class GfxServiceClient;
}
namespace vaduvozovi_protocol {
class AudioServiceClient;
}

namespace vezezavor {
class GraphicsBus;
class AudioBus;
class PatternEngine;
class BehaviorEngine;
class RenderManager;
class ThreadManager;
class TimerManager;
class EventManager;
class Debugger;
class NetState;
namespace vfs {
class VfsService;
}
namespace io {
class IoBus;
}
namespace filehandle {
class FileHandleManager;
}
}  // namespace vezezavor

namespace vezezavor::interp {

// What the host hands over to build the root context. The I/O bus is the one
// given, else a VFS bus over the handler, else local files under the base
// directory (the working directory without one). A graphics client gives
// the context its graphics bus and render callbacks. The run's composition
// layer (`vezezavor::runtime::with_native_services`) turns this record into
// the context's parts.
struct NativeServices {
    std::optional<std::filesystem::path> base_directory;
    std::shared_ptr<vozorode_protocol::GfxServiceClient> graphics_client;
    std::shared_ptr<vaduvozovi_protocol::AudioServiceClient> audio_client;
    std::shared_ptr<system_service::SystemServiceClient> system_client;
    std::shared_ptr<vfs::VfsService> vfs_handler;
    std::shared_ptr<io::IoBus> io_bus;
};

// The services of a run, already built, from which the root context is
// made. Every context of the run shares them. The graphics bus and render
// manager are absent when the run has no graphics client, as are the
// engines not attached yet; everything else is required.
struct ContextParts {
    std::shared_ptr<io::IoBus> io_bus;
    std::shared_ptr<filehandle::FileHandleManager> file_handles;
    std::shared_ptr<GraphicsBus> graphics;
    std::shared_ptr<RenderManager> render_manager;
    std::shared_ptr<AudioBus> audio_bus;
    std::shared_ptr<PatternEngine> pattern_engine;
    std::shared_ptr<BehaviorEngine> behavior_engine;
    std::shared_ptr<ThreadManager> thread_manager;
    std::shared_ptr<TimerManager> timer_manager;
    std::shared_ptr<EventManager> event_manager;
    std::shared_ptr<system_service::SystemServiceClient> system_client;
    std::shared_ptr<TextOutput> text_output;
    std::shared_ptr<LineInput> line_input;
};

// The run-wide flags and counters, one heap object shared by every context:
// language threads are detached and may outlive the root context.
struct RunFlags {
    std::atomic<bool> stop{false};
    std::atomic<bool> pause{false};
    std::atomic<std::uint64_t> statement_counter{0};
    std::atomic<std::uint64_t> last_yield{0};
};

// One frame of by-reference bindings of a SUB call: callee parameter name to
// the caller's variable name.
struct ByRefBindings {
    std::map<std::string, std::string, std::less<>> bindings;

    void bind(std::string_view param, std::string_view caller_var) {
        bindings.insert_or_assign(std::string(param), std::string(caller_var));
    }
};

inline constexpr std::string_view kConstKeyword = "CONST";
inline constexpr std::string_view kConstHint =
    "Constants are set in stone! If you need a value that changes, use a regular variable instead.";

class ExecContext final : public GetterContext {
  public:
    // The root context of a run over its built services, with a new
    // registry and function table. Fails when a required part is missing or
    // the system cannot supply the random generator's key.
    static common::Result<std::unique_ptr<ExecContext>> from_parts(ContextParts parts);
    // A context for another thread, made from this one.
    std::unique_ptr<ExecContext> child() const;

    ExecContext(const ExecContext&) = delete;
    ExecContext& operator=(const ExecContext&) = delete;
    ~ExecContext() override;

    // --- Shared services ----------------------------------------------------
    Registry& registry() const { return *registry_; }
    FunctionRegistry& functions() const { return *functions_; }
    const std::shared_ptr<Registry>& registry_handle() const { return registry_; }
    const std::shared_ptr<FunctionRegistry>& functions_handle() const { return functions_; }
    io::IoBus* io_bus() const { return io_bus_.get(); }
    system_service::SystemServiceClient* system_client() const { return system_client_.get(); }
    AudioBus* audio_bus() const { return audio_bus_.get(); }
    ThreadManager* thread_manager() const { return thread_manager_.get(); }
    TimerManager* timer_manager() const { return timer_manager_.get(); }
    PatternEngine* pattern_engine() const { return pattern_engine_.get(); }
    BehaviorEngine* behavior_engine() const { return behavior_engine_.get(); }
    EventManager* event_manager() const { return event_manager_.get(); }
    RenderManager* render_manager() const { return render_manager_.get(); }
    filehandle::FileHandleManager* file_handles() const { return file_handles_.get(); }
    Debugger* debugger() const { return debugger_.get(); }
    TextOutput& text_output() const { return *text_output_; }
    LineInput& line_input() const { return *line_input_; }
    NetState* net_state() const { return net_state_.get(); }
    void set_debugger(std::shared_ptr<Debugger> debugger) { debugger_ = std::move(debugger); }

    RunFlags& run_flags() const { return *flags_; }
    // The host keeps a share of the stop flag and sets it to end the program.
    std::shared_ptr<std::atomic<bool>> stop_flag() const;
    bool is_stopped() const { return flags_->stop.load(std::memory_order_relaxed); }
    bool is_paused() const { return flags_->pause.load(std::memory_order_relaxed); }

    // --- GetterContext -------------------------------------------------------
    GraphicsBus* graphics() const override { return graphics_.get(); }
    bool is_in_expected_state() const override;
    double next_random() const override { return rng_->next_random(); }
    PurchaseStateView purchase_state() const override {
        return PurchaseStateView(purchase_mutex_, purchase_);
    }

    // --- Return and loop exits -----------------------------------------------
    bool is_returning() const { return returning_.load(std::memory_order_relaxed); }
    void set_returning(Value value);
    void set_returning_void();
    std::optional<Value> take_return_value();

    bool is_exiting_for() const { return exiting_for_.load(std::memory_order_relaxed); }
    void set_exiting_for() { exiting_for_.store(true, std::memory_order_relaxed); }
    void clear_exiting_for() { exiting_for_.store(false, std::memory_order_relaxed); }
    bool is_exiting_do() const { return exiting_do_.load(std::memory_order_relaxed); }
    void set_exiting_do() { exiting_do_.store(true, std::memory_order_relaxed); }
    void clear_exiting_do() { exiting_do_.store(false, std::memory_order_relaxed); }
    bool is_exiting_while() const { return exiting_while_.load(std::memory_order_relaxed); }
    void set_exiting_while() { exiting_while_.store(true, std::memory_order_relaxed); }
    void clear_exiting_while() { exiting_while_.store(false, std::memory_order_relaxed); }
    bool is_exiting_any() const {
        return is_exiting_for() || is_exiting_do() || is_exiting_while();
    }

    void set_goto_target(std::string_view label);
    std::optional<std::string> get_goto_target() const;
    void clear_goto_target();
    // Cheap test for the block loop: is any GOTO pending?
    bool has_goto_target() const { return goto_pending_.load(std::memory_order_relaxed); }

    // --- Calls and by-reference parameters -----------------------------------
    void push_call(std::string_view name);
    void pop_call();
    std::vector<std::string> get_call_stack() const;
    void push_byref_frame();
    std::optional<ByRefBindings> pop_byref_frame();
    void add_byref_binding(std::string_view param, std::string_view caller_var);
    std::optional<std::string> get_byref_caller_var(std::string_view param) const;
    // Assignment that writes through a by-reference parameter to the
    // caller's variable, keeping the parameter in step.
    void set_with_byref(std::string_view name, Value value);

    // --- Thread name and program states --------------------------------------
    void set_thread_name(std::string_view name);
    std::optional<std::string> get_thread_name() const;
    void set_current_state(std::string_view name);
    std::optional<std::string> get_current_state() const;
    void push_expected_state(std::string_view name);
    std::optional<std::string> pop_expected_state();

    // --- Position and variables ----------------------------------------------
    // Recorded by the executor before each statement; a statement without a
    // file keeps the current file.
    void set_position(const ast::FileName& file, std::uint64_t line, std::uint64_t column);
    std::optional<ast::SourceLoc> current_loc() const;
    Value get(std::string_view name);
    // Reports the CONST runtime error when the name is a constant.
    void set(std::string_view name, Value value);

    // --- Random numbers, cooldowns, players, halting -------------------------
    void set_rng_seed(std::uint64_t seed) { rng_->reseed(seed); }
    // Whether the COOLDOWN body at `location` may run now, by the pattern
    // engine's tick count (0 while no tick thread runs).
    bool check_cooldown(const ast::SourceLoc& location, std::uint64_t ticks);
    bool check_cooldown_at_tick(const ast::SourceLoc& location, std::uint64_t ticks,
                                std::uint64_t now);
    std::optional<std::pair<std::uint16_t, std::uint16_t>> player_sprite_range() const;
    bool is_halted() const { return halted_.load(std::memory_order_acquire); }
    void halt() { halted_.store(true, std::memory_order_release); }
    bool is_multiplayer() const { return multiplayer_; }
    std::uint8_t player() const { return player_; }
    bool statement_budget_off() const { return statement_budget_off_; }

    // --- Text cursor and layers ----------------------------------------------
    TextLayers& text_layers() { return text_layers_; }
    const TextLayers& text_layers() const { return text_layers_; }
    LayerTextState get_layer_text_state(std::uint8_t layer) const {
        return text_layers_.get_layer_text_state(layer);
    }
    void reset_layer_text_state(std::uint8_t layer) { text_layers_.reset_layer_text_state(layer); }
    void set_text_window(std::uint8_t layer, std::optional<TextWindow> window) {
        text_layers_.set_text_window(layer, window);
    }
    void set_cursor_origin(std::uint8_t layer, std::optional<std::int32_t> x,
                           std::optional<std::int32_t> y) {
        text_layers_.set_cursor_origin(layer, x, y);
    }
    void set_cursor_position(std::uint8_t layer, std::optional<std::int32_t> row,
                             std::optional<std::int32_t> column, std::int32_t cell_width,
                             std::int32_t cell_height) {
        text_layers_.set_cursor_position(layer, row, column, cell_width, cell_height);
    }
    void set_font_dimensions(std::uint8_t layer, std::int32_t width, std::int32_t height) {
        text_layers_.set_font_dimensions(layer, width, height);
    }
    CursorPosition advance_cursor_for_text(std::uint8_t layer, std::string_view text,
                                           std::int32_t char_width, std::int32_t line_height,
                                           std::int32_t right_limit, bool word_wrap, bool newline) {
        return text_layers_.advance_cursor_for_text(layer, text, char_width, line_height,
                                                    right_limit, word_wrap, newline);
    }
    void set_current_layer(std::uint8_t layer) { text_layers_.set_current_layer(layer); }
    std::uint8_t get_current_layer() const { return text_layers_.get_current_layer(); }
    void save_physical_layer() { text_layers_.save_physical_layer(); }
    std::uint8_t get_saved_physical_layer() const {
        return text_layers_.get_saved_physical_layer();
    }
    // None once every image layer number is taken.
    std::optional<std::uint8_t> get_or_assign_image_layer(std::string_view name) {
        return image_layers_->get_or_assign_image_layer(name);
    }
    void set_screen_dimensions(std::uint32_t width, std::uint32_t height) {
        text_layers_.set_screen_dimensions(width, height);
    }
    ScreenSize get_screen_dimensions() const { return text_layers_.get_screen_dimensions(); }

    // --- Scene resources -----------------------------------------------------
    SceneStack& scenes() { return scenes_; }
    void push_scene(SceneState state) { scenes_.push_scene(std::move(state)); }
    std::optional<SceneState> pop_scene() { return scenes_.pop_scene(); }
    void scene_track_image(std::string_view name) { scenes_.scene_track_image(name); }
    void scene_track_sprite(std::uint16_t sprite) { scenes_.scene_track_sprite(sprite); }
    void scene_track_layer(std::uint8_t layer) { scenes_.scene_track_layer(layer); }
    void scene_track_behavior(std::uint16_t sprite, std::string_view name) {
        scenes_.scene_track_behavior(sprite, name);
    }
    void scene_track_pattern(std::uint16_t sprite) { scenes_.scene_track_pattern(sprite); }
    void scene_track_sprite_shader(std::uint16_t sprite) {
        scenes_.scene_track_sprite_shader(sprite);
    }
    void scene_track_layer_shader(std::uint8_t layer) { scenes_.scene_track_layer_shader(layer); }
    void scene_track_thread(std::string_view name) { scenes_.scene_track_thread(name); }
    void scene_track_timer(std::string_view name) { scenes_.scene_track_timer(name); }
    void scene_track_render(std::string_view name) { scenes_.scene_track_render(name); }
    void scene_track_event(std::string_view name) { scenes_.scene_track_event(name); }

    // --- Purchase loop -------------------------------------------------------
    void set_purchase_index(std::int32_t index);

  private:
    ExecContext() = default;
    explicit ExecContext(const TextLayers& layers) : text_layers_(layers) {}

    // Shared.
    std::shared_ptr<Registry> registry_;
    std::shared_ptr<FunctionRegistry> functions_;
    std::shared_ptr<ThreadManager> thread_manager_;
    std::shared_ptr<TimerManager> timer_manager_;
    std::shared_ptr<PatternEngine> pattern_engine_;
    std::shared_ptr<BehaviorEngine> behavior_engine_;
    std::shared_ptr<EventManager> event_manager_;
    std::shared_ptr<RenderManager> render_manager_;
    std::shared_ptr<filehandle::FileHandleManager> file_handles_;
    std::shared_ptr<io::IoBus> io_bus_;
    std::shared_ptr<GraphicsBus> graphics_;
    std::shared_ptr<AudioBus> audio_bus_;
    std::shared_ptr<system_service::SystemServiceClient> system_client_;
    std::shared_ptr<RunFlags> flags_;
    std::shared_ptr<Debugger> debugger_;
    std::shared_ptr<NetState> net_state_;
    std::shared_ptr<SharedRng> rng_;
    std::shared_ptr<ImageLayers> image_layers_;
    std::shared_ptr<TextOutput> text_output_;
    std::shared_ptr<LineInput> line_input_;

    // Per thread.
    mutable std::mutex return_mutex_;
    std::optional<Value> return_value_;
    std::atomic<bool> returning_{false};
    std::atomic<bool> exiting_for_{false};
    std::atomic<bool> exiting_do_{false};
    std::atomic<bool> exiting_while_{false};

    mutable std::mutex byref_mutex_;
    std::vector<ByRefBindings> byref_frames_;

    mutable std::shared_mutex file_mutex_;
    ast::FileName current_file_;
    std::atomic<std::uint64_t> position_{0};  // line in the high half, column in the low half

    mutable std::mutex goto_mutex_;
    std::optional<std::string> goto_target_;
    std::atomic<bool> goto_pending_{false};

    mutable std::mutex state_mutex_;
    std::optional<std::string> current_state_;
    mutable std::mutex expected_mutex_;
    std::vector<std::string> expected_states_;

    mutable std::mutex call_mutex_;
    std::vector<std::string> call_stack_;
    mutable std::mutex name_mutex_;
    std::optional<std::string> thread_name_;

    std::mutex cooldown_mutex_;
    std::unordered_map<std::string, std::uint64_t> cooldowns_;

    mutable std::shared_mutex purchase_mutex_;
    PurchaseState purchase_;

    TextLayers text_layers_;
    SceneStack scenes_;

    std::atomic<bool> halted_{false};
    bool multiplayer_ = false;
    std::uint8_t player_ = 0;
    bool statement_budget_off_ = false;
};

}  // namespace vezezavor::interp
