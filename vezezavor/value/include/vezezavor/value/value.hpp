#pragma once
// The dynamic value of Vodad BASIC.
//
// `Value` is a 16-byte tagged union with eight variants, in this order:
//
//   tag  variant     payload                                  type name
//   0    String      UTF-8 text                               "STRING"
//   1    Integer     signed 64-bit integer                    "INTEGER"
//   2    Float       64-bit IEEE float                        "FLOAT"
//   3    Range       `Range` (two lists of integers)          "RANGE"
//   4    Array       `ArrayRef`, shared handle to an `Array`  "ARRAY"
//   5    Mutation    `Mutation` (point list, name, flag)      "MUTATION"
//   6    Coordinate  `Coordinate` (list of floats)            "COORDINATE"
//   7    Object      `Object`, shared handle to a name map    "OBJECT"
//
// Copying a `Value`:
//   - Integer, Float and strings of at most 8 bytes are stored inline: a copy
//     is a 16-byte copy, with no allocation and no atomic operation.
//   - Longer strings, Range, Mutation and Coordinate live in immutable,
//     reference-counted boxes. A copy shares the box (one atomic increment);
//     since nothing can change a shared box, the copy behaves as an
//     independent copy. `range_mut()` & co. copy the box first when shared.
//   - Array and Object are shared containers: a copy shares the contents,
//     and a change made through one copy is seen through every other.
//     `deep_clone()` makes independent contents.
//
// No operation here fails: conversions, arithmetic, comparisons and container
// operations always yield a value, none, false or an empty result. The only
// exceptions are the two size limits (`kMaxArrayElements`, `kMaxStringBytes`)
// and the memory budget of values (memory_budget.hpp), which the checked
// entry points (`ArrayRef::new_with_dimensions`, `checked_mul`) report as an
// error text. Anything else that would pass them (a longer string built, a
// push onto a full array, a string, array or object growing past the budget)
// throws `SizeLimitError`, a `std::bad_alloc`, which the interpreter turns
// into a runtime error like any other allocation failure.
//
// Thread safety: a `Value` is plain data; give each thread its own copy.
// Arrays and objects carry their own reader-writer lock, held for one
// operation; several threads may use handles to the same container at once.
//
// For the interpreter and the builtins:
//   - `add`, `sub`, `mul` of two Integers or Floats are inline and never
//     allocate; keep them on the hot path. Division by zero is the caller's
//     check: `div` quietly gives NaN.
//   - Use `checked_mul` where a program's `*` is evaluated, so a huge string
//     repetition becomes a runtime error rather than a truncated text.
//   - `operator==` is the language's `eq` ("1" == 1 is true, NaN != NaN).
//     Use `ArrayRef::same` / `Object::same` for identity.
//   - A missing element or member (`get` gives none) reads as Integer 0 to a
//     program; `Value()` is that 0.
//   - Display, equality and deep copy end on containers that hold
//     themselves. Such a cycle is never freed (reference counting has no
//     cycle collector); it lives until the process ends.

#include <atomic>
#include <bit>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/value/memory_budget.hpp"
#include "vezezavor/value/rw_lock.hpp"

namespace vezezavor {

class Value;

// ---------------------------------------------------------------------------
// Limits

// The largest element count that `ArrayRef::new_with_dimensions` creates
// (2^25 elements, 512 MiB of values). Larger requests are refused with
// `kArrayTooLargeMessage`; each single size is held to the same limit.
inline constexpr std::size_t kMaxArrayElements = std::size_t{1} << 25;
// The longest text that string repetition produces (256 MiB).
inline constexpr std::size_t kMaxStringBytes = std::size_t{1} << 28;

inline constexpr std::string_view kArrayTooLargeMessage =
    "array too large: the dimension sizes ask for more than 33554432 elements";
inline constexpr std::string_view kStringTooLongMessage =
    "string too long: the repetition would exceed 268435456 bytes";
inline constexpr std::string_view kStringLimitMessage =
    "string too long: the result would exceed 268435456 bytes";
inline constexpr std::string_view kArrayLimitMessage =
    "array too large: it would hold more than 33554432 elements";

// A size limit passed where the operation has no error result. The message
// is one of the constants above.
class SizeLimitError : public std::bad_alloc {
  public:
    explicit SizeLimitError(std::string_view message) : message_(message) {}
    const char* what() const noexcept override { return message_.data(); }

  private:
    std::string_view message_;
};

// ---------------------------------------------------------------------------
// Records carried by the Range, Mutation and Coordinate variants

// The payload of a range value such as (x1, y1)-(x2, y2).
struct Range {
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> end;

    friend bool operator==(const Range&, const Range&) = default;
};

// One point of a mutation.
struct Coord2D {
    std::int64_t x = 0;
    std::int64_t y = 0;

    friend bool operator==(const Coord2D&, const Coord2D&) = default;
};

// A shape given as a point list.
struct Mutation {
    std::vector<Coord2D> coords;
    // The name under which the interpreter last registered the mutation with
    // the sprite behaviour engine; none for a literal.
    std::optional<std::string> name;
    // True while a mutation behaviour is attached to it.
    bool registered = false;

    // The left's points followed by the right's, with the left's name and flag.
    static Mutation extend(const Mutation& left, const Mutation& right);

    friend bool operator==(const Mutation&, const Mutation&) = default;
};

// The payload of a coordinate value: any number of float components.
struct Coordinate {
    std::vector<double> components;

    // Component-wise sum / difference; the result has as many components as
    // the longer operand, a missing component counting as 0.
    static Coordinate add(const Coordinate& left, const Coordinate& right);
    static Coordinate sub(const Coordinate& left, const Coordinate& right);

    // Pairwise IEEE equality (NaN differs from itself, 0.0 equals -0.0).
    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

// ---------------------------------------------------------------------------
// Heap boxes (implementation detail, visible for the inline fast paths)

namespace detail {

struct RcBase {
    std::atomic<std::size_t> refs{1};
};

struct ArrayRep;
struct ObjectRep;
struct ValueAccess;

inline void retain(RcBase* p) noexcept {
    p->refs.fetch_add(1, std::memory_order_relaxed);
}

void release_array(ArrayRep* rep) noexcept;
void release_object(ObjectRep* rep) noexcept;

}  // namespace detail

struct Array;

// ---------------------------------------------------------------------------
// ArrayRef: shared handle to a multi-dimensional array
//
// A handle always refers to an array, except after it was moved from: a
// moved-from handle may only be assigned to or destroyed.
//
// Elements are stored row-major (the last index varies fastest). Indices are
// unsigned, one per dimension. Every operation takes the array's own lock for
// its duration: reads shared, writes exclusive. If an operation fails (an
// allocation failure) while holding the lock exclusively, the array is marked
// failed for good: reads then give nothing, writes are dropped, and it counts
// as empty.
class ArrayRef {
  public:
    // A new, empty one-dimensional array.
    ArrayRef();
    ArrayRef(const ArrayRef& other) noexcept : rep_(other.rep_) { retain(); }
    ArrayRef(ArrayRef&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
    ArrayRef& operator=(const ArrayRef& other) noexcept;
    ArrayRef& operator=(ArrayRef&& other) noexcept;
    ~ArrayRef() {
        if (rep_) detail::release_array(rep_);
    }

    // One dimension whose size is the number of elements.
    static ArrayRef new_1d(std::vector<Value> elements);
    // The given sizes (none: a zero-dimensional array of one element); every
    // element an independent `deep_clone` of `fill`. Refused when the product
    // of the sizes (or any single size) exceeds `kMaxArrayElements`.
    static common::Result<ArrayRef> new_with_dimensions(std::vector<std::size_t> sizes,
                                                        const Value& fill);

    // A copy of the element, or none when the index list does not have one
    // index per dimension, an index is out of range, or the position lies
    // beyond the stored elements (possible after pop/shift on a
    // multi-dimensional array).
    std::optional<Value> get(std::span<const std::size_t> indices) const;
    std::optional<Value> get(std::initializer_list<std::size_t> indices) const;
    // Stores the element; false (and the value dropped) when refused.
    bool set(std::span<const std::size_t> indices, Value value);
    bool set(std::initializer_list<std::size_t> indices, Value value);

    // Appends; a one-dimensional array's size follows its element count, the
    // sizes of any other array stay as they are. Throws `SizeLimitError` on
    // an array that holds `kMaxArrayElements` already.
    void push(Value value);
    // Removes the last / first element; none when empty.
    std::optional<Value> pop();
    std::optional<Value> shift();

    // A copy of the dimension sizes (empty when failed).
    std::vector<std::size_t> shape() const;
    // The number of stored elements (0 when failed).
    std::size_t len() const;
    // A copy of the stored elements in storage order (empty when failed).
    std::vector<Value> elements() const;

    // A new handle over an independent copy. A container that holds itself
    // (directly or further down) is copied once: the copy then holds itself.
    ArrayRef deep_clone() const;

    // True when both handles refer to the same array.
    bool same(const ArrayRef& other) const noexcept { return rep_ == other.rep_; }
    const void* identity() const noexcept { return rep_; }

    // Runs f(const Array&) under the shared lock and returns true, or returns
    // false without calling f when the array is failed. f may read nested
    // containers; it must not write to any container.
    template <typename F>
    bool read(F&& f) const;
    // Runs f(Array&) under the exclusive lock and returns true, or false when
    // the array is failed. f must not touch any container (this one
    // included): no get/set/len/display of container values inside f. An
    // exception from f marks the array failed and is swallowed. f must keep
    // the array consistent (data and dimensions may disagree only as after
    // push/pop on a multi-dimensional array).
    template <typename F>
    bool write(F&& f);

  private:
    friend class Value;
    friend struct detail::ValueAccess;
    explicit ArrayRef(detail::ArrayRep* rep) noexcept : rep_(rep) {}
    void retain() noexcept;

    detail::ArrayRep* rep_;
};

// ---------------------------------------------------------------------------
// Object: shared handle to a map from upper-cased name to Value

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};
using ObjectMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

// Keys are stored upper-cased in full Unicode (`to_upper`): `set`, `get` and
// `from_map` upper-case the name they are given. The map's iteration order
// (of `keys` and of the display text) is not specified. Locking, the failed
// state and moved-from handles are as for `ArrayRef`.
class Object {
  public:
    // A new, empty object.
    Object();
    Object(const Object& other) noexcept : rep_(other.rep_) { retain(); }
    Object(Object&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
    Object& operator=(const Object& other) noexcept;
    Object& operator=(Object&& other) noexcept;
    ~Object() {
        if (rep_) detail::release_object(rep_);
    }

    // A new object holding the given members under their upper-cased names;
    // of two names that upper-case alike, one value survives.
    static Object from_map(ObjectMap members);

    // A copy of the member, or none.
    std::optional<Value> get(std::string_view name) const;
    // Stores the member, replacing any earlier value.
    void set(std::string_view name, Value value);
    // The keys as stored (upper-cased), in map order.
    std::vector<std::string> keys() const;
    // The number of members (0 when failed).
    std::size_t len() const;

    // A new handle over an independent copy (self-references as for arrays).
    Object deep_clone() const;

    bool same(const Object& other) const noexcept { return rep_ == other.rep_; }
    const void* identity() const noexcept { return rep_; }

    // As `ArrayRef::read` / `ArrayRef::write`, over the member map. Keys
    // inserted through `write` must already be upper-cased.
    template <typename F>
    bool read(F&& f) const;
    template <typename F>
    bool write(F&& f);

  private:
    friend class Value;
    friend struct detail::ValueAccess;
    explicit Object(detail::ObjectRep* rep) noexcept : rep_(rep) {}
    void retain() noexcept;

    detail::ObjectRep* rep_;
};

// ---------------------------------------------------------------------------
// Value

class Value {
  public:
    enum class Tag : std::uint8_t {
        String = 0,
        Integer = 1,
        Float = 2,
        Range = 3,
        Array = 4,
        Mutation = 5,
        Coordinate = 6,
        Object = 7,
    };
    static constexpr std::size_t kTagCount = 8;

    // The Integer 0.
    Value() noexcept { set_raw(kZeroRaw); }

    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t>)
        Value(T v)
    noexcept { set_raw(integer_raw(static_cast<std::int64_t>(v))); }
    template <std::floating_point T>
    Value(T v) noexcept {
        set_raw(float_raw(static_cast<double>(v)));
    }
    // Booleans are not values: TRUE and FALSE are the Integers 1 and 0.
    Value(bool) = delete;

    Value(std::string_view text);
    Value(const std::string& text) : Value(std::string_view(text)) {}
    Value(const char* text) : Value(std::string_view(text)) {}
    Value(Range range);
    Value(ArrayRef array) noexcept;
    Value(Mutation mutation);
    Value(Coordinate coordinate);
    Value(Object object) noexcept;

    Value(const Value& other) noexcept {
        set_raw(other.raw());
        if (heap_) detail::retain(u_.p);
    }
    Value(Value&& other) noexcept {
        set_raw(other.raw());
        other.set_raw(kZeroRaw);
    }
    // Both assignments read `other` completely before releasing the old
    // payload: `other` may live inside a container that only this value
    // keeps alive (v = element of v).
    Value& operator=(const Value& other) noexcept {
        Value copy(other);
        swap(copy);
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        Value taken(std::move(other));
        swap(taken);
        return *this;
    }
    void swap(Value& other) noexcept {
        const Raw mine = raw();
        set_raw(other.raw());
        other.set_raw(mine);
    }
    ~Value() {
        if (heap_) release();
    }

    // --- Variant and payload access ----------------------------------------

    Tag tag() const noexcept { return tag_; }
    // "STRING", "INTEGER", "FLOAT", "RANGE", "ARRAY", "MUTATION",
    // "COORDINATE" or "OBJECT".
    std::string_view type_name() const noexcept;
    static std::string_view type_name(Tag tag) noexcept;

    bool is_string() const noexcept { return tag_ == Tag::String; }
    bool is_integer() const noexcept { return tag_ == Tag::Integer; }
    bool is_float() const noexcept { return tag_ == Tag::Float; }
    bool is_number() const noexcept { return tag_ == Tag::Integer || tag_ == Tag::Float; }
    bool is_range() const noexcept { return tag_ == Tag::Range; }
    bool is_array() const noexcept { return tag_ == Tag::Array; }
    bool is_mutation() const noexcept { return tag_ == Tag::Mutation; }
    bool is_coordinate() const noexcept { return tag_ == Tag::Coordinate; }
    bool is_object() const noexcept { return tag_ == Tag::Object; }

    // Payload accessors; each requires the matching tag.
    std::int64_t as_integer() const noexcept { return u_.i; }
    double as_float() const noexcept { return u_.f; }
    // Valid while this value lives and is not assigned.
    std::string_view as_string() const noexcept;
    const Range& as_range() const noexcept;
    const Mutation& as_mutation() const noexcept;
    const Coordinate& as_coordinate() const noexcept;
    // A further handle to the same container.
    ArrayRef as_array() const noexcept;
    Object as_object() const noexcept;
    // Writable access to this value's own record (copied first when shared).
    Range& range_mut();
    Mutation& mutation_mut();
    Coordinate& coordinate_mut();

    // --- Conversions --------------------------------------------------------

    // String: the whole text as a decimal integer ("+3", "-7"), else 0.
    // Float: truncated toward zero, NaN 0, saturated at the 64-bit limits.
    // Range: 0. Array, Mutation, Coordinate, Object: the element count.
    std::int64_t to_integer() const {
        if (tag_ == Tag::Integer) return u_.i;
        // Inside the 64-bit range truncation is the whole conversion.
        if (tag_ == Tag::Float && u_.f > -9.2e18 && u_.f < 9.2e18)
            return static_cast<std::int64_t>(u_.f);
        return to_integer_slow();
    }
    // String: the whole text as a decimal float (see `parse_float`), else 0.
    // Coordinate: the Euclidean magnitude. Range: 0. Array, Mutation,
    // Object: the element count.
    double to_float() const {
        if (tag_ == Tag::Float) return u_.f;
        if (tag_ == Tag::Integer) return static_cast<double>(u_.i);
        return to_float_slow();
    }
    // String: not empty. Numbers: not zero (NaN is true). Range: always.
    // Containers and records: at least one element.
    bool is_truthy() const {
        if (tag_ == Tag::Integer) return u_.i != 0;
        if (tag_ == Tag::Float) return u_.f != 0.0;
        return is_truthy_slow();
    }

    // Replaces this value by a number in place, as assigning `Value(v)`
    // does, without building one: the interpreter's numeric stores.
    void set_integer(std::int64_t v) noexcept {
        if (heap_) release();
        set_raw(integer_raw(v));
    }
    void set_float(double v) noexcept {
        if (heap_) release();
        set_raw(float_raw(v));
    }

    // The contents of an Array value, reached without its lock and without
    // a new handle; null when the array is failed. Only for a caller that
    // knows no other thread can reach the array meanwhile (the interpreter
    // while a single interpreter thread runs). Requires the Array tag.
    Array* unguarded_array() const noexcept;

    // An independent copy that shares no container with this one.
    Value deep_clone() const;

    // Stores `member` under `name` (upper-cased) when this is an Object and
    // returns true; otherwise drops `member` and returns false.
    bool set_property(std::string_view name, Value member) const;

    // --- Character positions of a String --------------------------------------
    // A character is what `common::utf8::decode` steps over: a well-formed
    // sequence, or one byte of a malformed one. Both require the String tag.
    // Constant time for an all-ASCII text (found on the first query and kept
    // with the text); otherwise a walk from the nearest position that an
    // earlier query on the same text (or a copy of it) reached, so a program
    // that reuses a position or steps through the text walks no more than
    // the difference.

    // The byte offset just past the first `count` characters; the size when
    // the text holds fewer.
    std::size_t char_offset(std::size_t count) const noexcept;
    // The byte offset at which the last `count` characters begin; 0 when the
    // text holds fewer.
    std::size_t char_offset_from_end(std::size_t count) const noexcept;

    // --- Text ---------------------------------------------------------------

    // What PRINT shows. A container met again inside itself shows as "[...]"
    // (array) or "{...}" (object).
    std::string display_text() const;
    void append_display(std::string& out) const;
    // The debug form: "Integer(5)", "Float(2.5)", "String(\"a\")", ...
    std::string debug_text() const;
    void append_debug(std::string& out) const;

  private:
    friend class ArrayRef;
    friend class Object;
    friend struct detail::ValueAccess;
    friend Value add(const Value&, const Value&);
    friend Value sub(const Value&, const Value&);
    friend Value mul(const Value&, const Value&);

    static constexpr std::size_t kInlineString = 8;

    void release() noexcept;
    std::int64_t to_integer_slow() const;

    // The 16 bytes of a value, moved as two words: a value owns its payload
    // wherever its bytes are, so a move is a copy of the bytes.
    struct Raw {
        std::uint64_t payload;
        std::uint64_t rest;
    };
    // A number: the payload, then the tag with no heap box and no length.
    static constexpr Raw integer_raw(std::int64_t v) noexcept {
        return Raw{static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(Tag::Integer)};
    }
    static constexpr Raw float_raw(double v) noexcept {
        return Raw{std::bit_cast<std::uint64_t>(v), static_cast<std::uint64_t>(Tag::Float)};
    }
    // The Integer 0.
    static constexpr Raw kZeroRaw{0, static_cast<std::uint64_t>(Tag::Integer)};
    // Read a word at a time, never as one 16-byte load: a value written
    // field by field or word by word just before is then read back from
    // the store buffer instead of waiting for the stores to retire.
    Raw raw() const noexcept {
        Raw r;
        const auto* bytes = reinterpret_cast<const unsigned char*>(this);
        __builtin_memcpy(&r.payload, bytes, sizeof r.payload);
        __builtin_memcpy(&r.rest, bytes + sizeof r.payload, sizeof r.rest);
        // Keeps the compiler from merging the two loads into one.
        asm("" : "+r"(r.payload), "+r"(r.rest));
        return r;
    }
    void set_raw(Raw r) noexcept {
        auto* bytes = reinterpret_cast<unsigned char*>(this);
        __builtin_memcpy(bytes, &r.payload, sizeof r.payload);
        __builtin_memcpy(bytes + sizeof r.payload, &r.rest, sizeof r.rest);
    }
    double to_float_slow() const;
    bool is_truthy_slow() const;

    union Payload {
        std::int64_t i;
        double f;
        char text[kInlineString];
        detail::RcBase* p;
    };
    Payload u_;
    Tag tag_;
    // True when u_.p holds a counted reference.
    bool heap_;
    // Length of an inline string.
    std::uint8_t len_;
};

static_assert(sizeof(Value) == 16);
static_assert(std::endian::native == std::endian::little,
              "Value::kZeroRaw spells the tag in the first byte after the payload");

// The contents behind an `ArrayRef`.
struct Array {
    // Elements in storage order: row-major, the last index varying fastest.
    std::vector<Value> data;
    // The size of every dimension, first dimension first.
    std::vector<std::size_t> dimensions;

    // The storage position of an index list, or none when the list does not
    // have one index per dimension, an index is not below its size, or the
    // position is beyond the stored elements.
    std::optional<std::size_t> position(std::span<const std::size_t> indices) const noexcept;
};

// ---------------------------------------------------------------------------
// Operators

namespace detail {
Value add_slow(const Value& left, const Value& right);
Value sub_slow(const Value& left, const Value& right);
Value mul_slow(const Value& left, const Value& right);
Value div_slow(const Value& left, const Value& right);

// The float of an Integer or Float value.
inline double number_as_float(const Value& v) noexcept {
    return v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_float();
}

inline std::int64_t wrapping_add(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t wrapping_mul(std::int64_t a, std::int64_t b) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
}  // namespace detail

// `+`: a String on the left appends the right's display text; two Mutations
// extend; two Coordinates add component-wise; a String on the right is
// appended to the left's display text; two Integers add with wrap-around;
// Integer/Float mixes add as floats; anything else adds the `to_float`s.
inline Value add(const Value& left, const Value& right) {
    if (left.tag_ == Value::Tag::Integer && right.tag_ == Value::Tag::Integer) {
        return Value(detail::wrapping_add(left.u_.i, right.u_.i));
    }
    if (left.is_number() && right.is_number()) {
        return Value(detail::number_as_float(left) + detail::number_as_float(right));
    }
    return detail::add_slow(left, right);
}

// `-`: Integers with wrap-around, Integer/Float mixes as floats, two
// Coordinates component-wise, anything else (strings too) the `to_float`s.
inline Value sub(const Value& left, const Value& right) {
    if (left.tag_ == Value::Tag::Integer && right.tag_ == Value::Tag::Integer) {
        return Value(detail::wrapping_sub(left.u_.i, right.u_.i));
    }
    if (left.is_number() && right.is_number()) {
        return Value(detail::number_as_float(left) - detail::number_as_float(right));
    }
    return detail::sub_slow(left, right);
}

// `*`: Integers with wrap-around; a Coordinate times a number (either side)
// scales it; a String times an Integer or Float (either side) repeats the
// text (count truncated toward zero, negative as 0); Integer/Float mixes as
// floats; anything else the `to_float`s ("3" * "4" is the Float 12). A
// repetition longer than `kMaxStringBytes` is cut to the whole repeats that
// fit; use `checked_mul` to refuse it instead.
inline Value mul(const Value& left, const Value& right) {
    if (left.tag_ == Value::Tag::Integer && right.tag_ == Value::Tag::Integer) {
        return Value(detail::wrapping_mul(left.u_.i, right.u_.i));
    }
    if (left.is_number() && right.is_number()) {
        return Value(detail::number_as_float(left) * detail::number_as_float(right));
    }
    return detail::mul_slow(left, right);
}

// `mul`, but a string repetition longer than `kMaxStringBytes` gives
// `kStringTooLongMessage`.
common::Result<Value> checked_mul(const Value& left, const Value& right);

// `/`: always a Float, the `to_float`s divided; a zero divisor (either sign)
// gives NaN.
inline Value div(const Value& left, const Value& right) {
    if (left.is_number() && right.is_number()) {
        double divisor = detail::number_as_float(right);
        if (divisor == 0.0) return Value(std::numeric_limits<double>::quiet_NaN());
        return Value(detail::number_as_float(left) / divisor);
    }
    return detail::div_slow(left, right);
}

// Unary minus: Integer with wrap-around, Float sign flip, Coordinate
// component-wise, anything else the negated `to_float`.
Value neg(const Value& value);

// Equality of the language. Strings equal byte for byte; a String equals a
// non-String when its text reads as a float equal to the other's `to_float`;
// numbers by value (NaN equals nothing); records field by field; arrays and
// objects element by element. Never equal across other variant pairs.
bool eq(const Value& left, const Value& right);

// Ordering: Strings by bytes, Integers and Floats by value, anything else by
// the `to_float`s; unordered when a NaN is involved.
std::partial_ordering partial_cmp(const Value& left, const Value& right);

inline Value operator+(const Value& l, const Value& r) {
    return add(l, r);
}
inline Value operator-(const Value& l, const Value& r) {
    return sub(l, r);
}
inline Value operator*(const Value& l, const Value& r) {
    return mul(l, r);
}
inline Value operator/(const Value& l, const Value& r) {
    return div(l, r);
}
inline Value operator-(const Value& v) {
    return neg(v);
}
// The language's equality (`eq`), so NaN != NaN and "1" == 1.
inline bool operator==(const Value& l, const Value& r) {
    return eq(l, r);
}

// ---------------------------------------------------------------------------
// Inline definitions

namespace detail {

// What a container's storage is charged to the memory budget: the
// element buffer of an array, and for an object a member node (name,
// value, link and hash, with the allocator's header) per member and the
// bucket table. Longer names' own buffers are not counted.
inline constexpr std::size_t kObjectMemberBytes = 80;

struct ArrayRep : RcBase {
    ArrayRep() = default;
    ArrayRep(const ArrayRep&) = delete;
    ArrayRep& operator=(const ArrayRep&) = delete;
    ~ArrayRep() { memory_budget::release(charged); }
    mutable RwLock lock;
    bool failed = false;
    Array array;
    std::size_t charged = 0;
};

struct ObjectRep : RcBase {
    ObjectRep() = default;
    ObjectRep(const ObjectRep&) = delete;
    ObjectRep& operator=(const ObjectRep&) = delete;
    ~ObjectRep() { memory_budget::release(charged); }
    mutable RwLock lock;
    bool failed = false;
    ObjectMap map;
    std::size_t charged = 0;
};

inline std::size_t storage_bytes(const Array& a) noexcept {
    return a.data.capacity() * sizeof(Value) + a.dimensions.capacity() * sizeof(std::size_t);
}

inline std::size_t storage_bytes(const ObjectMap& map) noexcept {
    return map.size() * kObjectMemberBytes + map.bucket_count() * sizeof(void*);
}

// Brings a container's account to what its storage takes now. False when
// a growth passes the budget; the growth is charged all the same, since
// the storage exists, and the caller reports it.
template <typename Rep>
bool settle(Rep& rep, std::size_t bytes) noexcept {
    if (bytes == rep.charged) return true;
    bool within = true;
    if (bytes > rep.charged) {
        within = memory_budget::try_charge(bytes - rep.charged);
        if (!within)
            memory_budget::detail::used.fetch_add(bytes - rep.charged, std::memory_order_relaxed);
    } else {
        memory_budget::release(rep.charged - bytes);
    }
    rep.charged = bytes;
    return within;
}

}  // namespace detail

inline Array* Value::unguarded_array() const noexcept {
    auto* rep = static_cast<detail::ArrayRep*>(u_.p);
    return rep->failed ? nullptr : &rep->array;
}

inline std::optional<Value> ArrayRef::get(std::initializer_list<std::size_t> indices) const {
    return get(std::span<const std::size_t>(indices.begin(), indices.size()));
}

inline void ArrayRef::retain() noexcept {
    if (rep_) detail::retain(rep_);
}
inline void Object::retain() noexcept {
    if (rep_) detail::retain(rep_);
}

namespace detail {

// Shared by arrays and objects: one operation under the container's lock. A
// reader's exception passes through untouched; a writer's leaves the
// container in the failed state, since its contents may be half-changed.
template <typename Rep, typename Contents, typename F>
bool guarded_read(Rep& rep, const Contents& contents, F&& f) {
    rep.lock.lock_shared();
    if (rep.failed) {
        rep.lock.unlock_shared();
        return false;
    }
    try {
        std::forward<F>(f)(contents);
    } catch (...) {
        rep.lock.unlock_shared();
        throw;
    }
    rep.lock.unlock_shared();
    return true;
}

template <typename Rep, typename Contents, typename F>
bool guarded_write(Rep& rep, Contents& contents, F&& f) {
    rep.lock.lock();
    bool ok = !rep.failed;
    if (ok) {
        try {
            std::forward<F>(f)(contents);
        } catch (...) {
            rep.failed = true;
            ok = false;
        }
    }
    rep.lock.unlock();
    return ok;
}

}  // namespace detail

template <typename F>
bool ArrayRef::read(F&& f) const {
    return detail::guarded_read(*rep_, static_cast<const Array&>(rep_->array), std::forward<F>(f));
}

// The storage is settled with the budget under the same lock; a growth
// past the budget is reported once the lock is released.
template <typename F>
bool ArrayRef::write(F&& f) {
    bool within = true;
    const bool done = detail::guarded_write(*rep_, rep_->array, [&](Array& a) {
        std::forward<F>(f)(a);
        within = detail::settle(*rep_, detail::storage_bytes(a));
    });
    if (!within) throw SizeLimitError(memory_budget::kOutOfMemoryMessage);
    return done;
}

template <typename F>
bool Object::read(F&& f) const {
    return detail::guarded_read(*rep_, static_cast<const ObjectMap&>(rep_->map),
                                std::forward<F>(f));
}

template <typename F>
bool Object::write(F&& f) {
    bool within = true;
    const bool done = detail::guarded_write(*rep_, rep_->map, [&](ObjectMap& map) {
        std::forward<F>(f)(map);
        within = detail::settle(*rep_, detail::storage_bytes(map));
    });
    if (!within) throw SizeLimitError(memory_budget::kOutOfMemoryMessage);
    return done;
}

}  // namespace vezezavor
