#pragma once
// The music builtins MUSICPLAYING, MUSICPOSITION and MUSICLENGTH(song). They
// ask the audio engine for the state of the song now playing (positions and
// lengths in ticks of 125 ms) and give 0 when no engine answers.

#include "vezezavor/interp/function_table.hpp"

namespace vezezavor::builtins::audio {

// The family's entry for `OtherFamilies::music`.
void register_(interp::FunctionRegistry& functions);

}  // namespace vezezavor::builtins::audio
