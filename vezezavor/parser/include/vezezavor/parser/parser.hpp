#pragma once
// The parse entry points. The grammar is loaded once, on first use, from the
// grammar text files compiled into the library.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "vezezavor/parser/parse_tree.hpp"
#include "vezezavor/parser/rule.hpp"
#include "vezezavor/parser/syntax_error.hpp"

namespace vezezavor::parser {

using ParseResult = common::Result<ParseTree, SyntaxError>;

struct ParseOptions {
    // Rules nested deeper than this end the parse with kNestingTooDeepMessage
    // instead of exhausting the stack. One level of parentheses in an
    // expression costs about ten rules, a unary minus or NOT one or two.
    std::size_t max_rule_depth = 1000;
    // Remembers the results of `expression` and `shader_expr` by position, so nested
    // parentheses cost linear rather than exponential time. Trees and errors
    // are the same either way; switching it off exists for testing that.
    bool memoize_expressions = true;
};

// A parser without state: any rule can be the start rule. A start rule
// consumes the text only as far as it matches, unless it ends with EOI as
// `program` does. Safe to use from several threads at once.
class VezezAvorParser {
  public:
    VezezAvorParser() = default;
    explicit VezezAvorParser(ParseOptions options) : options_(options) {}

    ParseResult parse(Rule start, std::string_view text) const;

  private:
    ParseOptions options_;
};

// Parses a whole combined source text from `program`; on success the tree's
// root() is the `program` node.
ParseResult parse(std::string_view source);

// Empty when the compiled-in grammar loaded cleanly, otherwise what is wrong
// with it. Parsing with a broken grammar yields a SyntaxError carrying this.
std::string grammar_load_problem();

}  // namespace vezezavor::parser
