// Arrays, objects and the records carried by values.

#include <algorithm>

#include "internal.hpp"
#include "vezezavor/value/text.hpp"

namespace vezezavor {

namespace detail {

namespace {

// Destroying the last handle of a container destroys its elements, which may
// hold the last handles of further containers. Those are queued and freed
// one after another instead of recursively, so a long chain of nested
// containers cannot exhaust the stack.
struct DyingContainers {
    std::vector<std::pair<ArrayRep*, ObjectRep*>> queue;
    bool draining = false;
};

thread_local DyingContainers t_dying;

void free_container(ArrayRep* array, ObjectRep* object) noexcept {
    DyingContainers& dying = t_dying;
    dying.queue.emplace_back(array, object);
    if (dying.draining) return;
    dying.draining = true;
    while (!dying.queue.empty()) {
        auto [a, o] = dying.queue.back();
        dying.queue.pop_back();
        delete a;
        delete o;
    }
    dying.draining = false;
}

}  // namespace

void release_array(ArrayRep* rep) noexcept {
    if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_container(rep, nullptr);
}

void release_object(ObjectRep* rep) noexcept {
    if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_container(nullptr, rep);
}

WalkState& walk_state() noexcept {
    thread_local WalkState state;
    return state;
}

}  // namespace detail

using detail::ArrayRep;
using detail::ObjectRep;
using detail::WalkEntry;

// ---------------------------------------------------------------------------
// Records

Mutation Mutation::extend(const Mutation& left, const Mutation& right) {
    Mutation out;
    out.coords.reserve(left.coords.size() + right.coords.size());
    out.coords = left.coords;
    out.coords.insert(out.coords.end(), right.coords.begin(), right.coords.end());
    out.name = left.name;
    out.registered = left.registered;
    return out;
}

namespace {

template <typename Op>
Coordinate combine(const Coordinate& left, const Coordinate& right, Op op) {
    std::size_t n = std::max(left.components.size(), right.components.size());
    Coordinate out;
    out.components.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double a = i < left.components.size() ? left.components[i] : 0.0;
        double b = i < right.components.size() ? right.components[i] : 0.0;
        out.components[i] = op(a, b);
    }
    return out;
}

}  // namespace

Coordinate Coordinate::add(const Coordinate& left, const Coordinate& right) {
    return combine(left, right, [](double a, double b) { return a + b; });
}

Coordinate Coordinate::sub(const Coordinate& left, const Coordinate& right) {
    return combine(left, right, [](double a, double b) { return a - b; });
}

// ---------------------------------------------------------------------------
// Array

std::optional<std::size_t> Array::position(std::span<const std::size_t> indices) const noexcept {
    if (indices.size() != dimensions.size()) return std::nullopt;
    std::size_t pos = 0;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (indices[k] >= dimensions[k]) return std::nullopt;
        if (__builtin_mul_overflow(pos, dimensions[k], &pos) ||
            __builtin_add_overflow(pos, indices[k], &pos)) {
            return std::nullopt;
        }
    }
    if (pos >= data.size()) return std::nullopt;
    return pos;
}

// ---------------------------------------------------------------------------
// ArrayRef

ArrayRef::ArrayRef() : rep_(new ArrayRep) {
    rep_->array.dimensions.push_back(0);
}

// `other` is read before the old array is released: it may live inside it.
ArrayRef& ArrayRef::operator=(const ArrayRef& other) noexcept {
    auto* incoming = other.rep_;
    if (incoming) detail::retain(incoming);
    auto* outgoing = std::exchange(rep_, incoming);
    if (outgoing) detail::release_array(outgoing);
    return *this;
}

ArrayRef& ArrayRef::operator=(ArrayRef&& other) noexcept {
    auto* incoming = std::exchange(other.rep_, nullptr);
    auto* outgoing = std::exchange(rep_, incoming);
    if (outgoing) detail::release_array(outgoing);
    return *this;
}

namespace {

// A container made outside the lock is charged once it holds its contents;
// passing the budget then ends the operation, and the new container with it.
template <typename Rep, typename Contents>
void settle_new(Rep& rep, const Contents& contents) {
    if (!detail::settle(rep, detail::storage_bytes(contents)))
        throw SizeLimitError(memory_budget::kOutOfMemoryMessage);
}

}  // namespace

ArrayRef ArrayRef::new_1d(std::vector<Value> elements) {
    auto* rep = new ArrayRep;
    ArrayRef out(rep);
    rep->array.dimensions.push_back(elements.size());
    rep->array.data = std::move(elements);
    settle_new(*rep, rep->array);
    return out;
}

namespace {

constexpr std::string_view kArrayTooLargeBytesMessage =
    "array too large: copies of its initial element would take more than 512 MiB";

// Roughly the bytes one deep copy of `v` takes. Every record or array in it
// is a block of its own besides the values it holds, so an array of records
// costs far more than its element count shows. Deep or self-holding values
// stop counting where the answer no longer matters.
std::size_t clone_cost(const Value& v, int depth = 0) {
    constexpr std::size_t kContainerCost = 128;
    constexpr std::size_t kMemberCost = 64;
    constexpr std::size_t kLimit = kMaxArrayElements * sizeof(Value);
    if (depth > 8) return kContainerCost;
    std::size_t cost = sizeof(Value);
    auto add = [&](std::size_t more) { cost = std::min(kLimit, cost + more); };
    switch (v.tag()) {
        case Value::Tag::Object:
            add(kContainerCost);
            v.as_object().read([&](const ObjectMap& map) {
                for (const auto& [key, member] : map) {
                    add(kMemberCost + key.size() + clone_cost(member, depth + 1));
                }
            });
            break;
        case Value::Tag::Array:
            add(kContainerCost);
            v.as_array().read([&](const Array& a) {
                for (const Value& e : a.data) add(clone_cost(e, depth + 1));
            });
            break;
        default:
            break;
    }
    return cost;
}

}  // namespace

common::Result<ArrayRef> ArrayRef::new_with_dimensions(std::vector<std::size_t> sizes,
                                                       const Value& fill) {
    std::size_t count = 1;
    for (std::size_t size : sizes) {
        if (size > kMaxArrayElements) return common::unexpected(std::string(kArrayTooLargeMessage));
        count *= size;  // both factors are at most 2^25 here, and so is count
        if (count > kMaxArrayElements) {
            return common::unexpected(std::string(kArrayTooLargeMessage));
        }
    }
    // A plain value costs sizeof(Value), so only container fills can fail here.
    if (count > 0 && count > kMaxArrayElements * sizeof(Value) / clone_cost(fill)) {
        return common::unexpected(std::string(kArrayTooLargeBytesMessage));
    }
    auto* rep = new ArrayRep;
    ArrayRef out(rep);
    // Charged before the storage is taken: a DIM past the budget is refused
    // without touching the memory it asks for.
    if (!detail::settle(*rep, count * sizeof(Value)))
        return common::unexpected(std::string(memory_budget::kOutOfMemoryMessage));
    rep->array.data.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rep->array.data.push_back(fill.deep_clone());
    rep->array.dimensions = std::move(sizes);
    settle_new(*rep, rep->array);
    return out;
}

std::optional<Value> ArrayRef::get(std::span<const std::size_t> indices) const {
    std::optional<Value> out;
    read([&](const Array& a) {
        if (auto pos = a.position(indices)) out = a.data[*pos];
    });
    return out;
}

bool ArrayRef::set(std::span<const std::size_t> indices, Value value) {
    // The replaced element is dropped after the lock is released.
    Value old;
    bool stored = false;
    write([&](Array& a) {
        auto pos = a.position(indices);
        if (!pos) return;
        old = std::move(a.data[*pos]);
        a.data[*pos] = std::move(value);
        stored = true;
    });
    return stored;
}

bool ArrayRef::set(std::initializer_list<std::size_t> indices, Value value) {
    return set(std::span<const std::size_t>(indices.begin(), indices.size()), std::move(value));
}

void ArrayRef::push(Value value) {
    bool full = false;
    bool over = false;
    write([&](Array& a) {
        if (a.data.size() >= kMaxArrayElements) {
            full = true;
            return;
        }
        // A full buffer doubles: the new one is charged before it is taken,
        // and the old one is still held while the elements move over.
        if (a.data.size() == a.data.capacity()) {
            const std::size_t grown = std::max<std::size_t>(1, a.data.capacity() * 2);
            if (!memory_budget::try_charge(grown * sizeof(Value))) {
                over = true;
                return;
            }
            rep_->charged += grown * sizeof(Value);
            a.data.reserve(grown);
        }
        a.data.push_back(std::move(value));
        if (a.dimensions.size() == 1) a.dimensions[0] = a.data.size();
    });
    if (full) throw SizeLimitError(kArrayLimitMessage);
    if (over) throw SizeLimitError(memory_budget::kOutOfMemoryMessage);
}

std::optional<Value> ArrayRef::pop() {
    std::optional<Value> out;
    write([&](Array& a) {
        if (a.data.empty()) return;
        out = std::move(a.data.back());
        a.data.pop_back();
        if (a.dimensions.size() == 1) a.dimensions[0] = a.data.size();
    });
    return out;
}

std::optional<Value> ArrayRef::shift() {
    std::optional<Value> out;
    write([&](Array& a) {
        if (a.data.empty()) return;
        out = std::move(a.data.front());
        a.data.erase(a.data.begin());
        if (a.dimensions.size() == 1) a.dimensions[0] = a.data.size();
    });
    return out;
}

std::vector<std::size_t> ArrayRef::shape() const {
    std::vector<std::size_t> out;
    read([&](const Array& a) { out = a.dimensions; });
    return out;
}

std::size_t ArrayRef::len() const {
    std::size_t n = 0;
    read([&](const Array& a) { n = a.data.size(); });
    return n;
}

std::vector<Value> ArrayRef::elements() const {
    std::vector<Value> out;
    read([&](const Array& a) { out = a.data; });
    return out;
}

ArrayRef ArrayRef::deep_clone() const {
    auto& cloning = detail::walk_state().cloning;
    for (const auto& [original, copy] : cloning) {
        if (original == rep_) {
            detail::retain(copy);
            return ArrayRef(static_cast<ArrayRep*>(copy));
        }
    }
    if (cloning.size() >= detail::kMaxNesting) return *this;

    auto* rep = new ArrayRep;
    ArrayRef out(rep);
    WalkEntry<std::pair<const void*, detail::RcBase*>> entry(cloning, {rep_, rep});
    std::vector<Value> data;
    std::vector<std::size_t> dimensions{0};
    read([&](const Array& a) {
        data.reserve(a.data.size());
        for (const Value& v : a.data) data.push_back(v.deep_clone());
        dimensions = a.dimensions;
    });
    // The new array is not yet visible to any other thread.
    rep->array.data = std::move(data);
    rep->array.dimensions = std::move(dimensions);
    settle_new(*rep, rep->array);
    return out;
}

// ---------------------------------------------------------------------------
// Object

Object::Object() : rep_(new ObjectRep) {}

Object& Object::operator=(const Object& other) noexcept {
    auto* incoming = other.rep_;
    if (incoming) detail::retain(incoming);
    auto* outgoing = std::exchange(rep_, incoming);
    if (outgoing) detail::release_object(outgoing);
    return *this;
}

Object& Object::operator=(Object&& other) noexcept {
    auto* incoming = std::exchange(other.rep_, nullptr);
    auto* outgoing = std::exchange(rep_, incoming);
    if (outgoing) detail::release_object(outgoing);
    return *this;
}

Object Object::from_map(ObjectMap members) {
    Object out;
    ObjectMap& map = out.rep_->map;
    map.reserve(members.size());
    for (auto& [name, value] : members) map.insert_or_assign(to_upper(name), std::move(value));
    settle_new(*out.rep_, map);
    return out;
}

std::optional<Value> Object::get(std::string_view name) const {
    std::string key = to_upper(name);
    std::optional<Value> out;
    read([&](const ObjectMap& map) {
        auto it = map.find(key);
        if (it != map.end()) out = it->second;
    });
    return out;
}

void Object::set(std::string_view name, Value value) {
    std::string key = to_upper(name);
    // The replaced member is dropped after the lock is released.
    Value old;
    write([&](ObjectMap& map) {
        auto it = map.find(key);
        if (it != map.end()) {
            old = std::move(it->second);
            it->second = std::move(value);
        } else {
            map.emplace(std::move(key), std::move(value));
        }
    });
}

std::vector<std::string> Object::keys() const {
    std::vector<std::string> out;
    read([&](const ObjectMap& map) {
        out.reserve(map.size());
        for (const auto& [key, value] : map) out.push_back(key);
    });
    return out;
}

std::size_t Object::len() const {
    std::size_t n = 0;
    read([&](const ObjectMap& map) { n = map.size(); });
    return n;
}

Object Object::deep_clone() const {
    auto& cloning = detail::walk_state().cloning;
    for (const auto& [original, copy] : cloning) {
        if (original == rep_) {
            detail::retain(copy);
            return Object(static_cast<ObjectRep*>(copy));
        }
    }
    if (cloning.size() >= detail::kMaxNesting) return *this;

    auto* rep = new ObjectRep;
    Object out(rep);
    WalkEntry<std::pair<const void*, detail::RcBase*>> entry(cloning, {rep_, rep});
    ObjectMap map;
    read([&](const ObjectMap& source) {
        map.reserve(source.size());
        for (const auto& [key, value] : source) map.emplace(key, value.deep_clone());
    });
    rep->map = std::move(map);
    settle_new(*rep, rep->map);
    return out;
}

}  // namespace vezezavor
