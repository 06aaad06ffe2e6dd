/*
 * Parsing first checks that the embedded grammar loaded and that the text fits 32-bit offsets. It
 * then runs one Machine from the start rule and turns the outcome into either a ParseTree holding
 * a copy of the text or a SyntaxError. Grammar failure, oversized text, too deep nesting and an
 * ordinary mismatch each produce their own message.
 */
#include "vezezavor/parser/parser.hpp"

#include <cstdint>
#include <limits>

#include "grammar.hpp"
#include "machine.hpp"

namespace vezezavor::parser {

ParseResult VezezAvorParser::parse(Rule start, std::string_view text) const {
    const auto& grammar = detail::embedded_grammar();
    if (!grammar) {
        // The grammar's own error is reported at position 0, with no rules listed.
        return common::unexpected(
            make_syntax_error(text, 0, {}, {}, "grammar error: " + grammar.error()));
    }
    // Node offsets are 32-bit.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        // The error is built over an empty text, so building it never scans the oversized input.
        return common::unexpected(make_syntax_error({}, 0, {}, {}, kTextTooLargeMessage));
    }
    detail::Machine machine(
        *grammar, text,
        detail::MachineOptions{options_.max_rule_depth, options_.memoize_expressions});
    detail::MachineOutcome outcome = machine.run(start);
    // The tree owns a copy of the text, so it does not depend on the caller's buffer.
    if (outcome.matched) return ParseTree(std::string(text), std::move(outcome.nodes));
    if (outcome.too_deep) {
        return common::unexpected(
            make_syntax_error(text, outcome.position, {}, {}, kNestingTooDeepMessage));
    }
    // The attempt position and the rules recorded there become the message.
    return common::unexpected(make_syntax_error(
        text, outcome.position, std::move(outcome.positives), std::move(outcome.negatives)));
}

ParseResult parse(std::string_view source) {
    return VezezAvorParser().parse(Rule::program, source);
}

std::string grammar_load_problem() {
    const auto& grammar = detail::embedded_grammar();
    // An empty string means the grammar loaded.
    return grammar ? std::string() : grammar.error();
}

}  // namespace vezezavor::parser
