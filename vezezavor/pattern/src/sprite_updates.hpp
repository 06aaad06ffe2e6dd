#pragma once
// The graphics engine's form of a sprite's new state.

#include "vezezavor/behavior/state_entry.hpp"

namespace vezezavor::pattern {

using behavior::state_entry;

}  // namespace vezezavor::pattern
