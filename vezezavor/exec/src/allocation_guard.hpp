#pragma once
// Memory exhausted, a value past the memory budget, or a string or array
// past its size limit, on an interpreter thread: the program ends with the
// "out of memory" runtime error instead of the player ending with an abort.

#include <new>
#include <stdexcept>

#include "common/run_stop.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::exec {

// Catching here, at the bottom of each interpreter thread, keeps the
// statement loop free of any check; what the unwinding leaves half done
// belongs to a run that the error ends anyway. A real allocation failure
// first gives back the address space kept aside for its report.
template <typename Body>
void run_guarding_allocation(ExecContext& ctx, Body&& body) {
    try {
        body();
    } catch (const SizeLimitError& error) {
        interp::out_of_memory_error(ctx, error.what());
    } catch (const std::bad_alloc&) {
        common::run_stop::release_reserve();
        interp::out_of_memory_error(ctx, interp::kOutOfMemory);
    } catch (const std::length_error&) {
        interp::out_of_memory_error(ctx, interp::kOutOfMemory);
    }
}

}  // namespace vezezavor::exec
