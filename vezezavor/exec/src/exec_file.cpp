// DATA, OPEN, OPEN DATA, READ, LINE INPUT, PRINT #, CLOSE, SAVETEXT and
// SAVEJSON over the run's handle table and I/O bus.
//
// The syntax tree keeps whatever number follows "#"; the handle table knows
// 0 to 255 only, so a larger number is refused here before it could wrap
// onto another handle.

#include <fmt/format.h>

#include "executors_runtime.hpp"
#include "texts_runtime.hpp"
#include "vezezavor/builtins/json.hpp"
#include "vezezavor/exec/console_input.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/io/file_handle_manager.hpp"
#include "vezezavor/io/io_bus.hpp"

namespace vezezavor::exec {
namespace {

using filehandle::HandleNumber;

// The largest handle number the table accepts. checked_handle and exec_close both compare against
// it before narrowing to HandleNumber.
constexpr ast::FileHandle kMaxHandle = 255;

// Narrows the number, or reports kBadFileNumber under the statement's keyword and returns nullopt.
// Every caller returns at once on nullopt, so 256 is refused rather than narrowed.
std::optional<HandleNumber> checked_handle(ast::FileHandle handle, std::string_view keyword,
                                           ExecContext& ctx) {
    if (handle > kMaxHandle) {
        interp::runtime_error(ctx, keyword,
                              fmt::format(fmt::runtime(texts::kBadFileNumber), handle));
        return std::nullopt;
    }
    return static_cast<HandleNumber>(handle);
}

// Evaluates the items in order and joins their display texts with single spaces. For items showing
// "A" and "B" this gives "A B"; an empty list gives an empty string.
std::string joined_text(std::span<const ast::Expr> items, ExecContext& ctx) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ' ';
        // Halting is not checked between items; exec_print_file checks it once, after the whole
        // join.
        eval_expr(items[i], ctx).append_display(text);
    }
    return text;
}

}  // namespace

// All values are evaluated before registration, so a halt part-way registers nothing. Without a
// handle table, the values are dropped without an error.
void exec_data_block(const ast::Stmt::DataBlock& s, ExecContext& ctx) {
    std::vector<Value> values = eval_exprs(s.values, ctx);
    if (ctx.is_halted()) return;
    if (auto* files = ctx.file_handles()) files->register_data_block(s.name, std::move(values));
}

void exec_open_data(const ast::Stmt::OpenData& s, ExecContext& ctx) {
    const auto handle = checked_handle(s.handle, texts::kOpenDataKeyword, ctx);
    auto* files = ctx.file_handles();
    // A refused number has already been reported. A missing handle table ends the statement
    // silently.
    if (!handle || !files) return;
    auto opened = files->open_data(*handle, s.name);
    if (!opened) interp::runtime_error(ctx, texts::kOpenDataKeyword, opened.error());
}

void exec_open_file(const ast::Stmt::OpenFile& s, ExecContext& ctx) {
    // The path is evaluated before the handle number is checked, so an error in the path is
    // reported first.
    const std::string path = eval_expr(s.path, ctx).display_text();
    if (ctx.is_halted()) return;
    const auto handle = checked_handle(s.handle, texts::kOpenKeyword, ctx);
    auto* files = ctx.file_handles();
    io::IoBus* io = ctx.io_bus();
    if (!handle || !files || !io) return;
    auto opened = files->open_file(
        *handle, path, filehandle::file_mode_from_code(static_cast<std::int64_t>(s.mode)), *io);
    if (!opened) interp::runtime_error(ctx, texts::kOpenKeyword, opened.error());
}

// The handle's kind picks the source. A DATA handle gives each variable the block's next value, a
// file handle gives each variable one line, and any other handle is reported as not open.
void exec_read(const ast::Stmt::Read& s, ExecContext& ctx) {
    const auto handle = checked_handle(s.handle, texts::kReadKeyword, ctx);
    auto* files = ctx.file_handles();
    if (!handle || !files) return;
    if (files->is_data_handle(*handle)) {
        for (const std::string& name : s.variables) {
            auto value = files->read_data_value(*handle);
            // The first failed read stops the statement; variables already assigned keep their new
            // values.
            if (!value) {
                interp::runtime_error(ctx, texts::kReadKeyword, value.error());
                return;
            }
            ctx.set(name, std::move(*value));
            if (ctx.is_halted()) return;
        }
        return;
    }
    if (!files->is_file_handle(*handle)) {
        interp::runtime_error(
            ctx, texts::kReadKeyword,
            fmt::format(fmt::runtime(filehandle::kHandleNotOpenMessage), *handle));
        return;
    }
    for (const std::string& name : s.variables) {
        auto line = files->read_line(*handle);
        if (!line) {
            interp::runtime_error(ctx, texts::kReadKeyword, line.error());
            return;
        }
        // The inner optional is empty at end of file, as distinct from a read error; reaching the
        // end is reported as kEndOfFile.
        if (!*line) {
            interp::runtime_error(ctx, texts::kReadKeyword, texts::kEndOfFile);
            return;
        }
        // Only the trimmed text is parsed. A line "  42 " becomes the value read from "42", while
        // a line that parses to a string is stored with its spaces.
        Value value = text_to_value(trim_unicode_space(**line));
        // A word keeps the spaces around it; only numbers are trimmed.
        if (value.is_string()) value = Value(**line);
        ctx.set(name, std::move(value));
        if (ctx.is_halted()) return;
    }
}

// Unlike READ, this reads exactly one line and leaves the handle's kind to read_line. At end of
// file the variable gets an empty string instead of an error.
void exec_line_input(const ast::Stmt::LineInput& s, ExecContext& ctx) {
    const auto handle = checked_handle(s.handle, texts::kLineInputKeyword, ctx);
    auto* files = ctx.file_handles();
    if (!handle || !files) return;
    auto line = files->read_line(*handle);
    if (!line) {
        interp::runtime_error(ctx, texts::kLineInputKeyword, line.error());
        return;
    }
    ctx.set(s.variable, Value(line->value_or(std::string())));
}

void exec_print_file(const ast::Stmt::PrintFile& s, ExecContext& ctx) {
    // The items are evaluated before the handle is checked, so a bad handle number is reported
    // only after all the items have run.
    const std::string text = joined_text(s.items, ctx);
    if (ctx.is_halted()) return;
    const auto handle = checked_handle(s.handle, texts::kPrintFileKeyword, ctx);
    auto* files = ctx.file_handles();
    if (!handle || !files) return;
    auto written = files->write_line(*handle, text);
    if (!written) interp::runtime_error(ctx, texts::kPrintFileKeyword, written.error());
}

void exec_close(const ast::Stmt::Close& s, ExecContext& ctx) {
    auto* files = ctx.file_handles();
    io::IoBus* io = ctx.io_bus();
    // Without a handle table or an I/O bus, CLOSE does nothing; each close result is discarded.
    if (!files || !io) return;
    for (const ast::FileHandle handle : s.handles) {
        // A number beyond the table cannot be open, and CLOSE reports nothing.
        if (handle > kMaxHandle) continue;
        (void)files->close(static_cast<HandleNumber>(handle), *io);
    }
}

void exec_save_text(const ast::Stmt::SaveText& s, ExecContext& ctx) {
    // The file name is evaluated first, as written.
    const std::string file = eval_expr(s.path, ctx).display_text();
    if (ctx.is_halted()) return;
    const std::string content = eval_expr(s.content, ctx).display_text();
    if (ctx.is_halted()) return;
    io::IoBus* io = ctx.io_bus();
    // Both expressions have already been evaluated, so a missing I/O bus skips only the write.
    if (!io) return;
    auto saved = io->save_text(file, content);
    if (!saved) interp::runtime_error(ctx, texts::kSaveTextKeyword, saved.error());
}

void exec_save_json(const ast::Stmt::SaveJson& s, ExecContext& ctx) {
    const std::string file = eval_expr(s.path, ctx).display_text();
    if (ctx.is_halted()) return;
    const Value value = eval_expr(s.value, ctx);
    if (ctx.is_halted()) return;
    // The conversion runs before the bus is looked up; a value that cannot become JSON is reported
    // and nothing is written.
    auto json = builtins::strings::value_to_json(value);
    if (!json) {
        interp::runtime_error(ctx, texts::kSaveJsonKeyword, json.error());
        return;
    }
    io::IoBus* io = ctx.io_bus();
    if (!io) return;
    // The JSON text is written through the same save_text path as SAVETEXT.
    auto saved = io->save_text(file, *json);
    if (!saved) interp::runtime_error(ctx, texts::kSaveJsonKeyword, saved.error());
}

}  // namespace vezezavor::exec
