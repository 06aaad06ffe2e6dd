/*
 * Registers the three music builtins, each of which asks the calling context's audio bus and turns
 * its answer into an Integer. A context without an audio bus, or a bus call that fails, reads as
 * 0, so none of these builtins reports an error.
 */
#include "vezezavor/builtins/audio.hpp"

#include <cstdint>

#include "vezezavor/audio_bus/audio_bus.hpp"
#include "vezezavor/interp/exec_context.hpp"

namespace vezezavor::builtins::audio {
namespace {

// Turns a bus answer into an Integer Value; a failed Result gives the value-initialized T, which
// is zero.
template <typename T>
Value as_integer(const common::Result<T>& answer) {
    return Value(static_cast<std::int64_t>(answer ? *answer : T{}));
}

Value music_playing(interp::ExecContext& context, std::span<Value>) {
    AudioBus* bus = context.audio_bus();
    return bus ? as_integer(bus->music_playing()) : Value(std::int64_t{0});
}

Value music_position(interp::ExecContext& context, std::span<Value>) {
    AudioBus* bus = context.audio_bus();
    return bus ? as_integer(bus->music_position_ticks()) : Value(std::int64_t{0});
}

// The song argument is passed as its display text, so a number names a song by its printed form.
Value music_length(interp::ExecContext& context, std::span<Value> args) {
    AudioBus* bus = context.audio_bus();
    if (bus == nullptr) return Value(std::int64_t{0});
    return as_integer(bus->music_length_ticks(args[0].display_text()));
}

}  // namespace

// The bodies take the ExecContext itself for its audio bus, not a CallContext, so they are added
// one by one as native functions rather than through a BuiltinSpec table.
void register_(interp::FunctionRegistry& functions) {
    functions.register_native(interp::NativeFunction::nullary("MUSICPLAYING", music_playing));
    functions.register_native(interp::NativeFunction::nullary("MUSICPOSITION", music_position));
    functions.register_native(interp::NativeFunction::unary("MUSICLENGTH", "song", music_length));
}

}  // namespace vezezavor::builtins::audio
