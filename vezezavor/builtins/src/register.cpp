/*
 * Turns BuiltinSpec tables into interp::NativeFunction entries and registers the built-in function
 * families; the music, input and sprite families are callbacks the caller supplies through
 * OtherFamilies. Each spec body is wrapped so it runs with an ExecCallContext built around the
 * interpreter's ExecContext. That adapter forwards random numbers and runtime errors to the
 * context. When the context has no I/O bus or file handle manager, it returns a function-local
 * static fallback instead, so file builtins never receive a null service.
 */
#include "vezezavor/builtins/register.hpp"

#include <string>
#include <vector>

#include "vezezavor/builtins/fileio.hpp"
#include "vezezavor/builtins/math.hpp"
#include "vezezavor/builtins/strings.hpp"
#include "vezezavor/interp/exec_context.hpp"
#include "vezezavor/interp/function_table.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/io/file_handle_manager.hpp"
#include "vezezavor/io/io_bus.hpp"

namespace vezezavor::builtins {

namespace {

constexpr std::string_view kNoFileAccessMessage = "No file access in this context";

// An IoBus that fails every load and save with the no-file-access message and reports that no file
// exists; io_bus returns it when the execution context has no bus.
class NoFilesBus final : public io::IoBus {
  public:
    io::IoResult<std::string> load_text(const std::string&, const io::LoadCap&) const override {
        return refuse();
    }
    io::IoResult<void> save_text(const std::string&, const std::string&) const override {
        return refuse();
    }
    bool file_exists(const std::string&) const override { return false; }
    io::IoResult<std::string> load_binary_base64(const std::string&,
                                                 const io::LoadCap&) const override {
        return refuse();
    }
    io::IoResult<std::vector<std::uint8_t>> load_binary(const std::string&,
                                                        const io::LoadCap&) const override {
        return refuse();
    }

  private:
    static common::Unexpected<std::string> refuse() {
        return common::unexpected(std::string(kNoFileAccessMessage));
    }
};

// The wrapper holds only the body pointer, so std::function keeps it inline
// and a call allocates nothing.
interp::NativeBody wrap(BuiltinBody body) {
    // A new ExecCallContext is built around the interpreter context on every call, and the body
    // receives that adapter rather than the raw context.
    return [body](interp::ExecContext& context, std::span<Value> args) {
        ExecCallContext call(context);
        return body(call, args);
    };
}

interp::NativeFunction make_native(const BuiltinSpec& spec) {
    // Zero to two parameters use the dedicated factories, which read names from spec.params by
    // index; any other count builds a Param list from param_names, each with the second field set
    // to false.
    switch (spec.param_count) {
        case 0:
            return interp::NativeFunction::nullary(spec.name, wrap(spec.body));
        case 1:
            return interp::NativeFunction::unary(spec.name, spec.params[0], wrap(spec.body));
        case 2:
            return interp::NativeFunction::binary(spec.name, spec.params[0], spec.params[1],
                                                  wrap(spec.body));
        default: {
            std::vector<interp::Param> params;
            for (std::string_view name : spec.param_names())
                params.push_back({std::string(name), false});
            return interp::NativeFunction::new_(spec.name, std::move(params), wrap(spec.body));
        }
    }
}

}  // namespace

void register_table(interp::FunctionRegistry& functions, std::span<const BuiltinSpec> table) {
    for (const BuiltinSpec& spec : table) functions.register_native(make_native(spec));
}

void math::register_(interp::FunctionRegistry& functions) {
    register_table(functions, math::builtins());
}
void strings::register_(interp::FunctionRegistry& functions) {
    register_table(functions, strings::builtins());
}
void fileio::register_(interp::FunctionRegistry& functions) {
    register_table(functions, fileio::builtins());
}

// The optional families are registered only when their callbacks are set; the fixed families are
// always registered.
void register_functions(interp::FunctionRegistry& functions, const OtherFamilies& others) {
    if (others.music) others.music(functions);
    fileio::register_(functions);
    if (others.input) others.input(functions);
    math::register_(functions);
    if (others.sprites) others.sprites(functions);
    strings::register_(functions);
}

double ExecCallContext::next_random() {
    return context_.next_random();
}

void ExecCallContext::runtime_error(std::string_view keyword, std::string_view message,
                                    std::optional<std::string_view> hint) {
    interp::runtime_error(context_, keyword, message, hint);
}

io::IoBus& ExecCallContext::io_bus() {
    // A null bus falls back to the shared NoFilesBus, so file builtins get the no-access error
    // instead of dereferencing null.
    if (io::IoBus* bus = context_.io_bus()) return *bus;
    static NoFilesBus no_files;
    return no_files;
}

filehandle::FileHandleManager& ExecCallContext::file_handles() {
    if (filehandle::FileHandleManager* handles = context_.file_handles()) return *handles;
    // Every context without a manager gets this one function-local manager, so it is shared by all
    // of them.
    static filehandle::FileHandleManager empty;
    return empty;
}

}  // namespace vezezavor::builtins
