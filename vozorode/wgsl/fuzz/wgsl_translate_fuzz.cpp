// Any text through the WGSL-to-GLSL translator, as a server may send it:
// every input translates or is refused with a line and a reason, within
// the translator's limits.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vozorode/wgsl/translate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto program = vozorode::wgsl::translate_to_glsl(text);
    if (!program && program.error().empty()) std::abort();
    return 0;
}
