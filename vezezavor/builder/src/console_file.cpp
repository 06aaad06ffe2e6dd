// PRINT, INPUT, the numbered-handle statements, SAVETEXT, SAVEJSON and DATA.

#include <limits>

#include "builders.hpp"

namespace vezezavor::builder {

namespace {

// Prefix of every error raised for handle text that is not a '#', an optional '+' and at least one
// decimal digit; the offending text is appended.
inline constexpr std::string_view kMalformedFileHandle = "Malformed file handle: ";

// The node's text is trimmed first because parse_file_handle requires '#' as the very first
// character, so surrounding whitespace would fail that check.
ast::FileHandle handle_of(ParseNode node) {
    return parse_file_handle(trimmed_text(node));
}

// Gives the first `string` child with its quotes removed, or none when the node has no such child.
// INPUT keeps the absence, while OPEN DATA and DATA turn it into an empty name.
std::optional<std::string> string_in(ParseNode node) {
    std::optional<ParseNode> string = find_child(node, Rule::string);
    if (!string) return std::nullopt;
    return parse_string_literal(trimmed_text(*string));
}

// The file name and the value of SAVETEXT and SAVEJSON.
std::pair<Expr, Expr> path_and_value(ParseNode node) {
    // Only the last two expressions are read: the last is the value and the one before it is the
    // path. With a single expression, that expression is the value and the path is "". With none,
    // both are "".
    std::vector<Expr> expressions = collect_expressions(node);
    Expr value = expressions.empty() ? Expr::string("") : std::move(expressions.back());
    Expr path =
        expressions.size() < 2 ? Expr::string("") : std::move(expressions[expressions.size() - 2]);
    return {std::move(path), std::move(value)};
}

}  // namespace

// A number above 255 is kept rather than wrapped or zeroed, so the
// interpreter refuses it as a bad file number instead of using another
// handle; numbers beyond the field saturate and are refused alike.
ast::FileHandle parse_file_handle(std::string_view text) {
    // Anything that does not begin with '#', including empty text, is refused before any digit is
    // read.
    if (text.empty() || text.front() != '#')
        internal_error(std::string(kMalformedFileHandle) + std::string(text));
    std::string_view digits = text.substr(1);
    // One leading '+' is allowed and dropped, so "#+3" reads as 3. A bare "#" or "#+" leaves no
    // digits and is refused on the next line.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) internal_error(std::string(kMalformedFileHandle) + std::string(text));
    constexpr ast::FileHandle kMax = std::numeric_limits<ast::FileHandle>::max();
    ast::FileHandle value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            internal_error(std::string(kMalformedFileHandle) + std::string(text));
        const auto digit = static_cast<ast::FileHandle>(c - '0');
        // value*10+digit would exceed kMax exactly when value > (kMax-digit)/10. The test runs
        // before multiplying, so the arithmetic never wraps. Once value reaches kMax, every later
        // digit keeps it there. For "#12": 0 → 1 → 12.
        value =
            value > (kMax - digit) / 10 ? kMax : static_cast<ast::FileHandle>(value * 10 + digit);
    }
    return value;
}

// Children are read in source order. Only the last expression of a rate clause is kept, because
// each one overwrites s.rate. The items of every print_list are appended in turn, and any
// print_sep child sets no_newline.
Stmt build_print(ParseNode node) {
    Stmt::Print s;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::print_words:
                s.words = true;
                break;
            case Rule::print_rate:
                for (Expr& rate : collect_expressions(child)) s.rate = std::move(rate);
                break;
            case Rule::print_list:
                for (Expr& item : collect_expressions(child)) s.items.push_back(std::move(item));
                break;
            case Rule::print_sep:
                s.no_newline = true;
                break;
            default:
                break;
        }
    }
    return s;
}

// Variables are kept in source order. The cursor and the prompt each come from the string inside
// their clause, so a clause without a string leaves its field empty.
Stmt build_input(ParseNode node) {
    Stmt::Input s;
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::ident:
                s.variables.push_back(name_of(child));
                break;
            case Rule::input_with_cursor:
                s.cursor = string_in(child);
                break;
            case Rule::input_prompt:
                s.prompt = string_in(child);
                break;
            default:
                break;
        }
    }
    return s;
}

// If several ident or handle children were present, the last of each would win, since each
// assignment overwrites the previous one.
Stmt build_line_input(ParseNode node) {
    Stmt::LineInput s;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::ident)
            s.variable = name_of(child);
        else if (child.rule() == Rule::file_handle)
            s.handle = handle_of(child);
    }
    return s;
}

// The items are replaced, not appended, so only the last print_list counts.
Stmt build_print_file(ParseNode node) {
    Stmt::PrintFile s;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::file_handle)
            s.handle = handle_of(child);
        else if (child.rule() == Rule::print_list)
            s.items = collect_expressions(child);
    }
    return s;
}

// A missing name string becomes an empty name, and the handle is set only when a file_handle child
// exists.
Stmt build_open_data(ParseNode node) {
    Stmt::OpenData s;
    s.name = string_in(node).value_or(std::string());
    if (std::optional<ParseNode> handle = find_child(node, Rule::file_handle))
        s.handle = handle_of(*handle);
    return s;
}

// The path starts as "" so that a statement without a path expression still carries one. Any mode
// word other than OUTPUT or APPEND is treated as Input.
Stmt build_open_file(ParseNode node) {
    Stmt::OpenFile s;
    s.path = Expr::string("");
    for (ParseNode child : node.children()) {
        switch (child.rule()) {
            case Rule::expression:
                s.path = build_expression(child);
                break;
            case Rule::file_handle:
                s.handle = handle_of(child);
                break;
            case Rule::file_mode: {
                const std::string mode = name_of(child);
                if (mode == "OUTPUT")
                    s.mode = ast::FileMode::Output;
                else if (mode == "APPEND")
                    s.mode = ast::FileMode::Append;
                else
                    s.mode = ast::FileMode::Input;
                break;
            }
            default:
                break;
        }
    }
    return s;
}

Stmt build_read(ParseNode node) {
    Stmt::Read s;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::ident)
            s.variables.push_back(name_of(child));
        else if (child.rule() == Rule::file_handle)
            s.handle = handle_of(child);
    }
    return s;
}

// Every handle is kept in source order. With no handle children, the list stays empty.
Stmt build_close(ParseNode node) {
    Stmt::Close s;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::file_handle) s.handles.push_back(handle_of(child));
    }
    return s;
}

// The handle is set only when one is written; otherwise it keeps the default of Stmt::Restore.
Stmt build_restore(ParseNode node) {
    Stmt::Restore s;
    if (std::optional<ParseNode> handle = find_child(node, Rule::file_handle))
        s.handle = handle_of(*handle);
    return s;
}

Stmt build_savetext(ParseNode node) {
    auto [path, value] = path_and_value(node);
    return Stmt::SaveText{std::move(path), std::move(value)};
}

Stmt build_savejson(ParseNode node) {
    auto [path, value] = path_and_value(node);
    return Stmt::SaveJson{std::move(path), std::move(value)};
}

// Values of every data_line inside every data_lines child are flattened into one list in source
// order. For example, lines "1, 2" and "3" give [1, 2, 3]. Children of other rules are skipped at
// both levels.
Stmt build_data_block(ParseNode node) {
    Stmt::DataBlock s;
    s.name = string_in(node).value_or(std::string());
    for (ParseNode lines : node.children()) {
        if (lines.rule() != Rule::data_lines) continue;
        for (ParseNode line : lines.children()) {
            if (line.rule() != Rule::data_line) continue;
            for (Expr& value : collect_expressions(line)) s.values.push_back(std::move(value));
        }
    }
    return s;
}

}  // namespace vezezavor::builder
