/*
 * Looks instruments up by program number, with definitions set at run time hiding the built-in
 * table that the constructor loads once; each one set is normalized and replaces any earlier one
 * for that program.
 */
#include "vaduvozovi/instrument_bank.hpp"

namespace vaduvozovi {

InstrumentBank::InstrumentBank() : builtin_(get_default_instruments()) {}

const InstrumentDefinition* InstrumentBank::get_instrument(std::int32_t program) const {
    if (const auto it = runtime_.find(program); it != runtime_.end()) return &it->second;
    if (const auto it = builtin_.find(program); it != builtin_.end()) return &it->second;
    return nullptr;
}

void InstrumentBank::set_instrument(std::int32_t program, InstrumentDefinition definition) {
    runtime_.insert_or_assign(program, normalize_instrument(std::move(definition)));
}

}  // namespace vaduvozovi
