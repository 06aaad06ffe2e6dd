/*
 * Builds the one-line JSON runtime error report. The keyword documentation is looked up before
 * anything is written. Every later field then adds its own leading comma after the fixed type
 * entry, so the object never needs trailing-comma handling. Optional keys are left out when
 * absent; line and column are always written, even when they are 0.
 */
#include "quasoerror/error_report.hpp"

#include <fmt/format.h>

#include <string_view>

#include "common/string_escape.hpp"

#include "quasoerror/keyword_docs.hpp"

namespace quasoerror {
namespace {

// The leading comma is correct only because the type entry is always written first. The value goes
// through the shared JSON string escaper, so quotes and line feeds inside it cannot break the
// one-line form.
void append_string_field(std::string& out, std::string_view key, std::string_view value) {
    out += ",\"";
    out += key;
    out += "\":";
    common::append_json_string(out, value);
}

// The number is written in fmt's plain decimal form, so a line of 0 appears as 0 rather than being
// dropped.
void append_number_field(std::string& out, std::string_view key, std::uint64_t value) {
    out += ",\"";
    out += key;
    out += "\":";
    out += fmt::format("{}", value);
}

}  // namespace

std::string format_system_error_json(const ErrorReport& report) {
    // A keyword that is present but empty counts as no keyword, so neither its key nor
    // documentation is written.
    const bool has_keyword = report.keyword && !report.keyword->empty();
    std::optional<std::string> documentation;
    if (has_keyword) {
        if (auto doc = get_keyword_doc(*report.keyword)) documentation = doc->format_for_error();
    }

    std::string out = "{\"type\":\"runtime_error\"";
    if (has_keyword) append_string_field(out, "keyword", *report.keyword);
    append_string_field(out, "message", report.message);
    if (report.friendly_message)
        append_string_field(out, "friendly_message", *report.friendly_message);
    if (report.file) append_string_field(out, "file", *report.file);
    append_number_field(out, "line", report.line);
    append_number_field(out, "column", report.column);
    if (report.hint) append_string_field(out, "hint", *report.hint);
    if (documentation) append_string_field(out, "documentation", *documentation);
    out += '}';
    return out;
}

}  // namespace quasoerror
