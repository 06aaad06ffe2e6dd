// libFuzzer target for the JSON value reader (DESERIALIZE$ and the JSON
// builtins): parsing, conversion to a value, and the value written back.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vezezavor/builtins/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vezezavor;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)builtins::parse_json(text);
    const Value value = builtins::strings::json_to_value(text);
    (void)builtins::strings::value_to_json(value);
    return 0;
}
