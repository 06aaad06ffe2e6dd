/*
 * Converts between Values and JSON text. JsonWriter walks a value recursively, appending to one
 * output string and keeping the path of containers it has entered, so that cycles and excessive
 * depth are refused. The reading side first counts bracket depth in the raw text, then lets
 * nlohmann parse it, and tree_to_value maps the parsed tree back to values. The MemberStore choice
 * decides whether objects are built member by member (DESERIALIZE$) or from a gathered map
 * (LOADJSON).
 */
#include "vezezavor/builtins/json.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/string_escape.hpp"

#include "unicode.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor::builtins {

namespace {

using Json = nlohmann::json;

// JSON has no NaN or infinity, so NaN is written as null and infinities as 1e308 or -1e308, which
// keeps the text valid JSON but reads back as a finite Float.
void append_json_float(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "null";
    } else if (std::isinf(value)) {
        out += value > 0 ? "1e308" : "-1e308";
    } else {
        append_float(out, value);
    }
}

class JsonWriter {
  public:
    // Scalars are appended directly and cannot fail; only arrays and objects return an error,
    // which comes unchanged from the depth or cycle check.
    common::Result<void, std::string> write(const Value& value) {
        switch (value.tag()) {
            case Value::Tag::String:
                common::append_json_string(out_, value.as_string());
                break;
            case Value::Tag::Integer:
                append_integer(out_, value.as_integer());
                break;
            case Value::Tag::Float:
                append_json_float(out_, value.as_float());
                break;
            // Ranges and mutations have no JSON form and are written as null, so a round trip
            // loses them; coordinates become an array of floats and read back as an Array.
            case Value::Tag::Range:
            case Value::Tag::Mutation:
                out_ += "null";
                break;
            case Value::Tag::Coordinate: {
                out_ += '[';
                bool first = true;
                for (double c : value.as_coordinate().components) {
                    if (!first) out_ += ',';
                    first = false;
                    append_json_float(out_, c);
                }
                out_ += ']';
                break;
            }
            case Value::Tag::Array:
                return write_array(value.as_array());
            case Value::Tag::Object:
                return write_object(value.as_object());
        }
        return {};
    }

    // Leaves the writer's text moved-from, so take is called once, after write.
    std::string take() { return std::move(out_); }

  private:
    // Only a container met again on the path from the root is a cycle; the
    // same container reached along two separate paths is written twice.
    common::Result<void, std::string> enter(const void* identity) {
        // The depth check comes first: with 512 containers already open, a 513th is refused even
        // when it is not a cycle.
        if (path_.size() >= kMaxJsonDepth) {
            return common::unexpected(std::string(kJsonTooDeepMessage));
        }
        // A linear scan of the path, so entering each container costs time proportional to the
        // current depth.
        for (const void* seen : path_) {
            if (seen == identity)
                return common::unexpected(std::string(kJsonSelfContainingMessage));
        }
        path_.push_back(identity);
        return {};
    }

    // Elements are read one at a time under a short read lock, so writing
    // never holds two locks at once and tolerates elements that vanish.
    common::Result<void, std::string> write_array(const ArrayRef& array) {
        // An error from enter or from a nested write returns at once without popping path_, so the
        // writer is not reused after a failure; value_to_json discards it.
        if (auto entered = enter(array.identity()); !entered) return entered;
        out_ += '[';
        // The count is taken once; an index whose element is gone by the time of get is skipped,
        // and the first flag keeps a gap from leaving a stray comma.
        const std::size_t count = array.len();
        bool first = true;
        for (std::size_t i = 0; i < count; ++i) {
            auto element = array.get({i});
            if (!element) continue;
            if (!first) out_ += ',';
            first = false;
            if (auto written = write(*element); !written) return written;
        }
        out_ += ']';
        path_.pop_back();
        return {};
    }

    common::Result<void, std::string> write_object(const Object& object) {
        if (auto entered = enter(object.identity()); !entered) return entered;
        out_ += '{';
        bool first = true;
        for (const std::string& name : object.keys()) {
            auto member = object.get(name);
            if (!member) continue;
            if (!first) out_ += ',';
            first = false;
            // Names are lower-cased on output, so object keys in the JSON text are lower-case
            // however they are stored.
            common::append_json_string(out_, unicode::to_lower(name));
            out_ += ':';
            if (auto written = write(*member); !written) return written;
        }
        out_ += '}';
        path_.pop_back();
        return {};
    }

    std::string out_;
    std::vector<const void*> path_;
};

// The deepest nesting of arrays and objects in the text, counted outside
// strings; checked before parsing so that neither the reader nor the
// conversion below recurses without bound.
std::size_t nesting_depth(std::string_view text) {
    // A backslash inside a string skips the next character, so an escaped quote does not end the
    // string, and closers at depth zero are ignored. Example: [{"a":"[["}] gives 2, because the
    // brackets inside the string are not counted.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Booleans become the Integers 1 and 0; null and any other kind not listed become 0.
Value scalar_to_value(const Json& tree) {
    switch (tree.type()) {
        case Json::value_t::boolean:
            return Value(tree.get<bool>() ? 1 : 0);
        case Json::value_t::number_integer:
            return Value(tree.get<std::int64_t>());
        // An unsigned number above INT64_MAX, such as 18446744073709551615, does not fit an
        // Integer and becomes a Float, losing precision.
        case Json::value_t::number_unsigned: {
            const auto u = tree.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return Value(static_cast<std::int64_t>(u));
            }
            return Value(static_cast<double>(u));
        }
        case Json::value_t::number_float:
            return Value(tree.get<double>());
        case Json::value_t::string:
            return Value(tree.get_ref<const std::string&>());
        default:
            return Value(0);
    }
}

enum class MemberStore { SortedSet, FromMap };

// Recurses once per nesting level, which parse_json's depth check bounds for any tree that it
// produced.
Value tree_to_value(const Json& tree, MemberStore store) {
    if (tree.is_array()) {
        std::vector<Value> elements;
        elements.reserve(tree.size());
        for (const Json& element : tree) elements.push_back(tree_to_value(element, store));
        return Value(ArrayRef::new_1d(std::move(elements)));
    }
    if (tree.is_object()) {
        // nlohmann's object map is ordered by the names' bytes.
        if (store == MemberStore::SortedSet) {
            // SortedSet sets members one at a time in the tree's order; FromMap gathers them into
            // an ObjectMap, where insert_or_assign keeps one entry per name, and builds the Object
            // in one step.
            Object object;
            for (const auto& [name, member] : tree.items())
                object.set(name, tree_to_value(member, store));
            return Value(std::move(object));
        }
        ObjectMap members;
        for (const auto& [name, member] : tree.items()) {
            members.insert_or_assign(name, tree_to_value(member, store));
        }
        return Value(Object::from_map(std::move(members)));
    }
    return scalar_to_value(tree);
}

}  // namespace

common::Result<nlohmann::json, std::string> parse_json(std::string_view text) {
    // The depth scan runs before nlohmann, so over-deep text never reaches the recursive reader.
    if (nesting_depth(text) > kMaxJsonDepth) {
        return common::unexpected(std::string(kJsonTooDeepParseMessage));
    }
    try {
        // Parse failures, including trailing text after the value, arrive as exceptions and become
        // the error side of the Result.
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        std::string_view what = e.what();
        // Only a leading bracketed tag followed by "] " is removed; any other message is kept
        // whole.
        if (!what.empty() && what.front() == '[') {
            if (auto close = what.find("] "); close != std::string_view::npos)
                what.remove_prefix(close + 2);
        }
        return common::unexpected(std::string(what));
    }
}

namespace strings {

common::Result<std::string, std::string> value_to_json(const Value& value) {
    JsonWriter writer;
    if (auto written = writer.write(value); !written) return common::unexpected(written.error());
    return writer.take();
}

Value json_to_value(std::string_view text) {
    const std::string_view trimmed = unicode::trim(text);
    // Blank text gives the empty String before any parse; text that does not parse comes back
    // trimmed, so "  hello " gives "hello".
    if (trimmed.empty()) return Value("");
    auto tree = parse_json(trimmed);
    if (!tree) return Value(trimmed);
    return tree_to_value(*tree, MemberStore::SortedSet);
}

}  // namespace strings

namespace fileio {

Value json_to_value(const nlohmann::json& tree) {
    // Takes a tree that the caller has already parsed, and in LOADJSON's case depth-checked
    // through parse_json.
    return tree_to_value(tree, MemberStore::FromMap);
}

}  // namespace fileio

}  // namespace vezezavor::builtins
