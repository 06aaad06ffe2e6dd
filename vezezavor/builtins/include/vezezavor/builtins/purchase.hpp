#pragma once
// The pseudo-variable PURCHASE: a snapshot object of the store's state and
// of the item the reading context's FOR PURCHASE round is on.

#include "vezezavor/interp/getter_context.hpp"
#include "vezezavor/interp/registry.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::builtins::purchase {

// AVAILABLE, LOGGEDIN, USER$, ID, NAME, DESCRIPTION, PRICE, PURCHASED; the
// last five are empty texts and 0 outside a FOR PURCHASE round.
Value purchase_object(const interp::GetterContext& context);

void register_(interp::Registry& registry);

}  // namespace vezezavor::builtins::purchase
