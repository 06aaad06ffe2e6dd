#pragma once
// Where INPUT gets its line while the context has no graphics bus. Without
// a source installed, INPUT reads standard input as the player's main loop
// does when no window exists.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "vezezavor/value/value.hpp"
#include "vozorode_protocol/gfx_command.hpp"

namespace vozorode_protocol {
class GfxServiceClient;
}

namespace vezezavor::exec {

class LineInputSource {
  public:
    virtual ~LineInputSource() = default;
    // The typed line; none when the input was given up.
    virtual common::Result<std::optional<std::string>> read_line(
        vozorode_protocol::StartLineInputCmd request) = 0;
};

void set_line_input(std::shared_ptr<LineInputSource> source);

// The value a piece of typed or read text stands for: an Integer when it is
// one that fits 64 bits, else a Float when it is a decimal number, else the
// text itself.
Value text_to_value(std::string_view text);
// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

// A source that sends every request as a blocking graphics command.
std::shared_ptr<LineInputSource> line_input_over(
    std::shared_ptr<vozorode_protocol::GfxServiceClient> client);

}  // namespace vezezavor::exec
