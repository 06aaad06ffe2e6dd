#pragma once
// What every builtin family shares: the calling-context interface that the
// bodies see and the table row that describes one builtin.
//
// Bodies are plain functions over `Value`s. The few that need the running
// program (RND, the file builtins) reach it through `CallContext`, which the
// interpreter implements over its execution context; everything else ignores
// it. A family's table lists its builtins in registration order.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "vezezavor/value/value.hpp"

namespace vezezavor::io {
class IoBus;
}
namespace vezezavor::filehandle {
class FileHandleManager;
}

namespace vezezavor::builtins {

// The calling execution context as the builtin bodies use it.
class CallContext {
  public:
    virtual ~CallContext() = default;

    // The next draw of the program's shared generator, uniform in [0, 1).
    virtual double next_random() = 0;
    // Reports a runtime error of the running program and halts it; returns
    // to the body, which then returns its default value.
    virtual void runtime_error(std::string_view keyword, std::string_view message,
                               std::optional<std::string_view> hint) = 0;
    // The program's I/O bus and file-handle manager.
    virtual io::IoBus& io_bus() = 0;
    virtual filehandle::FileHandleManager& file_handles() = 0;
};

// A builtin body. `args` holds exactly the builtin's parameters, in order
// (the interpreter checks the count before the call); the body may move from
// them.
using BuiltinBody = Value (*)(CallContext& context, std::span<Value> args);

inline constexpr std::size_t kMaxBuiltinParams = 3;

// One row of a family's table: the name and parameter names as stored
// (upper-case), and the body.
struct BuiltinSpec {
    std::string_view name;
    std::array<std::string_view, kMaxBuiltinParams> params;
    std::size_t param_count;
    BuiltinBody body;

    std::span<const std::string_view> param_names() const {
        return std::span<const std::string_view>(params.data(), param_count);
    }
};

}  // namespace vezezavor::builtins
