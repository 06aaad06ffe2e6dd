#pragma once
// Whole-file replacement through a temporary file and a rename.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace vezezavor::io::detail {

// Called with the finished temporary file just before the rename; returning
// false stops there, as a crash at that moment would (tests only).
using BeforeRename = bool (*)(const std::filesystem::path& temporary);

// Writes `content` to a new file beside `target` (same folder, so the rename
// cannot cross file systems), flushes it to disk and renames it over
// `target`. The target is either left as it was or holds the whole content.
// An existing target's permission bits are kept. The error is the operating
// system's description.
common::Result<void, std::string> replace_file(const std::filesystem::path& target,
                                               std::string_view content,
                                               BeforeRename before_rename = nullptr);

}  // namespace vezezavor::io::detail
