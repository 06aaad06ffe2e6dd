#pragma once
// Registration of the builtin families into a program's function table.

#include <functional>

#include "vezezavor/builtins/builtin.hpp"

namespace vezezavor::interp {
class ExecContext;
class FunctionRegistry;
}  // namespace vezezavor::interp

namespace vezezavor::builtins {

// Adds every row of a family table as a native function; a row replaces any
// earlier entry of its name.
void register_table(interp::FunctionRegistry& functions, std::span<const BuiltinSpec> table);

namespace math {
void register_(interp::FunctionRegistry& functions);
}
namespace strings {
void register_(interp::FunctionRegistry& functions);
}
namespace fileio {
void register_(interp::FunctionRegistry& functions);
}

// The families that other parts of the interpreter own; each is optional.
struct OtherFamilies {
    // MUSICPLAYING, MUSICPOSITION, MUSICLENGTH.
    std::function<void(interp::FunctionRegistry&)> music;
    std::function<void(interp::FunctionRegistry&)> input;
    std::function<void(interp::FunctionRegistry&)> sprites;
};

// Fills a new root context's table, in this order: music, file, input,
// math, sprite and string builtins (a later family wins a shared name).
void register_functions(interp::FunctionRegistry& functions, const OtherFamilies& others = {});

// The CallContext of a builtin called from an interpreter context.
class ExecCallContext final : public CallContext {
  public:
    explicit ExecCallContext(interp::ExecContext& context) : context_(context) {}

    double next_random() override;
    void runtime_error(std::string_view keyword, std::string_view message,
                       std::optional<std::string_view> hint) override;
    // A context without an I/O bus or handle manager gets a bus that
    // refuses every file and an empty manager of its own.
    io::IoBus& io_bus() override;
    filehandle::FileHandleManager& file_handles() override;

  private:
    interp::ExecContext& context_;
};

}  // namespace vezezavor::builtins
