# Writes OUT, a C++ source holding each grammar file of FILES (separated by
# "|") as a raw string, so the grammar text travels inside the library.
string(REPLACE "|" ";" files "${FILES}")
set(body "")
foreach(file IN LISTS files)
  file(READ "${file}" text)
  string(FIND "${text}" ")vzpeg\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw-string terminator )vzpeg\"")
  endif()
  get_filename_component(name "${file}" NAME)
  string(APPEND body "    {\"${name}\", R\"vzpeg(${text})vzpeg\"},\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from vezezavor/parser/grammar/*.peg; edit those files instead.
#include \"grammar.hpp\"

namespace vezezavor::parser::detail {
namespace {
constexpr GrammarFile kFiles[] = {
${body}};
}  // namespace

std::span<const GrammarFile> embedded_grammar_files() { return kFiles; }

}  // namespace vezezavor::parser::detail
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
