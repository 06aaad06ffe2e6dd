/*
 * Checks how the behavior engine sits in the interpreter context: the root made by
 * runtime::with_native_services owns one engine, a child context returns the same pointer, and the
 * engine's random source yields different draws on different threads.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "vezezavor/behavior/engine.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace vezezavor::behavior {
namespace {

TEST(BehaviorEngineInContext, RootCreatesOneEngineThatChildrenShare) {
    auto made = runtime::with_native_services(interp::NativeServices{});
    ASSERT_TRUE(made.has_value());
    auto& root = **made;
    ASSERT_NE(root.behavior_engine(), nullptr);
    root.behavior_engine()->register_sprite(3, "a", std::nullopt, 0, 0);
    const auto child = root.child();
    EXPECT_EQ(child->behavior_engine(), root.behavior_engine());
    // Sprite 3 is taken but 0 is still reported, so the next free id is the lowest unused one, not
    // one past the highest.
    EXPECT_EQ(child->behavior_engine()->get_next_free_sprite(), 0);
}

TEST(BehaviorEngineInContext, EachThreadDrawsItsOwnSequence) {
    auto made = runtime::with_native_services(interp::NativeServices{});
    ASSERT_TRUE(made.has_value());
    const RandomSource& random = (*made)->behavior_engine()->random();
    std::uint64_t here = random();
    std::uint64_t there = 0;
    std::thread([&] { there = random(); }).join();
    EXPECT_NE(here, there);
}

}  // namespace
}  // namespace vezezavor::behavior
