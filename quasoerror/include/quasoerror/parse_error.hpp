#pragma once
// Friendly texts for the errors that stop a game before it runs: syntax
// errors (a full Markdown report) and IMPORT preprocessor errors (one
// sentence).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quasoerror {

// One line of the combined program text: the file it came from and its
// 1-based line there.
struct SourceLine {
    std::string_view file;
    std::uint64_t line = 0;
};

// `parser_text` is the parser's multi-line error text; `source_map`, when
// given, has one entry per line of the combined text (entry i for line i + 1).
std::string humanize_parse_error(
    std::string_view parser_text,
    std::optional<std::span<const SourceLine>> source_map = std::nullopt);

std::string humanize_preprocess_error(std::string_view message);

}  // namespace quasoerror
