/*
 * Keeps the process-wide store state (the item list, the availability flag and the login) each in
 * its own Guarded object, returned by a function-local static whose first-call construction C++
 * makes thread-safe. Readers take a shared lock and return copies, so no caller keeps a reference
 * into guarded state. Writers take the exclusive lock of only the one value they change. No
 * operation touches two values, so no lock order exists between them.
 */
#include "vezezavor/purchase/purchase.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace vezezavor::purchase {
namespace {

// Each value is made on first use, so the order in which static objects of
// other files start cannot matter, and lives until the process ends.
template <typename T>
struct Guarded {
    std::shared_mutex mutex;
    // Value-initialized, so the flag starts false, the list empty and the login logged out.
    T value{};
};

Guarded<std::vector<PurchaseItem>>& items() {
    static Guarded<std::vector<PurchaseItem>> guarded;
    return guarded;
}

Guarded<bool>& available() {
    static Guarded<bool> guarded;
    return guarded;
}

Guarded<LoginState>& login() {
    static Guarded<LoginState> guarded;
    return guarded;
}

}  // namespace

std::optional<std::string> get_username() {
    auto& state = login();
    std::shared_lock lock(state.mutex);
    return state.value.user_name;
}

bool is_logged_in() {
    auto& state = login();
    std::shared_lock lock(state.mutex);
    return state.value.logged_in;
}

void set_login_state(bool logged_in, std::optional<std::string> user_name,
                     std::optional<std::string> extra) {
    auto& state = login();
    std::unique_lock lock(state.mutex);
    state.value = LoginState{logged_in, std::move(user_name), std::move(extra)};
}

void clear_login_state() {
    auto& state = login();
    std::unique_lock lock(state.mutex);
    state.value = LoginState{};
}

std::optional<PurchaseItem> get_purchase_item(std::size_t index) {
    auto& list = items();
    std::shared_lock lock(list.mutex);
    // An index equal to the count gives no item, and so does 0 on an empty list.
    if (index >= list.value.size()) return std::nullopt;
    return list.value[index];
}

void set_purchase_items(std::vector<PurchaseItem> replacement) {
    auto& list = items();
    std::vector<PurchaseItem> old;
    {
        std::unique_lock lock(list.mutex);
        // Swapping first leaves the live list empty, so moving the replacement in destroys nothing
        // while the lock is held.
        old.swap(list.value);
        list.value = std::move(replacement);
    }
    // The old list is freed after the lock is released.
}

void mark_item_purchased(std::string_view product_id) {
    auto& list = items();
    std::unique_lock lock(list.mutex);
    for (PurchaseItem& item : list.value) {
        // Only the first match is marked, and an id that matches no item leaves the list
        // unchanged.
        if (item.id == product_id) {
            item.purchased = true;
            return;
        }
    }
}

std::size_t purchase_item_count() {
    auto& list = items();
    std::shared_lock lock(list.mutex);
    return list.value.size();
}

bool is_purchase_available() {
    auto& flag = available();
    std::shared_lock lock(flag.mutex);
    return flag.value;
}

void set_purchase_available(bool value) {
    auto& flag = available();
    std::unique_lock lock(flag.mutex);
    flag.value = value;
}

}  // namespace vezezavor::purchase
