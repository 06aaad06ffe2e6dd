#pragma once
// What was wrong with a peer's protocol-buffers message: one fault and the
// path of (message, field) pairs from the failing field out to the top-level
// message. Nothing of a refused message is used.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace protowire {

enum class WireFault : std::uint8_t {
    Truncated,        // a value, length or field runs past the end of its message
    OverlongVarint,   // more than ten bytes, or a tenth byte above 1
    BadKey,           // a key above 32 bits, wire type 6 or 7, or field number 0
    WrongWireType,    // a defined field sent with a wire type not its own
    BadGroup,         // a group closed without being opened, by another number, or never
    InvalidUtf8,      // a string field that is not UTF-8
    TooDeep,          // the nesting budget is used up
    TooManyElements,  // more list elements and sub-messages than a payload may carry
    TooLarge,         // a payload beyond what the parser takes
    Rejected,         // the protocol-buffers runtime refused what the checks let through
    Unconvertible,    // well-formed, but names no command or lacks a required part
};

std::string_view wire_fault_text(WireFault fault);

struct WireError {
    WireFault fault = WireFault::Truncated;
    // Innermost first, each "Message.field" (or "Message" alone where the
    // fault lies between fields, e.g. in a key).
    std::vector<std::string> path{};
    // A text of its own where the fault has one ("BehaviorCmdProto missing
    // command"); otherwise empty and the fault's text is used.
    std::string detail{};

    // e.g. "invalid UTF-8 at PrintCmd.text in GfxCommandProto.command".
    std::string text() const;
    bool operator==(const WireError&) const = default;
};

}  // namespace protowire
