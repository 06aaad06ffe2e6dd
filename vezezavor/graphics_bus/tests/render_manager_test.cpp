/*
 * Exercises RenderManager's callback registry: entries are keyed by a name matched without regard
 * to case, store an upper-cased callback name with a list of Value arguments, and can be removed
 * one at a time or all together. get_all_callbacks hands back a snapshot, so code walking it may
 * register and unregister while it runs.
 */
#include "vezezavor/graphics_bus/render_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vezezavor {
namespace {

TEST(RenderCallbacks, NamesAreCaseInsensitiveAndTheLastRegistrationWins) {
    RenderManager renders;
    renders.register_("Stars", "drawStars", {Value(1.0)});
    // "STARS" matches "Stars", so this registration replaces the first and only two entries
    // remain.
    renders.register_("STARS", "drawSky", {});
    renders.register_("hud", "Hud", {Value("score")});
    auto all = renders.get_all_callbacks();
    // Sorting by callback name keeps the index checks below independent of the order
    // get_all_callbacks returns.
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_EQ(all.size(), 2u);
    // Callback names come back upper-cased: "drawSky" reads "DRAWSKY".
    EXPECT_EQ(all[0].first, "DRAWSKY");
    EXPECT_TRUE(all[0].second.empty());
    EXPECT_EQ(all[1].first, "HUD");
    ASSERT_EQ(all[1].second.size(), 1u);
    EXPECT_EQ(all[1].second[0].display_text(), "score");

    // An unknown name reports false; "Hud" still finds the entry registered as "hud".
    EXPECT_FALSE(renders.unregister("never"));
    EXPECT_TRUE(renders.unregister("Hud"));
    EXPECT_EQ(renders.get_all_callbacks().size(), 1u);
    renders.unregister_all();
    EXPECT_TRUE(renders.get_all_callbacks().empty());
}

TEST(RenderCallbacks, ArgumentsAreTheValuesAtRegistrationSharingArrays) {
    RenderManager renders;
    auto array = ArrayRef::new_1d({Value(std::int64_t{1})});
    renders.register_("r", "sub", {Value(std::int64_t{5}), Value(array)});
    // The push happens after registration, yet the stored argument sees it.
    array.push(Value(std::int64_t{2}));
    const auto all = renders.get_all_callbacks();
    ASSERT_EQ(all.size(), 1u);
    // The plain integer keeps the value it had at registration.
    EXPECT_EQ(all[0].second[0].to_integer(), 5);
    // The copy shares the array: it has grown to two elements.
    EXPECT_EQ(all[0].second[1].to_integer(), 2);
}

// A SUB called from the tick thread may itself change the callbacks.
TEST(RenderCallbacks, CallbacksMayChangeTheRegistryWhileRunning) {
    RenderManager renders;
    renders.register_("a", "first", {});
    // The loop walks the vector returned by get_all_callbacks, so the changes made in its body
    // reach the registry and not the sequence being iterated.
    for (const auto& [name, args] : renders.get_all_callbacks()) {
        renders.register_("b", name + "_again", args);
        renders.unregister("a");
    }
    const auto all = renders.get_all_callbacks();
    ASSERT_EQ(all.size(), 1u);
    // "first" plus "_again", upper-cased like every stored callback name.
    EXPECT_EQ(all[0].first, "FIRST_AGAIN");
}

}  // namespace
}  // namespace vezezavor
