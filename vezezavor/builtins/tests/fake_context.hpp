#pragma once
// A CallContext that records runtime errors and serves a fixed random
// sequence, an I/O bus and a file-handle manager chosen by the test.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vezezavor/builtins/builtin.hpp"
#include "vezezavor/value/value.hpp"

namespace vezezavor::builtins::testing {

struct RecordedError {
    std::string keyword;
    std::string message;
    std::optional<std::string> hint;
};

class FakeContext : public CallContext {
  public:
    double next_random() override {
        return randoms.empty() ? 0.25 : randoms[next_++ % randoms.size()];
    }
    void runtime_error(std::string_view keyword, std::string_view message,
                       std::optional<std::string_view> hint) override {
        errors.push_back({std::string(keyword), std::string(message),
                          hint ? std::optional<std::string>(std::string(*hint)) : std::nullopt});
    }
    io::IoBus& io_bus() override { return *io; }
    filehandle::FileHandleManager& file_handles() override { return *handles; }

    std::vector<double> randoms;
    std::vector<RecordedError> errors;
    io::IoBus* io = nullptr;
    filehandle::FileHandleManager* handles = nullptr;

  private:
    std::size_t next_ = 0;
};

// Calls the named builtin of a family table with the given arguments.
inline Value call(std::span<const BuiltinSpec> table, std::string_view name,
                  std::vector<Value> args, CallContext& context) {
    for (const BuiltinSpec& spec : table) {
        if (spec.name == name) return spec.body(context, args);
    }
    return Value("<no such builtin>");
}

}  // namespace vezezavor::builtins::testing
