#pragma once
// The server URL of a remote-terminal connection and the forms of it that
// may be shown: the token is a secret and never appears in any message.

#include <optional>
#include <string>
#include <string_view>

namespace vezezavor::remote_client {

// Adds "/" to a bare "scheme://host[:port]", then "token=" and "name=" as
// query items ("?" or "&"). The values are percent-encoded, so a name such
// as "a&token=x" stays one value.
std::string build_server_url(std::string_view url, const std::optional<std::string>& token,
                             const std::optional<std::string>& name);

// The URL with the value of every "token" query item replaced by "***".
std::string redact_url(std::string_view url);

// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX.
std::string percent_encode(std::string_view value);

// True for "localhost", 127.0.0.0/8 and ::1 (with or without brackets).
bool is_loopback_host(std::string_view host);

}  // namespace vezezavor::remote_client
