/*
 * Helpers for the server URL: percent-encoding query values, appending the token and name to a
 * URL, masking the token's value for logs, and telling whether a host is the local machine.
 * build_server_url and redact_url go together: the client logs the redacted form of the URL it
 * built, such as "/?token=***&name=a%26token%3Dx".
 */
#include "vezezavor/remote_client/server_url.hpp"

#include <cctype>
#include <vector>

namespace vezezavor::remote_client {
namespace {

constexpr std::string_view kRedacted = "***";
// Indexed by a 4-bit nibble, so every escape uses upper-case hex digits.
constexpr char kUpperHex[] = "0123456789ABCDEF";

// The RFC 3986 unreserved set; every other byte gets escaped.
bool is_unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

// Unreserved bytes are copied and every other byte becomes %XY, for example "a&token=x" gives
// "a%26token%3Dx" and byte 0xFF gives "%FF".
std::string percent_encode(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 0xF];
        }
    }
    return out;
}

std::string build_server_url(std::string_view url, const std::optional<std::string>& token,
                             const std::optional<std::string>& name) {
    std::string out(url);
    if (const std::size_t scheme = out.find("://");
        out.find('?') == std::string::npos && scheme != std::string::npos &&
        out.find('/', scheme + 3) == std::string::npos) {
        out += '/';
    }
    std::vector<std::string> items;
    if (token) items.push_back("token=" + percent_encode(*token));
    if (name) items.push_back("name=" + percent_encode(*name));
    if (items.empty()) return out;
    // '?' starts a new query, while '&' extends a query the URL already has.
    out += out.find('?') == std::string::npos ? '?' : '&';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += '&';
        out += items[i];
    }
    return out;
}

// Only the part between '?' and '#' is rewritten; an item whose key is exactly "token" keeps
// "token=" and gets "***", and every other item is copied as is.
std::string redact_url(std::string_view url) {
    const std::size_t query = url.find('?');
    if (query == std::string_view::npos) return std::string(url);
    const std::size_t fragment = url.find('#', query);
    const std::size_t end = fragment == std::string_view::npos ? url.size() : fragment;
    std::string out(url.substr(0, query + 1));
    std::size_t at = query + 1;
    // The loop uses <= end so that an empty last item, as in "?a=1&", is still visited; setting at
    // to next + 1 steps past end and stops it.
    while (at <= end) {
        std::size_t next = url.find('&', at);
        if (next == std::string_view::npos || next > end) next = end;
        const std::string_view item = url.substr(at, next - at);
        const std::size_t equals = item.find('=');
        // When there is no '=', substr(0, npos) is the whole item, so the equals check keeps a
        // bare "token" unchanged.
        if (item.substr(0, equals) == "token" && equals != std::string_view::npos) {
            out += item.substr(0, equals + 1);
            out += kRedacted;
        } else {
            out += item;
        }
        if (next < end) out += '&';
        at = next + 1;
    }
    // Anything from '#' onward is kept as it was.
    out += url.substr(end);
    return out;
}

// Strips the brackets of an IPv6 literal, accepts "::1" only in that exact form, matches localhost
// and its subdomains in any case, and otherwise needs a dotted quad starting with 127.
bool is_loopback_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "::1") return true;
    std::string lower;
    for (const char c : host)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost" || lower.ends_with(".localhost")) return true;
    // 127.0.0.0/8 written as four decimal numbers.
    if (!lower.starts_with("127.")) return false;
    int parts = 0;
    int value = -1;
    for (const char c : lower) {
        if (c == '.') {
            if (value < 0 || value > 255) return false;
            ++parts;
            value = -1;
        } else if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            // Stopping as soon as a part exceeds 255 also keeps a long run of digits from
            // overflowing the int.
            if (value > 255) return false;
        } else {
            return false;
        }
    }
    return parts == 3 && value >= 0;
}

}  // namespace vezezavor::remote_client
