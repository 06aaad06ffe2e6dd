/*
 * Turns DAP request JSON into typed argument structs and turns typed results back into JSON.
 * parse_json_text makes two passes. A SAX pass with Validator first rejects bad syntax, over-deep
 * nesting and repeated keys, and then a DOM parse builds the value. Record wraps one parsed object
 * or positional array and offers typed field readers whose errors name the field; the read_*
 * functions chain them through VZ_TRY and return the first error. The writers go the other way:
 * put_optional leaves absent members out, and write_response and write_event build the outer
 * message text by hand.
 */
#include <fmt/format.h>

#include <limits>
#include <set>

#include "vezezavor/debug/dap/types.hpp"

namespace vezezavor::debug::dap {
namespace {

using common::unexpected;

// Checks what the DOM parser lets through: nesting depth and keys given
// twice in one object. Aborts at the first problem.
class Validator final : public nlohmann::json_sax<Json> {
  public:
    // Message for the first problem found; parse_json_text supplies a generic one when it is left
    // empty.
    std::string error;

    // Scalars are never checked; only containers and keys matter.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Each object pushes a fresh key set, and enter then checks the depth including this
    // container.
    bool start_object(std::size_t) override {
        keys_.emplace_back(std::set<std::string>{});
        return enter();
    }
    bool key(string_t& key) override {
        // keys_.back() holds a set only inside an object. insert returning false means the key was
        // already seen in this same object, so {"a":1,"a":2} fails while {"a":{"a":1}} passes.
        if (!keys_.empty() && keys_.back().has_value() && !keys_.back()->insert(key).second) {
            error = fmt::format("duplicate field `{}`", key);
            return false;
        }
        return true;
    }
    // Popping restores the enclosing container's key set.
    bool end_object() override {
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        // Arrays push nullopt so the stack depth still counts them without tracking keys.
        keys_.emplace_back(std::nullopt);
        return enter();
    }
    bool end_array() override {
        keys_.pop_back();
        return true;
    }
    // Keeps the library's own message for syntax errors.
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

  private:
    bool enter() {
        // keys_ already holds the new container, so with a limit of 3, "[[[1]]]" passes and
        // "[[[[1]]]]" fails.
        if (keys_.size() > static_cast<std::size_t>(kMaxJsonDepth)) {
            error = fmt::format("recursion limit exceeded: nesting deeper than {} levels",
                                kMaxJsonDepth);
            return false;
        }
        return true;
    }
    // One entry per open container, innermost last.
    std::vector<std::optional<std::set<std::string>>> keys_;
};

// Phrases used in type errors; binary and discarded values fall under "a value".
std::string_view kind_name(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a floating-point number";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        default:
            return "a value";
    }
}

// Example: key "line", expected "an integer" and a found value of "7" give "invalid type for
// `line`: expected an integer, found a string".
std::string wrong_type(std::string_view key, std::string_view expected, const Json& found) {
    return fmt::format("invalid type for `{}`: expected {}, found {}", key, expected,
                       kind_name(found));
}

// The members of one record, from a JSON object or from an array holding
// them in the record's order.
class Record {
  public:
    // Fails unless value is an object or an array. The Record keeps a pointer to value, so value
    // must outlive it, and names gives the member order used when value is an array.
    static common::Result<Record> open(const Json& value, std::string_view what,
                                       std::vector<std::string_view> names) {
        if (!value.is_object() && !value.is_array()) {
            return unexpected(
                fmt::format("invalid type: {}, expected struct {}", kind_name(value), what));
        }
        return Record(value, std::move(names));
    }

    // Null when the member is absent.
    const Json* field(std::string_view name) const {
        // Objects are looked up by key. For an array, the name's position in names_ picks the
        // element, so with names {"seq","type"} the array [5,"request"] reads seq as 5. A name not
        // in names_, or one whose position lies past the array's end, counts as absent.
        if (value_->is_object()) {
            auto it = value_->find(std::string(name));
            return it == value_->end() ? nullptr : &*it;
        }
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) return i < value_->size() ? &(*value_)[i] : nullptr;
        }
        return nullptr;
    }

    common::Result<std::int64_t> required_int(std::string_view name) const {
        const Json* v = field(name);
        // A missing field is an error; a present null falls through to as_int and fails as a wrong
        // type.
        if (!v) return unexpected(fmt::format("missing field `{}`", name));
        return as_int(name, *v);
    }
    common::Result<std::optional<std::int64_t>> optional_int(std::string_view name) const {
        const Json* v = field(name);
        // Null counts as absent for optional fields.
        if (!v || v->is_null()) return std::optional<std::int64_t>();
        auto i = as_int(name, *v);
        if (!i) return unexpected(i.error());
        return std::optional<std::int64_t>(*i);
    }
    common::Result<std::string> required_string(std::string_view name) const {
        const Json* v = field(name);
        if (!v) return unexpected(fmt::format("missing field `{}`", name));
        if (!v->is_string()) return unexpected(wrong_type(name, "a string", *v));
        return v->get<std::string>();
    }
    common::Result<std::optional<std::string>> optional_string(std::string_view name) const {
        const Json* v = field(name);
        // As with optional_int, a null is treated as absent rather than as a wrong type.
        if (!v || v->is_null()) return std::optional<std::string>();
        if (!v->is_string()) return unexpected(wrong_type(name, "a string", *v));
        return std::optional<std::string>(v->get<std::string>());
    }
    // Absent gives false; present it must be a boolean (null included).
    common::Result<bool> strict_bool(std::string_view name) const {
        const Json* v = field(name);
        if (!v) return false;
        if (!v->is_boolean()) return unexpected(wrong_type(name, "a boolean", *v));
        return v->get<bool>();
    }

  private:
    // Private so that every Record has passed the object-or-array check in open.
    Record(const Json& value, std::vector<std::string_view> names)
        : value_(&value), names_(std::move(names)) {}

    // Only integer JSON numbers pass, so 3.0 is a float and fails. An unsigned value above
    // INT64_MAX, such as 9223372036854775808, is reported as out of range instead of wrapping.
    static common::Result<std::int64_t> as_int(std::string_view name, const Json& v) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return unexpected(
                    fmt::format("invalid value for `{}`: {} is out of range", name, u));
            return static_cast<std::int64_t>(u);
        }
        if (v.is_number_integer()) return v.get<std::int64_t>();
        return unexpected(wrong_type(name, "an integer", v));
    }

    const Json* value_;
    std::vector<std::string_view> names_;
};

// Declares var##_result and var in the enclosing scope and returns the error early, so each var
// name can be used only once per scope.
#define VZ_TRY(var, expr)                                       \
    auto var##_result = (expr);                                 \
    if (!var##_result) return unexpected(var##_result.error()); \
    auto var = std::move(*var##_result)

common::Result<Source> read_source(const Json& value) {
    // All three members are optional; an empty object gives a Source with nothing set.
    auto record = Record::open(value, "Source", {"name", "path", "sourceReference"});
    if (!record) return unexpected(record.error());
    Source source;
    VZ_TRY(name, record->optional_string("name"));
    VZ_TRY(path, record->optional_string("path"));
    VZ_TRY(reference, record->optional_int("sourceReference"));
    source.name = std::move(name);
    source.path = std::move(path);
    source.source_reference = reference;
    return source;
}

common::Result<SourceBreakpoint> read_source_breakpoint(const Json& value) {
    auto record = Record::open(value, "SourceBreakpoint", {"line", "column", "condition"});
    if (!record) return unexpected(record.error());
    // line is required; column and condition may be absent or null.
    VZ_TRY(line, record->required_int("line"));
    VZ_TRY(column, record->optional_int("column"));
    VZ_TRY(condition, record->optional_string("condition"));
    return SourceBreakpoint{line, column, std::move(condition)};
}

// Absent values leave the key out instead of writing null.
void put_optional(Json& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}
void put_optional(Json& object, const char* key, const std::optional<std::int64_t>& value) {
    if (value) object[key] = *value;
}

}  // namespace

// Copies well-formed UTF-8 as it is and puts one replacement character in place of each malformed
// sequence. A sequence is malformed when its lead byte is not a valid lead, it runs past the end,
// or a continuation byte is wrong. It is also malformed when it decodes to an overlong form, a
// value above 0x10FFFF or a surrogate.
std::string replace_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            min = 0x10000;
        }
        // len stays 0 for a stray continuation byte or a lead of 0xF8 or above, and such bytes are
        // never valid.
        bool ok = len > 0 && i + len <= n;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
        // for four.
        std::uint32_t cp = len ? (c & (0xFF >> (len + 1))) : 0;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (s[i + k] & 0x3F);
            }
        }
        // Example: C0 80 decodes to 0, below the two-byte minimum of 0x80, so it is rejected as
        // overlong; ED A0 80 decodes to 0xD800, which is a surrogate.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skip the lead byte and any continuation bytes that follow it.
            ++i;
            // Skips at most len - 1 continuation bytes. A truncated E2 82 at the end therefore
            // yields one replacement, while two stray 80 80 bytes yield two.
            while (i < n && (s[i] & 0xC0) == 0x80 && len > 1) {
                ++i;
                --len;
            }
        }
    }
    return out;
}

common::Result<Json> parse_json_text(std::string_view text) {
    Validator validator;
    // The SAX pass runs first, so nesting and duplicate keys are checked before any tree is built.
    if (!Json::sax_parse(text, &validator)) {
        if (validator.error.empty()) validator.error = "invalid JSON";
        return unexpected(validator.error);
    }
    // Exceptions are turned off here, and the same text has already passed the SAX pass.
    return Json::parse(text, nullptr, false);
}

common::Result<DapRequest> read_request(std::string_view text) {
    auto json = parse_json_text(text);
    if (!json) return unexpected(json.error());
    // A request may also arrive as a positional array in the order seq, type, command, arguments.
    auto record = Record::open(*json, "DapRequest", {"seq", "type", "command", "arguments"});
    if (!record) return unexpected(record.error());
    DapRequest request;
    VZ_TRY(seq, record->required_int("seq"));
    VZ_TRY(type, record->required_string("type"));
    VZ_TRY(command, record->required_string("command"));
    request.seq = seq;
    request.type = std::move(type);
    request.command = std::move(command);
    // arguments is copied whatever its type, null included; the read_*_arguments functions check
    // its shape through Record::open.
    if (const Json* arguments = record->field("arguments")) request.arguments = *arguments;
    return request;
}

common::Result<LaunchArguments> read_launch_arguments(const Json& arguments) {
    auto record = Record::open(arguments, "LaunchArguments",
                               {"program", "gameDir", "stopOnEntry", "noDebug"});
    if (!record) return unexpected(record.error());
    VZ_TRY(program, record->required_string("program"));
    VZ_TRY(game_dir, record->optional_string("gameDir"));
    // stopOnEntry and noDebug default to false when absent, but a null value fails.
    VZ_TRY(stop_on_entry, record->strict_bool("stopOnEntry"));
    VZ_TRY(no_debug, record->strict_bool("noDebug"));
    return LaunchArguments{std::move(program), std::move(game_dir), stop_on_entry, no_debug};
}

common::Result<SetBreakpointsArguments> read_set_breakpoints_arguments(const Json& arguments) {
    auto record = Record::open(arguments, "SetBreakpointsArguments", {"source", "breakpoints"});
    if (!record) return unexpected(record.error());
    const Json* source = record->field("source");
    // source is required, while its own members are all optional.
    if (!source) return unexpected(std::string("missing field `source`"));
    VZ_TRY(read, read_source(*source));
    SetBreakpointsArguments out;
    out.source = std::move(read);
    // breakpoints may be absent, which leaves the list empty. When present it must be an array,
    // and the first bad entry fails the whole request.
    if (const Json* list = record->field("breakpoints")) {
        if (!list->is_array()) return unexpected(wrong_type("breakpoints", "an array", *list));
        for (const Json& item : *list) {
            VZ_TRY(breakpoint, read_source_breakpoint(item));
            out.breakpoints.push_back(std::move(breakpoint));
        }
    }
    return out;
}

common::Result<EvaluateArguments> read_evaluate_arguments(const Json& arguments) {
    auto record =
        Record::open(arguments, "EvaluateArguments", {"expression", "frameId", "context"});
    if (!record) return unexpected(record.error());
    VZ_TRY(expression, record->required_string("expression"));
    VZ_TRY(frame, record->optional_int("frameId"));
    VZ_TRY(context, record->optional_string("context"));
    return EvaluateArguments{std::move(expression), frame, std::move(context)};
}

common::Result<VariablesArguments> read_variables_arguments(const Json& arguments) {
    auto record =
        Record::open(arguments, "VariablesArguments", {"variablesReference", "start", "count"});
    if (!record) return unexpected(record.error());
    // variablesReference is required; start and count are optional.
    VZ_TRY(reference, record->required_int("variablesReference"));
    VZ_TRY(start, record->optional_int("start"));
    VZ_TRY(count, record->optional_int("count"));
    return VariablesArguments{reference, start, count};
}

std::string dump_json(const Json& value) {
    // Compact output that keeps non-ASCII as UTF-8; invalid UTF-8 in a string is replaced instead
    // of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string write_response(std::int64_t seq, std::int64_t request_seq, bool success,
                           std::string_view command, const std::optional<std::string>& message,
                           const std::optional<Json>& body) {
    // Built by hand so the members keep this order: seq, type, request_seq, success, command, then
    // message and body when given. Strings go through dump_json for escaping, while the numbers
    // and the boolean are printed directly.
    std::string out = fmt::format(R"({{"seq":{},"type":"response","request_seq":{},"success":{},)",
                                  seq, request_seq, success ? "true" : "false");
    out += "\"command\":" + dump_json(Json(std::string(command)));
    if (message) out += ",\"message\":" + dump_json(Json(*message));
    if (body) out += ",\"body\":" + dump_json(*body);
    out += '}';
    return out;
}

std::string write_event(std::int64_t seq, std::string_view event, const std::optional<Json>& body) {
    // Same scheme as write_response: seq, type and event, then body when given.
    std::string out = fmt::format(R"({{"seq":{},"type":"event","event":)", seq);
    out += dump_json(Json(std::string(event)));
    if (body) out += ",\"body\":" + dump_json(*body);
    out += '}';
    return out;
}

// Fixed capability set announced to the editor; the exception filters are an empty list.
Json capabilities_body() {
    return Json{{"supportsConfigurationDoneRequest", true},
                {"supportsFunctionBreakpoints", false},
                {"supportsConditionalBreakpoints", false},
                {"supportsEvaluateForHovers", true},
                {"supportsStepBack", false},
                {"supportsSetVariable", false},
                {"supportsTerminateRequest", true},
                {"exceptionBreakpointFilters", Json::array()}};
}

Json source_json(const Source& source) {
    Json out = Json::object();
    put_optional(out, "name", source.name);
    put_optional(out, "path", source.path);
    put_optional(out, "sourceReference", source.source_reference);
    return out;
}

Json breakpoint_json(const Breakpoint& b) {
    // id and verified are always written; line, source and message are added only when set.
    Json out{{"id", b.id}, {"verified", b.verified}};
    put_optional(out, "line", b.line);
    if (b.source) out["source"] = source_json(*b.source);
    put_optional(out, "message", b.message);
    return out;
}

Json stack_frame_json(const StackFrame& f) {
    // All four members are always written; source is added when set.
    Json out{{"id", f.id}, {"name", f.name}, {"line", f.line}, {"column", f.column}};
    if (f.source) out["source"] = source_json(*f.source);
    return out;
}

Json variable_json(const Variable& v) {
    Json out{{"name", v.name}, {"value", v.value}, {"variablesReference", v.variables_reference}};
    put_optional(out, "type", v.type);
    return out;
}

Json scope_json(const Scope& s) {
    Json out{{"name", s.name},
             {"variablesReference", s.variables_reference},
             {"expensive", s.expensive}};
    put_optional(out, "namedVariables", s.named_variables);
    return out;
}

Json thread_json(const Thread& t) {
    return Json{{"id", t.id}, {"name", t.name}};
}

Json stopped_body(const StoppedEventBody& b) {
    Json out{{"reason", b.reason},
             {"threadId", b.thread_id},
             {"allThreadsStopped", b.all_threads_stopped}};
    put_optional(out, "description", b.description);
    put_optional(out, "text", b.text);
    return out;
}

Json continued_body(std::int64_t thread_id, bool all_threads_continued) {
    return Json{{"threadId", thread_id}, {"allThreadsContinued", all_threads_continued}};
}

Json output_body(std::string_view category, std::string_view output) {
    return Json{{"category", std::string(category)}, {"output", std::string(output)}};
}

Json breakpoint_event_body(std::string_view reason, const Breakpoint& breakpoint) {
    return Json{{"breakpoint", breakpoint_json(breakpoint)}, {"reason", std::string(reason)}};
}

Json exited_body(std::int64_t exit_code) {
    return Json{{"exitCode", exit_code}};
}

Json continue_response_body(bool all_threads_continued) {
    return Json{{"allThreadsContinued", all_threads_continued}};
}

Json evaluate_response_body(std::string_view result, const std::optional<std::string>& type,
                            std::int64_t variables_reference) {
    Json out{{"result", std::string(result)}, {"variablesReference", variables_reference}};
    put_optional(out, "type", type);
    return out;
}

namespace {
// Maps each item through write into a JSON array, keeping the order; an empty vector gives [].
template <typename T, typename F>
Json array_of(const std::vector<T>& items, F&& write) {
    Json out = Json::array();
    for (const T& item : items) out.push_back(write(item));
    return out;
}
}  // namespace

Json variables_response_body(const std::vector<Variable>& variables) {
    return Json{{"variables", array_of(variables, variable_json)}};
}

Json stack_trace_response_body(const std::vector<StackFrame>& frames,
                               std::optional<std::int64_t> total_frames) {
    // totalFrames is left out when unknown.
    Json out{{"stackFrames", array_of(frames, stack_frame_json)}};
    put_optional(out, "totalFrames", total_frames);
    return out;
}

Json set_breakpoints_response_body(const std::vector<Breakpoint>& breakpoints) {
    return Json{{"breakpoints", array_of(breakpoints, breakpoint_json)}};
}

Json scopes_response_body(const std::vector<Scope>& scopes) {
    return Json{{"scopes", array_of(scopes, scope_json)}};
}

Json threads_response_body(const std::vector<Thread>& threads) {
    return Json{{"threads", array_of(threads, thread_json)}};
}

}  // namespace vezezavor::debug::dap
