/*
 * A parse tree keeps its nodes as one flat pre-order array of records in a shared Data block,
 * together with a copy of the source and the byte offset of each line start. Each record's
 * subtree_end is the index just past its last descendant. A node's children therefore run from its
 * own index plus one up to that end, and stepping from a child to its next sibling jumps to the
 * child's subtree_end. ParseNode and NodeList hold only a Data pointer and indices, so they are
 * usable only while the ParseTree that owns the Data lives.
 */
#include "vezezavor/parser/parse_tree.hpp"

#include <algorithm>

#include "utf8.hpp"

namespace vezezavor::parser {

struct ParseNode::Data {
    std::string source;
    std::vector<NodeRecord> records;
    std::vector<std::uint32_t> line_starts;  // byte offset of each line's first character

    LineColumn line_column(std::size_t offset) const {
        // Clamping keeps count_chars inside the source for offsets past its end.
        offset = std::min(offset, source.size());
        const auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
        const std::size_t line = static_cast<std::size_t>(after - line_starts.begin());
        const std::size_t line_start = line_starts[line - 1];
        return {line, detail::count_chars(source, line_start, offset) + 1};
    }
};

// An invalid handle (from child() past the end, or root() of a tree without
// nodes) reads as an empty node without children rather than crashing.
const NodeRecord& ParseNode::record() const {
    // Static, so the returned reference stays valid after the call.
    static const NodeRecord kNone{Rule::EOI, 0, 0, 0};
    return data_ != nullptr ? data_->records[index_] : kNone;
}

std::string_view ParseNode::text() const {
    if (data_ == nullptr) return {};
    const NodeRecord& node = record();
    // start and end are byte offsets into the tree's own copy of the source, so the view lives as
    // long as the tree.
    return std::string_view(data_->source).substr(node.start, node.end - node.start);
}

LineColumn ParseNode::line_column() const {
    return data_ != nullptr ? data_->line_column(record().start) : LineColumn{};
}

NodeList ParseNode::children() const {
    if (data_ == nullptr) return NodeList(nullptr, 0, 0);
    // A leaf has subtree_end equal to index_ + 1, which gives an empty list.
    return NodeList(data_, index_ + 1, record().subtree_end);
}

std::size_t ParseNode::child_count() const {
    return children().size();
}

ParseNode ParseNode::child(std::size_t index) const {
    // Each step jumps over a whole child subtree, so the cost grows with the number of children
    // before index, not with their sizes.
    for (ParseNode node : children()) {
        if (index-- == 0) return node;
    }
    return ParseNode();
}

NodeList::iterator& NodeList::iterator::operator++() {
    // Jumping to subtree_end skips the current node's descendants and lands on its next sibling,
    // or on the list's end index.
    index_ = data_->records[index_].subtree_end;
    return *this;
}

std::size_t NodeList::size() const {
    return static_cast<std::size_t>(std::distance(begin(), end()));
}

std::vector<ParseNode> NodeList::to_vector() const {
    return std::vector<ParseNode>(begin(), end());
}

ParseTree::ParseTree(std::string source, std::vector<NodeRecord> records)
    : data_(std::make_unique<ParseNode::Data>()) {
    data_->source = std::move(source);
    data_->records = std::move(records);
    data_->line_starts.push_back(0);
    for (std::size_t i = 0; i < data_->source.size(); ++i) {
        // Only '\n' starts a line; in a "\r\n" pair the '\r' stays the last byte of its line.
        if (data_->source[i] == '\n')
            data_->line_starts.push_back(static_cast<std::uint32_t>(i + 1));
    }
}

ParseTree::ParseTree(ParseTree&&) noexcept = default;
ParseTree& ParseTree::operator=(ParseTree&&) noexcept = default;
ParseTree::~ParseTree() = default;

std::string_view ParseTree::source() const {
    return data_->source;
}

NodeList ParseTree::top_level() const {
    // The range spans every record, so iteration visits each root that follows the previous root's
    // subtree, not just the first.
    return NodeList(data_.get(), 0, static_cast<std::uint32_t>(data_->records.size()));
}

ParseNode ParseTree::root() const {
    if (data_->records.empty()) return ParseNode();
    return ParseNode(data_.get(), 0);
}

std::span<const NodeRecord> ParseTree::records() const {
    return data_->records;
}

LineColumn ParseTree::line_column(std::size_t offset) const {
    return data_->line_column(offset);
}

}  // namespace vezezavor::parser
