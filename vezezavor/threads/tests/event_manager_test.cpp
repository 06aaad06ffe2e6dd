/*
 * Checks that handlers are found by event name in any case, that sub names are stored upper-cased,
 * that a dynamic registration replaces a fixed one and has no arguments, and that `unregister`
 * removes a handler and ignores unknown names.
 */
#include "vezezavor/threads/event_manager.hpp"

#include <gtest/gtest.h>

namespace vezezavor {
namespace {

TEST(EventManager, HandlersAreKeyedByEventNameInAnyCase) {
    EventManager events;
    EXPECT_FALSE(events.get_handler("hit"));
    events.register_("hit", "onHit", {Value(5)});
    auto handler = events.get_handler("HIT");
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->sub_name, "ONHIT");
    ASSERT_EQ(handler->args.size(), 1u);
    EXPECT_EQ(handler->args[0].as_integer(), 5);
    EXPECT_FALSE(handler->dynamic);

    events.register_dynamic("Hit", "other");
    handler = events.get_handler("hit");
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->sub_name, "OTHER");
    EXPECT_TRUE(handler->args.empty());
    EXPECT_TRUE(handler->dynamic);

    events.unregister("HIT");
    EXPECT_FALSE(events.get_handler("hit"));
    // Unregistering a name that was never registered must neither throw nor change anything.
    events.unregister("missing");
}

}  // namespace
}  // namespace vezezavor
