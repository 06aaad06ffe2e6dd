// SHADER definitions through the grammar, the builder and the WGSL
// generator, and the generated module through the WGSL-to-GLSL translator
// the OpenGL renderer uses.
//
// Input: one mode byte, then the text. Mode 0: a whole program; otherwise
// the body of a SHADER definition (its USE lines and WHEN DRAWING block).

#include <cstdint>
#include <string>
#include <string_view>

#include "vezezavor/builder/builder.hpp"
#include "vezezavor/parser/parser.hpp"
#include "vezezavor/shader/shader.hpp"
#include "vozorode/wgsl/translate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vezezavor;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string source = data[0] == 0
                                   ? std::string(text)
                                   : "SHADER \"fuzz\"\n" + std::string(text) + "\nEND SHADER\n";
    auto tree = parser::parse(source);
    if (!tree) return 0;
    auto program = builder::build_ast(tree->root());
    if (!program) return 0;
    for (const auto& node : program->statements) {
        const auto* shader = node.stmt.get_if<ast::Stmt::ShaderDef>();
        if (shader == nullptr) continue;
        auto module = shader::translate_shader_def("fuzz", shader->definition);
        if (module) (void)vozorode::wgsl::translate_to_glsl(module->wgsl);
    }
    return 0;
}
