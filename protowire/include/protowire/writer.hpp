#pragma once
// Canonical proto3 writing for the messages this program sends: fields in the
// order they are emitted (callers emit them by ascending number), singular
// fields only when they differ from their default, optional fields whenever
// present, embedded messages always. Each message is emitted twice, once to
// measure and once to write, so the output is allocated once at its exact
// length.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace protowire {

enum class WireType : std::uint8_t {
    Varint = 0,
    Fixed64 = 1,
    Len = 2,
    StartGroup = 3,
    EndGroup = 4,
    Fixed32 = 5,
};

constexpr std::size_t varint_size(std::uint64_t value) {
    std::size_t size = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++size;
    }
    return size;
}

// kWrite false measures, true writes into a buffer of the measured length.
template <bool kWrite>
class Sink {
  public:
    Sink() requires(!kWrite) = default;
    explicit Sink(std::uint8_t* out) requires kWrite : at_(out) {}

    std::size_t size() const { return size_; }

    // Singular fields: written only when not the default.
    void uint(std::uint32_t field, std::uint64_t value) {
        if (value != 0) varint_field(field, value);
    }
    // Sign-extended to 64 bits, so a negative value takes ten bytes.
    void int32(std::uint32_t field, std::int32_t value) {
        if (value != 0) varint_field(field, static_cast<std::uint64_t>(std::int64_t{value}));
    }
    void int64(std::uint32_t field, std::int64_t value) {
        if (value != 0) varint_field(field, static_cast<std::uint64_t>(value));
    }
    void boolean(std::uint32_t field, bool value) {
        if (value) varint_field(field, 1);
    }
    // Compared with 0.0, so -0.0 is left out and NaN is written.
    void float32(std::uint32_t field, float value) {
        if (value != 0.0f) float_field(field, value);
    }
    void text(std::uint32_t field, std::string_view value) {
        if (!value.empty()) len_field(field, value.data(), value.size());
    }
    void bytes(std::uint32_t field, std::span<const std::uint8_t> value) {
        if (!value.empty()) len_field(field, value.data(), value.size());
    }

    // Optional fields: written whenever present, default values included.
    template <typename T>
    void optional_uint(std::uint32_t field, const std::optional<T>& value) {
        if (value) varint_field(field, static_cast<std::uint64_t>(*value));
    }
    void optional_bool(std::uint32_t field, const std::optional<bool>& value) {
        if (value) varint_field(field, *value ? 1 : 0);
    }
    template <typename Text>
    void optional_text(std::uint32_t field, const std::optional<Text>& value) {
        if (value) len_field(field, value->data(), value->size());
    }

    // An embedded message, always written (an empty one as its key and a
    // zero length). `body` is called with a sink of either kind.
    template <typename Body>
    void message(std::uint32_t field, Body&& body) {
        Sink<false> inner;
        body(inner);
        header(field, inner.size());
        if constexpr (kWrite) {
            body(*this);
        } else {
            size_ += inner.size();
        }
    }

    // The key and length of an embedded message whose body follows.
    void header(std::uint32_t field, std::size_t length) {
        key(field, WireType::Len);
        varint(length);
    }

  private:
    void varint(std::uint64_t value) {
        if constexpr (kWrite) {
            while (value >= 0x80) {
                *at_++ = static_cast<std::uint8_t>(value | 0x80);
                value >>= 7;
            }
            *at_++ = static_cast<std::uint8_t>(value);
        } else {
            size_ += varint_size(value);
        }
    }
    void key(std::uint32_t field, WireType type) {
        varint((std::uint64_t{field} << 3) | static_cast<std::uint8_t>(type));
    }
    void raw(const void* data, std::size_t size) {
        if constexpr (kWrite) {
            if (size != 0) std::memcpy(at_, data, size);
            at_ += size;
        } else {
            size_ += size;
        }
    }
    void varint_field(std::uint32_t field, std::uint64_t value) {
        key(field, WireType::Varint);
        varint(value);
    }
    void float_field(std::uint32_t field, float value) {
        key(field, WireType::Fixed32);
        const auto bits = std::bit_cast<std::uint32_t>(value);
        const std::uint8_t little[4] = {
            static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
        raw(little, 4);
    }
    void len_field(std::uint32_t field, const void* data, std::size_t size) {
        key(field, WireType::Len);
        varint(size);
        raw(data, size);
    }

    std::uint8_t* at_ = nullptr;
    std::size_t size_ = 0;
};

using Sizer = Sink<false>;
using Writer = Sink<true>;

// The bytes of the message whose fields `body` emits; capacity equals size.
template <typename Body>
std::vector<std::uint8_t> encode(Body&& body) {
    Sizer sizer;
    body(sizer);
    std::vector<std::uint8_t> out(sizer.size());
    Writer writer(out.data());
    body(writer);
    return out;
}

// The bytes of a message whose only field is the embedded message `body`
// emits under `field`: the shape of every one-of envelope. The body is
// measured once; capacity equals size.
template <typename Body>
std::vector<std::uint8_t> encode_member(std::uint32_t field, Body&& body) {
    Sizer sizer;
    body(sizer);
    const std::size_t length = sizer.size();
    Sizer header;
    header.header(field, length);
    std::vector<std::uint8_t> out(header.size() + length);
    Writer writer(out.data());
    writer.header(field, length);
    body(writer);
    return out;
}

}  // namespace protowire
