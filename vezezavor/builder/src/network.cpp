// The QUASONET block, CALL / STOP PLAYER and HOST, the gamepad statements
// with operands, FOR PURCHASE and PURCHASE NEW.

#include <limits>

#include "builders.hpp"

namespace vezezavor::builder {

namespace {

// A number literal read as an unsigned integer of the field's width; a
// fraction or a value that does not fit gives the field's fallback.
template <typename T>
T read_unsigned(std::optional<ParseNode> number, T fallback) {
    // A missing number node gives the fallback.
    if (!number) return fallback;
    std::string_view text = trimmed_text(*number);
    // A single leading plus is accepted; a minus, a point or any other character reaches the digit
    // check and gives the fallback.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fallback;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The bound is checked after every digit, so for an 8-bit field "256" reaches 25 and then
        // 256 > 255 and returns the fallback.
        if (value > std::numeric_limits<T>::max()) return fallback;
    }
    return static_cast<T>(value);
}

// Collects the number children in source order for positional reading.
std::vector<ParseNode> numbers_of(ParseNode node) {
    std::vector<ParseNode> out;
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::number) out.push_back(child);
    }
    return out;
}

std::optional<ParseNode> nth(const std::vector<ParseNode>& nodes, std::size_t i) {
    return i < nodes.size() ? std::optional<ParseNode>(nodes[i]) : std::nullopt;
}

void append_data_fields(ParseNode section, std::vector<ast::VodadNetDataField>& fields) {
    for (ParseNode field : section.children()) {
        // Non-field children are skipped; each field keeps its first child's text as written and
        // lower-cases its second child's text.
        if (field.rule() != Rule::quasonet_data_field) continue;
        fields.push_back(ast::VodadNetDataField{std::string(trimmed_text(required_child(field, 0))),
                                                to_lower(trimmed_text(required_child(field, 1)))});
    }
}

template <typename Payload>
Payload build_network_call(ParseNode node) {
    Payload s;
    // Child 0 is the name; a later string child becomes the label and an arg_list the arguments,
    // the last of each winning.
    s.name = name_of(required_child(node, 0));
    for (ParseNode child : node.children()) {
        if (child.rule() == Rule::string)
            s.label = parse_string_literal(trimmed_text(child));
        else if (child.rule() == Rule::arg_list)
            s.args = build_arg_list(child);
    }
    return s;
}

std::string first_string(ParseNode node) {
    return parse_string_literal(trimmed_text(required_child(node, 0)));
}

Expr expression_at(ParseNode node, std::size_t index) {
    return build_expression(required_child(node, index));
}

}  // namespace

Stmt build_quasonet_block(ParseNode node) {
    ast::VodadNetConfig config;
    for (ParseNode item : node.children()) {
        // Only quasonet_item children count; each wraps one line node whose rule picks the
        // setting, and a repeated setting replaces the earlier one.
        if (item.rule() != Rule::quasonet_item) continue;
        ParseNode line = required_child(item);
        switch (line.rule()) {
            case Rule::quasonet_player_sprites: {
                const std::vector<ParseNode> numbers = numbers_of(line);
                // Missing numbers, or ones that do not fit in 16 bits, default to 0, 0 and 1.
                config.player_sprites =
                    ast::NetPlayerSprites{read_unsigned<std::uint16_t>(nth(numbers, 0), 0),
                                          read_unsigned<std::uint16_t>(nth(numbers, 1), 0),
                                          read_unsigned<std::uint16_t>(nth(numbers, 2), 1)};
                break;
            }
            case Rule::quasonet_host_sprites: {
                const std::vector<ParseNode> numbers = numbers_of(line);
                config.host_sprites =
                    ast::NetHostSprites{read_unsigned<std::uint16_t>(nth(numbers, 0), 0),
                                        read_unsigned<std::uint16_t>(nth(numbers, 1), 0)};
                break;
            }
            case Rule::quasonet_particles:
                config.particles = true;
                break;
            case Rule::quasonet_tick_rate:
                // The tick rate must fit in 8 bits: 300, or no number, gives 20.
                config.tick_rate = read_unsigned<std::uint8_t>(find_child(line, Rule::number), 20);
                break;
            case Rule::quasonet_player_data:
                // Data fields are appended, so several data sections of the same kind accumulate
                // in order.
                append_data_fields(line, config.player_data);
                break;
            case Rule::quasonet_host_data:
                append_data_fields(line, config.host_data);
                break;
            default:
                break;
        }
    }
    return Stmt::VodadNetBlock{std::move(config)};
}

Stmt build_call_player(ParseNode node) {
    return build_network_call<Stmt::CallPlayer>(node);
}

Stmt build_call_host(ParseNode node) {
    return build_network_call<Stmt::CallHost>(node);
}

Stmt build_stop_player(ParseNode node) {
    // The first child is read as a string literal and unescaped by parse_string_literal.
    return Stmt::StopPlayer{first_string(node)};
}

Stmt build_stop_host(ParseNode node) {
    return Stmt::StopHost{first_string(node)};
}

Stmt build_gamepad_map(ParseNode node) {
    // Operands are taken strictly by child position through required_child.
    return Stmt::GamepadMap{expression_at(node, 0), expression_at(node, 1)};
}

Stmt build_gamepad_setimage(ParseNode node) {
    return Stmt::GamepadSetImage{expression_at(node, 0), expression_at(node, 1)};
}

Stmt build_gamepad_alpha(ParseNode node) {
    return Stmt::GamepadAlpha{expression_at(node, 0)};
}

Stmt build_for_purchase(ParseNode node) {
    // The only child is the block run for the purchase.
    return Stmt::ForPurchase{build_block(required_child(node, 0))};
}

Stmt build_purchase_new(ParseNode node) {
    return Stmt::PurchaseNew{expression_at(node, 0)};
}

}  // namespace vezezavor::builder
