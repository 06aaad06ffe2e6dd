// The memory budget of values: growth past it is refused with "out of
// memory" before the memory is taken, the refused container stays usable,
// and freed values give their share back.

#include <gtest/gtest.h>

#include <string>

#include "vezezavor/value/memory_budget.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Runs `f` and answers the message of the SizeLimitError it throws; empty
// when it throws nothing.
template <typename F>
std::string refusal(F&& f) {
    try {
        f();
    } catch (const SizeLimitError& error) {
        return error.what();
    }
    return {};
}

TEST(MemoryBudget, SizesFromTheEnvironment) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"1048576", kMiB},
        {"512M", 512 * kMiB},
        {"2g", 2048 * kMiB},
        {"4096k", 4 * kMiB},
        {"1048575", {}},
        {"", {}},
        {"M", {}},
        {"12X", {}},
        {"-5M", {}},
        {"1.5G", {}},
        {" 5M", {}},
        {"99999999999999999999", {}},
        {"18446744073709551615G", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(memory_budget::parse_size(c.text), c.bytes) << c.text;
}

TEST(MemoryBudget, StringsPastTheBudgetAreRefusedAndFreedStringsGiveTheirShareBack) {
    const std::uint64_t before = memory_budget::used();
    memory_budget::ScopedLimit limit(before + 8 * kMiB);
    {
        const Value kept(std::string(4 * kMiB, 'a'));
        EXPECT_GE(memory_budget::used(), before + 4 * kMiB);
        EXPECT_EQ(refusal([] { (void)Value(std::string(5 * kMiB, 'b')); }), "out of memory");
        EXPECT_EQ(kept.as_string().size(), 4 * kMiB);
        // Building past the budget fails the same way.
        EXPECT_EQ(refusal([&] { (void)add(kept, kept); }), "out of memory");
    }
    EXPECT_EQ(memory_budget::used(), before);
    EXPECT_EQ(refusal([] { (void)Value(std::string(5 * kMiB, 'b')); }), "");
}

TEST(MemoryBudget, APushPastTheBudgetLeavesTheArrayWhole) {
    const std::uint64_t before = memory_budget::used();
    memory_budget::ScopedLimit limit(before + 4 * kMiB);
    ArrayRef list;
    std::size_t pushed = 0;
    const std::string message = refusal([&] {
        for (;;) {
            list.push(static_cast<std::int64_t>(pushed));
            ++pushed;
        }
    });
    EXPECT_EQ(message, "out of memory");
    // Doubling a full buffer of n elements holds 3n while they move over:
    // the list stops with n between a third and two thirds of the budget.
    EXPECT_GT(pushed * sizeof(Value), 4 * kMiB / 3);
    EXPECT_LE(pushed * sizeof(Value), 8 * kMiB / 3);
    EXPECT_EQ(list.len(), pushed);
    EXPECT_EQ(list.get({pushed - 1})->as_integer(), static_cast<std::int64_t>(pushed - 1));
    EXPECT_TRUE(list.pop());
    list.push(std::int64_t{7});
    EXPECT_EQ(list.len(), pushed);
    list = ArrayRef();
    EXPECT_EQ(memory_budget::used(), before);
}

TEST(MemoryBudget, DimensionsAndObjectsPastTheBudget) {
    const std::uint64_t before = memory_budget::used();
    memory_budget::ScopedLimit limit(before + 4 * kMiB);
    const auto big = ArrayRef::new_with_dimensions({kMiB}, Value());
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "out of memory");
    EXPECT_EQ(memory_budget::used(), before);

    Object object;
    std::size_t members = 0;
    EXPECT_EQ(refusal([&] {
                  for (;; ++members) object.set("M" + std::to_string(members), Value());
              }),
              "out of memory");
    EXPECT_GT(members, 1000u);
    // The member that passed the budget was stored; the object stays usable.
    EXPECT_EQ(object.len(), members + 1);
    EXPECT_TRUE(object.get("M0"));
    EXPECT_EQ(refusal([&] { (void)object.deep_clone(); }), "out of memory");
    object = Object();
    EXPECT_EQ(memory_budget::used(), before);
}

}  // namespace
}  // namespace vezezavor
