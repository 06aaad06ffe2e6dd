#pragma once
// The IMPORT preprocessor: combines a game's main source file with the files
// its IMPORT lines name into one text, and records for every line of that
// text the file and line it came from.
//
// IMPORT lines are recognised only in a file's header, the lines before the
// first one that is neither empty, nor a comment starting with "'" or "REM ",
// nor an IMPORT line. Each import is replaced by the imported file's lines
// (expanded the same way, with its own header); IMPORT lines themselves are
// dropped. A game reaches only files inside its own folder.
//
// Every failure is an error text, returned unchanged to the caller; nothing
// is written to any stream. The texts (see `errors` below) keep the words
// "Circular import", "not found", "Cannot read" and "IMPORT requires", by
// which the friendly-error layer recognises them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace vezezavor::preprocess {

// Where one line of the combined text came from.
struct SourceMapEntry {
    // The path as the preprocessor opened it: the main file's path as given,
    // an imported file's resolved path. One instance is shared by all lines of
    // one expansion of a file (the same type as the syntax tree's file names).
    std::shared_ptr<const std::string> file;
    std::uint64_t line = 0;  // 1-based, in `file`
};

// Entry i describes line i + 1 of the combined text.
using SourceMap = std::vector<SourceMapEntry>;

struct PreprocessResult {
    // Every kept line of every file, each followed by one "\n".
    std::string source;
    SourceMap source_map;
};

// Imports nested deeper than this below the main file are refused.
inline constexpr std::size_t kMaxImportDepth = 64;

// A combined program may hold at most this many bytes and lines, and import
// at most this many files in all (counting a file imported twice twice):
// beyond them a few small files that import each other repeatedly could
// take minutes and gigabytes to combine.
inline constexpr std::size_t kMaxSourceBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxSourceLines = std::size_t{4} << 20;
inline constexpr std::size_t kMaxImports = 4096;

// The error texts; "{}" is filled with the values named beside each.
namespace errors {
inline constexpr std::string_view kCannotRead = "Cannot read '{}': {}";  // path, reason
inline constexpr std::string_view kOutsideGameFolder =
    "outside the game folder";  // reason of kCannotRead
inline constexpr std::string_view kCircularImport = "Circular import detected: {}";  // path
inline constexpr std::string_view kNotFound =
    "Import file not found: {} (tried {})";  // name, first candidate
inline constexpr std::string_view kInvalidSyntax = "Invalid IMPORT syntax: {}";  // trimmed line
inline constexpr std::string_view kNeedsQuotes =
    "IMPORT requires a quoted filename: {}";  // trimmed line
inline constexpr std::string_view kTooDeep =
    "Import nesting too deep: {} (more than {} nested imports)";  // path, kMaxImportDepth
inline constexpr std::string_view kTooManyImports =
    "Too many imports: {} in {} (more than {} files imported)";  // trimmed line, path, kMaxImports
inline constexpr std::string_view kProgramTooLarge =
    "Program too large: {} in {} makes it more than 32 MiB or 4194304 lines";  // trimmed line, path
inline constexpr std::string_view kMainTooLarge =
    "Program too large: {} is more than 32 MiB or 4194304 lines";          // path
inline constexpr std::string_view kNotRegularFile = "not a regular file";  // reason of kCannotRead
inline constexpr std::string_view kFileTooLarge = "larger than 32 MiB";    // reason of kCannotRead
}  // namespace errors

// How the preprocessor reaches files.
class FileLoader {
  public:
    virtual ~FileLoader() = default;

    // The path of the file that `name`, written in an IMPORT line of the file
    // at `importing_path`, refers to.
    virtual std::string resolve_import(std::string_view importing_path,
                                       std::string_view name) const = 0;

    // The whole file as UTF-8 text, or the complete error text
    // ("Cannot read '{}': {}").
    virtual common::Result<std::string, std::string> load(std::string_view path) const = 0;

    // Whether anything exists at `path`.
    virtual bool exists(std::string_view path) const = 0;

    // The identity of the file at `path`, equal for every spelling of one file
    // (used to detect circular imports).
    virtual std::string canonical_path(std::string_view path) const = 0;

    // Whether the game may import the file at `path`.
    virtual bool within_game_folder(std::string_view path) const = 0;
};

// `FileLoader` over the local file system, confined to one game folder.
class NativeFileLoader final : public FileLoader {
  public:
    // Imports are admitted only where they resolve, after "..", "." and
    // symbolic links, to `game_folder` or below it.
    explicit NativeFileLoader(const std::filesystem::path& game_folder);

    // The importing path without its last component ("." when it has no
    // parent at all), joined with `name`. A last component without an
    // extension (no "." but possibly a leading one) gets ".bas": "lib" gives
    // lib.bas, ".hidden" .hidden.bas, while "lib." and "lib.txt" stay.
    std::string resolve_import(std::string_view importing_path,
                               std::string_view name) const override;
    // Fails on a missing file, a directory, no permission or text that is not
    // valid UTF-8.
    common::Result<std::string, std::string> load(std::string_view path) const override;
    bool exists(std::string_view path) const override;
    std::string canonical_path(std::string_view path) const override;
    bool within_game_folder(std::string_view path) const override;

  private:
    std::filesystem::path root_;
};

// The working state of one run; `preprocess_with_loader` makes one.
class Preprocessor {
  public:
    explicit Preprocessor(const FileLoader& loader) : loader_(loader) {}

    // Appends the expansion of `source`, the text of the file at `path`, to
    // `output` and `source_map`.
    common::Result<void, std::string> process_source(std::string_view source,
                                                     std::string_view path);

    std::string output;
    SourceMap source_map;
    // Canonical paths of the files whose expansion has begun and not ended:
    // the current chain of imports, main file first.
    std::vector<std::string> in_progress;
    std::size_t imports = 0;
    // The IMPORT line being expanded and the file that holds it, to name in
    // an error about the size of the whole.
    std::string current_import;
    std::string current_importer;

  private:
    common::Result<void, std::string> expand_import(std::string_view trimmed_line,
                                                    std::string_view importing_path);

    const FileLoader& loader_;
};

// The file name between the double quotes of an IMPORT line (may be empty).
common::Result<std::string, std::string> parse_import(std::string_view line);

// Expands `source`, the text of the main file at `path`, with files reached
// through `loader`. The first error ends the run.
common::Result<PreprocessResult, std::string> preprocess_with_loader(std::string_view source,
                                                                     std::string_view path,
                                                                     const FileLoader& loader);

// Reads the main file at `main_path` and expands it, admitting imports from
// the main file's folder and below.
common::Result<PreprocessResult, std::string> preprocess_file(std::string_view main_path);

}  // namespace vezezavor::preprocess
