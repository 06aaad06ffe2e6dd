// Damaged bundles, one per line: how each is made and the exact display text
// it must be refused with. A text ending in "..." only fixes the start; the
// rest is a decoder's own description.

#include <functional>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bundle_writer.hpp"
#include "vezezavor/rorozaduv/reader.hpp"

namespace vezezavor::rorozaduv {
namespace {

using bundle_test::BuiltBundle;
using bundle_test::BundleWriter;
using bundle_test::kTestSecret;
using bundle_test::to_bytes;
using bundle_test::WriterEntry;
using nlohmann::json;

// Used to make offset+length overflow 64 bits.
constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
// Expected display for every authentication failure, whether of the manifest or of a chunk.
const std::string kAuthFailed = "Decryption failed: Decryption failed: authentication failed";

// A local copy, because the writer's helper of the same name is in its file's anonymous namespace.
void put_u64(Bytes& bytes, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void expect_display(const VodadCartError& error, const std::string& expected,
                    const std::string& name) {
    constexpr std::string_view kOpenEnded = "...";
    // A trailing "..." turns the check into a prefix match that also needs at least one more
    // character, so an empty decoder message fails. The size test guards compare against a
    // position beyond a short string.
    if (expected.size() >= 3 && expected.compare(expected.size() - 3, 3, kOpenEnded) == 0) {
        std::string start = expected.substr(0, expected.size() - 3);
        EXPECT_EQ(error.display().substr(0, start.size()), start)
            << name << ": " << error.display();
        EXPECT_GT(error.display().size(), start.size()) << name;
    } else {
        EXPECT_EQ(error.display(), expected) << name;
    }
}

// a.txt is 38 bytes in 16-byte chunks, giving 3 chunks; b.txt is 5000 bytes cut at 2000 and
// zstd-compressed, giving chunks of 2000, 2000 and 1000. The metadata goes last.
BuiltBundle two_entry_bundle(const std::function<void(json&)>& edit = {}) {
    BundleWriter writer;
    writer.add("a.txt", "the first file, stored in three chunks", false, 16);
    writer.add("b.txt", std::string(5000, 'b'), true, 2000);
    return writer.build(edit);
}

struct OpenCase {
    const char* name;
    std::function<Bytes()> make;
    std::string expected;
};

TEST(BundleMalformed, OpeningRefusesWithTheFixedText) {
    // Each call builds a fresh bundle, so one case's damage never reaches another.
    auto with = [](const std::function<void(Bytes&)>& damage) {
        return [damage] {
            Bytes bytes = two_entry_bundle().bytes;
            damage(bytes);
            return bytes;
        };
    };
    auto manifest = [](const std::function<void(json&)>& edit) {
        return [edit] { return two_entry_bundle(edit).bytes; };
    };
    // Supplies raw manifest text, reaching malformed JSON and byte sequences the json writer
    // cannot produce.
    auto manifest_text = [](std::string text) {
        return [text] { return BundleWriter().build_with_manifest_text(to_bytes(text)).bytes; };
    };
    // The metadata region from one build is applied to later builds of the same two entries.
    auto region = two_entry_bundle().metadata;

    const OpenCase cases[] = {
        {"empty file", [] { return Bytes{}; }, "Invalid format: VodadCart file too small"},
        {"95 bytes with magic", with([](Bytes& b) { b.resize(95); }),
         "Invalid format: VodadCart file too small"},
        {"96 bytes, header only", with([](Bytes& b) { b.resize(96); }),
         "Invalid format: Metadata section extends beyond file"},
        {"bad magic", with([](Bytes& b) { b[7] = 'X'; }),
         "Invalid format: Invalid VodadCart file: bad magic bytes"},
        {"version 3", with([](Bytes& b) { b[8] = 3; }),
         "Invalid format: Unsupported VodadCart version: 3"},
        {"version 65535", with([](Bytes& b) { b[8] = b[9] = 0xff; }),
         "Invalid format: Unsupported VodadCart version: 65535"},
        {"metadata past the end", with([](Bytes& b) { b.pop_back(); }),
         "Invalid format: Metadata section extends beyond file"},
        {"metadata offset + length overflows", with([](Bytes& b) { put_u64(b, 16, kU64Max); }),
         "Invalid format: Metadata section extends beyond file"},
        {"metadata length overflows", with([](Bytes& b) { put_u64(b, 24, kU64Max - 50); }),
         "Invalid format: Metadata section extends beyond file"},
        {"metadata length 11", with([](Bytes& b) { put_u64(b, 24, 11); }),
         "Invalid format: Metadata section too small"},
        {"metadata length 12", with([](Bytes& b) { put_u64(b, 24, 12); }), kAuthFailed},
        {"metadata length 28", with([](Bytes& b) { put_u64(b, 24, 28); }), kAuthFailed},
        {"flipped salt byte", with([](Bytes& b) { b[40] ^= 1; }), kAuthFailed},
        {"flipped manifest nonce", with([&](Bytes& b) { b[region.offset + 3] ^= 1; }), kAuthFailed},
        {"flipped manifest byte", with([&](Bytes& b) { b[region.offset + 20] ^= 0x80; }),
         kAuthFailed},
        {"flipped manifest tag", with([&](Bytes& b) { b.back() ^= 1; }), kAuthFailed},
        {"wrong secret",
         [] {
             BundleWriter writer({.secret = default_cart_secret()});
             return writer.add("a", "a").build().bytes;
         },
         kAuthFailed},
        {"manifest not UTF-8", manifest_text("{\"gameId\": \"\xff\"}"),
         "Invalid format: Invalid manifest UTF-8: ..."},
        {"manifest with overlong UTF-8", manifest_text("{\"gameId\": \"\xc0\xaf\"}"),
         "Invalid format: Invalid manifest UTF-8: ..."},
        {"manifest with UTF-16 surrogate", manifest_text("{\"gameId\": \"\xed\xa0\x80\"}"),
         "Invalid format: Invalid manifest UTF-8: ..."},
        {"manifest cut short", manifest_text("{\"gameId\": \"g\", \"files\": ["),
         "Invalid format: Invalid manifest JSON: ..."},
        {"manifest empty", manifest_text(""), "Invalid format: Invalid manifest JSON: ..."},
        {"text after the object", manifest_text("{\"gameId\": \"g\", \"files\": []} x"),
         "Invalid format: Invalid manifest JSON: ..."},
        // The JSON reader would stop at the NUL and ignore the rest.
        {"NUL after the object",
         manifest_text(std::string("{\"gameId\": \"g\", \"files\": []}\0 x", 31)),
         "Invalid format: Invalid manifest JSON: a NUL byte at offset 28"},
        {"manifest is an array", manifest_text("[]"),
         "Invalid format: Invalid manifest JSON: invalid type: expected an object"},
        {"no gameId", manifest([](json& m) { m.erase("gameId"); }),
         "Invalid format: Invalid manifest JSON: missing field \"gameId\""},
        {"no files", manifest([](json& m) { m.erase("files"); }),
         "Invalid format: Invalid manifest JSON: missing field \"files\""},
        {"files not an array", manifest([](json& m) { m["files"] = json::object(); }),
         "Invalid format: Invalid manifest JSON: invalid type for \"files\": expected an array"},
        {"gameId a number", manifest([](json& m) { m["gameId"] = 5; }),
         "Invalid format: Invalid manifest JSON: invalid type for \"gameId\": expected a string"},
        {"manifestVersion too big", manifest([](json& m) { m["manifestVersion"] = 4294967296ull; }),
         "Invalid format: Invalid manifest JSON: invalid type for \"manifestVersion\": expected an "
         "unsigned 32-bit "
         "integer"},
        {"author a number", manifest([](json& m) { m["author"] = 1; }),
         "Invalid format: Invalid manifest JSON: invalid type for \"author\": expected a string or "
         "null"},
        {"gameName and name", manifest([](json& m) { m["name"] = "x"; }),
         "Invalid format: Invalid manifest JSON: duplicate key \"gameName\" (also given as "
         "\"name\")"},
        {"duplicate key in manifest",
         manifest_text("{\"gameId\": \"a\", \"files\": [], \"gameId\": \"b\"}"),
         "Invalid format: Invalid manifest JSON: duplicate key \"gameId\""},
        {"duplicate key in an entry",
         manifest_text(
             "{\"gameId\": \"a\", \"files\": [{\"virtualPath\": \"x\"}, {\"virtualPath\": \"x\", "
             "\"virtualPath\": \"y\"}]}"),
         "Invalid format: Invalid manifest JSON: duplicate key \"virtualPath\" in files[1]"},
        {"entry not an object", manifest([](json& m) { m["files"][1] = "b.txt"; }),
         "Invalid format: Invalid manifest JSON: invalid type in files[1]: expected an object"},
        {"entry without checksum", manifest([](json& m) { m["files"][1].erase("checksum"); }),
         "Invalid format: Invalid manifest JSON: missing field \"checksum\" in files[1]"},
        {"negative originalSize", manifest([](json& m) { m["files"][0]["originalSize"] = -1; }),
         "Invalid format: Invalid manifest JSON: invalid type for \"originalSize\" in files[0]: "
         "expected an unsigned "
         "64-bit integer"},
        {"float dataOffset", manifest([](json& m) { m["files"][0]["dataOffset"] = 96.0; }),
         "Invalid format: Invalid manifest JSON: invalid type for \"dataOffset\" in files[0]: "
         "expected an unsigned "
         "64-bit integer"},
        {"originalSize beyond 64 bits",
         manifest_text("{\"gameId\": \"a\", \"files\": [{\"virtualPath\": \"x\", "
                       "\"originalSize\": 18446744073709551616}]}"),
         "Invalid format: Invalid manifest JSON: invalid type for \"originalSize\" in files[0]: "
         "expected an unsigned "
         "64-bit integer"},
        {"chunkCount beyond 32 bits",
         manifest([](json& m) { m["files"][0]["chunkCount"] = 4294967296ull; }),
         "Invalid format: Invalid manifest JSON: invalid type for \"chunkCount\" in files[0]: "
         "expected an unsigned "
         "32-bit integer"},
        {"compression gzip", manifest([](json& m) { m["files"][0]["compressionType"] = "gzip"; }),
         "Invalid format: Invalid manifest JSON: unknown compression type \"gzip\" in files[0]"},
        {"compression null", manifest([](json& m) { m["files"][0]["compressionType"] = nullptr; }),
         "Invalid format: Invalid manifest JSON: invalid type for \"compressionType\" in files[0]: "
         "expected a string "
         "or an integer"},
        {"compression float", manifest([](json& m) { m["files"][0]["compressionType"] = 1.0; }),
         "Invalid format: Invalid manifest JSON: invalid type for \"compressionType\" in files[0]: "
         "expected a string "
         "or an integer"},
        {"compression bool", manifest([](json& m) { m["files"][0]["compressionType"] = true; }),
         "Invalid format: Invalid manifest JSON: invalid type for \"compressionType\" in files[0]: "
         "expected a string "
         "or an integer"},
    };
    // Every case must fail to open; one that opens is reported and skipped, so the remaining cases
    // still run.
    for (const auto& c : cases) {
        auto reader = VodadCartReader::from_bytes_with_secret(c.make(), kTestSecret);
        if (reader) {
            ADD_FAILURE() << c.name << ": opened";
            continue;
        }
        expect_display(reader.error(), c.expected, c.name);
    }
}

// Duplicate keys are refused at the manifest and entry level, but not inside a value whose key the
// reader does not know.
TEST(BundleMalformed, RepeatedKeysInsideUnknownValuesAreIgnored) {
    auto built = BundleWriter().build_with_manifest_text(
        to_bytes("{\"gameId\": \"a\", \"files\": [], \"extra\": {\"k\": 1, \"k\": 2}}"));
    EXPECT_TRUE(VodadCartReader::from_bytes_with_secret(built.bytes, kTestSecret));
}

struct ReadCase {
    const char* name;
    std::function<Bytes()> make;
    const char* path;
    std::string expected;
};

// Each bundle here must open; the damage shows only when the named entry is read.
TEST(BundleMalformed, ReadingRefusesWithTheFixedText) {
    auto edited = [](const std::function<void(json&)>& edit) {
        return [edit] { return two_entry_bundle(edit).bytes; };
    };
    auto damaged = [](const std::function<void(Bytes&, const BuiltBundle&)>& damage) {
        return [damage] {
            auto built = two_entry_bundle();
            Bytes bytes = built.bytes;
            damage(bytes, built);
            return bytes;
        };
    };
    // The metadata comes first and b.txt's three chunks last, so cutting the
    // file short leaves an opened bundle with damaged entry data.
    auto truncated = [](std::size_t keep_of_last_chunk) {
        // With the metadata first, the file ends with b.txt's last chunk, so `keep_of_last_chunk`
        // bytes of that region remain. 3 keeps three of the four length bytes, and 1 keeps one.
        return [keep_of_last_chunk] {
            BundleWriter writer({.metadata_first = true});
            writer.add("a.txt", "the first file, stored in three chunks", false, 16);
            writer.add("b.txt", std::string(5000, 'b'), true, 2000);
            auto built = writer.build();
            Bytes bytes = built.bytes;
            bytes.resize(built.chunks[1].back().offset + keep_of_last_chunk);
            return bytes;
        };
    };
    // Overwrites a chunk's 4-byte length prefix, low byte first.
    auto set_length = [](Bytes& b, std::size_t at, std::uint32_t length) {
        for (std::size_t i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(length >> (8 * i));
    };

    // Cases run in table order against fresh bundles, each naming the entry to read and the exact
    // or prefix display text.
    const ReadCase cases[] = {
        {"unknown path", edited({}), "c.txt", "Invalid format: File not found: c.txt"},
        {"nonce not base64", edited([](json& m) { m["files"][0]["nonce"] = "AAAA!AAAAAAAAAAA"; }),
         "a.txt", "Invalid format: Invalid nonce base64: ..."},
        {"nonce of 9 bytes", edited([](json& m) { m["files"][0]["nonce"] = "AAAAAAAAAAAA"; }),
         "a.txt", "Invalid format: Nonce too short"},
        {"checksum not base64", edited([](json& m) { m["files"][0]["checksum"] = "abc"; }), "a.txt",
         "Invalid format: Invalid checksum base64: ..."},
        {"checksum of 31 bytes", edited([](json& m) {
             // 44 characters with "==" decode to 33 minus 2, that is 31 bytes; this is refused as
             // a mismatch, not as a format error.
             m["files"][0]["checksum"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";
         }),
         "a.txt", "Checksum mismatch: Checksum mismatch for file: a.txt"},
        {"checksum of other content", edited([](json& m) {
             m["files"][0]["checksum"] = bundle_test::sha256_base64(to_bytes("other"));
         }),
         "a.txt", "Checksum mismatch: Checksum mismatch for file: a.txt"},
        {"originalSize too small", edited([](json& m) { m["files"][0]["originalSize"] = 3; }),
         "a.txt", "Checksum mismatch: Checksum mismatch for file: a.txt"},
        {"dataOffset past the end", edited([](json& m) { m["files"][0]["dataOffset"] = 1u << 30; }),
         "a.txt", "Invalid format: Unexpected end of data reading chunk length"},
        {"dataOffset at the 64-bit limit",
         edited([](json& m) { m["files"][0]["dataOffset"] = kU64Max; }), "a.txt",
         "Invalid format: Unexpected end of data reading chunk length"},
        {"file cut inside a length", truncated(3), "b.txt",
         "Invalid format: Unexpected end of data reading chunk length"},
        {"file cut inside a chunk", truncated(30), "b.txt",
         "Invalid format: Unexpected end of data reading chunk"},
        {"file cut after one length byte", truncated(1), "b.txt",
         "Invalid format: Unexpected end of data reading chunk length"},
        {"chunk length one past the end", damaged([&](Bytes& b, const BuiltBundle& built) {
             std::size_t at = built.chunks[1].back().offset;
             // The length becomes the bytes remaining after the prefix plus one, so the chunk
             // would need exactly one byte more than the file has.
             set_length(b, at, static_cast<std::uint32_t>(b.size() - at - 4 + 1));
         }),
         "b.txt", "Invalid format: Unexpected end of data reading chunk"},
        {"chunk length 0xffffffff", damaged([&](Bytes& b, const BuiltBundle& built) {
             set_length(b, built.chunks[0][1].offset, 0xffffffff);
         }),
         "a.txt", "Invalid format: Unexpected end of data reading chunk"},
        {"chunk shorter than a tag", damaged([&](Bytes& b, const BuiltBundle& built) {
             // A 5-byte unit is shorter than the 16-byte tag; this is reported as an
             // authentication failure, not a format error.
             set_length(b, built.chunks[0][0].offset, 5);
         }),
         "a.txt", kAuthFailed},
        {"flipped chunk length byte",
         damaged([](Bytes& b, const BuiltBundle& built) { b[built.chunks[0][1].offset] ^= 1; }),
         "a.txt", kAuthFailed},
        {"flipped chunk ciphertext byte", damaged([](Bytes& b, const BuiltBundle& built) {
             // Offset+6 is the third ciphertext byte, past the 4-byte prefix.
             b[built.chunks[0][1].offset + 6] ^= 0x10;
         }),
         "a.txt", kAuthFailed},
        {"flipped zstd chunk byte", damaged([](Bytes& b, const BuiltBundle& built) {
             // Offset+9 is the sixth byte of the sealed zstd unit, caught by authentication before
             // any decompression.
             b[built.chunks[1][0].offset + 9] ^= 0x04;
         }),
         "b.txt", kAuthFailed},
        {"flipped chunk tag byte", damaged([](Bytes& b, const BuiltBundle& built) {
             auto r = built.chunks[1][2];
             // The last byte of a region is the last tag byte.
             b[r.offset + r.length - 1] ^= 1;
         }),
         "b.txt", kAuthFailed},
        {"another entry's nonce",
         edited([](json& m) { m["files"][0]["nonce"] = m["files"][1]["nonce"]; }), "a.txt",
         kAuthFailed},
        {"chunks out of order", damaged([](Bytes& b, const BuiltBundle& built) {
             auto first = built.chunks[0][0];
             auto second = built.chunks[0][1];
             // Swapping needs equal lengths: both are 4+16+16 bytes. The swapped units no longer
             // match their chunk index, so authentication fails.
             ASSERT_EQ(first.length, second.length);
             std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(first.offset),
                              b.begin() + static_cast<std::ptrdiff_t>(first.offset + first.length),
                              b.begin() + static_cast<std::ptrdiff_t>(second.offset));
         }),
         "a.txt", kAuthFailed},
        {"stored chunk read as zstd",
         edited([](json& m) { m["files"][0]["compressionType"] = "zstd"; }), "a.txt",
         "Decryption failed: Zstd decompression failed: ..."},
    };
    for (const auto& c : cases) {
        auto reader = VodadCartReader::from_bytes_with_secret(c.make(), kTestSecret);
        ASSERT_TRUE(reader) << c.name << ": " << reader.error().display();
        auto content = reader->read_file(c.path);
        if (content) {
            ADD_FAILURE() << c.name << ": read";
            continue;
        }
        expect_display(content.error(), c.expected, c.name);
    }
}

TEST(BundleMalformed, UntouchedEntriesStillReadAfterTruncation) {
    BundleWriter writer({.metadata_first = true});
    writer.add("a.txt", "kept").add("b.txt", "lost");
    auto built = writer.build();
    Bytes bytes = built.bytes;
    // Dropping one byte damages only b.txt's tag; a.txt's data and the metadata at the front stay
    // intact.
    bytes.resize(bytes.size() - 1);
    auto reader = VodadCartReader::from_bytes_with_secret(bytes, kTestSecret);
    ASSERT_TRUE(reader) << reader.error().display();
    EXPECT_EQ(*reader->read_file("a.txt"), to_bytes("kept"));
    EXPECT_FALSE(reader->read_file("b.txt"));
}

TEST(BundleMalformed, ZstdOutputIsCappedAtTheOriginalSize) {
    // 64 MiB of zeros in one chunk.
    Bytes huge(64u << 20, 0);  // 64 MiB of zeros compresses to a few kilobytes
    BundleWriter writer;
    writer.add(WriterEntry{"bomb", huge, true, 0, std::nullopt});
    // originalSize and the checksum match 100 zero bytes, so only the size cap can refuse the
    // entry.
    auto built = writer.build([](json& m) {
        m["files"][0]["originalSize"] = 100;
        m["files"][0]["checksum"] = bundle_test::sha256_base64(Bytes(100, 0));
    });
    // This proves the oversized data arrives as a small compressed chunk.
    ASSERT_LT(built.bytes.size(), 1u << 20);
    auto reader = VodadCartReader::from_bytes_with_secret(built.bytes, kTestSecret);
    ASSERT_TRUE(reader);
    auto content = reader->read_file("bomb");
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().display(),
              "Decryption failed: Zstd decompression failed: data exceeds the file's original size "
              "of 100 bytes");

    // The cap counts what earlier chunks already gave.
    BundleWriter split;
    // Ten bytes are cut at 5, giving two zstd chunks of 5.
    split.add(WriterEntry{"two", to_bytes("0123456789"), true, 5, std::nullopt});
    built = split.build([](json& m) {
        // The first chunk's 5 bytes fit under 7; the second would bring the total to 10 and is
        // refused.
        m["files"][0]["originalSize"] = 7;
        m["files"][0]["checksum"] = bundle_test::sha256_base64(to_bytes("0123456"));
    });
    content = VodadCartReader::from_bytes_with_secret(built.bytes, kTestSecret)->read_file("two");
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().display(),
              "Decryption failed: Zstd decompression failed: data exceeds the file's original size "
              "of 7 bytes");
}

TEST(BundleMalformed, TruncatedZstdStreamIsRefused) {
    Bytes content = to_bytes(std::string(1000, 'q') + "tail");
    Bytes compressed = bundle_test::zstd_compress(content);
    // Three bytes are cut from the frame's end, and the cut frame is stored as a raw chunk, so it
    // still authenticates.
    compressed.resize(compressed.size() - 3);
    BundleWriter writer;
    writer.add(WriterEntry{"cut", content, true, 0, std::vector<Bytes>{compressed}});
    auto content_read = VodadCartReader::from_bytes_with_secret(writer.build().bytes, kTestSecret)
                            ->read_file("cut");
    ASSERT_FALSE(content_read);
    expect_display(content_read.error(), "Decryption failed: Zstd decompression failed: ...",
                   "cut");
}

TEST(BundleMalformed, CipherRefusesAKeyOfTheWrongLength) {
    // 31 bytes, one short of an AES-256 key; the cipher setup refuses it before any
    // authentication.
    Bytes key(31, 0);
    Bytes nonce(12, 0);
    Bytes unit(20, 0);
    auto plain = decrypt_aes_gcm(unit, key, nonce);
    ASSERT_FALSE(plain);
    expect_display(plain.error(), "Decryption failed: Failed to create cipher: ...", "short key");
}

}  // namespace
}  // namespace vezezavor::rorozaduv
