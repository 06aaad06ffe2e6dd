// The PURCHASE object read from a context whose round points anywhere.

#include <gtest/gtest.h>

#include "vezezavor/builtins/purchase.hpp"
#include "vezezavor/purchase/purchase.hpp"

namespace vezezavor::builtins::purchase {
namespace {

namespace store = vezezavor::purchase;

// Getter context whose purchase state holds only a chosen current index. It has no graphics bus,
// always reports the expected state and draws 0 as its random number.
class RoundContext final : public interp::GetterContext {
  public:
    explicit RoundContext(std::int32_t index) { state_.current_index = index; }
    GraphicsBus* graphics() const override { return nullptr; }
    bool is_in_expected_state() const override { return true; }
    double next_random() const override { return 0; }
    // Lends the mutex and the state together; the mutex is mutable so this const method can hand
    // it out.
    interp::PurchaseStateView purchase_state() const override { return {mutex_, state_}; }

  private:
    mutable std::shared_mutex mutex_;
    interp::PurchaseState state_;
};

TEST(BuiltinPurchase, TheRoundsItemOrEmptyTextsWhenThereIsNone) {
    // Replaces the shared item list. Per the cases, an item's first, fourth and fifth fields come
    // back as ID, PRICE and PURCHASED, with true read as 1.
    store::set_purchase_items(
        {{"a", "Apple", "Red", "$1.00", false}, {"b", "Bean", "", "¥2", true}});
    const struct {
        std::int32_t index;
        const char* id;
        const char* price;
        std::int64_t purchased;
    } cases[] = {
        {-1, "", "", 0},
        {0, "a", "$1.00", 0},
        {1, "b", "¥2", 1},
        {2, "", "", 0},  // past the end of a list replaced by a shorter one
    };
    for (const auto& c : cases) {
        const Value value = purchase_object(RoundContext(c.index));
        ASSERT_TRUE(value.is_object());
        const Object& object = value.as_object();
        EXPECT_EQ(object.get("ID")->display_text(), c.id) << c.index;
        EXPECT_EQ(object.get("PRICE")->display_text(), c.price) << c.index;
        EXPECT_EQ(object.get("PURCHASED")->to_integer(), c.purchased) << c.index;
        // The object has the same eight fields whether or not the index finds an item; -1 and 2
        // just give empty texts and 0.
        EXPECT_EQ(object.len(), 8u);
    }
    // Empties the shared list so later tests do not see these items.
    store::set_purchase_items({});
}

}  // namespace
}  // namespace vezezavor::builtins::purchase
