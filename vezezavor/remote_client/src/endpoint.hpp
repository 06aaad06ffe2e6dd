#pragma once
// A WebSocket URL taken apart for connecting (ws:// or wss://).

#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace vezezavor::remote_client {

struct Endpoint {
    bool secure = false;      // wss://
    std::string host;         // without the brackets of an IPv6 literal
    std::string port;         // "80" or "443" when the URL gives none
    std::string host_header;  // as the URL gives host and port
    std::string target;       // path and query, at least "/"
    bool operator==(const Endpoint&) const = default;
};

// ws://host[:port][/path][?query] or wss://...; a fragment is dropped. The
// error says what is wrong with the URL.
common::Result<Endpoint> parse_endpoint(std::string_view url);

}  // namespace vezezavor::remote_client
