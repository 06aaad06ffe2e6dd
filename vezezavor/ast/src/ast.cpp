/*
 * Maps type words to BasicType values without regard to case, gives SharedBlock copy-on-write
 * sharing of a statement block, and manages each Stmt's heap payload through per-kind copy and
 * destroy function tables. A Stmt holds a kind and an untyped payload pointer, and the kind number
 * picks which table entry copies or frees that pointer. Every path that releases a payload goes
 * through destroy, which ignores a null pointer.
 */
#include "vezezavor/ast/ast.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <type_traits>

namespace vezezavor::ast {

// ------------------------------------------------------------- BasicType

std::optional<BasicType> BasicType::from_str(std::string_view text) {
    struct Word {
        std::string_view word;
        BasicType::Value type;
    };
    // Two spellings map to Boolean and two to Coordinate, and the lookup is a linear scan over all
    // 11 entries.
    static constexpr std::array<Word, 11> kWords = {{
        {"integer", Integer},
        {"long", Long},
        {"float", Float},
        {"double", Double},
        {"single", Single},
        {"string", String},
        {"bool", Boolean},
        {"boolean", Boolean},
        {"mutation", Mutation},
        {"coordinate", Coordinate},
        {"coord", Coordinate},
    }};
    // Matching is done on a lower-cased copy, so "COORD" becomes "coord" and yields Coordinate,
    // while a word not in the table yields nullopt.
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Word& entry : kWords) {
        if (entry.word == lower) return BasicType(entry.type);
    }
    return std::nullopt;
}

// ----------------------------------------------------------- SharedBlock

SharedBlock::SharedBlock() : block_(std::make_shared<Block>()) {}
SharedBlock::SharedBlock(Block block) : block_(std::make_shared<Block>(std::move(block))) {}
// A copy always gets its own new block holding a deep copy of the statements, so copying never
// makes two bodies point at one block.
SharedBlock::SharedBlock(const SharedBlock& other)
    : block_(std::make_shared<Block>(*other.block_)) {}
// A moved-from body stays a valid empty block: `share()` never yields null.
SharedBlock::SharedBlock(SharedBlock&& other) noexcept : block_(std::move(other.block_)) {
    other.block_ = std::make_shared<Block>();
}
SharedBlock& SharedBlock::operator=(const SharedBlock& other) {
    if (this != &other) block_ = std::make_shared<Block>(*other.block_);
    return *this;
}
SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
    if (this != &other) {
        block_ = std::move(other.block_);
        other.block_ = std::make_shared<Block>();
    }
    return *this;
}
SharedBlock::~SharedBlock() = default;

const std::vector<StmtNode>& SharedBlock::statements() const {
    return block_->statements;
}

// If another holder also points at this block (use count above 1), the block is first replaced by
// a private copy, so changes made through the returned reference never show up in the other
// holders' statements.
Block& SharedBlock::edit() {
    if (block_.use_count() > 1) block_ = std::make_shared<Block>(*block_);
    return *block_;
}

// ------------------------------------------------------------------ Stmt

namespace {

using CopyPayload = void* (*)(const void*);
using DestroyPayload = void (*)(void*);

// Empty statement types keep no heap payload: copying one gives null, and destroying it does
// nothing.
template <typename T>
void* copy_payload(const void* payload) {
    if constexpr (std::is_empty_v<T>)
        return nullptr;
    else
        return new T(*static_cast<const T*>(payload));
}

template <typename T>
void destroy_payload(void* payload) {
    if constexpr (!std::is_empty_v<T>) delete static_cast<T*>(payload);
}

// Indexed by kind number.
constexpr CopyPayload kCopyPayload[] = {
#define VEZEZAVOR_AST_COPY_ENTRY(name) &copy_payload<stmt::name>,
    VEZEZAVOR_AST_STMT_KINDS(VEZEZAVOR_AST_COPY_ENTRY)
#undef VEZEZAVOR_AST_COPY_ENTRY
};
constexpr DestroyPayload kDestroyPayload[] = {
#define VEZEZAVOR_AST_DESTROY_ENTRY(name) &destroy_payload<stmt::name>,
    VEZEZAVOR_AST_STMT_KINDS(VEZEZAVOR_AST_DESTROY_ENTRY)
#undef VEZEZAVOR_AST_DESTROY_ENTRY
};
// The kind number is the index into both tables, so each must list one entry per kind in kind
// order; only the copy table's size is checked here.
static_assert(std::size(kCopyPayload) == kStmtKindCount);

// A null payload is passed through without touching the table, which covers empty kinds and
// moved-from statements.
void* copy_of(StmtKind kind, const void* payload) {
    return payload ? kCopyPayload[static_cast<std::size_t>(kind)](payload) : nullptr;
}

void destroy(StmtKind kind, void* payload) {
    if (payload) kDestroyPayload[static_cast<std::size_t>(kind)](payload);
}

}  // namespace

Stmt::Stmt(const Stmt& other)
    : payload_(copy_of(other.kind_, other.payload_)), kind_(other.kind_) {}

Stmt& Stmt::operator=(const Stmt& other) {
    if (this != &other) {
        // Copy first: `other` may live inside the payload released here.
        void* copy = copy_of(other.kind_, other.payload_);
        destroy(kind_, payload_);
        payload_ = copy;
        kind_ = other.kind_;
    }
    return *this;
}

// The stolen payload is held here, and the other statement is set to a Comment with a null
// payload, before the old payload is freed; the other statement therefore never owns the stolen
// payload and will not free it again.
Stmt& Stmt::operator=(Stmt&& other) noexcept {
    if (this != &other) {
        void* released = payload_;
        const StmtKind released_kind = kind_;
        payload_ = other.payload_;
        kind_ = other.kind_;
        other.payload_ = nullptr;
        other.kind_ = StmtKind::Comment;
        destroy(released_kind, released);
    }
    return *this;
}

Stmt::~Stmt() {
    destroy(kind_, payload_);
}

}  // namespace vezezavor::ast
