/*
 * Turns interpreter failures into error reports and ends the run. Each specialised helper builds
 * the text and hint for its error and passes them to runtime_error. runtime_error uses
 * build_error_report to add the current source location and friendly Markdown, sends the report to
 * the system service, and then stops the program's threads, timers, tick driver, graphics and
 * audio before asking for an exit. The other functions convert between the report type and the
 * system command, and pass parser and preprocessor text to the humaniser.
 */
#include "vezezavor/interp/runtime_error.hpp"

#include "vezezavor/audio_bus/audio_bus.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/run_stop.hpp"
#include "quasoerror/friendly.hpp"
#include "quasoerror/parse_error.hpp"
#include "vezezavor/graphics_bus/graphics_bus.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/threads/thread_manager.hpp"
#include "vezezavor/threads/timer_manager.hpp"

namespace vezezavor::interp {
namespace {

constexpr std::string_view kShaderKeyword = "SHADER";
constexpr std::string_view kShaderGpuHint =
    "This may be a bug in the shader compiler. Please report this issue.";
constexpr std::string_view kShaderCompileHint =
    "Check your SHADER block for syntax errors. Make sure all variables are defined and functions "
    "exist.";
constexpr std::string_view kDefineShaderHint =
    "Define a shader first with: SHADER \"Name\" ... END SHADER";
constexpr std::string_view kIndexHint =
    "You can check array size with `UBOUND()` first: `IF i <= UBOUND(arr) THEN value = arr(i)`";

// Joins the parts with a comma and a space, for example {"A", "B"} gives "A, B".
std::string join(std::span<const std::string> parts) {
    return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

// The report is taken by value, so its strings are moved into the command rather than copied.
system_service::SystemCommand to_system_command(quasoerror::ErrorReport report) {
    system_service::SystemCommand::Error error;
    error.keyword = std::move(report.keyword);
    error.message = std::move(report.message);
    error.friendly_message = std::move(report.friendly_message);
    error.file = std::move(report.file);
    error.line = report.line;
    error.column = report.column;
    error.hint = std::move(report.hint);
    return error;
}

std::optional<std::string> format_system_error_json(const system_service::SystemCommand& command) {
    const auto* error = std::get_if<system_service::SystemCommand::Error>(&command);
    // Only the Error alternative has JSON; any other command gives nullopt.
    if (!error) return std::nullopt;
    quasoerror::ErrorReport report;
    report.keyword = error->keyword;
    report.message = error->message;
    report.friendly_message = error->friendly_message;
    report.file = error->file;
    report.line = error->line;
    report.column = error->column;
    report.hint = error->hint;
    return quasoerror::format_system_error_json(report);
}

std::string humanize_parse_error(std::string_view parser_text,
                                 const preprocess::SourceMap* source_map) {
    // With no source map the parser text is humanised without file and line translation.
    if (!source_map) return quasoerror::humanize_parse_error(parser_text);
    std::vector<quasoerror::SourceLine> lines;
    lines.reserve(source_map->size());
    for (const auto& entry : *source_map) {
        // An entry with no file gives an empty view. The views point into the source map, which
        // outlives the call.
        lines.push_back(
            {entry.file ? std::string_view(*entry.file) : std::string_view(), entry.line});
    }
    return quasoerror::humanize_parse_error(parser_text,
                                            std::span<const quasoerror::SourceLine>(lines));
}

std::string humanize_preprocess_error(std::string_view message) {
    return quasoerror::humanize_preprocess_error(message);
}

quasoerror::ErrorReport build_error_report(const ExecContext& context, std::string_view keyword,
                                           std::string_view message,
                                           std::optional<std::string_view> hint) {
    const auto loc = context.current_loc();
    const std::optional<std::string> hint_text =
        hint ? std::optional<std::string>(*hint) : std::nullopt;
    quasoerror::ErrorReport report;
    // An empty keyword leaves the report's keyword unset rather than empty.
    if (!keyword.empty()) report.keyword = std::string(keyword);
    report.message = std::string(message);
    // The text names the file only outside the main program, where a bare
    // line number would point into the wrong file.
    const bool elsewhere =
        loc && loc->file && !(context.main_file() && *context.main_file() == *loc->file);
    report.friendly_message = quasoerror::format_runtime_error_markdown(
        keyword, message, hint_text,
        elsewhere ? std::optional<std::string>(*loc->file) : std::nullopt, loc ? loc->line : 0,
        loc ? loc->column : 0);
    // With no current location the report carries no file, line or column, and the friendly text
    // gets line and column 0.
    if (loc) {
        if (loc->file) report.file = *loc->file;
        report.line = loc->line;
        report.column = loc->column;
    }
    report.hint = hint_text;
    return report;
}

void runtime_error(ExecContext& context, std::string_view keyword, std::string_view message,
                   std::optional<std::string_view> hint) {
    // The report goes out before anything is torn down and the exit command goes out last, so the
    // host receives the error ahead of the exit. Send results are ignored because the run ends
    // either way.
    quasoerror::ErrorReport report = build_error_report(context, keyword, message, hint);
    system_service::SystemServiceClient* system = context.system_client();
    if (system) (void)system->send(to_system_command(std::move(report)));
    // Halting first marks the current context as stopped before the language threads and timers
    // are stopped.
    context.halt();
    if (ThreadManager* threads = context.thread_manager()) threads->stop_all();
    // The error ends the program: firings under way end as language threads do.
    if (TimerManager* timers = context.timer_manager()) timers->stop_all(FiringUnderWay::Ends);
    if (TickDriver* ticks = context.tick_driver()) ticks->stop();
    if (GraphicsBus* bus = context.graphics())
        (void)bus->client().send(vozorode_protocol::ResetGraphicsCmd{});
    if (AudioBus* audio = context.audio_bus()) (void)audio->stop_all();
    if (system) (void)system->send(system_service::SystemCommand::Exit{kErrorExitCode});
}

// Building the report needs new strings, and these can throw when memory is short. If anything
// throws, the request to stop for lack of memory and the halt are still made, and nothing escapes
// this noexcept function.
void out_of_memory_error(ExecContext& context, std::string_view message) noexcept {
    try {
        runtime_error(context, "", message, kOutOfMemoryHint);
        return;
    } catch (...) {
    }
    common::run_stop::request_out_of_memory();
    context.halt();
}

// Builds a report without any context, so it has no keyword, file or position.
system_service::SystemCommand out_of_memory_report() {
    quasoerror::ErrorReport report;
    report.message = std::string(kOutOfMemory);
    report.hint = std::string(kOutOfMemoryHint);
    report.friendly_message = quasoerror::format_runtime_error_markdown(
        "", kOutOfMemory, report.hint, std::nullopt, 0, 0);
    return to_system_command(std::move(report));
}

void graphics_error(ExecContext& context, std::string_view keyword, std::string_view message) {
    const std::string friendly = quasoerror::humanize_gfx_message(keyword, message);
    const std::string full = fmt::format("Graphics error in {}: {}", keyword, message);
    // When the humaniser returns the message unchanged there is nothing friendlier to add, so no
    // hint is given. Otherwise its text becomes the hint.
    if (friendly == message) {
        runtime_error(context, keyword, full);
    } else {
        runtime_error(context, keyword, full, friendly);
    }
}

void wrong_arg_count(ExecContext& context, std::string_view name, std::size_t expected,
                     std::size_t got, std::span<const std::string> param_names) {
    // For name F with parameters {A, B} the signature reads "F(A, B)"; with no parameters it reads
    // "F()".
    const std::string signature = param_names.empty()
                                      ? fmt::format("{}()", name)
                                      : fmt::format("{}({})", name, join(param_names));
    const std::string message = fmt::format(
        "Wrong number of arguments for '{}': expected {}, got {}\n  Expected signature: {}", name,
        expected, got, signature);
    // Chooses singular or plural: an expected count of 1 reads "1 argument is", and 2 reads "2
    // arguments are".
    const std::string hint = fmt::format(
        "Check the function signature above - it shows exactly what {} argument{} {} needed!",
        expected, expected == 1 ? "" : "s", expected == 1 ? "is" : "are");
    runtime_error(context, "", message, hint);
}

void shader_gpu_error(ExecContext& context, std::string_view shader, std::string_view detail) {
    runtime_error(context, kShaderKeyword,
                  fmt::format("Failed to create shader '{}': {}", shader, detail), kShaderGpuHint);
}

void shader_compile_error(ExecContext& context, std::string_view shader, std::string_view detail) {
    runtime_error(context, kShaderKeyword,
                  fmt::format("Shader compilation failed for '{}': {}", shader, detail),
                  kShaderCompileHint);
}

void shader_not_found(ExecContext& context, std::string_view keyword, std::string_view shader,
                      std::span<const std::string> defined_shaders) {
    // With no shaders defined the hint shows how to define one; otherwise it lists the names that
    // do exist.
    const std::string hint = defined_shaders.empty()
                                 ? std::string(kDefineShaderHint)
                                 : fmt::format("Available shaders: {}", join(defined_shaders));
    runtime_error(context, keyword, fmt::format("Shader '{}' not found", shader), hint);
}

void index_out_of_bounds_with_shape(ExecContext& context, std::string_view array_name,
                                    std::span<const std::int64_t> indices,
                                    std::optional<std::span<const std::size_t>> dimension_sizes) {
    // For array A, indices {4, 1} and sizes {3, 5}, the message is "Array index out of bounds:
    // A(4, 1) - valid bounds are (0-2, 0-4)".
    const std::string index_text = fmt::format("{}", fmt::join(indices, ", "));
    std::string message;
    if (dimension_sizes) {
        std::vector<std::string> ranges;
        // A dimension of size 0 shows as 0-0 instead of letting size - 1 wrap to a huge unsigned
        // value.
        for (const std::size_t size : *dimension_sizes)
            ranges.push_back(fmt::format("0-{}", size == 0 ? 0 : size - 1));
        message = fmt::format("Array index out of bounds: {}({}) - valid bounds are ({})",
                              array_name, index_text, join(ranges));
    } else {
        message = fmt::format("Array index out of bounds: {}({})", array_name, index_text);
    }
    runtime_error(context, "", message, kIndexHint);
}

}  // namespace vezezavor::interp
