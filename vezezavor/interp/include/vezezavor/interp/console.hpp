#pragma once
// The text-output and line-input roads of a run: where PRINT sends text that
// is not drawn on a screen, and where INPUT gets its line while no screen is
// open. Each run has its own pair, held by its contexts, so two runs in one
// process never write into each other's output.

#include <optional>
#include <string>

#include "common/expected.hpp"
#include "vozorode_protocol/gfx_command.hpp"

namespace vezezavor::interp {

class TextOutput {
  public:
    virtual ~TextOutput() = default;
    virtual common::Result<void> print(vozorode_protocol::PrintCmd command) = 0;
};

class LineInput {
  public:
    virtual ~LineInput() = default;
    // The typed line; none when the input was given up.
    virtual common::Result<std::optional<std::string>> read_line(
        vozorode_protocol::StartLineInputCmd request) = 0;
};

}  // namespace vezezavor::interp
