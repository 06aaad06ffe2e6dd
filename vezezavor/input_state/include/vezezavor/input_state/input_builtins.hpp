#pragma once
// What a program reads of the input state: the twenty input builtins
// (KEYDOWN, MOUSEDOWN, ..., INSTATE$) and the source behind the INKEY$,
// MOUSEX, MOUSEY, SCREENWIDTH, SCREENHEIGHT and TYPING pseudo-variables.
//
// The root context is wired with both:
//   builtins::OtherFamilies families;
//   families.input = builtins::input::register_;
//   builtins::register_functions(ctx.functions(), families);
//   builtins::pseudo::register_(ctx.registry(), input_state::pseudo_input_source());

#include <memory>

#include "vezezavor/builtins/pseudo.hpp"

namespace vezezavor::interp {
class FunctionRegistry;
}

namespace vezezavor::builtins::input {

// Adds the twenty builtins in their fixed order. No body reports an error:
// every argument converts.
void register_(interp::FunctionRegistry& functions);

}  // namespace vezezavor::builtins::input

namespace vezezavor::input_state {

std::shared_ptr<const builtins::pseudo::InputSource> pseudo_input_source();

}  // namespace vezezavor::input_state
