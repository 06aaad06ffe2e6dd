#pragma once
// What the local run sets up to bound a run: the memory budget's setting
// checked, the stop requests cleared and the signals turned into them, the
// allocator's arenas bounded under an address-space limit, address space
// kept for an out-of-memory report. The debug-adapter run turns the
// signals into stop requests only while its program runs.
// For both runs: the hook that ends a foreground tune when the run stops.

#include <functional>

#include "common/expected.hpp"
#include "vaduvozovi/audio_host.hpp"

namespace vezezavor::runtime {

// Fails with the message for a malformed VEZEZAVOR_MEMORY_LIMIT.
common::Result<void> prepare_run_limits();

std::function<void()> stop_foreground_tune(vaduvozovi::AudioHost& audio);

}  // namespace vezezavor::runtime
