// libFuzzer target for program text: the IMPORT preprocessor, the parser
// and the syntax-tree builder, as the player reads a game.
//
// Input: the main file's text; a NUL splits off the text of "lib.bas", which
// the main file may import (and which may import itself or the main file).

#include <cstdint>
#include <string>
#include <string_view>

#include "vezezavor/builder/builder.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/preprocess/preprocess.hpp"

namespace {

using namespace vezezavor;

class TwoFiles final : public preprocess::FileLoader {
  public:
    TwoFiles(std::string_view main, std::string_view lib) : main_(main), lib_(lib) {}
    std::string resolve_import(std::string_view importing, std::string_view name) const override {
        return native_.resolve_import(importing, name);
    }
    common::Result<std::string, std::string> load(std::string_view path) const override {
        if (path == "main.bas") return main_;
        if (path == "lib.bas") return lib_;
        return common::unexpected("Cannot read '" + std::string(path) + "': missing");
    }
    bool exists(std::string_view path) const override {
        return path == "main.bas" || path == "lib.bas";
    }
    std::string canonical_path(std::string_view path) const override { return std::string(path); }
    bool within_game_folder(std::string_view) const override { return true; }

  private:
    preprocess::NativeFileLoader native_{"."};
    std::string main_;
    std::string lib_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view main = input.substr(0, nul);
    const std::string_view lib = nul == std::string_view::npos ? "" : input.substr(nul + 1);
    const TwoFiles loader(main, lib);
    auto combined = preprocess::preprocess_with_loader(main, "main.bas", loader);
    if (!combined) return 0;
    auto tree = parser::parse(combined->source);
    if (!tree) {
        (void)tree.error().text();
        return 0;
    }
    auto built = builder::build_ast_with_source_map(tree->root(), combined->source_map);
    (void)built;
    return 0;
}
