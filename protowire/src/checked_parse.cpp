/*
 * Validates a peer's protocol-buffers bytes against a flattened copy of the message schema before
 * the runtime parses them. The constructor has SchemaBuilder turn every descriptor reachable from
 * the root into one MessageRules per type. These are kept in a deque so the pointers between them
 * stay valid, and a recursive type reuses its own entry. check runs a fresh Walk, which reads each
 * key, skips undefined fields by wire type and verifies defined ones by kind. It recurses into
 * embedded messages with a shrinking nesting budget and a per-payload element count. A failure
 * climbs back out, gathering each field's label into the error path.
 */
#include "protowire/checked_parse.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <climits>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.hpp"
#include "protowire/writer.hpp"

namespace protowire {

namespace {

namespace pb = google::protobuf;

// Undefined marks a slot in MessageRules::fields that has no field of that number.
enum class Kind : std::uint8_t { Undefined, Varint, Fixed32, Fixed64, Text, Bytes, Message };

struct MessageRules;

struct FieldRule {
    Kind kind = Kind::Undefined;
    bool repeated = false;
    const MessageRules* child = nullptr;
    std::string label;  // "Message.field"
};

struct MessageRules {
    std::string name;
    std::vector<FieldRule> fields;  // by field number; Undefined where none
};

// Reduces a declared field type to the wire encoding it expects. Every integer, bool and enum type
// falls through to Varint.
Kind kind_of(const pb::FieldDescriptor& field) {
    switch (field.type()) {
        case pb::FieldDescriptor::TYPE_DOUBLE:
        case pb::FieldDescriptor::TYPE_FIXED64:
        case pb::FieldDescriptor::TYPE_SFIXED64:
            return Kind::Fixed64;
        case pb::FieldDescriptor::TYPE_FLOAT:
        case pb::FieldDescriptor::TYPE_FIXED32:
        case pb::FieldDescriptor::TYPE_SFIXED32:
            return Kind::Fixed32;
        case pb::FieldDescriptor::TYPE_STRING:
            return Kind::Text;
        case pb::FieldDescriptor::TYPE_BYTES:
            return Kind::Bytes;
        case pb::FieldDescriptor::TYPE_MESSAGE:
        case pb::FieldDescriptor::TYPE_GROUP:
            return Kind::Message;
        default:
            return Kind::Varint;
    }
}

struct Cursor {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool empty() const { return at == end; }
    std::size_t left() const { return static_cast<std::size_t>(end - at); }
};

// At most ten bytes; the tenth may only carry the 64th bit.
std::optional<WireFault> read_varint(Cursor& in, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < 10; ++i) {
        if (in.empty()) return WireFault::Truncated;
        const std::uint8_t byte = *in.at++;
        // Nine bytes carry 63 bits, so the tenth may add only the 64th. A value of 2 or more there
        // could not fit in 64 bits.
        if (i == 9 && byte > 1) return WireFault::OverlongVarint;
        value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
        if ((byte & 0x80) == 0) return std::nullopt;
    }
    // Reached when all ten bytes have the continuation bit set.
    return WireFault::OverlongVarint;
}

std::optional<WireFault> skip_bytes(Cursor& in, std::size_t count) {
    if (in.left() < count) return WireFault::Truncated;
    in.at += count;
    return std::nullopt;
}

// A length prefix and the run it announces.
std::optional<WireFault> read_run(Cursor& in, Cursor& run) {
    std::uint64_t length = 0;
    if (auto fault = read_varint(in, length)) return fault;
    // The length is compared with the bytes left, so a huge length cannot move the pointer past
    // end.
    if (length > in.left()) return WireFault::Truncated;
    run = Cursor{in.at, in.at + length};
    in.at += length;
    return std::nullopt;
}

struct Key {
    std::uint32_t number = 0;
    WireType type = WireType::Varint;
};

std::optional<WireFault> read_key(Cursor& in, Key& key) {
    std::uint64_t raw = 0;
    if (auto fault = read_varint(in, raw)) return fault;
    const auto type = static_cast<std::uint8_t>(raw & 7);
    // The whole key is limited to 32 bits, and types 6 and 7 and field number 0 are refused. For
    // example, raw 0x0A is field 1 with type Len.
    if (raw > 0xFFFFFFFFu || type > 5 || (raw >> 3) == 0) return WireFault::BadKey;
    key = Key{static_cast<std::uint32_t>(raw >> 3), static_cast<WireType>(type)};
    return std::nullopt;
}

// Starts the path with one entry, the message in which the fault sits.
WireError error(WireFault fault, const std::string& where) {
    return WireError{fault, {where}, {}};
}

class Walk {
  public:
    explicit Walk(const Limits& limits) : limits_(limits) {}

    // Reads the fields of one message body with `budget` left.
    std::optional<WireError> message(const MessageRules& rules, Cursor in, int budget) {
        while (!in.empty()) {
            Key key;
            if (auto fault = read_key(in, key)) return error(*fault, rules.name);
            // An end-group key with no open group. Groups opened inside undefined fields are
            // closed within skip.
            if (key.type == WireType::EndGroup) return error(WireFault::BadGroup, rules.name);
            // Numbers above the highest defined one have no slot and are skipped like undefined
            // ones.
            const FieldRule* field =
                key.number < rules.fields.size() ? &rules.fields[key.number] : nullptr;
            if (field == nullptr || field->kind == Kind::Undefined) {
                if (auto fault = skip(key, in, budget)) return error(*fault, rules.name);
                continue;
            }
            // Each level appends its field label as the error returns, which gives the
            // innermost-first path.
            if (auto failed = read_field(*field, key.type, in, budget)) {
                failed->path.push_back(field->label);
                return failed;
            }
        }
        return std::nullopt;
    }

  private:
    std::optional<WireError> read_field(const FieldRule& field, WireType type, Cursor& in,
                                        int budget) {
        const auto fail = [](WireFault fault) { return WireError{fault, {}, {}}; };
        // A repeated scalar may arrive packed, as one Len run, instead of one key per element.
        // Both forms are accepted.
        const bool packed = field.repeated && type == WireType::Len &&
                            (field.kind == Kind::Varint || field.kind == Kind::Fixed32 ||
                             field.kind == Kind::Fixed64);
        if (packed) return read_packed(field.kind, in);
        if (type != own_type(field.kind)) return fail(WireFault::WrongWireType);
        switch (field.kind) {
            case Kind::Varint: {
                std::uint64_t ignored = 0;
                if (auto fault = read_varint(in, ignored)) return fail(*fault);
                return std::nullopt;
            }
            case Kind::Fixed32:
                if (auto fault = skip_bytes(in, 4)) return fail(*fault);
                return std::nullopt;
            case Kind::Fixed64:
                if (auto fault = skip_bytes(in, 8)) return fail(*fault);
                return std::nullopt;
            case Kind::Text:
            case Kind::Bytes: {
                Cursor run{};
                if (auto fault = read_run(in, run)) return fail(*fault);
                // Only repeated strings and bytes count toward max_elements. A singular one does
                // not.
                if (field.repeated && ++elements_ > limits_.max_elements)
                    return fail(WireFault::TooManyElements);
                if (field.kind == Kind::Text &&
                    !common::utf8::is_valid(
                        std::string_view(reinterpret_cast<const char*>(run.at), run.left())))
                    return fail(WireFault::InvalidUtf8);
                return std::nullopt;
            }
            case Kind::Message: {
                Cursor run{};
                if (auto fault = read_run(in, run)) return fail(*fault);
                // Checked after the run is read, so a cut-off run reports Truncated before
                // TooDeep.
                if (budget <= 0) return fail(WireFault::TooDeep);
                if (++elements_ > limits_.max_elements) return fail(WireFault::TooManyElements);
                // The child reads only its own run, so its fields cannot spill into the parent's
                // bytes.
                return message(*field.child, run, budget - 1);
            }
            case Kind::Undefined:
                break;
        }
        return std::nullopt;
    }

    static WireType own_type(Kind kind) {
        switch (kind) {
            case Kind::Fixed32:
                return WireType::Fixed32;
            case Kind::Fixed64:
                return WireType::Fixed64;
            case Kind::Text:
            case Kind::Bytes:
            case Kind::Message:
                return WireType::Len;
            default:
                return WireType::Varint;
        }
    }

    static std::optional<WireError> read_packed(Kind kind, Cursor& in) {
        const auto fail = [](WireFault fault) { return WireError{fault, {}, {}}; };
        Cursor run{};
        if (auto fault = read_run(in, run)) return fail(*fault);
        // A fixed run must hold a whole number of elements: 12 bytes pass as three Fixed32 values,
        // and 10 bytes fail.
        if (kind == Kind::Fixed32 && run.left() % 4 != 0) return fail(WireFault::Truncated);
        if (kind == Kind::Fixed64 && run.left() % 8 != 0) return fail(WireFault::Truncated);
        // Fixed runs need no further reading. Varint runs are read one element at a time to catch
        // over-long or cut-off values.
        if (kind != Kind::Varint) return std::nullopt;
        while (!run.empty()) {
            std::uint64_t ignored = 0;
            if (auto fault = read_varint(run, ignored)) return fail(*fault);
        }
        return std::nullopt;
    }

    // An undefined field, skipped by its wire type; a group to the end-group
    // key of its own number.
    std::optional<WireFault> skip(const Key& key, Cursor& in, int budget) {
        // Each nested group level lowers the budget by one, so deeply nested groups in undefined
        // fields end with TooDeep.
        if (budget <= 0) return WireFault::TooDeep;
        switch (key.type) {
            case WireType::Varint: {
                std::uint64_t ignored = 0;
                return read_varint(in, ignored);
            }
            case WireType::Fixed64:
                return skip_bytes(in, 8);
            case WireType::Fixed32:
                return skip_bytes(in, 4);
            case WireType::Len: {
                Cursor run{};
                return read_run(in, run);
            }
            case WireType::StartGroup:
                while (!in.empty()) {
                    Key inner;
                    if (auto fault = read_key(in, inner)) return fault;
                    if (inner.type == WireType::EndGroup) {
                        // A group closes only on an end key of its own number. A start key for 5
                        // needs an end key for 5.
                        if (inner.number == key.number) return std::nullopt;
                        return WireFault::BadGroup;
                    }
                    if (auto fault = skip(inner, in, budget - 1)) return fault;
                }
                // The input ran out before the group's end key.
                return WireFault::BadGroup;
            case WireType::EndGroup:
                return WireFault::BadGroup;
        }
        // Reached only for a type value outside the enum, which read_key already refuses.
        return WireFault::BadKey;
    }

    // Refers to the checker's limits. Each Walk lives only for the duration of one check call.
    const Limits& limits_;
    // Counts across the whole payload, not per message, because one Walk serves every nesting
    // level.
    std::size_t elements_ = 0;
};

}  // namespace

struct MessageChecker::Schema {
    // A deque does not move its elements when it grows, so FieldRule::child pointers stay valid
    // while more types are added.
    std::deque<MessageRules> messages;
    const MessageRules* root = nullptr;
};

namespace {

class SchemaBuilder {
  public:
    explicit SchemaBuilder(MessageChecker::Schema& schema) : schema_(schema) {}

    const MessageRules* rules(const pb::Descriptor& type) {
        // A type seen before returns its existing entry, even one still being built higher up the
        // recursion, which ends recursion on self-referencing types.
        if (auto known = built_.find(&type); known != built_.end()) return known->second;
        MessageRules& rules = schema_.messages.emplace_back();
        // Registered before its fields are filled in, so a field of this same type finds it.
        built_.emplace(&type, &rules);
        rules.name = type.name();
        int highest = 0;
        for (int i = 0; i < type.field_count(); ++i)
            highest = std::max(highest, type.field(i)->number());
        // Indexed directly by field number: a highest number of 7 gives eight slots, and slot 0
        // stays Undefined.
        rules.fields.resize(static_cast<std::size_t>(highest) + 1);
        for (int i = 0; i < type.field_count(); ++i) {
            const pb::FieldDescriptor& field = *type.field(i);
            FieldRule& rule = rules.fields[static_cast<std::size_t>(field.number())];
            rule.kind = kind_of(field);
            rule.repeated = field.is_repeated();
            // A member of a one-of is named by its one-of, as the error
            // paths of the wire formats name them.
            const pb::OneofDescriptor* oneof = field.real_containing_oneof();
            rule.label = rules.name + "." + (oneof ? oneof->name() : field.name());
            if (rule.kind == Kind::Message) rule.child = this->rules(*field.message_type());
        }
        return &rules;
    }

  private:
    MessageChecker::Schema& schema_;
    std::map<const pb::Descriptor*, const MessageRules*> built_;
};

}  // namespace

MessageChecker::MessageChecker(const pb::Descriptor& root, Limits limits) : limits_(limits) {
    auto schema = std::make_unique<Schema>();
    schema->root = SchemaBuilder(*schema).rules(root);
    schema_ = std::move(schema);
}

MessageChecker::~MessageChecker() = default;

common::Result<void, WireError> MessageChecker::check(std::span<const std::uint8_t> bytes) const {
    Walk walk(limits_);
    // The top-level fields start with the whole nesting budget.
    if (auto failed = walk.message(
            *schema_->root, Cursor{bytes.data(), bytes.data() + bytes.size()}, limits_.nesting))
        return common::unexpected(std::move(*failed));
    return {};
}

common::Result<void, WireError> MessageChecker::parse(std::span<const std::uint8_t> bytes,
                                                      pb::Message& out) const {
    // ParseFromArray takes an int length, so longer spans are refused before any checking.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return common::unexpected(WireError{WireFault::TooLarge, {schema_->root->name}, {}});
    if (auto checked = check(bytes); !checked) return checked;
    if (!out.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        // Clears whatever a partial parse may have set, as the interface promises.
        out.Clear();
        return common::unexpected(WireError{WireFault::Rejected, {schema_->root->name}, {}});
    }
    return {};
}

}  // namespace protowire
