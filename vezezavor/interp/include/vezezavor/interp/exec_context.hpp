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
// A context is used by the thread it was made for, which owns its per-thread
// fields outright: they are plain fields without locks. Only what other
// threads set is atomic (the halted flag and the run-wide stop and pause
// flags); other threads read the rest only while the owner is held at a
// statement boundary.

#include <atomic>
#include <chrono>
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
#include "vezezavor/interp/pattern_control.hpp"
#include "vezezavor/interp/registry.hpp"
#include "vezezavor/interp/rng.hpp"
#include "vezezavor/interp/scene_state.hpp"
#include "vezezavor/interp/text_state.hpp"
#include "vezezavor/interp/tick_driver.hpp"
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
    // The pattern engine seen from below: start, stop and the tick count.
    std::shared_ptr<TickDriver> tick_driver;
    // Its pattern tables, seen from below.
    std::shared_ptr<PatternControl> pattern_control;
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
    // The pause flag, and the notice that a turn waits for the program's
    // thread (`Registry::begin_turn`), in the one word that the statement
    // loop tests beside the stop flag.
    static constexpr std::uint32_t kPaused = 1u << 0;
    static constexpr std::uint32_t kTurnAsked = 1u << 1;
    std::atomic<std::uint32_t> holds{0};
    std::atomic<std::uint64_t> statement_counter{0};
    std::atomic<std::uint64_t> last_yield{0};
};

// One frame of by-reference bindings of a SUB call: callee parameter to the
// caller's variable, as symbols. A call binds a handful of parameters, so a
// list searched in order beats a map. A frame belongs to the call that was
// innermost when it was pushed (`depth`, the call stack's size then), so a
// call without by-reference arguments needs no frame of its own.
struct ByRefBindings {
    std::vector<std::pair<ast::SymbolId, ast::SymbolId>> bindings;
    std::size_t depth = 0;

    void bind(std::string_view param, std::string_view caller_var) {
        bind(ast::intern(param), ast::intern(caller_var));
    }
    void bind(ast::SymbolId param, ast::SymbolId caller_var) {
        for (auto& [p, c] : bindings) {
            if (p == param) {
                c = caller_var;
                return;
            }
        }
        bindings.emplace_back(param, caller_var);
    }
    // 0 when the parameter is not bound.
    ast::SymbolId caller_of(ast::SymbolId param) const {
        for (const auto& [p, c] : bindings) {
            if (p == param) return c;
        }
        return 0;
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
    // A context for another thread, made from this one. The registry is
    // shared from now until the child is gone.
    std::unique_ptr<ExecContext> child() const;
    // A context for a thread that runs program code only now and then (the
    // pattern tick thread): the registry is shared only during its turns.
    // With a debugger attached it is an ordinary child, so that the
    // debugger's readers always find the registry shared.
    std::unique_ptr<ExecContext> standby_child() const;
    // Before program code runs on a standby context: takes a turn and keeps
    // it until `end_turn`. Waits until the thread that runs the program
    // reads variables on the locked path; false, without a turn, when the
    // run stops first. Every other context always has its turn.
    bool take_turn() {
        if (!standby_ || in_turn_) [[likely]]
            return true;
        return wait_for_turn(std::chrono::steady_clock::duration::max());
    }
    // The same without waiting: false while the program's thread has not
    // answered yet. The ask stays up, so a later try or wait finds the
    // answer that came meanwhile.
    bool try_take_turn();
    // The same, waiting at most `within`; when that passes first the ask
    // stays up as for `try_take_turn`, while a stop of the run ends it.
    bool wait_for_turn(std::chrono::steady_clock::duration within);
    void end_turn() {
        if (in_turn_) {
            in_turn_ = false;
            registry_->end_turn();
        }
    }
    // Ends a turn, or an ask never answered: the program's thread keeps its
    // fast path until the next ask.
    void withdraw_turn();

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
    TickDriver* tick_driver() const { return tick_driver_.get(); }
    PatternControl* pattern_control() const { return pattern_control_.get(); }
    BehaviorEngine* behavior_engine() const { return behavior_engine_.get(); }
    EventManager* event_manager() const { return event_manager_.get(); }
    RenderManager* render_manager() const { return render_manager_.get(); }
    filehandle::FileHandleManager* file_handles() const { return file_handles_.get(); }
    Debugger* debugger() const { return debugger_.get(); }
    TextOutput& text_output() const { return *text_output_; }
    LineInput& line_input() const { return *line_input_; }
    NetState* net_state() const { return net_state_.get(); }
    // Joins the context to a multiplayer session as the given player slot;
    // the children made afterwards share it. The player never calls it.
    void set_net_state(std::shared_ptr<NetState> state, bool multiplayer, std::uint8_t slot) {
        net_state_ = std::move(state);
        multiplayer_ = multiplayer;
        player_ = slot;
    }
    // Attaching one raises the debugging mark, so the statement loop's one
    // test of the attention word covers the debugger too.
    void set_debugger(std::shared_ptr<Debugger> debugger) {
        debugger_ = std::move(debugger);
        if (debugger_) {
            raise(kDebugging);
        } else {
            lower(kDebugging);
        }
    }

    RunFlags& run_flags() const { return *flags_; }
    // The host keeps a share of the stop flag and sets it to end the program.
    std::shared_ptr<std::atomic<bool>> stop_flag() const;
    bool is_stopped() const { return flags_->stop.load(std::memory_order_relaxed); }
    bool is_paused() const {
        return (flags_->holds.load(std::memory_order_relaxed) & RunFlags::kPaused) != 0;
    }

    // --- GetterContext -------------------------------------------------------
    GraphicsBus* graphics() const override { return graphics_.get(); }
    bool is_in_expected_state() const override;
    double next_random() const override { return rng_->next_random(); }
    PurchaseStateView purchase_state() const override {
        return PurchaseStateView(purchase_mutex_, purchase_);
    }

    // --- Return and loop exits -----------------------------------------------
    // The pending marks that make every block stop before its next
    // statement, folded into one word that the block loop tests once.
    enum Attention : std::uint32_t {
        kReturning = 1u << 0,
        kExitingFor = 1u << 1,
        kExitingDo = 1u << 2,
        kExitingWhile = 1u << 3,
        kGotoPending = 1u << 4,
        kHalted = 1u << 5,
        kDebugging = 1u << 6,
    };
    static constexpr std::uint32_t kExitingAny = kExitingFor | kExitingDo | kExitingWhile;
    // Stop, pause and the marks above: false while nothing needs a look.
    // A turn waiting for the program's thread (`RunFlags::kTurnAsked`) needs
    // one too: the closer look answers it, between statements. While a mark
    // is up the answer waits for a test without one, which soon comes (a
    // return, exit or GOTO ends; a halt ends the run).
    bool needs_attention() const {
        if ((attention_.load(std::memory_order_relaxed) |
             halted_.load(std::memory_order_relaxed)) != 0)
            return true;
        if (flags_->holds.load(std::memory_order_relaxed) == 0 && !is_stopped()) [[likely]]
            return false;
        return look_closer();
    }
    std::uint32_t attention() const {
        return attention_.load(std::memory_order_relaxed) |
               (halted_.load(std::memory_order_relaxed) != 0 ? kHalted : 0u);
    }

    bool is_returning() const { return (attention() & kReturning) != 0; }
    void set_returning(Value value) {
        raise(kReturning);
        return_value_ = std::move(value);
        has_return_value_ = true;
    }
    // The same for a number, stored in place without building a value.
    void set_returning_integer(std::int64_t value) {
        raise(kReturning);
        return_value_.set_integer(value);
        has_return_value_ = true;
    }
    void set_returning_float(double value) {
        raise(kReturning);
        return_value_.set_float(value);
        has_return_value_ = true;
    }
    void set_returning_void() {
        raise(kReturning);
        return_value_ = Value();
        has_return_value_ = false;
    }
    std::optional<Value> take_return_value() {
        Value out;
        if (!take_return_value(out)) return std::nullopt;
        return out;
    }
    // The same into `out`: true when there was a value.
    bool take_return_value(Value& out) {
        lower(kReturning);
        if (!has_return_value_) return false;
        has_return_value_ = false;
        out = std::move(return_value_);
        return true;
    }

    // The returned value left in place, for a caller that reads it before
    // the next RETURN; null when there was none.
    Value* take_return_in_place() {
        lower(kReturning);
        if (!has_return_value_) return nullptr;
        has_return_value_ = false;
        return &return_value_;
    }

    bool is_exiting_for() const { return (attention() & kExitingFor) != 0; }
    void set_exiting_for() { raise(kExitingFor); }
    void clear_exiting_for() { lower(kExitingFor); }
    bool is_exiting_do() const { return (attention() & kExitingDo) != 0; }
    void set_exiting_do() { raise(kExitingDo); }
    void clear_exiting_do() { lower(kExitingDo); }
    bool is_exiting_while() const { return (attention() & kExitingWhile) != 0; }
    void set_exiting_while() { raise(kExitingWhile); }
    void clear_exiting_while() { lower(kExitingWhile); }
    bool is_exiting_any() const { return (attention() & kExitingAny) != 0; }

    void set_goto_target(std::string_view label);
    std::optional<std::string> get_goto_target() const;
    void clear_goto_target();
    // Cheap test for the block loop: is any GOTO pending?
    bool has_goto_target() const { return (attention() & kGotoPending) != 0; }

    // --- Calls and by-reference parameters -----------------------------------
    void push_call(std::string_view name);
    void push_call(ast::SymbolId symbol) {
        call_stack_.push_back(symbol);
        update_byref_live();
    }
    void pop_call() {
        if (!call_stack_.empty()) call_stack_.pop_back();
        update_byref_live();
    }
    std::vector<std::string> get_call_stack() const;
    std::size_t call_depth() const { return call_stack_.size(); }
    // A frame for the innermost call.
    void push_byref_frame() {
        byref_frames_.emplace_back();
        byref_frames_.back().depth = call_stack_.size();
        update_byref_live();
    }
    std::optional<ByRefBindings> pop_byref_frame();
    // The pop of a call, which has no use for the bindings.
    void drop_byref_frame() {
        if (!byref_frames_.empty()) byref_frames_.pop_back();
        update_byref_live();
    }
    void add_byref_binding(std::string_view param, std::string_view caller_var);
    void add_byref_binding(ast::SymbolId param, ast::SymbolId caller_var);
    // Looked up in the innermost call's frame only.
    std::optional<std::string> get_byref_caller_var(std::string_view param) const;
    // Whether the innermost call has a by-reference binding, so that an
    // assignment must look for one.
    bool byref_live() const { return byref_live_; }
    // Assignment that writes through a by-reference parameter to the
    // caller's variable, keeping the parameter in step.
    void set_with_byref(std::string_view name, Value value);
    void set_with_byref(ast::SymbolId symbol, Value value) {
        if (!byref_live_) {
            set(symbol, std::move(value));
            return;
        }
        set_through_byref(symbol, std::move(value));
    }

    // --- Thread name and program states --------------------------------------
    void set_thread_name(std::string_view name);
    std::optional<std::string> get_thread_name() const;
    void set_current_state(std::string_view name);
    std::optional<std::string> get_current_state() const;
    void push_expected_state(std::string_view name);
    std::optional<std::string> pop_expected_state();

    // --- Position and variables ----------------------------------------------
    // Recorded by the executor before each statement: one pointer, from which
    // file, line and column are derived when an error, the trace or the
    // debugger asks. A statement without a file keeps the current file.
    void set_position(const ast::StmtNode& node) {
        position_node_ = &node;
        if (node.file && node.file.get() != current_file_.get()) [[unlikely]]
            current_file_ = node.file;
    }
    // The same from a position given as a value.
    void set_position(const ast::FileName& file, std::uint64_t line, std::uint64_t column);
    // Keeps the current position as a value, for when the statement it points
    // at may go away (the end of the run).
    void freeze_position() {
        if (!position_node_) return;
        position_line_ = position_node_->line;
        position_column_ = position_node_->column;
        position_node_ = nullptr;
    }
    // The position as the executor holds it, to be put back once a body it
    // runs has ended: the statement that ran the body is current again.
    struct SavedPosition {
        const ast::StmtNode* node;
        std::uint64_t line;
        std::uint64_t column;
    };
    SavedPosition save_position() const {
        return SavedPosition{position_node_, position_line_, position_column_};
    }
    void restore_position(const SavedPosition& saved) {
        position_node_ = saved.node;
        position_line_ = saved.line;
        position_column_ = saved.column;
    }
    std::optional<ast::SourceLoc> current_loc() const;
    // The file of the main program, as its statements name it; the children
    // made afterwards share it. A runtime error's text names the file only
    // when the error lies elsewhere (in an imported file).
    void set_main_file(ast::FileName file) { main_file_ = std::move(file); }
    const ast::FileName& main_file() const { return main_file_; }
    Value get(std::string_view name);
    // A mutation under a behaviour reads as the points the graphics engine
    // last reported for it; any other value costs one test of its kind.
    [[gnu::always_inline]] Value get(ast::SymbolId symbol) {
        Value value = registry_->read(symbol, *this);
        if (value.is_mutation()) [[unlikely]]
            substitute_live_points(ast::symbol_name(symbol), value);
        return value;
    }
    // Reports the CONST runtime error when the name is a constant.
    void set(std::string_view name, Value value);
    void set(ast::SymbolId symbol, Value value) {
        if (!registry_->set(symbol, std::move(value))) report_constant(symbol);
    }
    // An assignment statement's store: as set_with_byref, taking the value
    // out of `value`.
    void assign(ast::SymbolId symbol, Value& value) {
        if (byref_live_) {
            set_through_byref(symbol, std::move(value));
            return;
        }
        if (!registry_->assign(symbol, value)) report_constant(symbol);
    }

    // Where the compiled expressions leave a result that is not a number
    // when they were asked for one; the asker takes it at once.
    Value& spill() { return spill_; }

    // --- Statement budget ------------------------------------------------------
    // While no other interpreter thread runs, statements are counted here
    // and added to the run's shared counter in batches that cannot pass the
    // budget unseen; with other threads each statement is added at once.
    // `granted` is the batch size and `fuel` what is left of it: the
    // statements taken since the counter was last brought up to date are
    // granted - fuel.
    struct StatementCount {
        std::int64_t fuel = 0;
        std::int64_t granted = 0;
    };
    StatementCount& statement_count() { return statement_count_; }
    // Brings the shared counter up to date; the next statement then starts a
    // new batch.
    void settle_statement_count() const;

    // --- Random numbers, cooldowns, players, halting -------------------------
    void set_rng_seed(std::uint64_t seed) { rng_->reseed(seed); }
    // Whether the COOLDOWN body at `location` may run now, by the pattern
    // engine's tick count (0 while no tick thread runs).
    bool check_cooldown(const ast::SourceLoc& location, std::uint64_t ticks);
    bool check_cooldown_at_tick(const ast::SourceLoc& location, std::uint64_t ticks,
                                std::uint64_t now);
    std::optional<std::pair<std::uint16_t, std::uint16_t>> player_sprite_range() const;
    bool is_halted() const { return halted_.load(std::memory_order_acquire) != 0; }
    bool is_debugging() const { return (attention() & kDebugging) != 0; }
    // May come from any thread (a stop of a language thread).
    void halt() { halted_.store(1, std::memory_order_release); }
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
                                                    right_limit, word_wrap, newline, &flags_->stop);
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
    std::unique_ptr<ExecContext> make_child(bool standby) const;
    void ask_turn();
    void answer_turn_request() const;
    bool look_closer() const;
    void report_constant(ast::SymbolId symbol);
    void substitute_live_points(std::string_view name, Value& value) const;
    void set_through_byref(ast::SymbolId symbol, Value value);
    explicit ExecContext(const TextLayers& layers) : text_layers_(layers) {}

    // Shared.
    std::shared_ptr<Registry> registry_;
    std::shared_ptr<FunctionRegistry> functions_;
    std::shared_ptr<ThreadManager> thread_manager_;
    std::shared_ptr<TimerManager> timer_manager_;
    std::shared_ptr<PatternEngine> pattern_engine_;
    std::shared_ptr<TickDriver> tick_driver_;
    std::shared_ptr<PatternControl> pattern_control_;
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

    // Per thread: written and read only by the thread that runs the context
    // (or, before it starts, by the thread that made it), so without locks.
    Value return_value_;
    bool has_return_value_ = false;
    // The marks the owning thread raises and lowers; only it writes them,
    // so a change is a plain load and store. Halting may come from any
    // thread and has a word of its own. The test per statement reads both.
    std::atomic<std::uint32_t> attention_{0};
    std::atomic<std::uint32_t> halted_{0};
    void raise(std::uint32_t marks) {
        attention_.store(attention_.load(std::memory_order_relaxed) | marks,
                         std::memory_order_relaxed);
    }
    void lower(std::uint32_t marks) {
        const std::uint32_t now = attention_.load(std::memory_order_relaxed);
        if (now & marks) attention_.store(now & ~marks, std::memory_order_relaxed);
    }

    std::vector<ByRefBindings> byref_frames_;
    bool byref_live_ = false;
    void update_byref_live() {
        if (byref_frames_.empty()) [[likely]] {
            byref_live_ = false;
            return;
        }
        byref_live_ = byref_frames_.back().depth == call_stack_.size() &&
                      !byref_frames_.back().bindings.empty();
    }
    // The innermost call's frame, or null.
    const ByRefBindings* live_byref_frame() const {
        return !byref_frames_.empty() && byref_frames_.back().depth == call_stack_.size()
                   ? &byref_frames_.back()
                   : nullptr;
    }

    Value spill_;
    mutable StatementCount statement_count_;

    // The file of the last statement that named one: the current file
    // while the position is held as a value or the statement being run has
    // no file of its own.
    ast::FileName current_file_;
    ast::FileName main_file_;
    // The statement being run, or null with the position held as a value.
    const ast::StmtNode* position_node_ = nullptr;
    std::uint64_t position_line_ = 0;
    std::uint64_t position_column_ = 0;

    std::optional<std::string> goto_target_;

    std::optional<std::string> current_state_;
    std::vector<std::string> expected_states_;

    std::vector<ast::SymbolId> call_stack_;
    std::optional<std::string> thread_name_;

    std::mutex cooldown_mutex_;
    std::unordered_map<std::string, std::uint64_t> cooldowns_;

    mutable std::shared_mutex purchase_mutex_;
    PurchaseState purchase_;

    TextLayers text_layers_;
    SceneStack scenes_;

    // A child counts toward the registry's sharing while it lives; a
    // standby child only while it holds a turn.
    bool is_child_ = false;
    bool standby_ = false;
    bool in_turn_ = false;
    // A standby context's ask, up until its turn begins or it is withdrawn.
    bool turn_asked_ = false;
    std::uint64_t turn_ticket_ = 0;
    bool multiplayer_ = false;
    std::uint8_t player_ = 0;
    bool statement_budget_off_ = false;
};

}  // namespace vezezavor::interp
