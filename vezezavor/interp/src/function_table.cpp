/*
 * Builds native function descriptors with upper-cased names and keeps a lock-protected table from
 * name to function. All native constructors go through make_native, which upper-cases the name and
 * wraps the body in a shared const pointer. register_basic and register_native both end in insert,
 * which holds the exclusive lock while it keeps, replaces or adds an entry and points the symbol
 * index at the stored object. Replaced functions are moved into retired_ instead of being
 * released, so the raw pointers the symbol index held stay valid while the registry lives.
 */
#include "vezezavor/interp/function_table.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "vezezavor/value/text.hpp"

namespace vezezavor::interp {
namespace {

NativeFunction make_native(std::string_view name, std::vector<Param> params, NativeBody body,
                           bool variadic) {
    // register_native uses this upper-cased name as its key, so a native built as "len" is stored
    // and looked up as "LEN".
    return NativeFunction{to_upper(name), std::move(params),
                          std::make_shared<const NativeBody>(std::move(body)), variadic};
}

Param by_value(std::string_view name) {
    // Parameter names are upper-cased the same way as function names.
    return Param{to_upper(name), false};
}

}  // namespace

NativeFunction NativeFunction::new_(std::string_view name, std::vector<Param> params,
                                    NativeBody body) {
    return make_native(name, std::move(params), std::move(body), false);
}

NativeFunction NativeFunction::unary(std::string_view name, std::string_view param,
                                     NativeBody body) {
    return make_native(name, {by_value(param)}, std::move(body), false);
}

NativeFunction NativeFunction::binary(std::string_view name, std::string_view first,
                                      std::string_view second, NativeBody body) {
    return make_native(name, {by_value(first), by_value(second)}, std::move(body), false);
}

NativeFunction NativeFunction::nullary(std::string_view name, NativeBody body) {
    return make_native(name, {}, std::move(body), false);
}

NativeFunction NativeFunction::variadic_(std::string_view name, NativeBody body) {
    return make_native(name, {}, std::move(body), true);
}

FunctionRegistry::FunctionRegistry() : by_symbol_(std::make_unique<SymbolIndex>()) {}
FunctionRegistry::~FunctionRegistry() = default;

namespace {

// Only two BasicFunctions can match, so re-registering a native function always replaces the
// stored one.
bool same_definition(const Function& a, const Function& b) {
    const auto* x = std::get_if<BasicFunction>(&a);
    const auto* y = std::get_if<BasicFunction>(&b);
    return x && y && x->body == y->body && x->params == y->params && x->name == y->name &&
           x->location.line == y->location.line && x->location.column == y->location.column &&
           x->location.file == y->location.file;
}

}  // namespace

void FunctionRegistry::insert(std::string key, std::shared_ptr<const Function> function) {
    // The key is interned before the lock is taken, so interning never runs inside the registry's
    // critical section.
    const ast::SymbolId symbol = ast::intern(key);
    std::unique_lock lock(lock_);
    auto& slot = functions_[std::move(key)];
    if (slot) {
        // An identical redefinition keeps the existing object, so the symbol index and earlier
        // get_shared results keep pointing at the same function.
        if (same_definition(*slot, *function)) return;
        // The old function stays owned by retired_, because the symbol index may still hold its
        // address until the put below overwrites it.
        retired_.push_back(std::move(slot));
    }
    slot = std::move(function);
    by_symbol_->put(symbol, slot.get());
}

void FunctionRegistry::register_basic(BasicFunction entry) {
    std::string key = entry.name;
    // Symbol 0 is treated as not yet interned; the function and each parameter are interned only
    // then.
    if (entry.symbol == 0) entry.symbol = ast::intern(key);
    for (auto& p : entry.params) {
        if (p.symbol == 0) p.symbol = ast::intern(p.name);
    }
    insert(std::move(key), std::make_shared<const Function>(std::move(entry)));
}

void FunctionRegistry::register_native(NativeFunction entry) {
    std::string key = entry.name;
    insert(std::move(key), std::make_shared<const Function>(std::move(entry)));
}

std::optional<Function> FunctionRegistry::get(std::string_view name) const {
    std::shared_lock lock(lock_);
    const auto it = functions_.find(name);
    if (it == functions_.end()) return std::nullopt;
    // Returns a copy of the stored function, taken while the shared lock is held.
    return *it->second;
}

std::shared_ptr<const Function> FunctionRegistry::get_shared(std::string_view name) const {
    std::shared_lock lock(lock_);
    const auto it = functions_.find(name);
    // Hands out the stored pointer itself; shared ownership keeps it usable even after a later
    // insert replaces the entry.
    return it == functions_.end() ? nullptr : it->second;
}

std::vector<std::string> FunctionRegistry::names() const {
    std::vector<std::string> out;
    {
        std::shared_lock lock(lock_);
        out.reserve(functions_.size());
        for (const auto& [name, function] : functions_) out.push_back(name);
    }
    // Sorting happens after the lock is released, so readers block writers only for the copy.
    std::sort(out.begin(), out.end());
    return out;
}

std::size_t FunctionRegistry::size() const {
    std::shared_lock lock(lock_);
    return functions_.size();
}

std::string_view function_name(const Function& function) {
    return std::visit([](const auto& f) -> std::string_view { return f.name; }, function);
}

const std::vector<Param>& function_params(const Function& function) {
    return std::visit([](const auto& f) -> const std::vector<Param>& { return f.params; },
                      function);
}

}  // namespace vezezavor::interp
