#pragma once
// Hand-built wire bytes for the cases the generated encoders cannot make:
// foreign wire types, unterminated values, non-minimal varints.

#include <google/protobuf/message.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wire_bytes {

inline std::string varint(std::uint64_t value) {
    std::string out;
    while (value >= 0x80) {
        out.push_back(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
    return out;
}

inline std::string key(std::uint32_t field, int wire_type) {
    return varint((std::uint64_t{field} << 3) | static_cast<std::uint64_t>(wire_type));
}

// A varint field; negative values sign-extended to ten bytes.
inline std::string vf(std::uint32_t field, std::int64_t value) {
    return key(field, 0) + varint(static_cast<std::uint64_t>(value));
}

inline std::string f32(std::uint32_t field, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    std::string out = key(field, 5);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
    return out;
}

inline std::string f64(std::uint32_t field, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::string out = key(field, 1);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
    return out;
}

// A length-delimited field: a sub-message, a string or a packed run.
inline std::string ld(std::uint32_t field, std::string_view body) {
    return key(field, 2) + varint(body.size()) + std::string(body);
}

inline std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> bytes(const google::protobuf::Message& message) {
    return bytes(message.SerializeAsString());
}

}  // namespace wire_bytes
