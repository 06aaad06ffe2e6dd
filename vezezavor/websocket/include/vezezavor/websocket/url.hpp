#pragma once
// A WebSocket URL taken apart for connecting.

#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace vezezavor::websocket {

struct Url {
    bool secure = false;      // wss://
    std::string host;         // without the brackets of an IPv6 literal
    std::string port;         // "80" or "443" when the URL gives none
    std::string host_header;  // as the URL gives host and port
    std::string target;       // path and query, at least "/"
    bool operator==(const Url&) const = default;
};

// ws://host[:port][/path][?query] or wss://...; a fragment is dropped. Blanks,
// control characters and user names are refused. The error says what is
// wrong with the URL.
common::Result<Url> parse_url(std::string_view url);

}  // namespace vezezavor::websocket
