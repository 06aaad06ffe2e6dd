// Value: construction, conversions, arithmetic, comparison.

#include "vezezavor/value/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "internal.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor {

using detail::ArrayRep;
using detail::Box;
using detail::ObjectRep;
using detail::SharedHold;
using detail::StrRep;
using detail::ValueAccess;
using detail::WalkEntry;
using Tag = Value::Tag;

namespace {

// Indexed by the numeric tag, so the order must follow Value::Tag's enumerators, one name per tag.
constexpr std::string_view kTypeNames[Value::kTagCount] = {
    "STRING", "INTEGER", "FLOAT", "RANGE", "ARRAY", "MUTATION", "COORDINATE", "OBJECT",
};

// Drops one reference to a boxed payload. fetch_sub returns the previous count, so 1 means this
// was the last owner and the box is deleted.
template <typename T>
void release_box(detail::RcBase* p) noexcept {
    if (p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<Box<T>*>(p);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

Value detail::ValueAccess::make_string(std::size_t size, char** out) {
    // Returns a string Value of `size` bytes whose contents the caller must write through *out.
    // Sizes up to kInlineString use the inline buffer, larger ones a fresh StrRep. concat and
    // repeat use it to build results without an intermediate std::string.
    Value v;
    v.tag_ = Tag::String;
    if (size <= Value::kInlineString) {
        v.len_ = static_cast<std::uint8_t>(size);
        *out = v.u_.text;
        return v;
    }
    StrRep* rep = StrRep::allocate(size);
    v.heap_ = true;
    v.u_.p = rep;
    *out = rep->data();
    return v;
}

Value::Value(std::string_view text) : tag_(Tag::String), heap_(false), len_(0) {
    u_.i = 0;
    // Short text, empty included, is stored inline with its length in len_. Longer text is copied
    // into a heap StrRep, and heap_ tells as_string which one to read.
    if (text.size() <= kInlineString) {
        if (!text.empty()) std::memcpy(u_.text, text.data(), text.size());
        len_ = static_cast<std::uint8_t>(text.size());
        return;
    }
    StrRep* rep = StrRep::allocate(text.size());
    std::memcpy(rep->data(), text.data(), text.size());
    u_.p = rep;
    heap_ = true;
}

Value::Value(Range range) : tag_(Tag::Range), heap_(true), len_(0) {
    // Ranges, mutations and coordinates always live in a separately allocated Box, so these
    // constructors set heap_.
    u_.p = new Box<Range>(std::move(range));
}

Value::Value(Mutation mutation) : tag_(Tag::Mutation), heap_(true), len_(0) {
    u_.p = new Box<Mutation>(std::move(mutation));
}

Value::Value(Coordinate coordinate) : tag_(Tag::Coordinate), heap_(true), len_(0) {
    u_.p = new Box<Coordinate>(std::move(coordinate));
}

Value::Value(ArrayRef array) noexcept : tag_(Tag::Array), heap_(true), len_(0) {
    // Takes over the array's reference rather than adding one; nulling rep_ keeps the moved-from
    // ArrayRef from owning it.
    u_.p = std::exchange(array.rep_, nullptr);
}

Value::Value(Object object) noexcept : tag_(Tag::Object), heap_(true), len_(0) {
    u_.p = std::exchange(object.rep_, nullptr);
}

void Value::release() noexcept {
    // Drops one reference to the payload chosen by the tag; integers and floats own nothing. heap_
    // is cleared afterwards.
    switch (tag_) {
        case Tag::String: {
            auto* rep = static_cast<StrRep*>(u_.p);
            // Strings use StrRep::destroy rather than delete, under the same last-reference rule
            // as release_box.
            if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) StrRep::destroy(rep);
            break;
        }
        case Tag::Range:
            release_box<Range>(u_.p);
            break;
        case Tag::Mutation:
            release_box<Mutation>(u_.p);
            break;
        case Tag::Coordinate:
            release_box<Coordinate>(u_.p);
            break;
        case Tag::Array:
            detail::release_array(static_cast<ArrayRep*>(u_.p));
            break;
        case Tag::Object:
            detail::release_object(static_cast<ObjectRep*>(u_.p));
            break;
        case Tag::Integer:
        case Tag::Float:
            break;
    }
    heap_ = false;
}

// ---------------------------------------------------------------------------
// Access

std::string_view Value::type_name(Tag tag) noexcept {
    return kTypeNames[static_cast<std::size_t>(tag)];
}

std::string_view Value::type_name() const noexcept {
    return type_name(tag_);
}

std::string_view Value::as_string() const noexcept {
    // heap_ separates a StrRep payload from the inline buffer, whose length is len_.
    if (heap_) {
        auto* rep = static_cast<const StrRep*>(u_.p);
        return {rep->data(), rep->size};
    }
    return {u_.text, len_};
}

const Range& Value::as_range() const noexcept {
    return ValueAccess::boxed<Range>(*this);
}
const Mutation& Value::as_mutation() const noexcept {
    return ValueAccess::boxed<Mutation>(*this);
}
const Coordinate& Value::as_coordinate() const noexcept {
    return ValueAccess::boxed<Coordinate>(*this);
}
Range& Value::range_mut() {
    return ValueAccess::boxed_mut<Range>(*this);
}
Mutation& Value::mutation_mut() {
    return ValueAccess::boxed_mut<Mutation>(*this);
}
Coordinate& Value::coordinate_mut() {
    return ValueAccess::boxed_mut<Coordinate>(*this);
}

ArrayRef Value::as_array() const noexcept {
    // Adds a reference before wrapping the rep, so the returned ArrayRef is one more owner of the
    // same array.
    auto* rep = static_cast<ArrayRep*>(u_.p);
    detail::retain(rep);
    return ArrayRef(rep);
}

Object Value::as_object() const noexcept {
    auto* rep = static_cast<ObjectRep*>(u_.p);
    detail::retain(rep);
    return Object(rep);
}

// ---------------------------------------------------------------------------
// Conversions

namespace {

std::size_t array_len(const Value& v) {
    ArrayRep* rep = ValueAccess::array_rep(v);
    // Reads the length under the array's shared lock; a failed container counts as empty.
    SharedHold hold(rep->lock);
    return rep->failed ? 0 : rep->array.data.size();
}

std::size_t object_len(const Value& v) {
    ObjectRep* rep = ValueAccess::object_rep(v);
    SharedHold hold(rep->lock);
    return rep->failed ? 0 : rep->map.size();
}

std::int64_t saturating_count(std::size_t n) {
    // Clamps sizes above the int64 maximum instead of letting the cast produce a wrong count.
    return n > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(n);
}

// Truncates toward zero; NaN gives 0 and values beyond the 64-bit range the
// nearest limit (a plain cast would be undefined there).
std::int64_t float_to_integer(double f) {
    if (std::isnan(f)) return 0;
    // 9223372036854775808.0 is 2^63, the first double above the int64 range. -2^63 itself still
    // fits, so the lower test is strict.
    if (f >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (f < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

double magnitude(const Coordinate& c) {
    // Euclidean length: (3, 4) gives 5. The sum starts at -0.0, so an empty coordinate yields
    // -0.0; any component makes the sum non-negative.
    double sum = -0.0;
    for (double x : c.components) sum += x * x;
    return std::sqrt(sum);
}

}  // namespace

// Strings must be a whole integer or give 0, so "1.5" and "12abc" give 0. Floats truncate with
// clamping, ranges give 0, and containers give their element count.
std::int64_t Value::to_integer_slow() const {
    switch (tag_) {
        case Tag::String:
            return parse_integer(as_string()).value_or(0);
        case Tag::Integer:
            return u_.i;
        case Tag::Float:
            return float_to_integer(u_.f);
        case Tag::Range:
            return 0;
        case Tag::Array:
            return saturating_count(array_len(*this));
        case Tag::Mutation:
            return saturating_count(as_mutation().coords.size());
        case Tag::Coordinate:
            return saturating_count(as_coordinate().components.size());
        case Tag::Object:
            return saturating_count(object_len(*this));
    }
    return 0;
}

// Strings parse as floats or give 0.0, and containers give their counts. A coordinate gives its
// Euclidean length, not its component count.
double Value::to_float_slow() const {
    switch (tag_) {
        case Tag::String:
            return parse_float(as_string()).value_or(0.0);
        case Tag::Integer:
            return static_cast<double>(u_.i);
        case Tag::Float:
            return u_.f;
        case Tag::Range:
            return 0.0;
        case Tag::Array:
            return static_cast<double>(array_len(*this));
        case Tag::Mutation:
            return static_cast<double>(as_mutation().coords.size());
        case Tag::Coordinate:
            return magnitude(as_coordinate());
        case Tag::Object:
            return static_cast<double>(object_len(*this));
    }
    return 0.0;
}

bool Value::is_truthy_slow() const {
    // Empty strings, zero numbers and empty containers are false, while a range is always true.
    // NaN is truthy, since NaN != 0.0 holds.
    switch (tag_) {
        case Tag::String:
            return !as_string().empty();
        case Tag::Integer:
            return u_.i != 0;
        case Tag::Float:
            return u_.f != 0.0;
        case Tag::Range:
            return true;
        case Tag::Array:
            return array_len(*this) != 0;
        case Tag::Mutation:
            return !as_mutation().coords.empty();
        case Tag::Coordinate:
            return !as_coordinate().components.empty();
        case Tag::Object:
            return object_len(*this) != 0;
    }
    return false;
}

// Only arrays and objects get fresh containers; every other tag returns a copy of this Value.
Value Value::deep_clone() const {
    switch (tag_) {
        case Tag::Array:
            return Value(as_array().deep_clone());
        case Tag::Object:
            return Value(as_object().deep_clone());
        default:
            return *this;
    }
}

// Non-objects are left untouched and report false. For an object, as_object shares the same
// container, so the update shows through every Value holding it, even though this method is const.
bool Value::set_property(std::string_view name, Value member) const {
    if (tag_ != Tag::Object) return false;
    as_object().set(name, std::move(member));
    return true;
}

// ---------------------------------------------------------------------------
// Arithmetic

namespace {

// Sizes the result once through make_string and copies both halves into it; empty views are
// skipped, so memcpy never receives their data pointers.
Value concat(std::string_view a, std::string_view b) {
    char* out = nullptr;
    Value v = ValueAccess::make_string(a.size() + b.size(), &out);
    if (!a.empty()) std::memcpy(out, a.data(), a.size());
    if (!b.empty()) std::memcpy(out + a.size(), b.data(), b.size());
    return v;
}

// How string repetition treats a result longer than kMaxStringBytes.
struct RepeatLimit {
    // When null, the result is cut to the whole repeats that fit; otherwise
    // the flag is set and nothing is built.
    bool* refused = nullptr;
};

// `text` repeated `count` times (none when count <= 0).
Value repeat(std::string_view text, std::int64_t count, RepeatLimit limit) {
    if (count <= 0 || text.empty()) return Value(std::string_view());
    std::size_t n = static_cast<std::size_t>(count);
    // Compares against the quotient instead of multiplying, so count * size cannot overflow. With
    // "abc" and INT64_MAX the call either refuses or caps n at kMaxStringBytes / 3 whole repeats.
    if (n > kMaxStringBytes / text.size()) {
        if (limit.refused) {
            *limit.refused = true;
            return Value(std::string_view());
        }
        n = kMaxStringBytes / text.size();
    }
    char* out = nullptr;
    Value v = ValueAccess::make_string(n * text.size(), &out);
    std::size_t total = n * text.size();
    std::memcpy(out, text.data(), text.size());
    // Doubling copies: a few large memcpy calls instead of one per repeat.
    for (std::size_t done = text.size(); done < total;) {
        // The source is the already-filled prefix and chunk never exceeds it, so the copies never
        // overlap. For "ab" three times it copies 2 bytes, then 2 more, reaching 6.
        std::size_t chunk = std::min(done, total - done);
        std::memcpy(out + done, out, chunk);
        done += chunk;
    }
    return v;
}

// A repeat count from a float: truncated toward zero, NaN and negatives 0.
std::int64_t repeat_count(double f) {
    // Examples: 2.9 gives 2, -1.5 and NaN give 0, and 1e300 clamps to INT64_MAX, which repeat then
    // caps or refuses.
    return std::max<std::int64_t>(0, float_to_integer(f));
}

Value scale(const Coordinate& c, double factor) {
    Coordinate out;
    out.components.reserve(c.components.size());
    for (double x : c.components) out.components.push_back(x * factor);
    return Value(std::move(out));
}

// A coordinate on the left with a number on the right is scaled first. Otherwise the right
// operand's tag picks repetition, a wrapping integer product, a float product or scaling. Anything
// else becomes the float product of both conversions: "ab" * "2" is 0.0, an array of two times 3
// is 6.0, and two (3, 4) coordinates give 25.0 from their lengths.
Value mul_impl(const Value& l, const Value& r, RepeatLimit too_long) {
    if (l.is_coordinate() && r.is_number()) return scale(l.as_coordinate(), r.to_float());
    switch (r.tag()) {
        case Tag::String:
            if (l.is_integer()) return repeat(r.as_string(), l.as_integer(), too_long);
            if (l.is_float()) return repeat(r.as_string(), repeat_count(l.as_float()), too_long);
            break;
        case Tag::Integer:
            if (l.is_string()) return repeat(l.as_string(), r.as_integer(), too_long);
            if (l.is_integer()) return Value(detail::wrapping_mul(l.as_integer(), r.as_integer()));
            if (l.is_float()) return Value(l.as_float() * static_cast<double>(r.as_integer()));
            break;
        case Tag::Float:
            if (l.is_string()) return repeat(l.as_string(), repeat_count(r.as_float()), too_long);
            if (l.is_number()) return Value(l.to_float() * r.as_float());
            break;
        case Tag::Coordinate:
            if (l.is_number()) return scale(r.as_coordinate(), l.to_float());
            break;
        default:
            break;
    }
    return Value(l.to_float() * r.to_float());
}

}  // namespace

// A string on either side makes a concatenation with the other operand's display text. This check
// comes before the numeric cases, so "5" + 2 is "52". Two mutations extend, two coordinates add
// componentwise, two integers add with wrapping, and anything else adds as floats.
Value detail::add_slow(const Value& l, const Value& r) {
    if (l.is_string()) {
        if (r.is_string()) return concat(l.as_string(), r.as_string());
        std::string text(l.as_string());
        r.append_display(text);
        return Value(std::string_view(text));
    }
    if (l.is_mutation() && r.is_mutation()) {
        return Value(Mutation::extend(l.as_mutation(), r.as_mutation()));
    }
    if (l.is_coordinate() && r.is_coordinate()) {
        return Value(Coordinate::add(l.as_coordinate(), r.as_coordinate()));
    }
    if (r.is_string()) {
        std::string text;
        l.append_display(text);
        text += r.as_string();
        return Value(std::string_view(text));
    }
    if (l.is_integer() && r.is_integer()) {
        return Value(detail::wrapping_add(l.as_integer(), r.as_integer()));
    }
    return Value(l.to_float() + r.to_float());
}

// Strings never concatenate here: "5" - 2 converts both sides and gives 3.0.
Value detail::sub_slow(const Value& l, const Value& r) {
    if (l.is_integer() && r.is_integer()) {
        return Value(detail::wrapping_sub(l.as_integer(), r.as_integer()));
    }
    if (l.is_coordinate() && r.is_coordinate()) {
        return Value(Coordinate::sub(l.as_coordinate(), r.as_coordinate()));
    }
    return Value(l.to_float() - r.to_float());
}

Value detail::mul_slow(const Value& l, const Value& r) {
    // An empty RepeatLimit makes an over-long repetition truncate to whole repeats instead of
    // failing.
    return mul_impl(l, r, RepeatLimit{});
}

// Same product, but an over-long repetition is refused and becomes an error carrying
// kStringTooLongMessage; non-repetition products never set the flag.
common::Result<Value> checked_mul(const Value& left, const Value& right) {
    bool too_long = false;
    Value out = mul_impl(left, right, RepeatLimit{&too_long});
    if (too_long) return common::unexpected(std::string(kStringTooLongMessage));
    return out;
}

Value detail::div_slow(const Value& left, const Value& right) {
    // The result is always a float. Any divisor that converts to 0.0, such as 0, -0.0 or a
    // non-numeric string, yields NaN rather than an infinity.
    double divisor = right.to_float();
    if (divisor == 0.0) return Value(std::numeric_limits<double>::quiet_NaN());
    return Value(left.to_float() / divisor);
}

Value neg(const Value& value) {
    switch (value.tag()) {
        case Tag::Integer:
            // Wrapping keeps INT64_MIN as itself instead of overflowing.
            return Value(detail::wrapping_sub(0, value.as_integer()));
        case Tag::Float:
            // Negating 0.0 gives -0.0.
            return Value(-value.as_float());
        case Tag::Coordinate: {
            Coordinate out = value.as_coordinate();
            for (double& x : out.components) x = -x;
            return Value(std::move(out));
        }
        default:
            // Other tags negate their float conversion: "3" gives -3.0 and a one-element array
            // gives -1.0.
            return Value(-value.to_float());
    }
}

// ---------------------------------------------------------------------------
// Comparison

namespace {

// A pair of containers met again while it is still being compared is a cycle
// on both sides; taking it as equal lets the rest of the structure decide.
bool pair_in_progress(const void* a, const void* b) {
    // Scans the current comparison path linearly. The pair is ordered, so (a, b) does not match
    // (b, a).
    for (const auto& [x, y] : detail::walk_state().comparing) {
        if (x == a && y == b) return true;
    }
    return false;
}

// Compares two containers of one kind through `same_contents(x, y)`, run
// under both read locks with the pair on this thread's comparing path. A
// failed container, or a nest too deep to follow, compares unequal.
template <typename Rep, typename F>
bool containers_equal(Rep* a, Rep* b, F&& same_contents) {
    auto& comparing = detail::walk_state().comparing;
    if (pair_in_progress(a, b)) return true;
    // Past kMaxNesting levels the comparison stops and reports unequal.
    if (comparing.size() >= detail::kMaxNesting) return false;
    WalkEntry<std::pair<const void*, const void*>> entry(comparing, {a, b});
    // Left before right; both shared, so a == b takes one lock twice.
    SharedHold hold_a(a->lock);
    if (a->failed) return false;
    SharedHold hold_b(b->lock);
    if (b->failed) return false;
    return same_contents(*a, *b);
}

bool arrays_equal(ArrayRep* a, ArrayRep* b) {
    return containers_equal(a, b, [](const ArrayRep& l, const ArrayRep& r) {
        const Array& x = l.array;
        const Array& y = r.array;
        // Dimensions must match as well as length, so equal flat data in different shapes is
        // unequal.
        if (x.data.size() != y.data.size() || x.dimensions != y.dimensions) return false;
        for (std::size_t i = 0; i < x.data.size(); ++i) {
            if (!eq(x.data[i], y.data[i])) return false;
        }
        return true;
    });
}

bool objects_equal(ObjectRep* a, ObjectRep* b) {
    return containers_equal(a, b, [](const ObjectRep& l, const ObjectRep& r) {
        // Equal sizes, plus every left key found on the right with an equal value, make the
        // contents match.
        if (l.map.size() != r.map.size()) return false;
        for (const auto& [key, value] : l.map) {
            auto it = r.map.find(key);
            if (it == r.map.end() || !eq(value, it->second)) return false;
        }
        return true;
    });
}

bool string_equals_other(std::string_view text, const Value& other) {
    // A string can equal a non-string only if it parses completely as a float that matches the
    // other's float conversion. "5" equals 5 and 5.0, "abc" equals nothing, and "nan" never
    // matches.
    auto number = parse_float(text);
    return number && *number == other.to_float();
}

}  // namespace

bool eq(const Value& l, const Value& r) {
    // Any string operand is handled first, so a string and an array compare numerically rather
    // than by tag.
    if (l.is_string() || r.is_string()) {
        if (l.is_string() && r.is_string()) return l.as_string() == r.as_string();
        return l.is_string() ? string_equals_other(l.as_string(), r)
                             : string_equals_other(r.as_string(), l);
    }
    if (l.is_number() && r.is_number()) {
        // Two integers compare exactly, since converting to double would merge values above 2^53.
        if (l.is_integer() && r.is_integer()) return l.as_integer() == r.as_integer();
        return l.to_float() == r.to_float();
    }
    // Any other mix of tags is unequal, even where the float conversions agree.
    if (l.tag() != r.tag()) return false;
    switch (l.tag()) {
        case Tag::Range:
            return l.as_range() == r.as_range();
        case Tag::Array:
            return arrays_equal(ValueAccess::array_rep(l), ValueAccess::array_rep(r));
        case Tag::Mutation:
            return l.as_mutation() == r.as_mutation();
        case Tag::Coordinate:
            return l.as_coordinate() == r.as_coordinate();
        case Tag::Object:
            return objects_equal(ValueAccess::object_rep(l), ValueAccess::object_rep(r));
        default:
            return false;
    }
}

// Orders two strings bytewise, two integers exactly, and every other pair by float conversion; NaN
// on either side makes the result unordered.
std::partial_ordering partial_cmp(const Value& l, const Value& r) {
    if (l.is_string() && r.is_string()) {
        // char_traits<char> compares bytes as unsigned char.
        int c = l.as_string().compare(r.as_string());
        return c < 0 ? std::partial_ordering::less
                     : (c > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent);
    }
    if (l.is_integer() && r.is_integer()) return l.as_integer() <=> r.as_integer();
    return l.to_float() <=> r.to_float();
}

}  // namespace vezezavor
