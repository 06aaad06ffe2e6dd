#pragma once
// Checks GLSL programs with the reference compiler, glslangValidator.

#include <optional>
#include <string>
#include <vector>

#include "vozorode/wgsl/translate.hpp"

namespace vozorode::wgsl::testing {

bool glslang_available();

// Compiles and links both stages; nothing when they are accepted, else the
// compiler's report.
std::optional<std::string> glslang_errors(const GlslProgram& program);

}  // namespace vozorode::wgsl::testing
