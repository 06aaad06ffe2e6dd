#pragma once
// Movement patterns and the tick thread that drives every sprite 60 times a
// second.
//
// A pattern is an ordered list of steps: run a behaviour for a number of
// ticks, until it completes or while a condition holds, or run a sprite
// command (show, hide, disable, solid, ghost, fade, retag, switch pattern,
// raise an event), optionally when a condition becomes true. Each sprite
// runs at most one pattern. The tick thread, started by the first SCREEN,
// runs one tick every 16,666 microseconds: the behaviour tick, its events,
// the sprite state sent to the graphics engine, expired particles, mutation
// variables, every sprite's pattern, then the render callbacks.
//
// No user code (WHEN and DURATION expressions, render SUBs) runs while a
// lock of the pattern tables is held: a sprite's instance is copied out,
// stepped without locks and written back only when no statement replaced or
// removed it meanwhile. A FUNCTION called from a WHEN condition may
// therefore use every pattern operation.
//
// Program code on the tick thread (handlers, WHEN and DURATION
// expressions, mutation variables, render SUBs, network handlers) runs in
// its context's turn, which the program's thread gives between two of its
// statements. While that thread is inside one long statement, the ticks go
// on with the work that runs no program code (behaviour motion, particles,
// sprite state, pattern steps without expressions) and their program code
// waits for the turn (`pattern::WaitingCode`).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vezezavor/ast/definitions.hpp"
#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/interp/pattern_control.hpp"
#include "vezezavor/interp/tick_driver.hpp"
#include "vezezavor/net_state/net_state.hpp"
#include "vezezavor/value/value.hpp"

namespace vaduvozovi_protocol {
class AudioServiceClient;
}

namespace vezezavor {

namespace interp {
class ExecContext;
}

namespace pattern {

using SpriteId = std::uint16_t;
using PatternParams = std::map<std::string, double, std::less<>>;

// One defined pattern. Shared read-only between the table and the ticks
// that run it, so a redefinition never changes steps under a running tick.
using RuntimePattern = interp::StoredPattern;

// The value a WHEN step's condition had when last evaluated.
enum class WhenState : std::uint8_t { False = 1, True = 2 };

// One sprite's running pattern.
struct PatternInstance {
    std::string pattern_name;
    std::map<std::size_t, WhenState> when_states;
    std::map<std::size_t, std::string> when_behaviors;
    PatternParams params;
    std::size_t step_index = 0;
    std::uint64_t remaining_ticks = 0;
    bool awaiting_completion = false;
    // Which attachment this is: a tick writes its work back only when the
    // table still holds the same attachment.
    std::uint64_t generation = 0;
    // Set when the sprite was disabled: the instance ends with its sprite.
    bool ended = false;
};

// An event raised by a tick whose handler waits for the turn.
struct WaitingEvent {
    std::string name;
    std::vector<Value> args;
};

// The program code of one tick thread's ticks that waits for its context's
// turn. Code of a later tick waits behind it, so that when the turn comes
// everything runs in the order of the ticks.
struct WaitingCode {
    // Frame, cue and pattern events with a handler, in the order raised.
    std::vector<WaitingEvent> events;
    // The mutation variables lag behind their points.
    bool mutations = false;
    // Sprites whose step in the latest tick stopped before program code:
    // the rest of that step. A new tick steps them again from there.
    std::vector<SpriteId> sprites;
    // The render callbacks: once, however many ticks they missed.
    bool render = false;
    std::vector<PlayerEvent> player_events;

    bool empty() const {
        return events.empty() && !mutations && sprites.empty() && !render && player_events.empty();
    }
};

// The time source of the tick loop; tests drive it by hand. A wait for the
// turn takes real time.
class TickClock {
  public:
    using Duration = std::chrono::microseconds;
    virtual ~TickClock() = default;
    virtual Duration now() = 0;
    virtual void sleep_for(Duration duration) = 0;
};

}  // namespace pattern

class PatternEngine final : public interp::TickDriver, public interp::PatternControl {
  public:
    using SpriteId = pattern::SpriteId;
    using RuntimePattern = pattern::RuntimePattern;
    using PatternInstance = pattern::PatternInstance;
    using PatternParams = pattern::PatternParams;

    static constexpr std::uint64_t kTickRate = 60;
    static constexpr std::chrono::microseconds kTickInterval{1'000'000 / kTickRate};
    static constexpr std::chrono::milliseconds kPausePoll{50};
    static constexpr std::chrono::milliseconds kMinimumSleep{1};

    // `audio` is where MP3 cue events come from; none without audio.
    explicit PatternEngine(std::shared_ptr<vaduvozovi_protocol::AudioServiceClient> audio = {});
    ~PatternEngine() override;

    // --- Definitions and attachments -------------------------------------
    // The name is the string literal of the definition's name expression,
    // else the empty text; a pattern of the same name is replaced.
    void define_pattern(const ast::PatternDef& definition) override;
    std::optional<RuntimePattern> get_pattern_definition(std::string_view name) const override;
    // Nothing changes when no pattern has exactly that name.
    void set_sprite_pattern(SpriteId id, std::string_view name) override;
    void set_sprite_pattern_with_params(SpriteId id, std::string_view name,
                                        PatternParams params) override;
    void remove_sprite_pattern(SpriteId id) override;
    bool has_sprite_pattern(SpriteId id) const override;
    std::optional<std::string> get_sprite_pattern_name(SpriteId id) const override;

    // --- The tick thread ---------------------------------------------------
    void start(std::shared_ptr<interp::ExecContext> tick_context) override;
    void stop() override;
    std::uint64_t get_player_tick(bool multiplayer, std::uint8_t slot) const override;
    bool is_running() const { return running_.load(); }
    // Waits until no tick thread runs; false on timeout.
    bool wait_until_stopped(std::chrono::milliseconds timeout) const;
    // Replaces the real clock; only before `start`.
    void set_clock(std::shared_ptr<pattern::TickClock> clock) { clock_ = std::move(clock); }

    // One tick. The main tick runs the behaviours and render callbacks too.
    // Its program code runs in the context's turn; when the turn is not to
    // be had at once, that code joins `waiting`, run by this or a later
    // tick that finds the turn, or by `run_waiting_code`.
    void tick_patterns(interp::ExecContext& ctx, bool main_tick, pattern::WaitingCode& waiting);
    // Runs the code that waits, in the context's turn, which the caller has
    // taken.
    void run_waiting_code(interp::ExecContext& ctx, pattern::WaitingCode& waiting);
    // Adds one to the tick counters, as the loops do before each tick.
    std::uint64_t count_tick(bool multiplayer, std::uint8_t slot);

  private:
    struct ThreadLife;
    class Turn;
    void single_loop(const std::shared_ptr<interp::ExecContext>& ctx,
                     const std::shared_ptr<std::atomic<bool>>& stop_flag);
    void player_loop(const std::shared_ptr<interp::ExecContext>& ctx, std::uint8_t slot,
                     const std::shared_ptr<std::atomic<bool>>& stop_flag);
    bool await_turn(interp::ExecContext& ctx, pattern::WaitingCode& waiting,
                    std::chrono::microseconds within);
    void spawn(std::function<void()> loop);
    void tick_behaviors(interp::ExecContext& ctx, Turn& turn);
    void send_tick_output(interp::ExecContext& ctx, behavior::TickOutput& out, Turn& turn);
    void tick_mutations(interp::ExecContext& ctx, Turn& turn);
    void set_mutation_variables(interp::ExecContext& ctx, const std::vector<std::string>& names);
    void tick_sprite_patterns(interp::ExecContext& ctx, Turn& turn);
    void step_sprite_patterns(interp::ExecContext& ctx, const std::vector<SpriteId>& ids,
                              Turn& turn);
    void run_render_callbacks(interp::ExecContext& ctx);
    void tick_player_events(interp::ExecContext& ctx, Turn& turn);
    void run_player_events(interp::ExecContext& ctx, const std::vector<PlayerEvent>& events);
    void attach(SpriteId id, std::string_view name, PatternParams params);
    std::shared_ptr<const RuntimePattern> find_definition(std::string_view name) const;

    std::shared_ptr<vaduvozovi_protocol::AudioServiceClient> audio_;

    mutable std::shared_mutex definitions_mutex_;
    std::unordered_map<std::string, std::shared_ptr<const RuntimePattern>> definitions_;

    mutable std::shared_mutex sprite_patterns_mutex_;
    std::unordered_map<SpriteId, PatternInstance> sprite_patterns_;
    std::uint64_t next_generation_ = 1;
    std::mutex pattern_step_mutex_;
    // The behaviour tick's lists, lent to one tick at a time so that their
    // room is kept from tick to tick.
    std::mutex tick_output_mutex_;
    behavior::TickOutput tick_output_;

    std::atomic<std::uint64_t> tick_count_{0};
    mutable std::shared_mutex player_ticks_mutex_;
    std::map<std::uint8_t, std::uint64_t> player_ticks_;

    std::shared_ptr<std::atomic<bool>> stop_flag_ = std::make_shared<std::atomic<bool>>(false);
    std::mutex player_threads_mutex_;
    std::map<std::uint8_t, std::shared_ptr<std::atomic<bool>>> player_stop_flags_;
    std::set<std::uint8_t> player_threads_;
    std::atomic<bool> running_{false};

    std::shared_ptr<pattern::TickClock> clock_;
    std::shared_ptr<ThreadLife> life_;
};

}  // namespace vezezavor
