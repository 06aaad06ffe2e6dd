#pragma once
// The one way a running program reports an error: the friendly report goes
// to the player, the calling context halts, and the player is asked to end
// the program with exit code 1. The constructors give frequent errors their
// keyword, message and hint. The caller then ends its step as on any other
// failure; the halted flag stops the context before its next statement.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quasoerror/error_report.hpp"
#include "vezezavor/preprocess/preprocess.hpp"
#include "vezezavor/system/system_service.hpp"

namespace vezezavor::interp {

class ExecContext;

// The system channel's error command for a report.
system_service::SystemCommand to_system_command(quasoerror::ErrorReport report);

// The one-line JSON object the player writes on standard error for an error
// report; none for any other command.
std::optional<std::string> format_system_error_json(const system_service::SystemCommand& command);

// The friendly texts of the errors that stop a game before it runs; the
// source map, when given, names the file and line of a syntax error.
std::string humanize_parse_error(std::string_view parser_text,
                                 const preprocess::SourceMap* source_map = nullptr);
std::string humanize_preprocess_error(std::string_view message);

// The report as it is sent: keyword absent when empty, the friendly Markdown
// text, and the context's current file, line and column.
quasoerror::ErrorReport build_error_report(const ExecContext& context, std::string_view keyword,
                                           std::string_view message,
                                           std::optional<std::string_view> hint);

void runtime_error(ExecContext& context, std::string_view keyword, std::string_view message,
                   std::optional<std::string_view> hint = std::nullopt);

// The exit code the player ends with after a runtime error.
inline constexpr std::int32_t kErrorExitCode = 1;

inline constexpr std::string_view kOutOfMemory = "out of memory";
inline constexpr std::string_view kOutOfMemoryHint =
    "A string, array or list grew without end: check the loop that builds it.";

// The "out of memory" report from a thread whose allocation failed, with
// `message` (kOutOfMemory, or the size limit that was passed). Never
// throws: when even the report cannot be made, the player is asked to stop
// the run and reports it itself (common/run_stop.hpp).
void out_of_memory_error(ExecContext& context, std::string_view message) noexcept;

// The same report where no program position is known: the player's own,
// for a thread that ran out of memory without a context to report through.
system_service::SystemCommand out_of_memory_report();

void graphics_error(ExecContext& context, std::string_view keyword, std::string_view message);
void wrong_arg_count(ExecContext& context, std::string_view name, std::size_t expected,
                     std::size_t got, std::span<const std::string> param_names);
void shader_gpu_error(ExecContext& context, std::string_view shader, std::string_view detail);
void shader_compile_error(ExecContext& context, std::string_view shader, std::string_view detail);
void shader_not_found(ExecContext& context, std::string_view keyword, std::string_view shader,
                      std::span<const std::string> defined_shaders);
void index_out_of_bounds_with_shape(ExecContext& context, std::string_view array_name,
                                    std::span<const std::int64_t> indices,
                                    std::optional<std::span<const std::size_t>> dimension_sizes);

}  // namespace vezezavor::interp
