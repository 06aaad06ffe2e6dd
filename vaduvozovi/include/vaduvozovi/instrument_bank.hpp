#pragma once
// Program number -> instrument. Run-time instruments hide the built-in ones.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "vaduvozovi/instrument_types.hpp"

namespace vaduvozovi {

using InstrumentMap = std::unordered_map<std::int32_t, InstrumentDefinition>;

// The 67 built-in instruments under program numbers 0 to 66.
InstrumentMap get_default_instruments();

class InstrumentBank {
  public:
    InstrumentBank();

    // Run-time instrument first, then built-in; nullptr when neither exists.
    // Allocates nothing.
    const InstrumentDefinition* get_instrument(std::int32_t program) const;

    // Normalises and stores; replaces an earlier run-time instrument.
    void set_instrument(std::int32_t program, InstrumentDefinition definition);

    const std::string& name() const { return name_; }

  private:
    InstrumentMap runtime_;
    InstrumentMap builtin_;
    std::string name_ = "Default";
    std::string author_;
    std::string description_;
};

// The bank as the synthesizer, the audio manager and the song renderer share
// it: readers copy what they need under the shared lock and let go.
struct LockedInstrumentBank {
    mutable std::shared_mutex mutex;
    InstrumentBank bank;
};

using SharedInstrumentBank = std::shared_ptr<LockedInstrumentBank>;

inline SharedInstrumentBank make_shared_instrument_bank() {
    return std::make_shared<LockedInstrumentBank>();
}

}  // namespace vaduvozovi
