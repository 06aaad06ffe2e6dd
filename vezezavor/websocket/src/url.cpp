#include "vezezavor/websocket/url.hpp"

#include <cctype>

namespace vezezavor::websocket {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only the text is lowered, so the prefix must be written in lower case, as both callers
        // write it.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

common::Unexpected<std::string> invalid(std::string_view why) {
    return common::unexpected("invalid URL: " + std::string(why));
}

}  // namespace

common::Result<Url> parse_url(std::string_view url) {
    Url out;
    if (starts_with_ignoring_case(url, "wss://")) {
        out.secure = true;
        url.remove_prefix(6);
    } else if (starts_with_ignoring_case(url, "ws://")) {
        url.remove_prefix(5);
    } else {
        return invalid("the address must start with ws:// or wss://");
    }
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // Refuses every byte at or below space or at or above DEL, so a host name with non-ASCII
        // letters must arrive already encoded.
        if (byte <= 0x20 || byte >= 0x7F) return invalid("blank or control character");
    }
    if (const std::size_t hash = url.find('#'); hash != std::string_view::npos)
        url = url.substr(0, hash);
    const std::size_t path = url.find_first_of("/?");
    std::string_view authority = url.substr(0, path);
    out.target = path == std::string_view::npos ? "/" : std::string(url.substr(path));
    if (out.target.front() == '?') out.target.insert(out.target.begin(), '/');
    if (authority.find('@') != std::string_view::npos)
        return invalid("user names and passwords in the address are not supported");
    if (authority.empty()) return invalid("no host");
    // The Host header keeps the authority as written, with brackets and port, while host drops the
    // brackets: "[::1]:8080" gives host "::1", port "8080" and host header "[::1]:8080".
    out.host_header = std::string(authority);

    std::string_view port;
    bool port_given = false;
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return invalid("unclosed IPv6 address");
        out.host = std::string(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return invalid("text after the IPv6 address");
            port = rest.substr(1);
            port_given = true;
        }
    } else {
        const std::size_t colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            port_given = true;
        }
    }
    if (out.host.empty()) return invalid("no host");
    if (port_given) {
        unsigned long value = 0;
        for (const char c : port) {
            // Checking the value before each multiply keeps a long digit string from overflowing.
            // An empty port after a colon leaves value 0 and is refused below, so "h:" fails, and
            // so do "h:0" and "h:70000".
            if (c < '0' || c > '9' || value > 65535) return invalid("bad port");
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (value == 0 || value > 65535) return invalid("bad port");
        out.port = std::string(port);
    } else {
        out.port = out.secure ? "443" : "80";
    }
    return out;
}

}  // namespace vezezavor::websocket
