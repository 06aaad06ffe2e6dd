// The purchase server's address and the checkout page opener.

#include <gtest/gtest.h>

#include "endpoint.hpp"
#include "vezezavor/iap_client/iap_client.hpp"
#include "vezezavor/iap_client/testing/loopback_server.hpp"

namespace vezezavor::iap_client {
namespace {

using namespace std::chrono_literals;

// Endpoint fields are: secure, host, port, host with port, target. In the first case the fragment
// is dropped and the query kept. When the port is omitted, 80 or 443 is filled in and the
// host-with-port form leaves it out. For an IPv6 host the brackets are removed from host and kept
// in the combined form.
TEST(IapEndpoint, AddressesAreTakenApart) {
    const struct {
        const char* url;
        Endpoint endpoint;
    } good[] = {
        {"ws://127.0.0.1:9000/iap?game=1#top",
         {false, "127.0.0.1", "9000", "127.0.0.1:9000", "/iap?game=1"}},
        {"WS://shop.example", {false, "shop.example", "80", "shop.example", "/"}},
        {"wss://shop.example?x=1", {true, "shop.example", "443", "shop.example", "/?x=1"}},
        {"ws://[::1]:81/", {false, "::1", "81", "[::1]:81", "/"}},
    };
    for (const auto& c : good) {
        auto parsed = parse_endpoint(c.url);
        ASSERT_TRUE(parsed) << c.url << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.endpoint) << c.url;
    }
    // Refused: another scheme, an empty host, port 0 or above 65535, an empty or non-digit port,
    // an unclosed bracket, user info, a space, and no scheme at all.
    for (const char* bad : {"http://shop.example", "ws://", "ws://:80/", "ws://host:0",
                            "ws://host:65536", "ws://host:", "ws://host:8x", "ws://[::1",
                            "ws://user:pw@host/", "ws://host/a b", "shop.example"}) {
        auto parsed = parse_endpoint(bad);
        ASSERT_FALSE(parsed) << bad;
        // Every refusal's text must start with the same prefix.
        EXPECT_EQ(parsed.error().rfind("invalid URL: ", 0), 0u) << parsed.error();
    }
}

// Here open_checkout_url's result is compared with a bool: true when the opener was started.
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
        EXPECT_EQ(open_checkout_url(c.url), c.opened) << c.url;
        if (c.opened) expected.push_back({c.url});
    }
    // Calls must arrive in case order to match expected.
    EXPECT_EQ(opener.wait_for_calls(expected.size(), 10s), expected);
}

// A PATH entry that is empty or relative names the working directory, which
// is the game's own folder: an opener there is never run.
TEST(IapCheckout, TheOpenerIsLookedUpInAbsoluteFoldersOnly) {
    // A relative entry comes before the fake opener's folder; it is skipped and the opener is
    // still found.
    testing::FakeOpener opener;
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", ("relative:" + opener.folder().string()).c_str(), 1);
    EXPECT_TRUE(open_checkout_url("https://shop.example/"));
    ::setenv("PATH", ":relative", 1);
    // An empty entry and a relative one only, so no opener may be found.
    EXPECT_FALSE(open_checkout_url("https://shop.example/"));
    ::setenv("PATH", path.c_str(), 1);
    // Exactly one call, from the first attempt.
    EXPECT_EQ(opener.wait_for_calls(1, 10s).size(), 1u);
}

}  // namespace
}  // namespace vezezavor::iap_client
