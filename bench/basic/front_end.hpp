#pragma once
// Loads a Vodad BASIC file the way the player does (preprocess, parse, build
// with the source map) and makes a root context with every builtin.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "vezezavor/builder/builder.hpp"
#include "vezezavor/exec/exec.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/preprocess/preprocess.hpp"
#include "vezezavor/runtime/runtime.hpp"

namespace bench_basic {

inline std::optional<vezezavor::ast::Program> load_program(const std::string& path) {
    using namespace vezezavor;
    auto expanded = preprocess::preprocess_file(path);
    if (!expanded) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), expanded.error().c_str());
        return std::nullopt;
    }
    auto tree = parser::parse(expanded->source);
    if (!tree) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), tree.error().text().c_str());
        return std::nullopt;
    }
    auto built = builder::build_ast_with_source_map(tree->root(), expanded->source_map);
    if (!built) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), built.error().message.c_str());
        return std::nullopt;
    }
    return std::move(*built);
}

// Output goes to standard output unless another road is given.
inline std::unique_ptr<vezezavor::interp::ExecContext> make_context(
    std::shared_ptr<vezezavor::interp::TextOutput> output = nullptr) {
    using namespace vezezavor;
    runtime::RunOptions options;
    if (output) options.text_output = std::move(output);
    auto made = runtime::with_native_services(interp::NativeServices{}, std::move(options));
    if (!made) return nullptr;
    return std::move(*made);
}

}  // namespace bench_basic
