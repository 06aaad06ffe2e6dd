// Display text and debug text of values.

#include <cmath>

#include "common/string_escape.hpp"
#include "internal.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor {

using detail::ArrayRep;
using detail::ObjectRep;
using detail::SharedHold;
using detail::ValueAccess;
using detail::WalkEntry;
using Tag = Value::Tag;

namespace {

// Markers written in place of a container. The cycle ones appear when the container is already on
// this thread's display path or the nest has reached its depth limit. The locked ones appear when
// the container's failed flag is set. Display and debug share the cycle markers but use different
// locked markers.
constexpr std::string_view kArrayCycle = "[...]";
constexpr std::string_view kObjectCycle = "{...}";
constexpr std::string_view kArrayLocked = "[locked]";
constexpr std::string_view kObjectLocked = "{}";
constexpr std::string_view kDebugLocked = "<locked>";

// True when `rep` is already being shown further up on this thread (or the
// nest is too deep to show); otherwise the caller may descend.
bool seen_on_the_way_down(const void* rep) {
    const auto& displaying = detail::walk_state().displaying;
    // With kMaxNesting at 1000, once a thousand containers are on the path the next one shows as
    // its cycle marker, so recursion depth stays bounded whatever the value's shape.
    if (displaying.size() >= detail::kMaxNesting) return true;
    // Compares addresses only, so two distinct containers with equal contents are both shown in
    // full.
    for (const void* p : displaying) {
        if (p == rep) return true;
    }
    return false;
}

// Shows a container through `append_contents(out, *rep)`, run under its read
// lock with the container on this thread's display path; a container met
// again on the way down shows as `cycle` and a failed one as `locked`.
template <typename Rep, typename F>
void append_container(std::string& out, Rep* rep, std::string_view cycle, std::string_view locked,
                      F&& append_contents) {
    // The check runs before the push and the lock, so a cycle never takes the same container's
    // read lock twice on one thread.
    if (seen_on_the_way_down(rep)) {
        out += cycle;
        return;
    }
    auto& displaying = detail::walk_state().displaying;
    // Destructors run in reverse, so the lock is released before the entry pops. Both are undone
    // if append_contents throws, which keeps the path balanced.
    WalkEntry<const void*> entry(displaying, rep);
    SharedHold hold(rep->lock);
    // Read under the lock. A failed container writes only the marker and none of its contents.
    if (rep->failed) {
        out += locked;
        return;
    }
    append_contents(out, *rep);
}

// Joins items with ", " inside brackets; an empty vector gives "[]".
template <typename T, typename F>
void append_list(std::string& out, const std::vector<T>& items, F&& append_item) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        append_item(out, items[i]);
    }
    out += ']';
}

void append_size(std::string& out, std::size_t n) {
    append_integer(out, static_cast<std::int64_t>(n));
}

// Joins with a bare comma and no brackets, e.g. {1,2} gives "1,2".
void append_joined_integers(std::string& out, const std::vector<std::int64_t>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        append_integer(out, items[i]);
    }
}

// 3.0 prints "3", while 2.5 goes through append_float. NaN fails the trunc comparison and infinity
// fails the 1e10 bound, so both go to append_float. The bound also keeps the cast inside int64
// range.
void append_coordinate_component(std::string& out, double c) {
    // Whole components print as integers, so -0.0 prints "0" here.
    if (std::trunc(c) == c && std::fabs(c) < 1e10) {
        append_integer(out, static_cast<std::int64_t>(c));
    } else {
        append_float(out, c);
    }
}

// Layout follows the dimension count: one gives a flat list and two give a list of rows. Any other
// count, zero included, gives "Array" followed by the dimension list and the elements in debug
// text.
void append_array_contents(std::string& out, const ArrayRep& rep) {
    const Array& a = rep.array;
    auto display = [](std::string& o, const Value& v) { v.append_display(o); };
    switch (a.dimensions.size()) {
        case 1:
            append_list(out, a.data, display);
            return;
        case 2: {
            // Dimensions {2,3} with five elements show "[[a, b, c], [d, e]]". With three elements
            // they show "[[a, b, c], []]".
            std::size_t rows = a.dimensions[0];
            std::size_t cols = a.dimensions[1];
            if (rows == 0) {
                out += "[]";
                return;
            }
            // Elements removed by pop or shift leave the last rows short or
            // empty; nothing past the stored elements is read.
            out += '[';
            // `next` runs on across rows, so row r, column c reads element r*cols+c while it
            // exists.
            std::size_t next = 0;
            for (std::size_t r = 0; r < rows; ++r) {
                if (r) out += ", ";
                out += '[';
                for (std::size_t c = 0; c < cols && next < a.data.size(); ++c, ++next) {
                    if (c) out += ", ";
                    a.data[next].append_display(out);
                }
                out += ']';
            }
            out += ']';
            return;
        }
        default:
            // E.g. dimensions {2,2,1} give "Array[2, 2, 1][Integer(1), ...]".
            out += "Array";
            append_list(out, a.dimensions,
                        [](std::string& o, std::size_t n) { append_size(o, n); });
            append_list(out, a.data, [](std::string& o, const Value& v) { v.append_debug(o); });
            return;
    }
}

void append_array_display(std::string& out, ArrayRep* rep) {
    append_container(out, rep, kArrayCycle, kArrayLocked, append_array_contents);
}

// Keys are written raw, with no quotes or escaping, in the map's iteration order, each followed by
// its value's display text. An empty object shows "{}", the same text as the locked marker.
void append_object_display(std::string& out, ObjectRep* rep) {
    append_container(out, rep, kObjectCycle, kObjectLocked, [](std::string& o, const ObjectRep& r) {
        o += '{';
        bool first = true;
        for (const auto& [key, value] : r.map) {
            if (!first) o += ", ";
            first = false;
            o += key;
            o += ": ";
            value.append_display(o);
        }
        o += '}';
    });
}

// The outer wrapper is written even when the contents are replaced by a marker, e.g. a cycle gives
// "Array(ArrayRef { inner: [...] })".
void append_array_debug(std::string& out, ArrayRep* rep) {
    out += "Array(ArrayRef { inner: ";
    append_container(out, rep, kArrayCycle, kDebugLocked, [](std::string& o, const ArrayRep& r) {
        o += "Array { data: ";
        append_list(o, r.array.data, [](std::string& oo, const Value& v) { v.append_debug(oo); });
        o += ", dimensions: ";
        append_list(o, r.array.dimensions,
                    [](std::string& oo, std::size_t n) { append_size(oo, n); });
        o += " }";
    });
    out += " })";
}

void append_object_debug(std::string& out, ObjectRep* rep) {
    out += "Object(Object { data: ";
    // Unlike display, keys are escaped through append_debug_string and values use debug text.
    append_container(out, rep, kObjectCycle, kDebugLocked, [](std::string& o, const ObjectRep& r) {
        o += '{';
        bool first = true;
        for (const auto& [key, value] : r.map) {
            if (!first) o += ", ";
            first = false;
            common::append_debug_string(o, key);
            o += ": ";
            value.append_debug(o);
        }
        o += '}';
    });
    out += " })";
}

}  // namespace

// Strings are appended raw and unquoted. Only Array and Object descend into nested values, through
// append_container. The switch has no default, so a tag outside these cases appends nothing.
void Value::append_display(std::string& out) const {
    switch (tag_) {
        case Tag::String:
            out += as_string();
            return;
        case Tag::Integer:
            append_integer(out, u_.i);
            return;
        case Tag::Float:
            append_float(out, u_.f);
            return;
        // Start {1,2} and end {3,4} give "(1,2)-(3,4)".
        case Tag::Range: {
            const Range& r = as_range();
            out += '(';
            append_joined_integers(out, r.start);
            out += ")-(";
            append_joined_integers(out, r.end);
            out += ')';
            return;
        }
        case Tag::Array:
            append_array_display(out, ValueAccess::array_rep(*this));
            return;
        case Tag::Mutation: {
            // Pairs print with no space inside, as in "Mutation[(1,2), (3,4)]". The name and
            // registered flag appear only in debug text.
            out += "Mutation[";
            const auto& coords = as_mutation().coords;
            for (std::size_t i = 0; i < coords.size(); ++i) {
                if (i) out += ", ";
                out += '(';
                append_integer(out, coords[i].x);
                out += ',';
                append_integer(out, coords[i].y);
                out += ')';
            }
            out += ']';
            return;
        }
        case Tag::Coordinate: {
            out += '(';
            const auto& components = as_coordinate().components;
            for (std::size_t i = 0; i < components.size(); ++i) {
                if (i) out += ", ";
                append_coordinate_component(out, components[i]);
            }
            out += ')';
            return;
        }
        case Tag::Object:
            append_object_display(out, ValueAccess::object_rep(*this));
            return;
    }
}

// Builds a fresh string. append_display instead lets nested values share one buffer.
std::string Value::display_text() const {
    std::string out;
    append_display(out);
    return out;
}

// Each case names its tag around the payload. Strings are escaped through append_debug_string, and
// floats are written through append_float_debug.
void Value::append_debug(std::string& out) const {
    switch (tag_) {
        case Tag::String:
            out += "String(";
            common::append_debug_string(out, as_string());
            out += ')';
            return;
        case Tag::Integer:
            out += "Integer(";
            append_integer(out, u_.i);
            out += ')';
            return;
        case Tag::Float:
            out += "Float(";
            append_float_debug(out, u_.f);
            out += ')';
            return;
        case Tag::Range: {
            const Range& r = as_range();
            auto integer = [](std::string& o, std::int64_t n) { append_integer(o, n); };
            out += "Range(Range { start: ";
            append_list(out, r.start, integer);
            out += ", end: ";
            append_list(out, r.end, integer);
            out += " })";
            return;
        }
        case Tag::Array:
            append_array_debug(out, ValueAccess::array_rep(*this));
            return;
        case Tag::Mutation: {
            const Mutation& m = as_mutation();
            out += "Mutation(Mutation { coords: ";
            append_list(out, m.coords, [](std::string& o, const Coord2D& p) {
                o += "Coord2D { x: ";
                append_integer(o, p.x);
                o += ", y: ";
                append_integer(o, p.y);
                o += " }";
            });
            out += ", name: ";
            // The optional name prints as Some("...") with escaping, or as None.
            if (m.name) {
                out += "Some(";
                common::append_debug_string(out, *m.name);
                out += ')';
            } else {
                out += "None";
            }
            out += ", registered: ";
            out += m.registered ? "true" : "false";
            out += " })";
            return;
        }
        case Tag::Coordinate:
            out += "Coordinate(Coordinate { components: ";
            // Every component goes through append_float_debug, unlike display, which prints whole
            // components as integers.
            append_list(out, as_coordinate().components,
                        [](std::string& o, double x) { append_float_debug(o, x); });
            out += " })";
            return;
        case Tag::Object:
            append_object_debug(out, ValueAccess::object_rep(*this));
            return;
    }
}

std::string Value::debug_text() const {
    std::string out;
    append_debug(out);
    return out;
}

}  // namespace vezezavor
