/*
 * Parses JSON text into a value, refusing NUL bytes and any key repeated within one object, and
 * returns either the value or an error text. It also provides helpers that read typed fields from
 * the parsed value and throw DecodeError on failure. ObjectReader binds to one object value and a
 * dotted path. Its lookups and typed getters feed the free as_* checks, and every failure message
 * names the path where it happened. Callers catch DecodeError at their own boundary and turn it
 * into an error value.
 */
#include "json/strict_json.hpp"

#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace vaduvozovi::json {

namespace {

// Thrown from inside the parser callback to abort the parse at the first repeated key. It does not
// derive from Json::exception, so only its own catch in parse_strict handles it.
struct DuplicateKey {
    std::string key;
};

// nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
std::string strip_exception_tag(const std::string& what) {
    if (!what.empty() && what.front() == '[') {
        const auto close = what.find("] ");
        if (close != std::string::npos) return what.substr(close + 2);
    }
    return what;
}

// Gives the article and noun used after "found" in error texts. Signed and unsigned integers both
// read "an integer", while floating values read "a number". Any other kind falls to "a value".
std::string type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        case Json::value_t::number_float:
            return "a number";
        default:
            return "a value";
    }
}

}  // namespace

common::Result<Json, std::string> parse_strict(std::string_view text) {
    // The JSON reader takes a NUL for the end of the text and would ignore
    // the rest.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return common::unexpected(fmt::format("a NUL byte at offset {}", nul));
    // Holds one key set per object still open, innermost last. A nested object starts its own set,
    // so {"a":{"a":1}} is accepted while {"a":1,"a":2} is not.
    std::vector<std::unordered_set<std::string>> open_objects;
    // The depth argument is ignored. Returning true keeps every parsed value, so the callback only
    // watches the parse and never filters it.
    const Json::parser_callback_t watch = [&open_objects](int, Json::parse_event_t event,
                                                          Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::key:
                if (!open_objects.empty()) {
                    auto key = parsed.get<std::string>();
                    // insert() reports false when the innermost object already holds this key. The
                    // throw unwinds out of Json::parse, and the partial result is discarded.
                    if (!open_objects.back().insert(key).second) throw DuplicateKey{std::move(key)};
                }
                break;
            case Json::parse_event_t::object_end:
                // Popping on close lets a sibling object that follows reuse the same key names.
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            default:
                break;
        }
        return true;
    };
    try {
        // The callback runs during this call, so a DuplicateKey raised by it surfaces here before
        // any result is built.
        return Json::parse(text.begin(), text.end(), watch);
    } catch (const DuplicateKey& duplicate) {
        return common::unexpected(fmt::format("duplicate field `{}`", duplicate.key));
    } catch (const Json::exception& error) {
        return common::unexpected(strip_exception_tag(error.what()));
    }
}

// The header declares this [[noreturn]]. Callers such as required() and as_unsigned() rely on it
// never returning.
void fail(const std::string& message) {
    throw DecodeError(message);
}

// Only a reference to value is kept, so the JSON value must outlive the reader. An empty path
// stands for the top level in messages.
ObjectReader::ObjectReader(const Json& value, std::string path)
    : object_(value), path_(std::move(path)) {
    if (!value.is_object()) {
        fail(fmt::format("invalid type at {}: expected an object, found {}",
                         path_.empty() ? std::string("the top level") : path_, type_name(value)));
    }
}

// The returned pointer points into object_ and is valid only while that value is unchanged.
const Json* ObjectReader::find(std::string_view key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

// Example: path "songs.intro" and key "tempo" give "songs.intro.tempo"; with an empty path the
// result is just "tempo".
std::string ObjectReader::path_of(std::string_view key) const {
    return path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key);
}

// A key that is present with a null value is returned as is here. Only optional() treats null as
// absent.
const Json& ObjectReader::required(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
        // The message drops the " in <path>" part at the top level. Because fail never returns,
        // the second fail is reached only for a non-empty path.
        if (path_.empty()) fail(fmt::format("missing field `{}`", key));
        fail(fmt::format("missing field `{}` in {}", key, path_));
    }
    return *value;
}

const Json* ObjectReader::optional(std::string_view key) const {
    const Json* value = find(key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

double ObjectReader::number(std::string_view key) const {
    return as_number(required(key), path_of(key));
}

std::string ObjectReader::string(std::string_view key) const {
    return as_string(required(key), path_of(key));
}

std::uint64_t ObjectReader::unsigned_integer(std::string_view key, std::uint64_t max) const {
    return as_unsigned(required(key), path_of(key), max);
}

// Accepts integers as well as floats and converts either one to double.
double as_number(const Json& value, const std::string& where) {
    if (!value.is_number()) {
        fail(fmt::format("invalid type for `{}`: expected a number, found {}", where,
                         type_name(value)));
    }
    return value.get<double>();
}

bool as_bool(const Json& value, const std::string& where) {
    if (!value.is_boolean()) {
        fail(fmt::format("invalid type for `{}`: expected a boolean, found {}", where,
                         type_name(value)));
    }
    return value.get<bool>();
}

std::string as_string(const Json& value, const std::string& where) {
    if (!value.is_string()) {
        fail(fmt::format("invalid type for `{}`: expected a string, found {}", where,
                         type_name(value)));
    }
    return value.get<std::string>();
}

// There are three outcomes. An unsigned integer no greater than max is returned. A larger unsigned
// value, a signed (negative) integer or a float falls through to the "invalid value" message. A
// non-number gets the "invalid type" message. Example with max 255: -1 and 2.0 both give "invalid
// value", while "x" gives "invalid type".
std::uint64_t as_unsigned(const Json& value, const std::string& where, std::uint64_t max) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= max) return number;
    } else if (!value.is_number()) {
        fail(fmt::format("invalid type for `{}`: expected an integer from 0 to {}, found {}", where,
                         max, type_name(value)));
    }
    fail(fmt::format("invalid value for `{}`: {} is not an integer from 0 to {}", where,
                     value.dump(), max));
}

// Returns the same value, so callers can check and iterate in one expression.
const Json& as_array(const Json& value, const std::string& where) {
    if (!value.is_array()) {
        fail(fmt::format("invalid type for `{}`: expected an array, found {}", where,
                         type_name(value)));
    }
    return value;
}

}  // namespace vaduvozovi::json
