// Reading the decrypted manifest: UTF-8 check, then JSON into the typed
// manifest. The JSON is read through a SAX handler of our own because the
// stock reader keeps the last of two equal keys, and a key given twice in the
// manifest or in a file entry must be refused.

#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "messages.hpp"
#include "vezezavor/rorozaduv/reader.hpp"

namespace vezezavor::rorozaduv {
namespace {

using nlohmann::json;

// The description of the first malformed sequence, or nothing when `bytes` is
// valid UTF-8.
std::optional<std::string> utf8_fault(std::span<const std::uint8_t> bytes) {
    // Views the bytes as chars without copying. The checker reports the first bad sequence with
    // its index and length, and an invalid byte is shown itself: a lone 0xff at index 3 gives
    // "invalid byte 0xff at index 3".
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto bad = common::utf8::first_malformed(text);
    if (!bad) return std::nullopt;
    switch (bad->fault) {
        case common::utf8::Fault::InvalidByte:
            return fmt::format("invalid byte 0x{:02x} at index {}", bytes[bad->index], bad->index);
        case common::utf8::Fault::Incomplete:
            return fmt::format("incomplete {}-byte sequence at index {}", bad->length, bad->index);
        // These kinds, and any kind without its own case, fall through to the generic wording
        // below, so a message is always produced.
        case common::utf8::Fault::InvalidSequence:
        case common::utf8::Fault::None:
            break;
    }
    return fmt::format("invalid {}-byte sequence at index {}", bad->length, bad->index);
}

// Builds a DOM like the stock reader, except that a repeated key in the
// manifest object or in one of its "files" entries ends the parse.
class ManifestSax final : public nlohmann::json_sax<json> {
  public:
    // Each scalar callback wraps its value and places it through add(); returning true lets the
    // parse go on.
    bool null() override { return add(json(nullptr)); }
    bool boolean(bool value) override { return add(json(value)); }
    bool number_integer(number_integer_t value) override { return add(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(json(value)); }
    // The raw text of the number is dropped and only the parsed double is kept.
    bool number_float(number_float_t value, const string_t&) override { return add(json(value)); }
    bool string(string_t& value) override { return add(json(std::move(value))); }
    bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }

    // Duplicate checking is on only for the top-level object (stack empty) and for an object
    // opened directly inside the array under the root key "files". In that case the stack holds
    // the root frame, whose current key is "files", and the array frame. Objects nested deeper, or
    // objects in other arrays, are not strict, and a repeated key there just overwrites the
    // earlier value in add().
    bool start_object(std::size_t) override {
        bool strict = stack_.empty() || (stack_.size() == 2 && stack_[0].key == "files" &&
                                         stack_[1].value.is_array());
        stack_.push_back({json::object(), {}, {}, strict});
        return true;
    }
    // A repeated key in a strict frame stops the parse: returning false makes sax_parse return
    // false. The key is also remembered so that the next add() into this object lands under it.
    bool key(string_t& value) override {
        Frame& frame = stack_.back();
        if (frame.strict && !frame.seen.insert(value).second) {
            error_ = fmt::format("duplicate key \"{}\"{}", value, where());
            return false;
        }
        frame.key = value;
        return true;
    }
    bool end_object() override { return close(); }
    // Arrays have no keys, so they are never strict and their key and seen set stay empty.
    bool start_array(std::size_t) override {
        stack_.push_back({json::array(), {}, {}, false});
        return true;
    }
    bool end_array() override { return close(); }
    // The library's exception text becomes the description that parse_manifest reports.
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    // Holds the finished document only after sax_parse has returned true.
    json& result() { return root_; }
    const std::string& error() const { return error_; }

  private:
    // One open container. value is the object or array being built, key is the last key read for
    // it, and seen holds every key read so far when strict.
    struct Frame {
        json value;
        std::string key;
        std::set<std::string> seen;
        bool strict = false;
    };

    // Depth three means the current object is an entry of "files". That entry is not in the array
    // yet, so the array's size is its index: while the third entry is read the array holds two,
    // giving " in files[2]".
    std::string where() const {
        if (stack_.size() == 3) return fmt::format(" in files[{}]", stack_[1].value.size());
        return {};
    }

    // Places a finished value in one of three ways: as the root when no container is open,
    // appended to an open array, or under the last key of an open object, where assignment
    // replaces any earlier value for that key.
    bool add(json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
        } else if (stack_.back().value.is_array()) {
            stack_.back().value.push_back(std::move(value));
        } else {
            stack_.back().value[stack_.back().key] = std::move(value);
        }
        return true;
    }

    // Runs on end_object and end_array. The popped container becomes a value of its parent, or the
    // root when it was outermost.
    bool close() {
        json value = std::move(stack_.back().value);
        stack_.pop_back();
        return add(std::move(value));
    }

    std::vector<Frame> stack_;
    json root_;
    std::string error_;
};

// Converts one JSON object into a typed record, collecting the first fault.
class FieldReader {
  public:
    // Keeps a reference to the object, so the JSON must outlive the reader. where is appended to
    // every message, for example " in files[0]", or nothing for the root.
    FieldReader(const json& object, std::string where)
        : object_(object), where_(std::move(where)) {}

    const json* find(std::string_view key) const {
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    std::string missing(std::string_view key) const {
        return fmt::format("missing field \"{}\"{}", key, where_);
    }
    std::string wrong(std::string_view key, std::string_view expected) const {
        return fmt::format("invalid type for \"{}\"{}: expected {}", key, where_, expected);
    }

    // A required string. An absent key gives the missing-field message, and any other JSON type
    // gives the wrong-type message.
    common::Result<std::string, std::string> text(std::string_view key) const {
        const json* value = find(key);
        if (!value) return common::unexpected(missing(key));
        if (!value->is_string()) return common::unexpected(wrong(key, "a string"));
        return value->get<std::string>();
    }

    common::Result<std::optional<std::string>, std::string> optional_text(
        std::string_view key) const {
        const json* value = find(key);
        // Absent and null both give an empty optional; only a value that is neither null nor a
        // string is refused.
        if (!value || value->is_null()) return std::optional<std::string>{};
        if (!value->is_string()) return common::unexpected(wrong(key, "a string or null"));
        return std::optional<std::string>(value->get<std::string>());
    }

    // The fallback applies only when the key is absent. A present null, float, string or negative
    // number is a type error, and so is a value above max. The expected text says 32 bits only
    // when max is exactly the uint32 maximum.
    common::Result<std::uint64_t, std::string> unsigned_number(
        std::string_view key, std::uint64_t max, std::optional<std::uint64_t> fallback) const {
        const json* value = find(key);
        if (!value) {
            if (fallback) return *fallback;
            return common::unexpected(missing(key));
        }
        std::string_view expected = max == std::numeric_limits<std::uint32_t>::max()
                                        ? "an unsigned 32-bit integer"
                                        : "an unsigned 64-bit integer";
        // The library stores non-negative integers as unsigned, so a negative value fails here
        // instead of being wrapped.
        if (!value->is_number_unsigned()) return common::unexpected(wrong(key, expected));
        auto number = value->get<std::uint64_t>();
        if (number > max) return common::unexpected(wrong(key, expected));
        return number;
    }

    const std::string& where() const { return where_; }

  private:
    const json& object_;
    std::string where_;
};

// An absent key means no compression. An integer is judged by its lowest byte alone: 1 means Zstd
// and any other value None, so 257 (0x101) reads as Zstd and 2 as None. A string is matched after
// its ASCII letters are lowered, so "ZSTD" and "1" give Zstd and "None" and "0" give None. Any
// other string is refused, and the message shows its original spelling.
common::Result<CompressionType, std::string> read_compression(const FieldReader& fields) {
    constexpr std::string_view kKey = "compressionType";
    const json* value = fields.find(kKey);
    if (!value) return CompressionType::None;
    if (value->is_number_integer()) {
        // is_number_integer is true for unsigned values as well; those are read again as uint64 on
        // the next line, so that large values keep their real low byte.
        auto lowest = static_cast<std::uint8_t>(value->get<std::int64_t>() & 0xff);
        if (value->is_number_unsigned())
            lowest = static_cast<std::uint8_t>(value->get<std::uint64_t>() & 0xff);
        return lowest == 1 ? CompressionType::Zstd : CompressionType::None;
    }
    if (!value->is_string())
        return common::unexpected(fields.wrong(kKey, "a string or an integer"));
    std::string name = value->get<std::string>();
    std::string lower = name;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "none" || lower == "0") return CompressionType::None;
    if (lower == "zstd" || lower == "1") return CompressionType::Zstd;
    return common::unexpected(
        fmt::format("unknown compression type \"{}\"{}", name, fields.where()));
}

// Fields are read in a fixed order and the first failure is returned, so an entry missing both
// "originalSize" and "nonce" reports only originalSize.
common::Result<FileEntry, std::string> read_entry(const json& value, std::size_t index) {
    std::string where = fmt::format(" in files[{}]", index);
    if (!value.is_object())
        return common::unexpected(fmt::format("invalid type{}: expected an object", where));
    FieldReader fields(value, std::move(where));
    constexpr auto kU64 = std::numeric_limits<std::uint64_t>::max();
    constexpr auto kU32 = std::numeric_limits<std::uint32_t>::max();
    FileEntry entry;
    auto virtual_path = fields.text("virtualPath");
    if (!virtual_path) return common::unexpected(virtual_path.error());
    entry.virtual_path = std::move(*virtual_path);
    auto original_size = fields.unsigned_number("originalSize", kU64, std::nullopt);
    if (!original_size) return common::unexpected(original_size.error());
    entry.original_size = *original_size;
    auto compressed_size = fields.unsigned_number("compressedSize", kU64, std::nullopt);
    if (!compressed_size) return common::unexpected(compressed_size.error());
    entry.compressed_size = *compressed_size;
    auto compression = read_compression(fields);
    if (!compression) return common::unexpected(compression.error());
    entry.compression_type = *compression;
    // An absent chunkSize defaults to 1048576.
    auto chunk_size = fields.unsigned_number("chunkSize", kU64, 1048576);
    if (!chunk_size) return common::unexpected(chunk_size.error());
    entry.chunk_size = *chunk_size;
    auto data_offset = fields.unsigned_number("dataOffset", kU64, std::nullopt);
    if (!data_offset) return common::unexpected(data_offset.error());
    entry.data_offset = *data_offset;
    // chunkCount is capped at the uint32 maximum, which makes the cast below lossless.
    auto chunk_count = fields.unsigned_number("chunkCount", kU32, std::nullopt);
    if (!chunk_count) return common::unexpected(chunk_count.error());
    entry.chunk_count = static_cast<std::uint32_t>(*chunk_count);
    auto nonce = fields.text("nonce");
    if (!nonce) return common::unexpected(nonce.error());
    entry.nonce = std::move(*nonce);
    auto checksum = fields.text("checksum");
    if (!checksum) return common::unexpected(checksum.error());
    entry.checksum = std::move(*checksum);
    return entry;
}

// The root must be an object with a string "gameId" and a "files" array. Entries are converted in
// order, and the first bad entry ends the read. Keys other than the ones looked up here are not
// examined.
common::Result<VodadCartManifest, std::string> read_manifest(const json& root) {
    if (!root.is_object())
        return common::unexpected(std::string("invalid type: expected an object"));
    FieldReader fields(root, "");
    VodadCartManifest manifest;
    auto game_id = fields.text("gameId");
    if (!game_id) return common::unexpected(game_id.error());
    manifest.game_id = std::move(*game_id);

    const json* files = fields.find("files");
    if (!files) return common::unexpected(fields.missing("files"));
    if (!files->is_array()) return common::unexpected(fields.wrong("files", "an array"));
    manifest.files.reserve(files->size());
    for (std::size_t i = 0; i < files->size(); ++i) {
        auto entry = read_entry((*files)[i], i);
        if (!entry) return common::unexpected(entry.error());
        manifest.files.push_back(std::move(*entry));
    }

    // An absent manifestVersion reads as 0; a present one must fit 32 bits.
    auto manifest_version =
        fields.unsigned_number("manifestVersion", std::numeric_limits<std::uint32_t>::max(), 0);
    if (!manifest_version) return common::unexpected(manifest_version.error());
    manifest.manifest_version = static_cast<std::uint32_t>(*manifest_version);

    // "name" is an older spelling of "gameName"; both at once name one field twice.
    if (fields.find("gameName") && fields.find("name")) {
        return common::unexpected(
            std::string("duplicate key \"gameName\" (also given as \"name\")"));
    }
    // When only one of the two spellings is present, that one is read. When neither is present,
    // the lookup of "name" finds nothing and the game name stays empty.
    auto game_name = fields.optional_text(fields.find("gameName") ? "gameName" : "name");
    if (!game_name) return common::unexpected(game_name.error());
    manifest.game_name = std::move(*game_name);

    // Pairs each optional key with the manifest member it fills, through a pointer to member, so
    // one loop handles all four.
    struct OptionalText {
        std::string_view key;
        std::optional<std::string> VodadCartManifest::*field;
    };
    static constexpr OptionalText kOptionalTexts[] = {
        {"orientation", &VodadCartManifest::orientation},
        {"author", &VodadCartManifest::author},
        {"version", &VodadCartManifest::version},
        {"description", &VodadCartManifest::description},
    };
    for (const auto& [key, field] : kOptionalTexts) {
        auto value = fields.optional_text(key);
        if (!value) return common::unexpected(value.error());
        manifest.*field = std::move(*value);
    }
    return manifest;
}

}  // namespace

// The checks run in a fixed order: UTF-8 on the raw bytes, then NUL bytes, then JSON syntax and
// duplicate keys through the handler, then field types. Every failure becomes InvalidFormat, with
// the UTF-8 or JSON message prefix in front of the description.
CartResult<VodadCartManifest> parse_manifest(std::span<const std::uint8_t> plaintext) {
    auto invalid = [](std::string_view prefix, std::string_view description) {
        return common::unexpected(
            VodadCartError{CartErrorKind::InvalidFormat, fmt::format("{}{}", prefix, description)});
    };
    if (auto fault = utf8_fault(plaintext)) return invalid(msg::kInvalidManifestUtf8, *fault);

    ManifestSax sax;
    std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
    // The JSON reader takes a NUL for the end of the text and would ignore
    // the rest.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return invalid(msg::kInvalidManifestJson, fmt::format("a NUL byte at offset {}", nul));
    // Strict mode also refuses any text after the single top-level value. On failure, the
    // handler's error holds the reason.
    if (!json::sax_parse(text, &sax, json::input_format_t::json, /*strict=*/true)) {
        return invalid(msg::kInvalidManifestJson, sax.error());
    }
    auto manifest = read_manifest(sax.result());
    if (!manifest) return invalid(msg::kInvalidManifestJson, manifest.error());
    return std::move(*manifest);
}

}  // namespace vezezavor::rorozaduv
