#pragma once
// A reproducible stand-in for the per-thread generator.

#include <memory>

#include "vezezavor/behavior/random.hpp"
#include "vezezavor/interp/rng.hpp"

namespace vezezavor::behavior::testing {

inline RandomSource seeded_random(std::uint64_t seed = 7) {
    auto rng = std::make_shared<interp::ChaChaRng>(interp::ChaChaRng::from_seed(seed));
    return [rng] { return rng->next_u64(); };
}

}  // namespace vezezavor::behavior::testing
