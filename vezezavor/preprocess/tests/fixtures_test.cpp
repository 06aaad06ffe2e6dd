// The preprocessor on small game folders under fixtures/. Each test runs
// inside its folder so that paths read as a game author writes them.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/test_paths.hpp"
#include "vezezavor/preprocess/preprocess.hpp"

namespace vezezavor::preprocess {
namespace {

namespace fs = std::filesystem;

// Changes the process-wide working directory for one scope and restores it on destruction, so
// relative paths inside a test resolve against a fixture folder; because the directory is shared
// by the whole process, tests using it depend on running one at a time within it.
class InFolder {
  public:
    // previous_ is initialized before the body changes directory, so the saved path is the one in
    // force on entry; if the change throws, no destructor runs and the directory stays as it was.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(previous_); }
    // Copying is removed so two objects cannot both restore the same saved directory.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    fs::path previous_;
};

// Builds the path from the VZ_TEST_DIR root rather than the current directory, so it gives the
// same folder even when called inside another InFolder scope.
fs::path fixture(const std::string& name) {
    return fs::path(VZ_TEST_DIR) / "tests" / "fixtures" / name;
}

using Lines = std::vector<std::pair<std::string, std::uint64_t>>;

// Flattens a source map to (file name, line) pairs so whole maps compare in one EXPECT_EQ; each
// entry's file is dereferenced, so every entry must carry a name.
Lines lines_of(const SourceMap& map) {
    Lines lines;
    for (const SourceMapEntry& entry : map) lines.emplace_back(*entry.file, entry.line);
    return lines;
}

// Runs one failing case inside its fixture folder and returns the error text; an unexpected
// success records a failure and returns an empty string, which then also mismatches the expected
// text. The error is copied out before `in` restores the directory.
std::string error_of(const std::string& folder, const std::string& main) {
    InFolder in(fixture(folder));
    auto result = preprocess_file(main);
    EXPECT_FALSE(result.has_value()) << main;
    return result ? std::string() : result.error();
}

TEST(PreprocessFixtures, HeaderImportExpandsInPlace) {
    InFolder in(fixture("basic"));
    auto result = preprocess_file("main.bas");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->source, "X = 2\nPRINT 1\n");
    EXPECT_EQ(lines_of(result->source_map), (Lines{{"lib.bas", 1}, {"main.bas", 2}}));
}

TEST(PreprocessFixtures, PathsStayAsOpenedFromAnotherDirectory) {
    // No InFolder here: the main path is absolute, and the map must show each file under the path
    // it was opened by, with lib.bas resolved beside main.bas rather than against the current
    // directory.
    const std::string main = (fixture("basic") / "main.bas").string();
    auto result = preprocess_file(main);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(lines_of(result->source_map),
              (Lines{{(fixture("basic") / "lib.bas").string(), 1}, {main, 2}}));
}

TEST(PreprocessFixtures, ErrorTexts) {
    const struct {
        std::string folder;
        std::string main;
        std::string error;
    } cases[] = {
        {"not_found", "main.bas", "Import file not found: lib (tried lib.bas)"},
        {"circular", "a.bas", "Circular import detected: a.bas"},
        // "./self.bas" and "self.bas" are one file.
        {"circular", "self.bas", "Circular import detected: ./self.bas"},
        {"basic", "missing.bas", "Cannot read 'missing.bas': No such file or directory"},
        {"extensions", "sub", "Cannot read 'sub': Is a directory"},
    };
    // error_of switches folder per case, so each import resolves inside its own fixture; the last
    // two texts are the system's error messages for those failed reads.
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.folder, c.main), c.error) << c.folder << "/" << c.main;
}

TEST(PreprocessFixtures, LineEndsAndByteOrderMark) {
    {
        InFolder in(fixture("crlf"));
        auto result = preprocess_file("main.bas");
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->source, "A = 1\nPRINT 1\nPRINT 2\r\n");
        // Each CRLF ends one line, so main's lines after the import are still numbered 2 and 3.
        EXPECT_EQ(lines_of(result->source_map),
                  (Lines{{"lib.bas", 1}, {"main.bas", 2}, {"main.bas", 3}}));
    }
    {
        // The mark is ordinary text: its line is no import and ends the header.
        InFolder in(fixture("bom"));
        // The first line begins with the mark bytes, so it is not read as IMPORT; it and the next
        // line stay main's own text, numbered 1 and 2.
        auto result = preprocess_file("main.bas");
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->source, "\xef\xbb\xbfIMPORT \"lib\"\nPRINT 1\n");
        EXPECT_EQ(lines_of(result->source_map), (Lines{{"main.bas", 1}, {"main.bas", 2}}));
    }
}

TEST(PreprocessFixtures, DefaultExtensionAndRelativeImports) {
    InFolder in(fixture("extensions"));
    auto result = preprocess_file("main.bas");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->source,
              "' header\nREM imports\n\nA = 1\nB = 2\nC = 3\nE = 5\nD = 4\nF = 6\nA = 1\nPRINT "
              "\"main\"\n");
    // Each entry records the resolved path of the file a line came from and its line inside that
    // file; the trailing comments give the name each IMPORT spelled.
    EXPECT_EQ(lines_of(result->source_map),
              (Lines{
                  {"main.bas", 1},
                  {"main.bas", 2},
                  {"main.bas", 3},
                  {"lib.bas", 1},        // "lib"
                  {".hidden.bas", 1},    // ".hidden"
                  {"lib.", 1},           // "lib."
                  {"sub/inner.bas", 1},  // "inner" from sub/lib.bas
                  {"sub/lib.bas", 2},    // "sub/lib"
                  {"only.txt", 1},       // "only.bas.txt", second candidate
                  {"lib.bas", 1},        // "lib.bas"
                  {"main.bas", 10},
              }));
    // One shared name per expansion of a file.
    EXPECT_EQ(result->source_map[0].file.get(), result->source_map[10].file.get());
    // The two expansions of lib.bas get distinct name objects although their text matches, so
    // pointer equality marks an expansion, not a file.
    EXPECT_NE(result->source_map[3].file.get(), result->source_map[9].file.get());
}

TEST(PreprocessFixtures, ImportsStayInsideTheGameFolder) {
    const struct {
        std::string main;
        std::string error;
    } refused[] = {
        {"main_dotdot.bas", "Cannot read '../secret.bas': outside the game folder"},
        {"main_nested_dotdot.bas", "Cannot read 'sub/../../secret.bas': outside the game folder"},
        {"main_link.bas", "Cannot read 'link.bas': outside the game folder"},
        {"main_absolute.bas", "Cannot read '/etc/hostname': outside the game folder"},
    };
    // Each message shows the path as the import resolved it, with its .. parts and links not yet
    // followed.
    for (const auto& c : refused) EXPECT_EQ(error_of("outside/game", c.main), c.error) << c.main;

    // Containment is judged by where a path finally points: sub/../ok.bas and a link inside the
    // folder both land inside it and are read, while the map still names them as written.
    InFolder in(fixture("outside/game"));
    auto allowed = preprocess_file("main_inside.bas");
    ASSERT_TRUE(allowed.has_value()) << allowed.error();
    EXPECT_EQ(allowed->source, "OK = 1\nOK = 1\n");
    EXPECT_EQ(lines_of(allowed->source_map),
              (Lines{{"sub/../ok.bas", 1}, {"sub/inside_link.bas", 1}}));
}

// Files written by a test into a fresh temporary folder.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer,
        // which data() of a non-const string gives.
        std::string pattern = (fs::temp_directory_path() / "vz-preprocess-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // remove_all with an error_code does not throw, so a failed clean-up cannot escape the
    // destructor.
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    void write(const std::string& name, const std::string& text) const {
        // Binary mode writes the bytes unchanged, and the temporary stream closes at the end of
        // the statement, so the file is complete before the preprocessor opens it.
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

TEST(PreprocessFixtures, ImportDepthIsBounded) {
    // d0 imports d1, which imports d2, ... : d0 is the main file, so the chain
    // holds `levels` nested imports.
    auto chain = [](const TempFolder& folder, std::size_t levels) {
        // With levels = 2 this writes d0.bas importing d1, d1.bas importing d2, and d2.bas with
        // only its X2 = 1 line: levels + 1 files joined by levels imports.
        for (std::size_t i = 0; i <= levels; ++i) {
            std::string text =
                i < levels ? "IMPORT \"d" + std::to_string(i + 1) + "\"\n" : std::string();
            folder.write("d" + std::to_string(i) + ".bas",
                         text + "X" + std::to_string(i) + " = 1\n");
        }
    };
    {
        TempFolder folder;
        chain(folder, kMaxImportDepth);
        InFolder in(folder.path());
        auto result = preprocess_file("d0.bas");
        ASSERT_TRUE(result.has_value()) << result.error();
        // Import lines are replaced, so only the X lines remain, one per file: 64 imports give 65
        // entries, and the deepest file's line comes first.
        EXPECT_EQ(result->source_map.size(), kMaxImportDepth + 1);
        EXPECT_EQ(*result->source_map.front().file, "d64.bas");
    }
    {
        TempFolder folder;
        chain(folder, kMaxImportDepth + 1);
        InFolder in(folder.path());
        auto result = preprocess_file("d0.bas");
        ASSERT_FALSE(result.has_value());
        // With 65 nested imports, the 65th file, d65.bas, is the one refused.
        EXPECT_EQ(result.error(), "Import nesting too deep: d65.bas (more than 64 nested imports)");
    }
}

TEST(PreprocessFixtures, TextThatIsNotUtf8CannotBeRead) {
    TempFolder folder;
    folder.write("main.bas", "IMPORT \"lib\"\n");
    // The expected offset counts bytes of lib.bas from zero: PRINT, a blank and a quote take bytes
    // 0 to 6, so the escaped bytes start at 7.
    folder.write("lib.bas", "PRINT \"\xc3\x28\"\n");
    InFolder in(folder.path());
    auto result = preprocess_file("main.bas");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Cannot read 'lib.bas': invalid UTF-8 at byte 7");
}

// Opening a FIFO for reading would wait for a writer for ever.
TEST(PreprocessFixtures, OnlyRegularFilesAreImported) {
    TempFolder folder;
    folder.write("main.bas", "IMPORT \"pipe\"\nPRINT 1\n");
    // The named pipe takes the import's resolved name, pipe.bas, and the expected error shows it
    // is refused by file type instead of being opened.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.bas").c_str(), 0600), 0);
    InFolder in(folder.path());
    auto result = preprocess_file("main.bas");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Cannot read 'pipe.bas': not a regular file");
}

TEST(PreprocessFixtures, OversizeFilesAreRefusedBeforeReading) {
    TempFolder folder;
    folder.write("main.bas", "PRINT 1\n");
    // truncate grows the file with zero bytes to one byte over the limit, so its size alone
    // triggers the refusal.
    ASSERT_EQ(
        ::truncate((folder.path() / "main.bas").c_str(), static_cast<off_t>(kMaxSourceBytes) + 1),
        0);
    InFolder in(folder.path());
    auto result = preprocess_file("main.bas");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Cannot read 'main.bas': larger than 32 MiB");
}

}  // namespace
}  // namespace vezezavor::preprocess
