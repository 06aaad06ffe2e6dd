/*
 * Tests VodadCartReader::extract_to against real folders under the system temp directory. Entries
 * must land at their normalised paths, and existing files are replaced while unrelated files
 * survive. Unsafe paths are skipped with one stderr line each, symbolic links are never written
 * through, and a failing bundle leaves the destination as it was. Each test works in its own root,
 * named after the process id and the test, which TearDown deletes. The assertions compare complete
 * sorted listings, so any stray file fails the test.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bundle_writer.hpp"
#include "vezezavor/rorozaduv/reader.hpp"

namespace vezezavor::rorozaduv {
namespace {

namespace fs = std::filesystem;
using bundle_test::BundleWriter;
using bundle_test::kTestSecret;
using bundle_test::to_bytes;
using bundle_test::WriterEntry;
using nlohmann::json;

class BundleExtract : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                fmt::format("bundle-extract-{}-{}", ::getpid(),
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left from an earlier run with the same pid and test name before
        // recreating the root.
        fs::remove_all(root_);
        fs::create_directories(root_);
        dest_ = root_ / "game";
        outside_ = root_ / "outside";
        // outside_ is a sibling of dest_; tests check that nothing inside it changes.
        fs::create_directories(outside_);
    }
    void TearDown() override { fs::remove_all(root_); }

    static VodadCartReader open(const Bytes& bytes) {
        auto reader = VodadCartReader::from_bytes_with_secret(bytes, kTestSecret);
        // ADD_FAILURE records a non-fatal failure; ASSERT cannot be used in a helper that returns
        // a value.
        if (!reader) ADD_FAILURE() << reader.error().display();
        return std::move(reader).value();
    }

    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void spit(const fs::path& path, std::string_view text) {
        // Opens in binary mode and truncates any existing file; the temporary stream flushes and
        // closes at the end of the statement.
        std::ofstream(path, std::ios::binary) << text;
    }

    // Every path below `folder`, relative, sorted, with "/" after folders.
    static std::vector<std::string> listing(const fs::path& folder) {
        std::vector<std::string> out;
        if (!fs::exists(folder)) return out;
        for (const auto& item : fs::recursive_directory_iterator(folder)) {
            std::string name = item.path().lexically_relative(folder).string();
            // A symlink to a folder is listed without the slash, so listings tell a link apart
            // from a real folder. The iterator does not descend into linked folders by default.
            if (item.is_directory() && !item.is_symlink()) name += "/";
            out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path root_;
    fs::path dest_;
    fs::path outside_;
};

TEST_F(BundleExtract, WritesEveryEntryInPlace) {
    std::string big(200000, 'x');
    // Mostly 'x' with a changing letter every 7 bytes, so a chunk placed at the wrong offset would
    // change the content.
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    BundleWriter writer;
    // This covers leading slashes, single-chunk zstd, 50000-byte zstd chunks, plain 65536-byte
    // chunks, empty content, and the same path twice.
    writer.add("main.vodad", "PRINT 1\n")
        .add("/data/a.txt", "alpha", true)
        .add("//data/deep/er/b.bin", big, true, 50000)
        .add("data/stored.bin", big, false, 65536)
        .add("empty.txt", "")
        .add("same.txt", "first")
        .add("same.txt", "second");
    auto reader = open(writer.build().bytes);
    ::testing::internal::CaptureStderr();
    // Neither nested nor deeper exists yet, so extraction must create the whole destination chain.
    auto done = reader.extract_to(dest_ / "nested" / "deeper");
    // A bundle with no unsafe paths must print no skip lines.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(done) << done.error().display();
    fs::path out = dest_ / "nested" / "deeper";
    EXPECT_EQ(listing(out),
              (std::vector<std::string>{"data/", "data/a.txt", "data/deep/", "data/deep/er/",
                                        "data/deep/er/b.bin", "data/stored.bin", "empty.txt",
                                        "main.vodad", "same.txt"}));
    EXPECT_EQ(slurp(out / "main.vodad"), "PRINT 1\n");
    EXPECT_EQ(slurp(out / "data/a.txt"), "alpha");
    EXPECT_EQ(slurp(out / "data/deep/er/b.bin"), big);
    EXPECT_EQ(slurp(out / "data/stored.bin"), big);
    EXPECT_EQ(slurp(out / "empty.txt"), "");
    // When two entries share a path, the later one's content is what remains.
    EXPECT_EQ(slurp(out / "same.txt"), "second");
}

// Ordinary packing tools write "./main.vodad": empty and "." parts are
// dropped, not taken for traversal.
TEST_F(BundleExtract, EmptyAndDotComponentsAreDropped) {
    BundleWriter writer;
    writer.add("./main.vodad", "PRINT 1\n")
        .add("a//b.txt", "b")
        .add("d/./e.txt", "e")
        .add("././f.txt", "f");
    auto reader = open(writer.build().bytes);
    ::testing::internal::CaptureStderr();
    auto done = reader.extract_to(dest_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(listing(dest_),
              (std::vector<std::string>{"a/", "a/b.txt", "d/", "d/e.txt", "f.txt", "main.vodad"}));
    EXPECT_EQ(slurp(dest_ / "main.vodad"), "PRINT 1\n");
}

TEST_F(BundleExtract, ReplacesExistingFilesAndKeepsOthers) {
    fs::create_directories(dest_ / "data");
    // The old content is longer than the new, so a file written in place without truncation would
    // keep a tail.
    spit(dest_ / "data" / "a.txt", "old content that is longer");
    spit(dest_ / "save.dat", "player progress");
    BundleWriter writer;
    writer.add("data/a.txt", "new");
    ASSERT_TRUE(open(writer.build().bytes).extract_to(dest_));
    EXPECT_EQ(slurp(dest_ / "data" / "a.txt"), "new");
    EXPECT_EQ(slurp(dest_ / "save.dat"), "player progress");
    EXPECT_EQ(listing(dest_), (std::vector<std::string>{"data/", "data/a.txt", "save.dat"}));
}

TEST_F(BundleExtract, SkipsUnsafePathsWithTheSkipLine) {
    const char* refused[] = {
        "../escape.txt",
        "a/../../escape.txt",
        "level..2.dat",
        "/../escape.txt",
        "dir/",
        "",
        "/",
        "///",
        "./",
    };
    BundleWriter writer;
    writer.add("ok.txt", "fine");
    for (const char* path : refused) writer.add(path, "refused");
    // The path of this placeholder entry is replaced below by a name that contains a NUL byte.
    writer.add("nul.txt", "refused");
    auto built = writer.build(
        [&](json& m) { m["files"].back()["virtualPath"] = std::string("bad\0name.txt", 12); });
    auto reader = open(built.bytes);

    ::testing::internal::CaptureStderr();
    auto done = reader.extract_to(dest_);
    std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done) << done.error().display();
    std::string expected;
    for (const char* path : refused)
        expected += fmt::format("[quasocart] Skipping file with path traversal: {}\n", path);
    expected +=
        "[quasocart] Skipping file with path traversal: " + std::string("bad\0name.txt", 12) + "\n";
    EXPECT_EQ(diagnostics, expected);
    EXPECT_EQ(listing(dest_), std::vector<std::string>{"ok.txt"});
    EXPECT_EQ(listing(outside_), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(root_ / "escape.txt"));

    // A skipped entry is still there for read_file.
    EXPECT_EQ(*reader.read_file("level..2.dat"), to_bytes("refused"));
}

TEST_F(BundleExtract, NeverWritesThroughASymbolicLink) {
    fs::create_directories(dest_);
    // evil is a folder link pointing to outside_, and link.txt is a file link to a file inside it.
    fs::create_directory_symlink(outside_, dest_ / "evil");
    spit(outside_ / "target.txt", "outside file");
    fs::create_symlink(outside_ / "target.txt", dest_ / "link.txt");

    // A link at a file's place is replaced by the file, not written through.
    BundleWriter files;
    files.add("link.txt", "bundle content");
    ASSERT_TRUE(open(files.build().bytes).extract_to(dest_));
    EXPECT_FALSE(fs::is_symlink(dest_ / "link.txt"));
    EXPECT_EQ(slurp(dest_ / "link.txt"), "bundle content");
    EXPECT_EQ(slurp(outside_ / "target.txt"), "outside file");

    // A link at a folder's place refuses the whole extraction.
    BundleWriter folders;
    folders.add("first.txt", "1").add("evil/x.txt", "escaped").add("last.txt", "3");
    // first.txt comes before the linked folder in the bundle, yet the listing below shows it is
    // not kept: the refusal undoes the whole extraction.
    auto done = open(folders.build().bytes).extract_to(dest_);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(), fmt::format("IO error: refusing to follow symbolic link '{}'",
                                                  (dest_ / "evil").string()));
    EXPECT_EQ(listing(outside_), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(listing(dest_), (std::vector<std::string>{"evil", "link.txt"}));
}

TEST_F(BundleExtract, FailedBundleLeavesNothingBehind) {
    // Builds the same three entries each time, then lets the case damage the built bundle before
    // its bytes are taken.
    auto three_files = [](auto&& damage) {
        BundleWriter writer;
        writer.add("keep.txt", "from the bundle")
            .add("new/sub/one.txt", "one")
            .add("z/last.txt", "last");
        auto built = writer.build();
        damage(built);
        return built.bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        CartErrorKind kind;
    };
    const Case cases[] = {
        {"tampered last entry",
         three_files([](bundle_test::BuiltBundle& b) { b.bytes[b.chunks[2][0].offset + 8] ^= 1; }),
         CartErrorKind::DecryptionFailed},
        {"bad checksum of last entry", three_files([](bundle_test::BuiltBundle& b) {
             // The checksum lives in the manifest, so rebuild with it changed.
             BundleWriter writer;
             writer.add("keep.txt", "from the bundle")
                 .add("new/sub/one.txt", "one")
                 .add("z/last.txt", "last");
             // The lambda replaces the whole built bundle with one whose manifest carries the
             // checksum of "x" for the last entry.
             b = writer.build([](json& m) {
                 m["files"][2]["checksum"] = bundle_test::sha256_base64(to_bytes("x"));
             });
         }),
         CartErrorKind::ChecksumMismatch},
    };
    for (const auto& c : cases) {
        // Into a folder that does not exist yet: it is gone again afterwards.
        fs::path fresh = root_ / "fresh" / "game";
        auto done = open(c.bytes).extract_to(fresh);
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().kind, c.kind) << c.name;
        EXPECT_FALSE(fs::exists(root_ / "fresh")) << c.name;

        // Into a folder with files: they are untouched and nothing is added.
        fs::create_directories(dest_);
        spit(dest_ / "keep.txt", "player's own");
        // dest_ is reused across cases, and keep.txt is rewritten each time before the attempt.
        done = open(c.bytes).extract_to(dest_);
        ASSERT_FALSE(done) << c.name;
        // keep.txt is also in the bundle, so a partial extraction would have overwritten it.
        EXPECT_EQ(listing(dest_), std::vector<std::string>{"keep.txt"}) << c.name;
        EXPECT_EQ(slurp(dest_ / "keep.txt"), "player's own") << c.name;
    }
}

TEST_F(BundleExtract, FileSystemFailuresAreIoErrors) {
    BundleWriter writer;
    writer.add("a.txt", "a").add("sub/b.txt", "b");
    auto reader = open(writer.build().bytes);

    spit(root_ / "plain-file", "x");
    // The destination itself is a regular file, so the first folder creation fails.
    auto done = reader.extract_to(root_ / "plain-file");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, CartErrorKind::Io);
    EXPECT_EQ(done.error().display().rfind("IO error: cannot create folder '", 0), 0u)
        << done.error().display();

    // A folder sits where a.txt must be written; the error ends with the system's text for that
    // case.
    fs::create_directories(dest_ / "a.txt");
    done = reader.extract_to(dest_);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(), fmt::format("IO error: cannot write '{}': Is a directory",
                                                  (dest_ / "a.txt").string()));

    fs::remove(dest_ / "a.txt");
    spit(dest_ / "sub", "a file where a folder belongs");
    // sub is a file where a folder is needed. The listing shows a.txt, written before the failure,
    // was removed again.
    done = reader.extract_to(dest_);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, CartErrorKind::Io);
    EXPECT_EQ(listing(dest_), std::vector<std::string>{"sub"});
}

}  // namespace
}  // namespace vezezavor::rorozaduv
