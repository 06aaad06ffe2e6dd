// The process-wide purchase state. Every test starts from the initial
// contents, since the values outlive a single test.

#include <gtest/gtest.h>

#include "vezezavor/purchase/purchase.hpp"

namespace vezezavor::purchase {
namespace {

// Purchase state outlives each test, so SetUp and TearDown both restore the empty, unavailable,
// logged-out contents, and no test sees another's items or login.
class PurchaseState : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        set_purchase_items({});
        set_purchase_available(false);
        clear_login_state();
    }
    // Gathers each item's purchased flag in index order, so one vector comparison checks every
    // item at once.
    static std::vector<bool> purchased_flags() {
        std::vector<bool> flags;
        for (std::size_t i = 0; i < purchase_item_count(); ++i)
            flags.push_back(get_purchase_item(i)->purchased);
        return flags;
    }
};

TEST_F(PurchaseState, StartsEmptyUnavailableAndLoggedOut) {
    EXPECT_EQ(purchase_item_count(), 0u);
    // Index 0 of an empty list yields an empty result, not an item.
    EXPECT_FALSE(get_purchase_item(0));
    EXPECT_FALSE(is_purchase_available());
    EXPECT_FALSE(is_logged_in());
    EXPECT_FALSE(get_username());
}

// "ABC" and "abc" show that ids match case-sensitively, and "nothing" matches no item and changes
// nothing, giving {false, true, true, false}.
TEST_F(PurchaseState, MarkingMatchesTheFirstEqualIdOnly) {
    set_purchase_items({{"ABC", "Upper", "", "$1.00", false},
                        {"abc", "Lower", "", "$1.00", false},
                        {"gem", "Gem", "", "$0.99", false},
                        {"gem", "Gem again", "", "$0.99", false}});
    mark_item_purchased("abc");
    mark_item_purchased("gem");
    mark_item_purchased("gem");  // already purchased: the second stays as it is
    mark_item_purchased("nothing");
    EXPECT_EQ(purchased_flags(), (std::vector<bool>{false, true, true, false}));
}

TEST_F(PurchaseState, ReplacingTheItemsDropsTheirPurchasedFlags) {
    set_purchase_items({{"gem", "Gem", "", "$0.99", false}});
    mark_item_purchased("gem");
    // A new list takes its flags as given: the gem is false again and the coin keeps its true.
    set_purchase_items({{"gem", "Gem", "", "$0.99", false}, {"coin", "Coin", "", "$0.10", true}});
    EXPECT_EQ(purchased_flags(), (std::vector<bool>{false, true}));
    EXPECT_EQ(get_purchase_item(1)->name, "Coin");
    EXPECT_FALSE(get_purchase_item(2));
}

TEST_F(PurchaseState, LoginStateIsReplacedWholeAndCleared) {
    // Each call sets every part of the login at once, so a username set to nullopt reads back
    // empty.
    set_login_state(true, std::nullopt, std::nullopt);
    EXPECT_TRUE(is_logged_in());
    EXPECT_FALSE(get_username());
    set_login_state(true, "ada", "extra");
    EXPECT_EQ(get_username(), "ada");
    clear_login_state();
    EXPECT_FALSE(is_logged_in());
    EXPECT_FALSE(get_username());
}

}  // namespace
}  // namespace vezezavor::purchase
