// The driver: the program and its bodies, statement positions, the branches
// of a single-line IF, and the rewrite of positions through the source map.

#include <utility>

#include "builders.hpp"
#include "vezezavor/ast/bodies.hpp"

namespace vezezavor::builder {

namespace {

// Statement positions, taken in source order while one program is built.
// A statement on the line of the previous one, with only ASCII between the
// two, is placed by counting bytes; any other is asked of the parse tree,
// which counts from the start of its line. Without this, a program written
// as one long line of colon-separated statements would build in quadratic
// time.
class PositionCursor {
  public:
    explicit PositionCursor(ParseNode program) : source_(program.text()), base_(program.start()) {}

    parser::LineColumn at(ParseNode node) {
        const std::size_t target = node.start();
        if (placed_ && target >= offset_ && plain_ascii_between(offset_, target)) {
            position_.column += target - offset_;
        } else {
            position_ = node.line_column();
            placed_ = true;
        }
        offset_ = target;
        return position_;
    }

  private:
    bool plain_ascii_between(std::size_t from, std::size_t to) const {
        if (from < base_ || to - base_ > source_.size()) return false;
        for (std::size_t i = from; i < to; ++i) {
            const auto c = static_cast<unsigned char>(source_[i - base_]);
            if (c >= 0x80 || c == '\n') return false;
        }
        return true;
    }

    std::string_view source_;
    std::size_t base_;
    std::size_t offset_ = 0;
    parser::LineColumn position_;
    bool placed_ = false;
};

// The cursor of the build running on this thread, if any.
thread_local PositionCursor* active_cursor = nullptr;

class CursorScope {
  public:
    explicit CursorScope(PositionCursor& cursor) : previous_(active_cursor) {
        active_cursor = &cursor;
    }
    ~CursorScope() { active_cursor = previous_; }
    CursorScope(const CursorScope&) = delete;
    CursorScope& operator=(const CursorScope&) = delete;

  private:
    PositionCursor* previous_;
};

std::vector<StmtNode> collect_statements(ParseNode node) {
    std::vector<StmtNode> out;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::statement) out.push_back(build_statement_node(child));
    }
    return out;
}

void resolve_block(Block& block, const preprocess::SourceMap& source_map) {
    for (StmtNode& node : block.statements) resolve_stmt_location(node, source_map);
}

// The bodies nested in a statement, in source order.
void resolve_nested(ast::Stmt& stmt, const preprocess::SourceMap& map) {
    ast::for_each_body(stmt, [&map](Block& body) { resolve_block(body, map); });
}

}  // namespace

BuildResult build_ast(ParseNode program) {
    try {
        if (program.rule() != Rule::program)
            internal_error(errors::kExpectedProgram, program.rule());
        PositionCursor cursor(program);
        CursorScope scope(cursor);
        return ast::Program{collect_statements(program)};
    } catch (const BuildFailure& failure) {
        return common::unexpected(BuildError{failure.what()});
    }
}

BuildResult build_ast_with_source_map(ParseNode program, const preprocess::SourceMap& source_map) {
    BuildResult result = build_ast(program);
    if (result) {
        for (StmtNode& node : result->statements) resolve_stmt_location(node, source_map);
    }
    return result;
}

void resolve_stmt_location(StmtNode& node, const preprocess::SourceMap& source_map) {
    if (node.line >= 1 && node.line <= source_map.size()) {
        const preprocess::SourceMapEntry& entry = source_map[node.line - 1];
        node.file = entry.file;
        node.line = entry.line;
    }
    resolve_nested(node.stmt, source_map);
}

Block build_block(ParseNode block) {
    return Block{collect_statements(block)};
}

StmtNode build_statement_node(ParseNode statement) {
    const parser::LineColumn position =
        active_cursor != nullptr ? active_cursor->at(statement) : statement.line_column();
    return build_statement_from_rule(required_child(statement), position.line, position.column);
}

StmtNode build_inline_statement(ParseNode inline_statement) {
    ParseNode inner = required_child(inline_statement);
    const parser::LineColumn position =
        active_cursor != nullptr ? active_cursor->at(inner) : inner.line_column();
    const auto placed = [&](Stmt stmt) {
        return StmtNode{std::move(stmt), nullptr, position.line, position.column};
    };
    switch (inner.rule()) {
        case Rule::io_stmt:
        case Rule::exit_stmt:
        case Rule::graphics_stmt:
        case Rule::audio_stmt:
            return build_statement_from_rule(required_child(inner), position.line, position.column);
        case Rule::return_stmt:
            return placed(build_return(inner));
        case Rule::call_basic_stmt:
            return placed(build_call_basic(inner));
        case Rule::assignment:
            return placed(build_assignment(inner));
        default:
            internal_error(errors::kUnexpectedInlineStatement, inner.rule());
    }
}

}  // namespace vezezavor::builder
