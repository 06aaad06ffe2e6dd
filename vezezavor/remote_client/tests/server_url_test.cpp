/*
 * Table tests for the URL helpers: building a connect URL from a base plus an optional token and
 * name, masking token values for display, and recognising loopback hosts.
 */
#include "vezezavor/remote_client/server_url.hpp"

#include <gtest/gtest.h>

namespace vezezavor::remote_client {
namespace {

using Opt = std::optional<std::string>;

// A bare authority gains "/" before the query, and an existing query is extended with "&". The
// token goes before the name, and an empty value still adds its key. Anything other than letters,
// digits and "~-._" is percent-encoded byte by byte in uppercase hex.
TEST(ServerUrl, PathQueryAndEncodingRules) {
    struct Case {
        const char* url;
        Opt token;
        Opt name;
        const char* expected;
    };
    const Case cases[] = {
        {"ws://h:1", "t", "n", "ws://h:1/?token=t&name=n"},
        {"ws://h:1", {}, {}, "ws://h:1/"},
        {"ws://h:1/game", {}, "n", "ws://h:1/game?name=n"},
        {"ws://h:1/?room=2", "t", {}, "ws://h:1/?room=2&token=t"},
        {"ws://h:1?room=2", {}, {}, "ws://h:1?room=2"},
        {"h:1", "t", {}, "h:1?token=t"},
        {"ws://h", {}, "", "ws://h/?name="},
        // A value can never add a query item of its own.
        {"ws://h/", {}, "a&token=x", "ws://h/?name=a%26token%3Dx"},
        {"ws://h/", "a b#c", "\xC3\xA9~-._", "ws://h/?token=a%20b%23c&name=%C3%A9~-._"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_server_url(c.url, c.token, c.name), c.expected) << c.url;
    }
}

// Only keys exactly "token" are masked, every occurrence, even when empty; "mytoken", an encoded
// "token%3D" and the fragment stay as written.
TEST(ServerUrl, TheTokenIsNeverShown) {
    const std::pair<const char*, const char*> cases[] = {
        {"ws://h/?token=s3cret&name=n", "ws://h/?token=***&name=n"},
        {"ws://h/?name=n&token=s3cret", "ws://h/?name=n&token=***"},
        {"ws://h/?token=a&token=b#frag", "ws://h/?token=***&token=***#frag"},
        {"ws://h/?mytoken=x&token=", "ws://h/?mytoken=x&token=***"},
        {"ws://h/path", "ws://h/path"},
        {"ws://h/?name=token%3Dx", "ws://h/?name=token%3Dx"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(redact_url(url), shown) << url;
}

// Any 127.x.y.z with four valid octets counts, as does localhost in any case and ::1 with or
// without brackets.
TEST(ServerUrl, LoopbackHosts) {
    for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1", "[::1]"})
        EXPECT_TRUE(is_loopback_host(host)) << host;
    for (const char* host : {"example.com", "128.0.0.1", "127.0.0.256", "127.0.0",
                             "127.0.0.1.evil.com", "10.0.0.1", "localhost.evil.com", ""})
        EXPECT_FALSE(is_loopback_host(host)) << host;
}

}  // namespace
}  // namespace vezezavor::remote_client
