#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding). The
// decoder is strict: canonical padding only, no white space, and the unused
// bits of the last symbol must be zero, so every byte string has exactly one
// accepted text form.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace vezezavor::rorozaduv {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// The error is a short description of the first fault, with its offset.
common::Result<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace vezezavor::rorozaduv
