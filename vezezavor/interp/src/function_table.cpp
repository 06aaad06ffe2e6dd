#include "vezezavor/interp/function_table.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "vezezavor/value/text.hpp"

namespace vezezavor::interp {
namespace {

NativeFunction make_native(std::string_view name, std::vector<Param> params, NativeBody body,
                           bool variadic) {
    return NativeFunction{to_upper(name), std::move(params),
                          std::make_shared<const NativeBody>(std::move(body)), variadic};
}

Param by_value(std::string_view name) {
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

void FunctionRegistry::register_basic(BasicFunction entry) {
    std::string key = entry.name;
    Function function(std::move(entry));
    std::unique_lock lock(lock_);
    functions_.insert_or_assign(std::move(key), std::move(function));
}

void FunctionRegistry::register_native(NativeFunction entry) {
    std::string key = entry.name;
    Function function(std::move(entry));
    std::unique_lock lock(lock_);
    functions_.insert_or_assign(std::move(key), std::move(function));
}

std::optional<Function> FunctionRegistry::get(std::string_view name) const {
    std::shared_lock lock(lock_);
    const auto it = functions_.find(name);
    if (it == functions_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> FunctionRegistry::names() const {
    std::vector<std::string> out;
    {
        std::shared_lock lock(lock_);
        out.reserve(functions_.size());
        for (const auto& [name, function] : functions_) out.push_back(name);
    }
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
