// The checkout page opener.

#include <gtest/gtest.h>

#include <algorithm>

#include "vezezavor/iap_client/iap_client.hpp"
#include "vezezavor/iap_client/testing/loopback_server.hpp"

namespace vezezavor::iap_client {
namespace {

using namespace std::chrono_literals;

TEST(IapCheckout, OnlyWebAddressesOpenWithTheURLAsTheOnlyArgument) {
    testing::FakeOpener opener;
    const struct {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://shop.example/checkout?item=gem&x=1", true},
        {"HTTP://shop.example/", true},
        {"javascript:alert(1)", false},
        {"-x", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https:///path", false},
        {"https://shop.example/a b", false},
        {"https://shop.example/\n--new", false},
        {"", false},
    };
    std::vector<std::vector<std::string>> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(open_checkout_url(c.url),
                  c.opened ? CheckoutOutcome::Opened : CheckoutOutcome::Refused)
            << c.url;
        if (c.opened) expected.push_back({c.url});
    }
    // The openers run side by side, so their calls come in either order.
    auto calls = opener.wait_for_calls(expected.size(), 10s);
    std::sort(calls.begin(), calls.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
}

// A PATH entry that is empty or relative names the working directory, which
// is the game's own folder: an opener there is never run.
TEST(IapCheckout, TheOpenerIsLookedUpInAbsoluteFoldersOnly) {
    testing::FakeOpener opener;
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", ("relative:" + opener.folder().string()).c_str(), 1);
    EXPECT_EQ(open_checkout_url("https://shop.example/"), CheckoutOutcome::Opened);
    ::setenv("PATH", ":relative", 1);
    EXPECT_EQ(open_checkout_url("https://shop.example/"), CheckoutOutcome::NoOpener);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(opener.wait_for_calls(1, 10s).size(), 1u);
}

}  // namespace
}  // namespace vezezavor::iap_client
