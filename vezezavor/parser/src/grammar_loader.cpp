// Reads the grammar notation (see grammar/README.md):
//
//   file       := (blank line | "#" comment line | rule)*
//   rule       := name " (" number ", " mode "):" definition
//                 (lines that begin with a blank continue the definition)
//   mode       := normal | silent | atomic | compound-atomic | non-atomic,
//                 optionally preceded by "silent " ("silent atomic")
//   definition := choice
//   choice     := sequence ("|" sequence)*
//   sequence   := term+
//   term       := ("&" | "!")* primary ("?" | "*" | "+" | "{n}" | "{m,n}")*
//   primary    := "(" choice ")" | "lit" | ^"lit" | 'c'..'c'
//               | ANY | SOI | EOI | NEWLINE | rule name
//
// Prefix operators apply to the term with its postfix operators, so
// !'0'..'9'+ is !('0'..'9'+). Inside literals only \" \' \\ \n \r \t are escapes.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "grammar.hpp"
#include "utf8.hpp"

namespace vezezavor::parser::detail {
namespace {

// Indexed as twice the context kind plus one for silent: normal 0, atomic 2, compound-atomic 4,
// non-atomic 6; mode_name depends on exactly this order.
constexpr std::string_view kModeNames[] = {"normal",          "silent",
                                           "atomic",          "silent atomic",
                                           "compound-atomic", "silent compound-atomic",
                                           "non-atomic",      "silent non-atomic"};

// A bare "silent" gives a silent mode with no body context, so the body runs in the caller's
// context. "silent X" strips the seven-character prefix and reads X as the context. Any other word
// gives nullopt.
std::optional<RuleMode> parse_mode(std::string_view text) {
    RuleMode mode;
    constexpr std::string_view kSilent = "silent";
    if (text == kSilent) {
        mode.silent = true;
        return mode;
    }
    if (text.starts_with("silent ")) {
        mode.silent = true;
        text.remove_prefix(7);
    }
    // Only an unprefixed "normal" is accepted; "silent normal" falls through to the final branch
    // and is rejected.
    if (text == "normal" && !mode.silent) return mode;
    if (text == "atomic") {
        mode.body = Atomicity::Atomic;
    } else if (text == "compound-atomic") {
        mode.body = Atomicity::CompoundAtomic;
    } else if (text == "non-atomic") {
        mode.body = Atomicity::NonAtomic;
    } else {
        return std::nullopt;
    }
    return mode;
}

// ASCII letters, digits and underscore, used both to start and to continue a name; a name that
// begins with a digit is read here and then fails in rule_from_name unless it is a known rule.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Compiles one rule definition into the grammar's operation arrays.
class DefinitionCompiler {
  public:
    // The grammar is taken by reference and grows as definitions compile: operations, items and
    // pool are only appended to, so indices already handed out stay valid. `text` must outlive the
    // compiler.
    DefinitionCompiler(Grammar& grammar, std::string_view text) : grammar_(grammar), text_(text) {}

    // After an error, the parsing functions keep running but return the dummy index 0 and stop
    // consuming at their checks. The result is either the root operation's index or the first
    // error. Operations added before a failure stay in the grammar, but load_grammar then returns
    // the error and discards the grammar.
    common::Result<std::uint32_t, std::string> compile() {
        const std::uint32_t body = choice();
        skip_blanks();
        if (error_.empty() && pos_ < text_.size())
            fail(fmt::format("unexpected '{}'", text_[pos_]));
        if (!error_.empty()) return common::unexpected(error_);
        return body;
    }

  private:
    // Only the first error is kept. The column is counted in the definition text, where
    // continuation lines have been joined with single spaces, so for a multi-line rule it is not a
    // column of any one source line.
    void fail(std::string message) {
        if (error_.empty())
            error_ = fmt::format("at column {} of the definition: {}", pos_ + 1, message);
    }

    void skip_blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // Skips blanks first, so when it returns true pos_ is on `c` and the caller's ++pos_ consumes
    // exactly that character.
    bool at(char c) {
        skip_blanks();
        return pos_ < text_.size() && text_[pos_] == c;
    }

    std::uint32_t add(Operation operation) {
        grammar_.operations.push_back(operation);
        return static_cast<std::uint32_t>(grammar_.operations.size() - 1);
    }

    // A single part is returned as it is, so "a" or "(a)" is never wrapped in a one-item node.
    // Otherwise the part indices are copied to the end of items, and the new operation points at
    // that slice. Example: parts {4, 7} with 10 items already present gives items[10..11] and {op,
    // 10, 2}.
    std::uint32_t add_list(Op op, const std::vector<std::uint32_t>& parts) {
        if (parts.size() == 1) return parts.front();
        const auto first = static_cast<std::uint32_t>(grammar_.items.size());
        grammar_.items.insert(grammar_.items.end(), parts.begin(), parts.end());
        return add({op, first, static_cast<std::uint32_t>(parts.size()), 0});
    }

    std::uint32_t choice() {
        std::vector<std::uint32_t> alternatives{sequence()};
        while (error_.empty() && at('|')) {
            ++pos_;
            alternatives.push_back(sequence());
        }
        return add_list(Op::Choice, alternatives);
    }

    // ')' ends a sequence, so a nested choice returns control to primary, which then checks for
    // and consumes the ')'.
    bool at_sequence_end() {
        skip_blanks();
        return pos_ >= text_.size() || text_[pos_] == '|' || text_[pos_] == ')';
    }

    // "a |", "| a" and "()" all fail here. The 0 returned on error is the Fail operation that
    // load_grammar places first.
    std::uint32_t sequence() {
        std::vector<std::uint32_t> items;
        if (at_sequence_end()) {
            fail("empty alternative");
            return 0;
        }
        while (error_.empty() && !at_sequence_end()) items.push_back(term());
        return add_list(Op::Sequence, items);
    }

    // Prefixes are collected left to right and applied in reverse, so the first prefix is
    // outermost: "&!x" becomes PosLookahead(NegLookahead(x)). Postfixes apply left to right, so
    // "x?*" becomes Repeat(Optional(x)).
    std::uint32_t term() {
        std::vector<char> prefixes;
        while (at('&') || at('!')) prefixes.push_back(text_[pos_++]);
        std::uint32_t operand = primary();
        while (error_.empty()) {
            skip_blanks();
            if (pos_ >= text_.size()) break;
            const char c = text_[pos_];
            if (c == '?') {
                ++pos_;
                operand = add({Op::Optional, operand, 0, 0});
            } else if (c == '*') {
                ++pos_;
                operand = add({Op::Repeat, operand, 0, kUnbounded});
            } else if (c == '+') {
                // x+ is the sequence x x*, blanks skipped between the two.
                ++pos_;
                // The same operand index serves both as the first item and inside the repeat, so
                // the operations form a shared graph rather than a copy of x.
                const std::uint32_t rest = add({Op::Repeat, operand, 0, kUnbounded});
                operand = add_list(Op::Sequence, {operand, rest});
            } else if (c == '{') {
                operand = counted(operand);
            } else {
                break;
            }
        }
        for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) {
            operand = add({*prefix == '&' ? Op::PosLookahead : Op::NegLookahead, operand, 0, 0});
        }
        return operand;
    }

    // from_chars accepts no sign and fails on values past 32 bits. In those cases, and when no
    // digit is present, nothing is consumed.
    std::optional<std::uint32_t> read_number() {
        skip_blanks();
        std::uint32_t value = 0;
        const char* begin = text_.data() + pos_;
        const auto [end, ec] = std::from_chars(begin, text_.data() + text_.size(), value);
        if (ec != std::errc() || end == begin) return std::nullopt;
        pos_ += static_cast<std::size_t>(end - begin);
        return value;
    }

    // "{n}" sets both bounds to n, and "{m,n}" sets them separately. "{m,}" fails because the
    // second number is missing. A zero upper bound ("{0}" or "{0,0}") or an upper bound below the
    // lower one is rejected. Blanks are allowed inside the braces. Example: "x{2,4}" gives
    // {Repeat, x, 2, 4}.
    std::uint32_t counted(std::uint32_t operand) {
        ++pos_;  // "{"
        const auto low = read_number();
        std::optional<std::uint32_t> high = low;
        if (at(',')) {
            ++pos_;
            high = read_number();
        }
        if (!low || !high || !at('}') || *high < *low || *high == 0) {
            fail("malformed repetition count");
            return operand;
        }
        ++pos_;
        return add({Op::Repeat, operand, *low, *high});
    }

    // Reads a quoted literal whose opening quote is at pos_.
    std::optional<std::string> quoted(char quote) {
        // Skips the opening quote. A backslash at the very end of the text breaks out of the loop
        // and is then reported as an unterminated literal.
        ++pos_;
        std::string value;
        while (pos_ < text_.size() && text_[pos_] != quote) {
            char c = text_[pos_++];
            if (c == '\\') {
                if (pos_ >= text_.size()) break;
                const char escaped = text_[pos_++];
                switch (escaped) {
                    case '"':
                        c = '"';
                        break;
                    case '\'':
                        c = '\'';
                        break;
                    case '\\':
                        c = '\\';
                        break;
                    case 'n':
                        c = '\n';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    default:
                        fail(fmt::format("unknown escape \\{}", escaped));
                        return std::nullopt;
                }
            }
            value.push_back(c);
        }
        // The text ran out before the closing quote, even when the last character was an escape.
        if (pos_ >= text_.size()) {
            fail("unterminated literal");
            return std::nullopt;
        }
        ++pos_;
        return value;
    }

    // The bound must decode as one character that spans the whole literal, so a bound with two
    // characters is rejected, and so is ''. The decoded code becomes the range bound.
    std::optional<std::uint32_t> single_char(const std::string& literal) {
        const DecodedChar decoded = decode_char(literal, 0);
        if (literal.empty() || decoded.length != literal.size()) {
            fail("a range bound must be one character");
            return std::nullopt;
        }
        return decoded.code;
    }

    // Literals are appended to the pool without sharing equal ones. An empty literal is rejected
    // because a zero-length comparison would match anywhere without consuming anything.
    std::uint32_t literal(Op op, const std::string& value) {
        if (value.empty()) {
            fail("empty literal");
            return 0;
        }
        const auto offset = static_cast<std::uint32_t>(grammar_.pool.size());
        grammar_.pool += value;
        return add({op, offset, static_cast<std::uint32_t>(value.size()), 0});
    }

    std::uint32_t primary() {
        skip_blanks();
        if (pos_ >= text_.size()) {
            fail("missing operand");
            return 0;
        }
        const char c = text_[pos_];
        // A group compiles to its inner choice directly, so parentheses add no operation of their
        // own.
        if (c == '(') {
            ++pos_;
            const std::uint32_t inner = choice();
            if (!at(')')) {
                fail("missing ')'");
                return inner;
            }
            ++pos_;
            return inner;
        }
        if (c == '"') {
            const auto value = quoted('"');
            return value ? literal(Op::Literal, *value) : 0;
        }
        if (c == '^') {
            ++pos_;
            // The quote must follow '^' immediately; a blank between them is an error.
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                fail("'^' must be followed by a literal");
                return 0;
            }
            const auto value = quoted('"');
            return value ? literal(Op::LiteralFold, *value) : 0;
        }
        if (c == '\'') {
            const auto low_text = quoted('\'');
            if (!low_text) return 0;
            const auto low = single_char(*low_text);
            if (!low) return 0;
            skip_blanks();
            // The comma expression consumes ".." and then lets at() skip blanks, so "'a' .. 'z'"
            // is accepted as well as "'a'..'z'".
            if (text_.substr(pos_, 2) != ".." || (pos_ += 2, !at('\''))) {
                fail("expected 'x'..'y'");
                return 0;
            }
            const auto high_text = quoted('\'');
            if (!high_text) return 0;
            const auto high = single_char(*high_text);
            if (!high) return 0;
            // The operation is still added, but the recorded error makes compile() fail, so it is
            // never used.
            if (*high < *low) fail("empty character range");
            return add({Op::CharRange, *low, *high, 0});
        }
        if (!is_name_char(c)) {
            fail(fmt::format("unexpected '{}'", c));
            return 0;
        }
        const std::size_t begin = pos_;
        while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
        const std::string_view name = text_.substr(begin, pos_ - begin);
        // EOI is not a keyword here; it resolves through rule_from_name like any rule, and
        // load_grammar gives the EOI rule its EndOfInput body.
        if (name == "ANY") return add({Op::Any, 0, 0, 0});
        if (name == "SOI") return add({Op::StartOfInput, 0, 0, 0});
        if (name == "NEWLINE") return add({Op::Newline, 0, 0, 0});
        const auto rule = rule_from_name(name);
        if (!rule || *rule == Rule::WHITESPACE) {
            // The implicit skip is the only user of WHITESPACE.
            fail(rule ? "WHITESPACE cannot be called" : fmt::format("unknown rule '{}'", name));
            return 0;
        }
        // `a` holds the rule's enum value, which the machine uses as its index into
        // Grammar::rules.
        return add({Op::Call, static_cast<std::uint32_t>(*rule), 0, 0});
    }

    Grammar& grammar_;
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

// `header` is the rule's first line up to and including the ')' before "):". `definition` is the
// rest, with each continuation line appended after a single space. `file` and `line` are kept for
// messages.
struct PendingRule {
    std::string_view file;
    std::size_t line = 0;
    std::string header;
    std::string definition;
};

// Splits a file into rule texts: a rule begins on a line that does not begin
// with a blank and continues over the lines that do.
common::Result<std::vector<PendingRule>, std::string> split_rules(const GrammarFile& file) {
    std::vector<PendingRule> rules;
    std::size_t line_number = 0;
    std::size_t pos = 0;
    // Lines are split on '\n', and a trailing '\r' is dropped. Lines are numbered from 1, and
    // blank and comment lines are counted too.
    while (pos < file.text.size()) {
        std::size_t eol = file.text.find('\n', pos);
        if (eol == std::string_view::npos) eol = file.text.size();
        std::string_view line = file.text.substr(pos, eol - pos);
        pos = eol + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(" \t");
        // Comment lines are recognised even when indented, so they never continue a rule.
        if (first == std::string_view::npos || line[first] == '#') continue;
        if (first > 0) {
            if (rules.empty()) {
                return common::unexpected(fmt::format("{}:{}: continuation line before any rule",
                                                      file.name, line_number));
            }
            rules.back().definition += ' ';
            rules.back().definition += line;
            continue;
        }
        // The header ends at the first "):". Example: "digit (12, atomic): '0'..'9'" gives the
        // header "digit (12, atomic)" and the definition " '0'..'9'".
        const std::size_t colon = line.find("):");
        if (colon == std::string_view::npos) {
            return common::unexpected(fmt::format(
                "{}:{}: expected 'name (number, mode): definition'", file.name, line_number));
        }
        rules.push_back({file.name, line_number, std::string(line.substr(0, colon + 1)),
                         std::string(line.substr(colon + 2))});
    }
    return rules;
}

}  // namespace

// A mode with no body context maps to index 0, or 1 when silent. Example: a silent atomic mode is
// 2 + 1 = 3, "silent atomic".
std::string_view mode_name(const RuleMode& mode) {
    std::size_t index = 0;
    if (mode.body == Atomicity::Atomic) index = 2;
    if (mode.body == Atomicity::CompoundAtomic) index = 4;
    if (mode.body == Atomicity::NonAtomic) index = 6;
    return kModeNames[index + (mode.silent ? 1 : 0)];
}

// Each rule is checked in turn: header shape, known name, number equal to its enum value, a
// readable mode, the required mode, that it is not EOI, and that it has not been defined before.
// Only then is its definition compiled. The first problem ends the whole load.
common::Result<Grammar, std::string> load_grammar(std::span<const GrammarFile> files) {
    Grammar grammar;
    // Operation 0 is the body of every placeholder.
    grammar.operations.push_back({Op::Fail, 0, 0, 0});
    // Holds "file:line" for each defined rule; an empty string means the rule is not yet defined,
    // and the stored place is quoted in the duplicate-definition error.
    std::array<std::string, kRuleCount> defined_at;

    for (const GrammarFile& file : files) {
        auto pending = split_rules(file);
        if (!pending) return common::unexpected(pending.error());
        for (const PendingRule& rule : *pending) {
            const auto where = fmt::format("{}:{}", rule.file, rule.line);
            // header: name (number, mode)
            const std::string_view header = rule.header;
            // Splits at the first " (" and the first ", ". Example: "term (5, silent atomic)"
            // gives the name "term", the number "5" and the mode "silent atomic".
            const std::size_t open = header.find(" (");
            const std::size_t comma = header.find(", ");
            if (open == std::string_view::npos || comma == std::string_view::npos || comma < open ||
                header.back() != ')') {
                return common::unexpected(
                    fmt::format("{}: malformed rule header '{}'", where, header));
            }
            const std::string_view name = header.substr(0, open);
            const std::string_view number_text = header.substr(open + 2, comma - open - 2);
            // The length leaves out the ", " before the mode and the closing ')'.
            const std::string_view mode_text = header.substr(comma + 2, header.size() - comma - 3);
            const auto rule_id = rule_from_name(name);
            if (!rule_id)
                return common::unexpected(fmt::format("{}: unknown rule '{}'", where, name));
            const auto index = static_cast<std::size_t>(*rule_id);
            std::size_t number = 0;
            // The whole number text must parse and must equal the rule's enum value, so each
            // file's numbers agree with the Rule enumeration.
            const auto [end, ec] = std::from_chars(number_text.data(),
                                                   number_text.data() + number_text.size(), number);
            if (ec != std::errc() || end != number_text.data() + number_text.size() ||
                number != index) {
                return common::unexpected(fmt::format("{}: rule {} is number {}, not {}", where,
                                                      name, index, number_text));
            }
            const auto mode = parse_mode(mode_text);
            if (!mode)
                return common::unexpected(fmt::format("{}: unknown mode '{}'", where, mode_text));
            // When expected_mode knows nothing about the rule, any mode is accepted.
            const auto wanted = expected_mode(*rule_id);
            if (wanted && !(*wanted == *mode)) {
                return common::unexpected(fmt::format("{}: rule {} must be {}, not {}", where, name,
                                                      mode_name(*wanted), mode_text));
            }
            if (*rule_id == Rule::EOI) {
                return common::unexpected(fmt::format("{}: EOI is built in", where));
            }
            if (!defined_at[index].empty()) {
                return common::unexpected(fmt::format("{}: rule {} is already defined at {}", where,
                                                      name, defined_at[index]));
            }
            defined_at[index] = where;
            DefinitionCompiler compiler(grammar, rule.definition);
            auto body = compiler.compile();
            if (!body)
                return common::unexpected(
                    fmt::format("{}: rule {}: {}", where, name, body.error()));
            // Rules that no file defines keep the default definition: body 0 (the Fail operation)
            // and written false.
            grammar.rules[index] = {*mode, *body, true};
        }
    }

    // Appended after all files, so EOI has a body even when no file is given. Its default mode is
    // not silent and runs its body in the caller's context.
    grammar.operations.push_back({Op::EndOfInput, 0, 0, 0});
    grammar.rules[static_cast<std::size_t>(Rule::EOI)] = {
        RuleMode{}, static_cast<std::uint32_t>(grammar.operations.size() - 1), true};
    return grammar;
}

// Initialised once, on the first call. The result is cached even when it is an error, so later
// calls return the same error and do not load again.
const common::Result<Grammar, std::string>& embedded_grammar() {
    static const common::Result<Grammar, std::string> grammar =
        load_grammar(embedded_grammar_files());
    return grammar;
}

}  // namespace vezezavor::parser::detail
