#pragma once
// Memory exhausted, or a string or array past its size limit, on an
// interpreter thread: the program ends with a runtime error instead of the
// player ending with an abort.

#include <new>
#include <stdexcept>

#include "texts.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::exec {

// Catching here, at the bottom of each interpreter thread, keeps the
// statement loop free of any check; what the unwinding leaves half done
// belongs to a run that the error ends anyway.
template <typename Body>
void run_guarding_allocation(ExecContext& ctx, Body&& body) {
    try {
        body();
    } catch (const SizeLimitError& error) {
        interp::runtime_error(ctx, {}, error.what(), texts::kOutOfMemoryHint);
    } catch (const std::bad_alloc&) {
        interp::runtime_error(ctx, {}, texts::kOutOfMemory, texts::kOutOfMemoryHint);
    } catch (const std::length_error&) {
        interp::runtime_error(ctx, {}, texts::kOutOfMemory, texts::kOutOfMemoryHint);
    }
}

}  // namespace vezezavor::exec
