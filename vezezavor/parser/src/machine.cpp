/*
 * Runs a compiled Grammar over a text as a backtracking recursive interpreter. eval dispatches on
 * each operation, and call and call_rule enter rules, pushing one NodeRecord per rule in pre-order
 * and cutting the list back whenever an attempt fails. Failed attempts are recorded only at the
 * furthest start position reached: positives for rules that failed, negatives for rules that
 * matched inside a negative lookahead; run() returns them when the whole parse fails. A depth
 * guard sets too_deep_, which every operation checks and turns into failure. Calls of expression
 * and shader_expr just after "(" or "," can be memoised, replaying their nodes and their effect on
 * the attempt record.
 */
#include "machine.hpp"

#include <algorithm>
#include <cstring>

#include "utf8.hpp"

namespace vezezavor::parser::detail {
namespace {

// Enum values of the two rules that call_memoised may cache.
constexpr auto kExpression = static_cast<std::uint32_t>(Rule::expression);
constexpr auto kShaderExpr = static_cast<std::uint32_t>(Rule::shader_expr);

// Lowers ASCII letters only; every other byte, including bytes of multi-byte characters, must
// match exactly.
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Cutting back is the common step of backtracking, and it usually cuts nothing.
template <typename T>
void cut_back(std::vector<T>& list, std::size_t length) {
    // A length at or beyond the current size leaves the list as it is.
    if (length < list.size())
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(length), list.end());
}

}  // namespace

// Returns only the rules, in recorded order; the weights are dropped.
std::vector<Rule> AttemptList::rules() const {
    std::vector<Rule> rules;
    rules.reserve(entries_.size());
    for (const Entry& entry : entries_) rules.push_back(entry.rule);
    return rules;
}

// Collapses entries from `from` onward to one per rule, in order of first appearance. `seen`,
// indexed by rule, must be all zero on entry; it temporarily holds each rule's 1-based place in
// `merged`. Example: entries A, B, A give A with weight 2, then B.
std::vector<AttemptList::Entry> AttemptList::merged_from(std::size_t from,
                                                         std::vector<std::uint32_t>& seen) const {
    std::vector<Entry> merged;
    for (std::size_t i = from; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        std::uint32_t& slot = seen[static_cast<std::size_t>(entry.rule)];
        if (slot == 0) {
            merged.push_back(entry);
            slot = static_cast<std::uint32_t>(merged.size());
        } else {
            // Only "exactly one recording" is ever asked, so two stands for
            // any more and the weights cannot overflow.
            merged[slot - 1].weight = 2;
        }
    }
    // Clears only the slots this call set, which restores the all-zero scratch without a full
    // clear.
    for (const Entry& entry : merged) seen[static_cast<std::size_t>(entry.rule)] = 0;
    return merged;
}

// The scratch has one zero slot per rule, as merged_from requires.
Machine::Machine(const Grammar& grammar, std::string_view text, MachineOptions options)
    : grammar_(grammar), text_(text), options_(options), merge_scratch_(grammar.rules.size(), 0) {}

// Hitting the depth guard takes precedence over a match. The outcome carries either the nodes, the
// position where the guard was hit, or the furthest attempt position with its expected and
// unexpected rules.
MachineOutcome Machine::run(Rule start) {
    const bool matched = call(static_cast<std::uint32_t>(start));
    MachineOutcome outcome;
    if (too_deep_) {
        outcome.too_deep = true;
        outcome.position = too_deep_pos_;
    } else if (matched) {
        outcome.matched = true;
        outcome.nodes = std::move(nodes_);
    } else {
        outcome.position = attempt_pos_;
        outcome.positives = positives_.rules();
        outcome.negatives = negatives_.rules();
    }
    return outcome;
}

// Skips only spaces and tabs, and only in a non-atomic context. Atomic and compound-atomic bodies
// skip nothing, and line breaks are left for NEWLINE.
void Machine::skip_blanks() {
    if (atomicity_ != Atomicity::NonAtomic) return;
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
}

bool Machine::eval(std::uint32_t index) {
    const Operation& operation = grammar_.operations[index];
    switch (operation.op) {
        case Op::Fail:
            return false;
        case Op::Literal: {
            // Compares the remaining length rather than pos_ + b, so the check cannot overflow;
            // pos_ never passes the end of the text.
            if (text_.size() - pos_ < operation.b) return false;
            if (std::memcmp(text_.data() + pos_, grammar_.pool.data() + operation.a, operation.b) !=
                0)
                return false;
            pos_ += operation.b;
            return true;
        }
        case Op::LiteralFold: {
            if (text_.size() - pos_ < operation.b) return false;
            const char* literal = grammar_.pool.data() + operation.a;
            for (std::uint32_t i = 0; i < operation.b; ++i) {
                if (fold(text_[pos_ + i]) != fold(literal[i])) return false;
            }
            pos_ += operation.b;
            return true;
        }
        case Op::CharRange: {
            // The decoded code must fall in the inclusive range [a, b]; a length of 0 counts as no
            // character, and the range then fails.
            const DecodedChar next = decode_char(text_, pos_);
            if (next.length == 0 || next.code < operation.a || next.code > operation.b)
                return false;
            pos_ += static_cast<std::uint32_t>(next.length);
            return true;
        }
        // At the end of the text the length is 0, so pos_ stays where it is and the operation
        // fails.
        case Op::Any: {
            const DecodedChar next = decode_char(text_, pos_);
            pos_ += static_cast<std::uint32_t>(next.length);
            return next.length != 0;
        }
        case Op::StartOfInput:
            return pos_ == 0;
        case Op::EndOfInput:
            return pos_ == text_.size();
        case Op::Newline:
            if (pos_ < text_.size() && text_[pos_] == '\n') {
                pos_ += 1;
                return true;
            }
            if (pos_ < text_.size() && text_[pos_] == '\r') {
                // "\r\n" is consumed as one line break; a lone "\r" also counts as one.
                pos_ += (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ? 2 : 1;
                return true;
            }
            return false;
        case Op::Call:
            return call(operation.a);
        case Op::Sequence:
            return sequence(operation);
        case Op::Choice:
            // Ordered choice: the first alternative that matches wins. Every operation that fails
            // leaves pos_ and nodes_ as it found them, so the next alternative starts from the
            // same point.
            for (std::uint32_t i = 0; i < operation.b; ++i) {
                if (eval(grammar_.items[operation.a + i])) return true;
                if (too_deep_) return false;
            }
            return false;
        case Op::Optional:
            // Succeeds whether or not the operand matched; only the depth guard makes it fail.
            eval(operation.a);
            return !too_deep_;
        case Op::Repeat:
            return repeat(operation);
        case Op::PosLookahead:
        case Op::NegLookahead: {
            // lookahead_ records whether an odd number of negative lookaheads enclose the current
            // point. Example: in !(!x), x runs under Positive; in &(!x), x runs under Negative. No
            // nodes are made under any lookahead, and pos_ is always restored.
            const bool positive = operation.op == Op::PosLookahead;
            const Lookahead outer = lookahead_;
            // A lookahead inside a negative one inverts again.
            if (positive) {
                lookahead_ =
                    outer == Lookahead::Negative ? Lookahead::Negative : Lookahead::Positive;
            } else {
                lookahead_ =
                    outer == Lookahead::Negative ? Lookahead::Positive : Lookahead::Negative;
            }
            const std::uint32_t start = pos_;
            const bool matched = eval(operation.a);
            pos_ = start;
            lookahead_ = outer;
            if (too_deep_) return false;
            return positive ? matched : !matched;
        }
    }
    return false;
}

// Blanks are skipped between items but never before the first item or after the last.
bool Machine::sequence(const Operation& operation) {
    const std::uint32_t start = pos_;
    const std::size_t mark = nodes_.size();
    for (std::uint32_t i = 0; i < operation.b; ++i) {
        if (i > 0) skip_blanks();
        if (!eval(grammar_.items[operation.a + i])) {
            pos_ = start;
            cut_back(nodes_, mark);
            return false;
        }
    }
    return true;
}

// Matches the operand at most c times and needs at least b matches. Any failure restores the start
// position and the nodes.
bool Machine::repeat(const Operation& operation) {
    const std::uint32_t start = pos_;
    const std::size_t mark = nodes_.size();
    std::uint32_t count = 0;
    while (count < operation.c) {
        const std::uint32_t before = pos_;
        const std::size_t before_nodes = nodes_.size();
        // Blanks before a further attempt are given back when it fails.
        if (count > 0) skip_blanks();
        if (!eval(operation.a)) {
            pos_ = before;
            cut_back(nodes_, before_nodes);
            break;
        }
        ++count;
        // An operand that matched nothing would match nothing forever.
        if (pos_ == before && operation.c == kUnbounded && count >= operation.b) break;
    }
    if (count < operation.b || too_deep_) {
        pos_ = start;
        cut_back(nodes_, mark);
        return false;
    }
    return true;
}

// deepest_call_ keeps the deepest depth reached, from which call_memoised derives depth_needed.
// Once the guard trips, too_deep_pos_ keeps the first position where it tripped, and every later
// call fails at once.
bool Machine::call(std::uint32_t rule) {
    if (too_deep_) return false;
    deepest_call_ = std::max(deepest_call_, depth_);
    if (depth_ >= options_.max_rule_depth) {
        too_deep_ = true;
        too_deep_pos_ = pos_;
        return false;
    }
    if ((rule == kExpression || rule == kShaderExpr) && options_.memoize_expressions &&
        inside_brackets())
        return call_memoised(rule);
    return call_rule(rule);
}

// Only expressions right after "(" or "," are parsed again (as a range point,
// a coordinate, a parenthesised expression, an argument; a shader operand as
// a swizzle base and then as a plain operand); remembering the others would
// cost more than it saves.
bool Machine::inside_brackets() const {
    // Looks back over spaces and tabs only; a line break before the expression means it is not
    // memoised.
    std::uint32_t at = pos_;
    while (at > 0 && (text_[at - 1] == ' ' || text_[at - 1] == '\t')) --at;
    return at > 0 && (text_[at - 1] == '(' || text_[at - 1] == ',');
}

bool Machine::call_rule(std::uint32_t rule) {
    const RuleDefinition& definition = grammar_.rules[rule];
    const std::uint32_t start = pos_;
    const Atomicity caller = atomicity_;
    const bool records = !definition.mode.silent;

    std::size_t pos_mark = 0;
    std::size_t neg_mark = 0;
    std::uint64_t count_mark = 0;
    // Marks are taken only when the rule starts at the current furthest attempt position, because
    // that is the only case where track cuts the lists back to them.
    if (records && start == attempt_pos_) {
        pos_mark = positives_.size();
        neg_mark = negatives_.size();
        count_mark = positives_.total() + negatives_.total();
    }

    // The node is made unless the rule is silent, runs under a lookahead, or is called from an
    // atomic context. An atomic rule therefore gets its own node, but nothing inside it does.
    const bool makes_node =
        !definition.mode.silent && lookahead_ == Lookahead::None && caller != Atomicity::Atomic;
    const std::size_t node_index = nodes_.size();
    // Pushed before the body, so child nodes follow their parent; end and subtree_end are filled
    // in only on success.
    if (makes_node) nodes_.push_back({static_cast<Rule>(rule), start, start, 0});

    if (definition.mode.body) atomicity_ = *definition.mode.body;
    ++depth_;
    // If the guard tripped inside the body, any match found there is discarded.
    const bool matched = eval(definition.body) && !too_deep_;
    --depth_;
    atomicity_ = caller;

    if (too_deep_) {
        if (makes_node) cut_back(nodes_, node_index);
        return false;
    }
    // Recorded: a failure outside a negative lookahead, or a success inside
    // one, and never inside an atomic rule.
    if (records && caller != Atomicity::Atomic && matched == (lookahead_ == Lookahead::Negative)) {
        track(rule, start, pos_mark, neg_mark, count_mark);
    }
    if (makes_node) {
        if (matched) {
            nodes_[node_index].end = pos_;
            nodes_[node_index].subtree_end = static_cast<std::uint32_t>(nodes_.size());
        } else {
            cut_back(nodes_, node_index);
        }
    }
    return matched;
}

// Adds the rule to the attempt record, keeping only the furthest start position. furthest_record_
// follows the largest start of any recorded rule, which the memo uses to decide when a run can
// change the record.
void Machine::track(std::uint32_t rule, std::uint32_t start, std::size_t pos_mark,
                    std::size_t neg_mark, std::uint64_t count_mark) {
    furthest_record_ = any_record_ ? std::max(furthest_record_, start) : start;
    any_record_ = true;

    const bool here = start == attempt_pos_;
    const std::uint64_t count = here ? positives_.total() + negatives_.total() : 0;
    // Exactly one inner attempt recorded at the rule's own start stands for it.
    if (count > count_mark && count - count_mark == 1) return;
    // At the same position, inner records are replaced by this rule; further on, the lists start
    // fresh at the new position; behind it, nothing is recorded.
    if (here) {
        positives_.cut_back(pos_mark);
        negatives_.cut_back(neg_mark);
    } else if (start > attempt_pos_) {
        positives_.clear();
        negatives_.clear();
        attempt_pos_ = start;
    } else {
        return;
    }
    (lookahead_ == Lookahead::Negative ? negatives_ : positives_).push(static_cast<Rule>(rule));
}

// The memo must give the same trees and errors as running the rule again.
// Trees are easy: a rule's nodes depend only on the position and the
// lookahead and atomicity it runs in. The attempt record is not: what a run
// does to it depends on the incoming attempt position F. Three cases cover
// every F, because F only grows and the lists below their lengths at the
// start of the run are never touched while F stays put:
//  - F before the start: the first recording attempt inside moves F, so the
//    run leaves either the record unchanged or one fixed record;
//  - F beyond the furthest attempt the run records: nothing changes;
//  - otherwise the effect is kept per exact F: either entries appended to
//    the lists or a new F with new lists.
bool Machine::call_memoised(std::uint32_t rule) {
    // Key bits: the start position shifted left by 5, bit 4 for shader_expr, bits 2-3 for
    // lookahead_, bits 0-1 for atomicity_.
    const std::uint32_t start = pos_;
    const std::uint64_t key = (static_cast<std::uint64_t>(start) << 5) |
                              (static_cast<std::uint64_t>(rule == kShaderExpr) << 4) |
                              (static_cast<std::uint64_t>(lookahead_) << 2) |
                              static_cast<std::uint64_t>(atomicity_);
    if (const auto found = memo_.find(key); found != memo_.end()) {
        const MemoEntry& entry = found->second;
        // A replay must not succeed where running again would hit the depth guard.
        if (depth_ + entry.depth_needed < options_.max_rule_depth) {
            // With no stored effect for a position below the start, control falls through to a
            // real run, which then stores that effect.
            if (attempt_pos_ < start) {
                if (entry.has_below) {
                    replay(entry, &entry.below);
                    return entry.matched;
                }
            } else if (!entry.records || attempt_pos_ > entry.furthest_record) {
                replay(entry, nullptr);
                return entry.matched;
            } else {
                for (const RecordEffect& effect : entry.at) {
                    if (effect.incoming == attempt_pos_) {
                        replay(entry, &effect);
                        return entry.matched;
                    }
                }
            }
        }
    }

    // The outer tracking is saved and cleared so that this run's own furthest record and depth can
    // be measured; both are merged back at the end.
    const bool outer_any_record = any_record_;
    const std::uint32_t outer_furthest = furthest_record_;
    const std::size_t outer_deepest = deepest_call_;
    any_record_ = false;
    furthest_record_ = 0;
    deepest_call_ = depth_;

    const std::uint32_t incoming = attempt_pos_;
    const std::size_t pos_mark = positives_.size();
    const std::size_t neg_mark = negatives_.size();
    const std::size_t node_mark = nodes_.size();

    const bool matched = call_rule(rule);

    if (!too_deep_) {
        auto [slot, inserted] = memo_.try_emplace(key);
        MemoEntry& entry = slot->second;
        // The first run at a key stores the match, end and nodes, with subtree_end made relative
        // to node_mark. Later runs at the same key add only record effects. Example: node_mark 40
        // and subtree_end 43 are stored as 3; a replay at base 12 restores 15.
        if (inserted) {
            entry.matched = matched;
            entry.end = pos_;
            entry.records = any_record_;
            entry.furthest_record = furthest_record_;
            entry.depth_needed = deepest_call_ - depth_;
            if (matched) {
                entry.nodes.assign(nodes_.begin() + static_cast<std::ptrdiff_t>(node_mark),
                                   nodes_.end());
                for (NodeRecord& node : entry.nodes)
                    node.subtree_end -= static_cast<std::uint32_t>(node_mark);
            }
        }
        RecordEffect effect;
        effect.incoming = incoming;
        // If F stayed put, the effect is the entries appended past the marks. If F moved, it is
        // the new position with its whole lists.
        if (attempt_pos_ == incoming) {
            effect.positives = positives_.merged_from(pos_mark, merge_scratch_);
            effect.negatives = negatives_.merged_from(neg_mark, merge_scratch_);
        } else {
            effect.moves = true;
            effect.attempt_pos = attempt_pos_;
            effect.positives = positives_.merged_from(0, merge_scratch_);
            effect.negatives = negatives_.merged_from(0, merge_scratch_);
        }
        // An effect for a position beyond the furthest record is not kept, because the second case
        // of the replay needs none.
        if (incoming < start) {
            if (!entry.has_below) {
                entry.has_below = true;
                entry.below = std::move(effect);
            }
        } else if (entry.records && incoming <= entry.furthest_record) {
            const bool known =
                std::any_of(entry.at.begin(), entry.at.end(),
                            [&](const RecordEffect& e) { return e.incoming == incoming; });
            if (!known) entry.at.push_back(std::move(effect));
        }
    }

    // When the outer code had recorded nothing, the run's own values stay, as if it had recorded
    // them directly.
    if (outer_any_record) {
        furthest_record_ =
            any_record_ ? std::max(outer_furthest, furthest_record_) : outer_furthest;
        any_record_ = true;
    }
    deepest_call_ = std::max(outer_deepest, deepest_call_);
    return matched;
}

// Reproduces a real run: it replaces or extends the attempt lists, updates the tracking values,
// and on a match appends the stored nodes rebased onto the current end of nodes_. On failure pos_
// stays at the start, as in a failed run.
void Machine::replay(const MemoEntry& entry, const RecordEffect* effect) {
    if (effect != nullptr) {
        if (effect->moves) {
            attempt_pos_ = effect->attempt_pos;
            positives_.assign(effect->positives);
            negatives_.assign(effect->negatives);
        } else {
            positives_.append(effect->positives);
            negatives_.append(effect->negatives);
        }
    }
    if (entry.records) {
        furthest_record_ =
            any_record_ ? std::max(furthest_record_, entry.furthest_record) : entry.furthest_record;
        any_record_ = true;
    }
    deepest_call_ = std::max(deepest_call_, depth_ + entry.depth_needed);
    if (entry.matched) {
        const auto base = static_cast<std::uint32_t>(nodes_.size());
        for (NodeRecord node : entry.nodes) {
            node.subtree_end += base;
            nodes_.push_back(node);
        }
        pos_ = entry.end;
    }
}

}  // namespace vezezavor::parser::detail
