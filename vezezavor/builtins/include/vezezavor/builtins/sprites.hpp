#pragma once
// The 33 builtins through which a program asks about its sprites, tile
// maps, mutations and layer scroll. Every body reads shared state at the
// moment of the call (the behaviour engine, the pattern tables and the
// graphics bus of the calling context), changes nothing and reports no
// error: a missing sprite, map or value gives a fixed default.

#include "vezezavor/interp/function_table.hpp"

namespace vezezavor::builtins::sprite {

// The family's entry for `OtherFamilies::sprites`, in its fixed order.
void register_(interp::FunctionRegistry& functions);

}  // namespace vezezavor::builtins::sprite
