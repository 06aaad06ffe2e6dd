#pragma once
// What the interpreter needs of the engine that drives sprites 60 times a
// second. The engine sits above the executor (it evaluates expressions), so
// the interpreter and the statements reach it only through this interface,
// which the run's composition layer fills in.

#include <cstdint>
#include <memory>

namespace vezezavor::interp {

class ExecContext;

class TickDriver {
  public:
    virtual ~TickDriver() = default;
    // Starts the tick thread with its own context; a second call while the
    // thread runs does nothing.
    virtual void start(std::shared_ptr<ExecContext> tick_context) = 0;
    // Ends the tick thread at its next check; a later start starts afresh.
    virtual void stop() = 0;
    // Ticks run so far: per player slot in multiplayer, else for the program.
    virtual std::uint64_t get_player_tick(bool multiplayer, std::uint8_t slot) const = 0;
};

}  // namespace vezezavor::interp
