/*
 * Turns a WireError into one line of text. It starts with the detail if one is set, otherwise the
 * fault's text. Then comes the path, with the innermost entry after "at" and each outer one after
 * "in".
 */
#include "protowire/wire_error.hpp"

#include <array>

namespace protowire {

namespace {

// Indexed by the value of WireFault, so the entries must follow the enum's order.
constexpr std::array<std::string_view, 11> kFaultTexts{
    "runs past the end of its message",
    "over-long varint",
    "invalid field key",
    "wrong wire type",
    "unbalanced group",
    "invalid UTF-8",
    "nested too deeply",
    "too many list elements and sub-messages",
    "payload too large",
    "refused by the protocol-buffers parser",
    "cannot be converted",
};

}  // namespace

std::string_view wire_fault_text(WireFault fault) {
    const auto index = static_cast<std::size_t>(fault);
    return index < kFaultTexts.size() ? kFaultTexts[index] : "malformed";
}

std::string WireError::text() const {
    std::string out(detail.empty() ? wire_fault_text(fault) : std::string_view(detail));
    for (std::size_t i = 0; i < path.size(); ++i) {
        out.append(i == 0 ? " at " : " in ");
        out.append(path[i]);
    }
    return out;
}

}  // namespace protowire
