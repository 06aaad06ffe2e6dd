#pragma once
// The compiled grammar: every rule's mode and its definition as a flat array
// of operations, built by the loader from the grammar text files.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "vezezavor/parser/rule.hpp"

namespace vezezavor::parser::detail {

enum class Atomicity : std::uint8_t { NonAtomic, CompoundAtomic, Atomic };

struct RuleMode {
    bool silent = false;
    // The context the body runs in; none means the caller's.
    std::optional<Atomicity> body;
    friend bool operator==(const RuleMode&, const RuleMode&) = default;
};

enum class Op : std::uint8_t {
    Fail,         // never matches (the body of a rule not yet written)
    Literal,      // a = offset into pool, b = length
    LiteralFold,  // the same, ASCII letters in any case
    CharRange,    // a = lowest code, b = highest code
    Any,
    StartOfInput,
    EndOfInput,
    Newline,       // "\n" | "\r\n" | "\r", no node, no record
    Call,          // a = rule number
    Sequence,      // a = first entry in items, b = count
    Choice,        // the same
    Optional,      // a = operand
    Repeat,        // a = operand, b = at least, c = at most
    PosLookahead,  // a = operand
    NegLookahead,  // a = operand
};

inline constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();

struct Operation {
    Op op = Op::Fail;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
};

struct RuleDefinition {
    RuleMode mode;
    std::uint32_t body = 0;  // index into Grammar::operations
    bool written = false;    // false: a placeholder that always fails
};

struct Grammar {
    std::vector<Operation> operations;
    std::vector<std::uint32_t> items;
    std::string pool;
    std::array<RuleDefinition, kRuleCount> rules;
};

struct GrammarFile {
    std::string_view name;
    std::string_view text;
};

// Compiles grammar text files. Every rule must carry its own name, number and
// mode; rules that no file defines become placeholders. The error names the
// file and line of the first problem.
common::Result<Grammar, std::string> load_grammar(std::span<const GrammarFile> files);

// The grammar text files compiled into the library.
std::span<const GrammarFile> embedded_grammar_files();

// The embedded grammar, loaded on first use.
const common::Result<Grammar, std::string>& embedded_grammar();

// The mode a rule must be declared with, when it is known.
std::optional<RuleMode> expected_mode(Rule rule);
std::string_view mode_name(const RuleMode& mode);

}  // namespace vezezavor::parser::detail
