/*
 * Tests the cart reader end to end. A test-side BundleWriter builds bundle bytes, sealed with a
 * secret, and a callback can edit the manifest before sealing. VodadCartReader opens those bytes,
 * either directly with an explicit secret or from a file using the built-in or environment secret.
 * Each test then reads entries back and compares them with what was written, or checks manifest
 * fields, key derivation, path matching and the error kinds and texts the reader reports.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "bundle_writer.hpp"
#include "vezezavor/rorozaduv/reader.hpp"

namespace vezezavor::rorozaduv {
namespace {

using bundle_test::BundleWriter;
using bundle_test::kTestSecret;
using bundle_test::to_bytes;
using bundle_test::WriterEntry;

// Copies the bytes into a string so read results can be compared with text literals and print
// readably on failure.
std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Fills the buffer from a seeded linear congruential state, keeping bits 16 to 23 of each step, so
// the same size and seed always give the same bytes and a test can compare a read against the
// buffer it wrote.
Bytes pattern(std::size_t size, unsigned seed) {
    Bytes out(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : out) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return out;
}

// Opens the built bytes with the given secret, which defaults to the test secret the writer also
// uses; a failure is recorded as a non-fatal test failure carrying the error's display text.
VodadCartReader open(const bundle_test::BuiltBundle& built,
                     const CartSecret& secret = kTestSecret) {
    auto reader = VodadCartReader::from_bytes_with_secret(built.bytes, secret);
    if (!reader) ADD_FAILURE() << reader.error().display();
    return std::move(reader).value();
}

TEST(BundleReader, ReadsEveryKindOfEntry) {
    // 300000 bytes split into 65536-byte chunks gives four full chunks plus 37856 bytes, and split
    // into 70000-byte chunks gives four full chunks plus 20000 bytes, so both big entries span
    // five chunks.
    Bytes big = pattern(300000, 1);
    Bytes repetitive(200000, 'z');
    BundleWriter writer;
    writer.add("main.vodad", "PRINT \"HI\"\n")
        .add("/data/levels/one.txt", "level one", /*zstd=*/true)
        .add("empty.txt", "")
        .add("empty-zstd.bin", "", /*zstd=*/true)
        .add(WriterEntry{"img/big.bin", big, false, 65536, std::nullopt})
        .add(WriterEntry{"img/big.zst", big, true, 70000, std::nullopt})
        .add(WriterEntry{"sound/rep.raw", repetitive, true, 0, std::nullopt});
    auto built = writer.build();
    auto reader = open(built);

    struct Case {
        const char* path;
        Bytes content;
    };
    // Covers a plain entry, a path with a leading slash, empty entries with and without zstd, and
    // multi-chunk entries both stored and compressed, plus zstd on a highly repetitive buffer.
    const Case cases[] = {
        {"main.vodad", to_bytes("PRINT \"HI\"\n")},
        {"/data/levels/one.txt", to_bytes("level one")},
        {"empty.txt", {}},
        {"empty-zstd.bin", {}},
        {"img/big.bin", big},
        {"img/big.zst", big},
        {"sound/rep.raw", repetitive},
    };
    for (const auto& c : cases) {
        auto content = reader.read_file(c.path);
        // ASSERT stops at the first unreadable entry, so the dereference on the next line never
        // touches an error result.
        ASSERT_TRUE(content) << c.path << ": " << content.error().display();
        EXPECT_EQ(*content, c.content) << c.path;
    }
    EXPECT_EQ(built.chunks[4].size(), 5u);  // the multi-chunk cases really are
    EXPECT_EQ(built.chunks[5].size(), 5u);
}

// Lookup applies no normalisation: dropping the leading slash, changing case, adding a space or
// asking for the empty path all miss, and each miss names the requested path in the message; the
// double dot in a name is an ordinary character.
TEST(BundleReader, PathsAreLookedUpExactly) {
    BundleWriter writer;
    writer.add("/data/a.txt", "a").add("level..2.dat", "two");
    auto reader = open(writer.build());
    EXPECT_TRUE(reader.read_file("/data/a.txt"));
    EXPECT_TRUE(reader.read_file("level..2.dat"));
    for (const char* missing : {"data/a.txt", "/DATA/A.TXT", " /data/a.txt", ""}) {
        auto content = reader.read_file(missing);
        ASSERT_FALSE(content) << missing;
        EXPECT_EQ(content.error().display(),
                  fmt::format("Invalid format: File not found: {}", missing));
    }
}

// Both entries with the duplicate path stay in the manifest, yet a read returns the later entry's
// content.
TEST(BundleReader, LaterEntryWithTheSamePathWins) {
    BundleWriter writer;
    writer.add("same.txt", "first").add("same.txt", "second");
    auto reader = open(writer.build());
    EXPECT_EQ(text_of(*reader.read_file("same.txt")), "second");
    EXPECT_EQ(reader.manifest().files.size(), 2u);
}

// Header versions 0, 1 and 2 are all accepted and give back the same entry unchanged.
TEST(BundleReader, VersionsZeroToTwoOpenAlike) {
    for (std::uint16_t version : {0, 1, 2}) {
        BundleWriter writer({.version = version});
        writer.add("a.txt", "alpha");
        auto reader = open(writer.build());
        EXPECT_EQ(text_of(*reader.read_file("a.txt")), "alpha") << version;
    }
}

// The callback edits the writer's default manifest; a null author reads as nullopt, and an unknown
// key with nested values is tolerated.
TEST(BundleReader, ManifestFieldsAndDefaults) {
    BundleWriter writer;
    auto full = open(writer.build([](nlohmann::json& m) {
        m["orientation"] = "landscape";
        m["author"] = nullptr;
        m["description"] = "d";
        m["somethingNew"] = {{"x", 1}, {"nested", {1, 2}}};
    }));
    EXPECT_EQ(full.manifest().game_id, "test-game");
    EXPECT_EQ(full.manifest().manifest_version, 1u);
    EXPECT_EQ(full.manifest().game_name, "Test Game");
    EXPECT_EQ(full.manifest().orientation, "landscape");
    EXPECT_EQ(full.manifest().author, std::nullopt);
    EXPECT_EQ(full.manifest().version, "1.0");
    EXPECT_EQ(full.manifest().description, "d");

    // Without manifestVersion the version reads as 0, and the older name key supplies game_name
    // when gameName is absent.
    auto old_style = open(writer.build([](nlohmann::json& m) {
        m.erase("manifestVersion");
        m.erase("gameName");
        m["name"] = "Old Name";
    }));
    EXPECT_EQ(old_style.manifest().manifest_version, 0u);
    EXPECT_EQ(old_style.manifest().game_name, "Old Name");
}

// Each case overwrites the first entry's compressionType with one spelling, and the entry's bytes
// are written to match, so a wrong interpretation shows up as a failed or garbled read.
TEST(BundleReader, CompressionTypeSpellings) {
    Bytes content = to_bytes("compressed content");
    struct Case {
        nlohmann::json value;
        bool zstd;
    };
    // String spellings match case-insensitively, and the integer cases pin the handling of
    // numbers: 1, 257 and -255 select zstd, while 0, 2 and 256 do not.
    const Case cases[] = {
        {"zstd", true},  {"ZSTD", true},  {"1", true},  {1, true},  {257, true}, {-255, true},
        {"none", false}, {"None", false}, {"0", false}, {0, false}, {2, false},  {256, false},
    };
    for (const auto& c : cases) {
        BundleWriter writer;
        writer.add(WriterEntry{"f", content, c.zstd, 0, std::nullopt});
        auto reader = open(
            writer.build([&](nlohmann::json& m) { m["files"][0]["compressionType"] = c.value; }));
        auto read = reader.read_file("f");
        ASSERT_TRUE(read) << c.value.dump() << ": " << read.error().display();
        EXPECT_EQ(*read, content) << c.value.dump();
        EXPECT_EQ(reader.manifest().files[0].compression_type == CompressionType::Zstd, c.zstd)
            << c.value.dump();
    }
    // Removing both keys exposes the defaults: no compression and a chunk size of 1048576 bytes,
    // with which the entry still reads.
    BundleWriter writer;
    writer.add("f", "plain");
    auto absent = open(writer.build([](nlohmann::json& m) {
        m["files"][0].erase("compressionType");
        m["files"][0].erase("chunkSize");
    }));
    EXPECT_EQ(absent.manifest().files[0].compression_type, CompressionType::None);
    EXPECT_EQ(absent.manifest().files[0].chunk_size, 1048576u);
    EXPECT_TRUE(absent.read_file("f"));
}

// The entry is written in 4-byte chunks as 0123, 4567 and 89. An originalSize of 6 cuts the joined
// content to 012345. The checksum is replaced with that prefix's hash, so the test expects the
// checksum to be checked against the cut content.
TEST(BundleReader, OriginalSizeCutsLongerContentAndKeepsShorter) {
    BundleWriter writer;
    writer.add("f", "0123456789", false, 4);
    auto reader = open(writer.build([](nlohmann::json& m) {
        m["files"][0]["originalSize"] = 6;
        m["files"][0]["checksum"] = bundle_test::sha256_base64(to_bytes("012345"));
    }));
    EXPECT_EQ(text_of(*reader.read_file("f")), "012345");

    // An originalSize larger than the content does not pad: all ten bytes come back.
    auto shorter =
        open(writer.build([](nlohmann::json& m) { m["files"][0]["originalSize"] = 1000; }));
    EXPECT_EQ(text_of(*shorter.read_file("f")), "0123456789");
}

// An empty chunk between two zstd frames is tolerated, and the frames on either side join to
// abcdef.
TEST(BundleReader, EmptyChunksAndEmptyEntries) {
    Bytes content = to_bytes("abcdef");
    std::vector<Bytes> chunks = {bundle_test::zstd_compress(to_bytes("abc")),
                                 {},
                                 bundle_test::zstd_compress(to_bytes("def"))};
    BundleWriter writer;
    writer.add(WriterEntry{"zstd-with-gap", content, true, 0, chunks});
    writer.add("no-chunks", "");
    auto reader = open(writer.build([](nlohmann::json& m) {
        // With no chunks the offset is never looked at.
        m["files"][1]["dataOffset"] = std::numeric_limits<std::uint64_t>::max();
    }));
    EXPECT_EQ(*reader.read_file("zstd-with-gap"), content);
    EXPECT_EQ(reader.read_file("no-chunks")->size(), 0u);
}

// Derives a key from a fixed salt (bytes 200 down to 169) and the test secret. It then recomputes
// the key with OpenSSL's HKDF using SHA-256, the salt, the secret as input key and kCartKeyLabel
// as info, so equality pins every one of those inputs.
TEST(BundleReader, KeyIsHkdfSha256OfSaltAndSecret) {
    std::array<std::uint8_t, 32> salt{};
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(200 - i);
    CartKey key = derive_cart_key(salt, kTestSecret);

    // Cross-check against the library's own HKDF.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_derive_init(ctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), salt.size()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), kTestSecret.data(), kTestSecret.size()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_add1_hkdf_info(
                  ctx.get(), reinterpret_cast<const unsigned char*>(kCartKeyLabel.data()),
                  kCartKeyLabel.size()),
              1);
    // The output length comes from CartKey's size, so HKDF is asked for exactly one key's worth of
    // bytes.
    CartKey expected{};
    std::size_t size = expected.size();
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), expected.data(), &size), 1);
    EXPECT_EQ(key, expected);
    EXPECT_EQ(kCartKeyLabel.size(), 17u);
}

// Only the final path component counts, and its extension is compared case-insensitively. A name
// that is nothing but the dot and extension is rejected, as is a trailing dot, while a second
// leading dot makes it valid again.
TEST(BundleReader, IsRorozaduvLooksAtTheLastNameOnly) {
    struct Case {
        const char* path;
        bool expected;
    };
    const Case cases[] = {
        {"game.rorozaduv", true},
        {"Game.ROROZADUV", true},
        {"a/b.c.rorozaduv", true},
        {"/abs/x.RoRoZaDuV", true},
        {".rorozaduv", false},
        {"game.rorozaduv.bak", false},
        {"game", false},
        {"rorozaduv", false},
        {"dir.rorozaduv/game", false},
        {"game.rorozaduv.", false},
        {"", false},
        {"a/.rorozaduv", false},
        {"..rorozaduv", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_rorozaduv(c.path), c.expected) << c.path;
}

// Each test gets its own temporary directory, and the secret variable is cleared so from_file
// starts from the built-in secret.
class BundleFromFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep the directories of concurrent runs and of different
        // tests apart.
        dir_ = std::filesystem::temp_directory_path() /
               fmt::format("bundle-from-file-{}-{}", ::getpid(),
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        ::unsetenv(std::string(kCartSecretEnv).c_str());
    }
    // Clearing the variable again keeps an override set by one test from reaching the next.
    void TearDown() override {
        ::unsetenv(std::string(kCartSecretEnv).c_str());
        std::filesystem::remove_all(dir_);
    }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before its path is returned.
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        auto path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::filesystem::path dir_;
};

// One bundle is sealed with the built-in secret and one with the test secret. from_file opens the
// first and refuses the second with DecryptionFailed until the environment supplies the test
// secret, after which the built-in bundle is refused instead.
TEST_F(BundleFromFile, UsesTheBuiltInSecretUnlessOverridden) {
    BundleWriter default_writer({.secret = default_cart_secret()});
    default_writer.add("a.txt", "built-in");
    auto built_in = write("default.rorozaduv", default_writer.build().bytes);
    BundleWriter test_writer;
    test_writer.add("a.txt", "override");
    auto overridden = write("test.rorozaduv", test_writer.build().bytes);

    auto reader = VodadCartReader::from_file(built_in);
    ASSERT_TRUE(reader) << reader.error().display();
    EXPECT_EQ(text_of(*reader->read_file("a.txt")), "built-in");
    auto refused = VodadCartReader::from_file(overridden);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CartErrorKind::DecryptionFailed);

    // Each secret byte becomes two uppercase hex digits, the 64-digit form the error text below
    // asks for.
    std::string hex;
    for (auto byte : kTestSecret) hex += fmt::format("{:02X}", byte);
    ::setenv(std::string(kCartSecretEnv).c_str(), hex.c_str(), 1);
    reader = VodadCartReader::from_file(overridden);
    ASSERT_TRUE(reader) << reader.error().display();
    EXPECT_EQ(text_of(*reader->read_file("a.txt")), "override");
    EXPECT_FALSE(VodadCartReader::from_file(built_in));

    ::setenv(std::string(kCartSecretEnv).c_str(), "not-hex", 1);
    // A malformed value is an error rather than a fallback, and the message gives the variable
    // name and the length received.
    refused = VodadCartReader::from_file(overridden);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Invalid format: VEZEZAVOR_BUNDLE_SECRET: expected 64 hexadecimal digits, got 7 "
              "characters");

    ::setenv(std::string(kCartSecretEnv).c_str(), "", 1);
    // An empty value counts as unset, so the built-in secret applies again.
    EXPECT_TRUE(VodadCartReader::from_file(built_in));
}

// Both a missing file and a directory fail as Io errors; rfind with position 0 checks that the
// message starts with the quoted path prefix.
TEST_F(BundleFromFile, UnreadableFileIsAnIoError) {
    for (auto path : {dir_ / "missing.rorozaduv", dir_}) {
        auto reader = VodadCartReader::from_file(path);
        ASSERT_FALSE(reader);
        EXPECT_EQ(reader.error().kind, CartErrorKind::Io);
        EXPECT_EQ(
            reader.error().display().rfind("IO error: cannot read '" + path.string() + "': ", 0),
            0u)
            << reader.error().display();
    }
}

}  // namespace
}  // namespace vezezavor::rorozaduv
