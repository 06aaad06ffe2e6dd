#pragma once
// What a running game can know about its in-game store, shared by the whole
// process: the items for sale, whether purchases are available in this run,
// and the login to the game's purchase server. The start-up, the purchase
// client and the purchase statements write it from their own threads;
// `PURCHASE` reads it. Each of the three values has its own lock, and every
// operation holds exactly one of them for its own duration.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vezezavor/system/system_service.hpp"

namespace vezezavor::purchase {

using system_service::PurchaseItem;

struct LoginState {
    bool logged_in = false;
    std::optional<std::string> user_name{};
    // Stored and cleared with the user name; nothing reads it.
    std::optional<std::string> extra{};
};

std::optional<std::string> get_username();
bool is_logged_in();
void set_login_state(bool logged_in, std::optional<std::string> user_name,
                     std::optional<std::string> extra);
void clear_login_state();

// A copy of the item at `index`; none when the index is not below the count.
std::optional<PurchaseItem> get_purchase_item(std::size_t index);
// Replaces the whole list; purchased flags of the old list do not carry over.
void set_purchase_items(std::vector<PurchaseItem> items);
// Marks the first item whose id equals `product_id` byte for byte.
void mark_item_purchased(std::string_view product_id);
std::size_t purchase_item_count();

bool is_purchase_available();
void set_purchase_available(bool available);

}  // namespace vezezavor::purchase
