// Header rules, IMPORT syntax and path resolution, over an in-memory loader.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vezezavor/preprocess/preprocess.hpp"

namespace vezezavor::preprocess {
namespace {

// Files held in memory; paths resolve like the native loader's.
class MemoryLoader final : public FileLoader {
  public:
    // The initializer-list form suits literal file sets; the map form takes sets built in a loop.
    MemoryLoader(std::initializer_list<std::pair<const std::string, std::string>> files)
        : files_(files) {}
    explicit MemoryLoader(std::map<std::string, std::string> files) : files_(std::move(files)) {}

    // Delegates to a NativeFileLoader rooted at ".", so resolved names, and with them the keys
    // looked up in files_, are the strings the native loader would give, such as sub/lib.bas or
    // ./lib.bas.
    std::string resolve_import(std::string_view importing_path,
                               std::string_view name) const override {
        return native_.resolve_import(importing_path, name);
    }
    common::Result<std::string, std::string> load(std::string_view path) const override {
        // Lookup is by exact string, so ./lib.bas and lib.bas are different files here.
        auto found = files_.find(std::string(path));
        if (found == files_.end())
            return common::unexpected("Cannot read '" + std::string(path) + "': missing");
        return found->second;
    }
    bool exists(std::string_view path) const override {
        return files_.count(std::string(path)) != 0;
    }
    // Returning the path unchanged means two names count as one file only when their strings
    // match.
    std::string canonical_path(std::string_view path) const override { return std::string(path); }
    // Accepts every path, so no test over this loader reaches the game-folder refusal.
    bool within_game_folder(std::string_view) const override { return true; }

  private:
    NativeFileLoader native_{"."};
    std::map<std::string, std::string> files_;
};

using Lines = std::vector<std::pair<std::string, std::uint64_t>>;

Lines lines_of(const SourceMap& map) {
    Lines lines;
    for (const SourceMapEntry& entry : map) lines.emplace_back(*entry.file, entry.line);
    return lines;
}

TEST(PreprocessHeader, WhichLinesImport) {
    const MemoryLoader loader({{"lib.bas", "L\n"}});
    const struct {
        std::string source;
        std::string expected;
    } cases[] = {
        // Blank lines and comments before and between imports are kept.
        {"' c\n\nREM r\nIMPORT \"lib\"\n\n' d\nIMPORT \"lib\"\nX\n",
         "' c\n\nREM r\nL\n\n' d\nL\nX\n"},
        // Lower case and several blanks before the name are fine.
        {"import    \"lib\"\nX\n", "L\nX\n"},
        {"  Import \"lib\" trailing text\n", "L\n"},
        // A bare REM, a statement, a tab or no blank after IMPORT end the header.
        {"REM\nIMPORT \"lib\"\n", "REM\nIMPORT \"lib\"\n"},
        {"X = 1\nIMPORT \"lib\"\n", "X = 1\nIMPORT \"lib\"\n"},
        {"IMPORT\t\"lib\"\nIMPORT \"lib\"\n", "IMPORT\t\"lib\"\nIMPORT \"lib\"\n"},
        {"IMPORT\"lib\"\nIMPORT \"lib\"\n", "IMPORT\"lib\"\nIMPORT \"lib\"\n"},
        // Unicode white space around a line is trimmed before the test.
        {"\xe2\x80\x83IMPORT \"lib\"\xe3\x80\x80\n", "L\n"},
        {"", ""},
        {"X\n", "X\n"},
        {"X", "X\n"},
        {"\n", "\n"},
        {"A\rB\n", "A\rB\n"},
    };
    for (const auto& c : cases) {
        auto result = preprocess_with_loader(c.source, "main.bas", loader);
        ASSERT_TRUE(result.has_value()) << c.source << ": " << result.error();
        // Cases with no final newline, such as "X", come back with one added, while "" stays empty
        // and a lone CR does not split a line.
        EXPECT_EQ(result->source, c.expected) << c.source;
    }
}

TEST(PreprocessHeader, EveryFileHasItsOwnHeader) {
    const MemoryLoader loader({
        {"b.bas", "' b\nIMPORT \"d\"\nB\n"},
        {"c.bas", "IMPORT \"d\"\nC\nIMPORT \"d\"\n"},
        {"d.bas", "D\n"},
    });
    // d is reached twice, once through b and once through c; this is no cycle, since only a file
    // that is already on the current import chain is refused.
    auto result = preprocess_with_loader("IMPORT \"b\"\nIMPORT \"c\"\nA\n", "a.bas", loader);
    ASSERT_TRUE(result.has_value()) << result.error();
    // Both b and c import d: its lines appear twice, each with its own entries.
    EXPECT_EQ(result->source, "' b\nD\nB\nD\nC\nIMPORT \"d\"\nA\n");
    EXPECT_EQ(lines_of(result->source_map), (Lines{{"b.bas", 1},
                                                   {"d.bas", 1},
                                                   {"b.bas", 3},
                                                   {"d.bas", 1},
                                                   {"c.bas", 2},
                                                   {"c.bas", 3},
                                                   {"a.bas", 3}}));
}

TEST(PreprocessHeader, Failures) {
    const MemoryLoader loader({{"loop.bas", "IMPORT \"loop\"\n"}});
    const struct {
        std::string source;
        std::string error;
    } cases[] = {
        {"IMPORT lib\n", "IMPORT requires a quoted filename: IMPORT lib"},
        {"  IMPORT \"lib  \n", "IMPORT requires a quoted filename: IMPORT \"lib"},
        // A dotless i upper-cases to I, but the line's own bytes do not spell IMPORT.
        {"\xc4\xb1mport \"lib\"\n", "Invalid IMPORT syntax: \xc4\xb1mport \"lib\""},
        {"IMPORT \"lib\"\n", "Import file not found: lib (tried lib.bas)"},
        {"IMPORT \"loop\"\n", "Circular import detected: loop.bas"},
        {"REM\n", ""},
    };
    for (const auto& c : cases) {
        auto result = preprocess_with_loader(c.source, "main.bas", loader);
        // An empty expected error marks a case that must succeed.
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << c.source;
        } else {
            ASSERT_FALSE(result.has_value()) << c.source;
            // The second case shows the echoed line trimmed at both ends: the leading blanks and
            // the blanks after lib are gone.
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

// Small files that import each other twice each double the work per level.
TEST(PreprocessLimits, ImportBombStopsAtTheImportLimit) {
    std::map<std::string, std::string> files;
    // f1 to f20 each import the next file twice and f21 is a leaf, so f_k is reached 2^(k-1) times
    // and the full expansion would take 2^21 - 1 imports; the limit of 4096 stops it long before
    // that.
    for (int i = 1; i <= 21; ++i) {
        const std::string next = "IMPORT \"f" + std::to_string(i + 1) + "\"\n";
        files["f" + std::to_string(i) + ".bas"] = i < 21 ? next + next : "X = 1\n";
    }
    const MemoryLoader loader(std::move(files));
    auto result = preprocess_with_loader("IMPORT \"f1\"\n", "main.bas", loader);
    ASSERT_FALSE(result.has_value());
    // Expansion runs depth first, so the import that passes the count is one deep in the chain,
    // from f20 to f21.
    EXPECT_EQ(result.error(),
              "Too many imports: IMPORT \"f21\" in f20.bas (more than 4096 files imported)");
}

TEST(PreprocessLimits, CombinedSourceIsCapped) {
    // Each copy of big.bas is 2^20 + 3 bytes, just over 1 MiB, so 40 copies pass 32 MiB; the error
    // names the IMPORT at which the total passed.
    const std::string big = "' " + std::string(std::size_t{1} << 20, 'x') + "\n";
    const MemoryLoader loader({{"big.bas", big}});
    std::string main;
    for (int i = 0; i < 40; ++i) main += "IMPORT \"big\"\n";
    auto result = preprocess_with_loader(main, "main.bas", loader);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(
        result.error(),
        "Program too large: IMPORT \"big\" in main.bas makes it more than 32 MiB or 4194304 lines");

    // kMaxSourceBytes + 1 newlines are refused as a read of main.bas, before any line count.
    auto oversize =
        preprocess_with_loader(std::string(kMaxSourceBytes + 1, '\n'), "main.bas", loader);
    ASSERT_FALSE(oversize.has_value());
    EXPECT_EQ(oversize.error(), "Cannot read 'main.bas': larger than 32 MiB");
    // kMaxSourceLines + 1 newlines is only 4194305 bytes, far below 32 MiB, so here the line count
    // alone fails.
    auto lines = preprocess_with_loader(std::string(kMaxSourceLines + 1, '\n'), "main.bas", loader);
    ASSERT_FALSE(lines.has_value());
    EXPECT_EQ(lines.error(), "Program too large: main.bas is more than 32 MiB or 4194304 lines");
}

TEST(PreprocessImportLine, QuotedName) {
    const std::pair<std::string, std::string> names[] = {
        {"IMPORT \"lib\"", "lib"},
        {"import \"\"", ""},
        {"IMPORT   \"a b\" rest \"c\"", "a b"},
        {"  ImPoRt \"sub/lib.bas\"  ", "sub/lib.bas"},
    };
    for (const auto& [line, name] : names) {
        // The name is the text between the first two quotes; what follows is ignored, an empty
        // name is accepted, and neither the case of IMPORT nor surrounding blanks matter.
        auto parsed = parse_import(line);
        ASSERT_TRUE(parsed.has_value()) << line;
        EXPECT_EQ(*parsed, name);
    }
    // A line that does not start with the keyword gives the syntax error, while the keyword
    // followed by anything but an opening quote gives the quoted-filename error.
    EXPECT_EQ(parse_import("IMPORT").error(), "Invalid IMPORT syntax: IMPORT");
    EXPECT_EQ(parse_import("EXPORT \"x\"").error(), "Invalid IMPORT syntax: EXPORT \"x\"");
    EXPECT_EQ(parse_import("IMPORT x\"").error(), "IMPORT requires a quoted filename: IMPORT x\"");
}

TEST(PreprocessImportLine, ResolvedPaths) {
    const NativeFileLoader loader(".");
    const struct {
        std::string importing;
        std::string name;
        std::string resolved;
    } cases[] = {
        {"main.bas", "lib", "lib.bas"},
        {"main.vodad", "lib.bas", "lib.bas"},
        {"main.bas", "lib.txt", "lib.txt"},
        {"main.bas", "lib.", "lib."},
        {"main.bas", ".hidden", ".hidden.bas"},
        {"main.bas", "sub/lib", "sub/lib.bas"},
        {"sub/lib.bas", "inner", "sub/inner.bas"},
        {"sub/lib.bas", "../up", "sub/../up.bas"},
        {"games/x/main.bas", "a.b/c", "games/x/a.b/c.bas"},
        {"", "lib", "./lib.bas"},
        {"/", "lib", "./lib.bas"},
    };
    for (const auto& c : cases) {
        // Names resolve against the importing file's directory and .bas is added unless the last
        // path part has a dot after its first character: "a.b/c" becomes c.bas under a.b, "lib."
        // keeps its dot, ".hidden" gains .bas, and ".." stays as text; an empty or "/" importing
        // path puts the name under ".".
        EXPECT_EQ(loader.resolve_import(c.importing, c.name), c.resolved)
            << c.importing << " + " << c.name;
    }
}

}  // namespace
}  // namespace vezezavor::preprocess
