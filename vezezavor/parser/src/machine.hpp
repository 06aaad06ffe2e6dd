#pragma once
// The parse machine: runs one rule of a compiled grammar over a text.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "grammar.hpp"
#include "vezezavor/parser/parse_tree.hpp"

namespace vezezavor::parser::detail {

enum class Lookahead : std::uint8_t { None, Positive, Negative };

struct MachineOptions {
    std::size_t max_rule_depth = 1000;
    bool memoize_expressions = true;
};

struct MachineOutcome {
    bool matched = false;
    std::vector<NodeRecord> nodes;  // pre-order, when matched
    // When not matched: the attempt record, or the position where nesting
    // went too deep.
    bool too_deep = false;
    std::size_t position = 0;
    std::vector<Rule> positives;
    std::vector<Rule> negatives;
};

// The rules recorded at the attempt position, in order. A rule recorded many
// times is kept as one entry with a weight: only the set of rules and the
// number of recordings since a mark are ever read, and keeping every
// repetition made a syntax error deep inside parentheses cost memory
// exponential in the depth.
class AttemptList {
  public:
    struct Entry {
        Rule rule;
        std::uint32_t weight;
    };
    std::size_t size() const { return entries_.size(); }
    std::uint64_t total() const { return total_; }
    const std::vector<Entry>& entries() const { return entries_; }
    void push(Rule rule, std::uint32_t weight = 1) {
        entries_.push_back({rule, weight});
        total_ += weight;
    }
    void append(const std::vector<Entry>& entries) {
        for (const Entry& entry : entries) push(entry.rule, entry.weight);
    }
    void cut_back(std::size_t length) {
        while (entries_.size() > length) {
            total_ -= entries_.back().weight;
            entries_.pop_back();
        }
    }
    void clear() { cut_back(0); }
    void assign(const std::vector<Entry>& entries) {
        clear();
        append(entries);
    }
    std::vector<Rule> rules() const;
    // The entries from `from` on, one per rule with the weights summed;
    // `seen` is scratch space indexed by rule, left all zero.
    std::vector<Entry> merged_from(std::size_t from, std::vector<std::uint32_t>& seen) const;

  private:
    std::vector<Entry> entries_;
    std::uint64_t total_ = 0;
};

class Machine {
  public:
    Machine(const Grammar& grammar, std::string_view text, MachineOptions options);
    MachineOutcome run(Rule start);

  private:
    // The effect of one run of a memoised rule on the attempt record, for a
    // given class of incoming attempt positions: either it appends to the
    // lists, or it moves the attempt position and replaces them.
    struct RecordEffect {
        std::uint32_t incoming = 0;  // the incoming attempt position (exact class)
        bool moves = false;
        std::uint32_t attempt_pos = 0;
        std::vector<AttemptList::Entry> positives;
        std::vector<AttemptList::Entry> negatives;
    };
    struct MemoEntry {
        bool matched = false;
        std::uint32_t end = 0;
        std::vector<NodeRecord> nodes;  // subtree_end relative to the first
        bool records = false;           // whether any attempt ran past the recording test
        std::uint32_t furthest_record = 0;
        std::size_t depth_needed = 0;  // deepest call below the memoised one
        bool has_below = false;
        RecordEffect below;  // for incoming attempt positions before the start
        std::vector<RecordEffect> at;
    };

    bool eval(std::uint32_t operation);
    bool call(std::uint32_t rule);
    bool call_rule(std::uint32_t rule);
    bool call_memoised(std::uint32_t rule);
    bool inside_brackets() const;
    void track(std::uint32_t rule, std::uint32_t start, std::size_t pos_mark, std::size_t neg_mark,
               std::uint64_t count_mark);
    void skip_blanks();
    bool sequence(const Operation& operation);
    bool repeat(const Operation& operation);
    void replay(const MemoEntry& entry, const RecordEffect* effect);

    const Grammar& grammar_;
    std::string_view text_;
    MachineOptions options_;

    std::uint32_t pos_ = 0;
    Lookahead lookahead_ = Lookahead::None;
    Atomicity atomicity_ = Atomicity::NonAtomic;
    std::vector<NodeRecord> nodes_;
    std::uint32_t attempt_pos_ = 0;
    AttemptList positives_;
    AttemptList negatives_;
    std::vector<std::uint32_t> merge_scratch_;

    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::uint32_t too_deep_pos_ = 0;

    // Bookkeeping for the memo: what the run of the current memoised call
    // touched.
    bool any_record_ = false;
    std::uint32_t furthest_record_ = 0;
    std::size_t deepest_call_ = 0;
    std::unordered_map<std::uint64_t, MemoEntry> memo_;
};

}  // namespace vezezavor::parser::detail
