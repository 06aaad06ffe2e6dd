#pragma once
// Loads a Vodad BASIC file the way the player does (preprocess, parse, build
// with the source map) and makes a root context with every builtin.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "vezezavor/builder/builder.hpp"
#include "vezezavor/builtins/register.hpp"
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

inline std::unique_ptr<vezezavor::interp::ExecContext> make_context() {
    using namespace vezezavor;
    auto made = runtime::with_native_services(interp::NativeServices{});
    if (!made) return nullptr;
    auto ctx = std::move(*made);
    builtins::register_functions(ctx->functions());
    return ctx;
}

}  // namespace bench_basic
