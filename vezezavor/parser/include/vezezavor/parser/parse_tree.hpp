#pragma once
// The parse tree: what a successful parse returns and what the syntax-tree
// builders walk.
//
// A `ParseTree` owns a copy of the parsed text and every node, stored flat in
// pre-order (a node is followed by its whole subtree). A `ParseNode` is a
// small handle into that storage and offers the four things a builder needs:
//
//   node.rule()           the rule that matched
//   node.text()           the matched text (may be empty; may end in blanks)
//   node.children()       the child nodes in source order (a forward range)
//   node.line(), .column()  where the node starts, both from 1; lines end at
//                         "\n", columns count characters (not bytes)
//
// plus start()/end() byte offsets, child_count() and child(i). Handles stay
// valid for as long as the ParseTree they came from is alive; moving the
// tree does not invalidate them.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vezezavor/parser/rule.hpp"

namespace vezezavor::parser {

// One node as stored. `subtree_end` is the index one past the last node of
// this node's subtree, so the first child (if any) is at index + 1 and each
// next sibling at the previous sibling's subtree_end.
struct NodeRecord {
    Rule rule{};
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t subtree_end = 0;

    friend bool operator==(const NodeRecord&, const NodeRecord&) = default;
};

struct LineColumn {
    std::size_t line = 1;
    std::size_t column = 1;
};

class ParseTree;
class NodeList;

class ParseNode {
  public:
    ParseNode() = default;

    Rule rule() const { return record().rule; }
    std::size_t start() const { return record().start; }
    std::size_t end() const { return record().end; }
    std::string_view text() const;
    LineColumn line_column() const;
    std::size_t line() const { return line_column().line; }
    std::size_t column() const { return line_column().column; }

    NodeList children() const;
    std::size_t child_count() const;
    // The i-th child; walks the children, so prefer children() in loops.
    // Past the last child it returns an invalid node.
    ParseNode child(std::size_t index) const;

    // False for the handle child() returns past the end; an invalid node
    // reads as an empty EOI node without children.
    bool valid() const { return data_ != nullptr; }
    friend bool operator==(const ParseNode& a, const ParseNode& b) {
        return a.data_ == b.data_ && a.index_ == b.index_;
    }

  private:
    friend class ParseTree;
    friend class NodeList;
    struct Data;
    ParseNode(const Data* data, std::uint32_t index) : data_(data), index_(index) {}
    const NodeRecord& record() const;

    const Data* data_ = nullptr;
    std::uint32_t index_ = 0;
};

// Consecutive sibling nodes [first, last) of one tree, iterated in order.
class NodeList {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ParseNode;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ParseNode;

        iterator() = default;
        ParseNode operator*() const { return ParseNode(data_, index_); }
        iterator& operator++();
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.index_ == b.index_;
        }

      private:
        friend class NodeList;
        iterator(const ParseNode::Data* data, std::uint32_t index) : data_(data), index_(index) {}
        const ParseNode::Data* data_ = nullptr;
        std::uint32_t index_ = 0;
    };

    iterator begin() const { return iterator(data_, first_); }
    iterator end() const { return iterator(data_, last_); }
    bool empty() const { return first_ == last_; }
    std::size_t size() const;
    std::vector<ParseNode> to_vector() const;

  private:
    friend class ParseNode;
    friend class ParseTree;
    NodeList(const ParseNode::Data* data, std::uint32_t first, std::uint32_t last)
        : data_(data), first_(first), last_(last) {}
    const ParseNode::Data* data_ = nullptr;
    std::uint32_t first_ = 0;
    std::uint32_t last_ = 0;
};

class ParseTree {
  public:
    ParseTree(std::string source, std::vector<NodeRecord> records);
    ParseTree(ParseTree&&) noexcept;
    ParseTree& operator=(ParseTree&&) noexcept;
    ~ParseTree();

    std::string_view source() const;
    // The nodes the start rule made: exactly one for a rule that makes a node
    // (the `program` node for a whole program), any number for a silent one.
    NodeList top_level() const;
    // The first top-level node; invalid when the start rule made none.
    ParseNode root() const;
    // All nodes in pre-order.
    std::span<const NodeRecord> records() const;
    // Line and column of any byte offset into source().
    LineColumn line_column(std::size_t offset) const;

  private:
    std::unique_ptr<ParseNode::Data> data_;
};

}  // namespace vezezavor::parser
