// WebSocket URLs taken apart.

#include <gtest/gtest.h>

#include "vezezavor/websocket/url.hpp"

namespace vezezavor::websocket {
namespace {

TEST(WebSocketUrl, AddressesAreTakenApart) {
    // The expected parts show the scheme's default port (80 for ws, 443 for wss), brackets kept
    // only in the host-and-port form, the fragment dropped and an empty path becoming "/".
    const struct {
        const char* url;
        Url url_parts;
    } good[] = {
        {"ws://127.0.0.1:9000/iap?game=1#top",
         {false, "127.0.0.1", "9000", "127.0.0.1:9000", "/iap?game=1"}},
        {"WS://shop.example", {false, "shop.example", "80", "shop.example", "/"}},
        {"wss://shop.example?x=1", {true, "shop.example", "443", "shop.example", "/?x=1"}},
        {"ws://[::1]:81/", {false, "::1", "81", "[::1]:81", "/"}},
    };
    for (const auto& c : good) {
        auto parsed = parse_url(c.url);
        // ASSERT stops the test here, so an error result is never dereferenced below.
        ASSERT_TRUE(parsed) << c.url << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.url_parts) << c.url;
    }
    // Refused inputs: wrong or missing scheme, empty host, port zero, above 65535, empty or
    // non-numeric, unclosed bracket, user info, a space.
    for (const char* bad : {"http://shop.example", "ws://", "ws://:80/", "ws://host:0",
                            "ws://host:65536", "ws://host:", "ws://host:8x", "ws://[::1",
                            "ws://user:pw@host/", "ws://host/a b", "shop.example"}) {
        auto parsed = parse_url(bad);
        ASSERT_FALSE(parsed) << bad;
        // rfind from position 0 returns 0 only when the error text begins with the prefix.
        EXPECT_EQ(parsed.error().rfind("invalid URL: ", 0), 0u) << parsed.error();
    }
}

}  // namespace
}  // namespace vezezavor::websocket
