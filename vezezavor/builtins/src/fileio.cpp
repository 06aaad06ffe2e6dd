/*
 * Implements the eight file builtins as bodies over a CallContext. Handle queries go to the
 * file-handle manager after the handle is cut to 8 bits, file names go to the I/O bus, and DATA
 * block names go to the manager's block store. LOADTEXT, LOADJSON and ASARRAY report a failure
 * through runtime_error and still return an empty value of their usual kind, so the caller gets a
 * result on every path.
 */
#include "vezezavor/builtins/fileio.hpp"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vezezavor/io/file_handle_manager.hpp"
#include "vezezavor/io/io_bus.hpp"
#include "vezezavor/io/load_caps.hpp"

namespace vezezavor::builtins::fileio {

namespace {

// A String argument is used as written and any other value by its display text, so FILEEXISTS(12)
// asks for the file named by 12's printed form.
std::string text_of(const Value& value) {
    return value.is_string() ? std::string(value.as_string()) : value.display_text();
}

Value eof_body(CallContext& context, std::span<Value> args) {
    return Value(context.file_handles().eof(handle_number(args[0])) ? 1 : 0);
}

Value loadtext_body(CallContext& context, std::span<Value> args) {
    // The cap is handed to the bus, and the bus's error text is reported unchanged under the
    // keyword.
    auto text = context.io_bus().load_text(text_of(args[0]), io::kTextFileCap);
    if (!text) {
        context.runtime_error("LOADTEXT", text.error(), std::nullopt);
        return Value("");
    }
    return Value(*text);
}

Value loadjson_body(CallContext& context, std::span<Value> args) {
    constexpr std::string_view kKeyword = "LOADJSON";
    auto text = context.io_bus().load_text(text_of(args[0]), io::kTextFileCap);
    if (!text) {
        context.runtime_error(kKeyword, text.error(), std::nullopt);
        return Value(Object());
    }
    // The text is parsed with parse_json's depth check, so a file nested deeper than kMaxJsonDepth
    // fails here with kJsonTooDeepParseMessage after the prefix.
    auto tree = parse_json(*text);
    if (!tree) {
        context.runtime_error(kKeyword, std::string(kJsonParseErrorPrefix) + tree.error(),
                              kJsonParseErrorHint);
        return Value(Object());
    }
    // Uses the FromMap member mapping, not the sorted-set one that DESERIALIZE$ uses.
    return json_to_value(*tree);
}

Value fileexists_body(CallContext& context, std::span<Value> args) {
    return Value(context.io_bus().file_exists(text_of(args[0])) ? 1 : 0);
}

Value asarray_body(CallContext& context, std::span<Value> args) {
    const std::string name = text_of(args[0]);
    auto values = context.file_handles().get_block_values(name);
    if (!values) {
        // The message is a string_view constant rather than a literal, so it is formatted through
        // fmt::runtime.
        context.runtime_error("ASARRAY", fmt::format(fmt::runtime(kBlockNotFoundMessage), name),
                              std::nullopt);
        return Value(ArrayRef::new_1d({}));
    }
    // The block's values become a new one-dimensional array with one element per value.
    return Value(ArrayRef::new_1d(std::move(*values)));
}

Value isopen_body(CallContext& context, std::span<Value> args) {
    return Value(context.file_handles().is_open(handle_number(args[0])) ? 1 : 0);
}

Value loc_body(CallContext& context, std::span<Value> args) {
    return Value(context.file_handles().loc(handle_number(args[0])));
}

Value lof_body(CallContext& context, std::span<Value> args) {
    return Value(context.file_handles().lof(handle_number(args[0])));
}

constexpr BuiltinSpec kBuiltins[] = {
    {"EOF", {"HANDLE"}, 1, eof_body},
    {"LOADTEXT", {"FILENAME"}, 1, loadtext_body},
    {"LOADJSON", {"FILENAME"}, 1, loadjson_body},
    {"FILEEXISTS", {"FILENAME"}, 1, fileexists_body},
    {"ASARRAY", {"BLOCKNAME"}, 1, asarray_body},
    {"ISOPEN", {"HANDLE"}, 1, isopen_body},
    {"LOC", {"HANDLE"}, 1, loc_body},
    {"LOF", {"HANDLE"}, 1, lof_body},
};

}  // namespace

// Keeps the low 8 bits through an unsigned cast, so negative handles wrap as well: -1 gives 255
// and 257 gives 1.
std::uint8_t handle_number(const Value& handle) {
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(handle.to_integer()) & 0xFF);
}

std::span<const BuiltinSpec> builtins() {
    return kBuiltins;
}

}  // namespace vezezavor::builtins::fileio
