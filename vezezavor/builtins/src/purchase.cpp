/*
 * Provides the PURCHASE getter, which builds a fresh Object on every read from the store's
 * availability and login state, the user name, and the item at the interpreter's current purchase
 * index.
 */
#include "vezezavor/builtins/purchase.hpp"

#include <string>

#include "vezezavor/purchase/purchase.hpp"

namespace vezezavor::builtins::purchase {
namespace {

namespace store = vezezavor::purchase;

constexpr std::string_view kPurchaseGetter = "PURCHASE";

}  // namespace

Value purchase_object(const interp::GetterContext& context) {
    Object object;
    object.set("AVAILABLE", Value(store::is_purchase_available() ? 1 : 0));
    object.set("LOGGEDIN", Value(store::is_logged_in() ? 1 : 0));
    object.set("USER$", Value(store::get_username().value_or(std::string())));
    std::optional<store::PurchaseItem> item;
    {
        const interp::PurchaseStateView state = context.purchase_state();
        // A negative current index means no item is selected, and the store is not asked.
        if (state->current_index >= 0)
            item = store::get_purchase_item(static_cast<std::size_t>(state->current_index));
    }
    // When nothing is selected or the store returns no item, a default-constructed item supplies
    // the fields, so the object has the same keys in every case.
    if (!item) item.emplace();
    // The fields can be moved out because the item is discarded once the object is built.
    object.set("ID", Value(std::move(item->id)));
    object.set("NAME", Value(std::move(item->name)));
    object.set("DESCRIPTION", Value(std::move(item->description)));
    object.set("PRICE", Value(std::move(item->price)));
    object.set("PURCHASED", Value(item->purchased ? 1 : 0));
    return Value(std::move(object));
}

void register_(interp::Registry& registry) {
    registry.register_context_getter(kPurchaseGetter, purchase_object);
}

}  // namespace vezezavor::builtins::purchase
