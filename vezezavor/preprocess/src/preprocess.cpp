/*
 * Combines a main source file with the files its header IMPORT lines name, into one text with a
 * per-line source map. `preprocess_file` loads the main file through a `NativeFileLoader` rooted
 * at that file's folder and hands it to `preprocess_with_loader`, which runs one `Preprocessor`.
 * `process_source` splits the text into lines and sends each header IMPORT line to
 * `expand_import`, which resolves, checks, loads and recurses back into `process_source`. All
 * files of one run append to the same `output` and `source_map`, and they share the `in_progress`
 * chain and the `imports` count. The first error is returned at once and ends the run.
 */
#include "vezezavor/preprocess/preprocess.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/core.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vezezavor::preprocess {
namespace {

namespace fs = std::filesystem;

// U8_NEXT reports an ill-formed byte sequence as a negative value, which counts as not white
// space, so trimming stops there.
bool is_white_space(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

// Trims Unicode white space at both ends.
std::string_view trim(std::string_view text) {
    // The ICU macros take int32_t offsets; each U8_NEXT moves `next` past one code point or one
    // ill-formed sequence.
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (!is_white_space(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // U8_PREV never steps below `start`, so the backward scan cannot cross the forward one.
        U8_PREV(text.data(), start, previous, c);
        if (!is_white_space(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Whether the full Unicode upper-casing of `text` begins with `prefix` (plain
// ASCII). Every character upper-cases to at least one character, so the
// first characters of `text` decide it; a dotless i counts as "I".
bool upper_starts_with(std::string_view text, std::string_view prefix) {
    // At most prefix.size() code points are decoded, four for "REM ", so only a short head is
    // upper-cased whatever the line's length.
    const auto length = static_cast<int32_t>(text.size());
    int32_t end = 0;
    for (std::size_t n = 0; n < prefix.size() && end < length; ++n) {
        UChar32 c;
        U8_NEXT(text.data(), end, length, c);
    }
    // The root locale gives language-neutral upper-casing; the result is then compared byte by
    // byte with the ASCII prefix.
    icu::UnicodeString head = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), end));
    head.toUpper(icu::Locale::getRoot());
    std::string upper;
    head.toUTF8String(upper);
    return upper.size() >= prefix.size() &&
           std::string_view(upper).substr(0, prefix.size()) == prefix;
}

// Only ASCII letters fold, and bytes of multi-byte characters must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// On failure `bad_offset` is the byte where the first ill-formed sequence starts: "ab\xff" gives
// 2.
bool valid_utf8(std::string_view text, std::size_t& bad_offset) {
    const auto length = static_cast<int64_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int64_t i = 0;
    while (i < length) {
        const int64_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            bad_offset = static_cast<std::size_t>(start);
            return false;
        }
    }
    return true;
}

// fmt::runtime is needed because the format is a string_view that is not checked at compile time.
std::string cannot_read(std::string_view path, std::string_view reason) {
    return fmt::format(fmt::runtime(errors::kCannotRead), path, reason);
}

// Removes every occurrence, not just a suffix, and the search resumes at the same spot:
// "x.bas.bas" becomes "x", and "a.basic" becomes "aic".
std::string remove_all(std::string text, std::string_view needle) {
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
        text.erase(at, needle.size());
    }
    return text;
}

// The path with "..", "." and symbolic links resolved as far as it exists;
// a path that cannot be resolved at all is only normalised.
fs::path resolved(const fs::path& path) {
    // weakly_canonical resolves the existing part of the path and normalises the rest; on any
    // error the result is only a lexical normalisation.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return path.lexically_normal();
    fs::path result = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : result;
}

}  // namespace

// ------------------------------------------------------------ NativeFileLoader

NativeFileLoader::NativeFileLoader(const fs::path& game_folder)
    : root_(resolved(game_folder.empty() ? fs::path(".") : game_folder)) {}

std::string NativeFileLoader::resolve_import(std::string_view importing_path,
                                             std::string_view name) const {
    const fs::path importing(importing_path);
    // A path with no relative part, such as "" or "/", is treated as being in ".";
    // "games/x/main.bas" with "util" gives "games/x/util.bas".
    const fs::path directory = (importing.empty() || !importing.has_relative_path())
                                   ? fs::path(".")
                                   : importing.parent_path();
    std::string joined = (directory / fs::path(name)).string();

    const std::size_t slash = joined.rfind('/');
    const std::string_view last =
        std::string_view(joined).substr(slash == std::string::npos ? 0 : slash + 1);
    // The search starts at index 1 so that a leading dot is not taken as an extension; an empty
    // last component, as after a trailing "/", gets nothing added.
    const std::size_t dot = last.find('.', 1);
    const bool has_extension = !last.empty() && dot != std::string_view::npos;
    if (!last.empty() && !has_extension) joined += ".bas";
    return joined;
}

common::Result<std::string, std::string> NativeFileLoader::load(std::string_view path) const {
    const std::string path_text(path);
    // Not blocking on the open: a FIFO would wait for a writer for ever.
    const int fd = ::open(path_text.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return common::unexpected(cannot_read(path, std::strerror(errno)));

    std::string text;
    struct stat info {};
    // Directories pass this check, and the read below then fails with an errno that is reported
    // through strerror.
    if (::fstat(fd, &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))) {
        ::close(fd);
        return common::unexpected(cannot_read(path, errors::kNotRegularFile));
    }
    // A stat size over the limit is refused before any byte is read.
    if (info.st_size > static_cast<off_t>(kMaxSourceBytes)) {
        ::close(fd);
        return common::unexpected(cannot_read(path, errors::kFileTooLarge));
    }
    if (info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        // The size is checked again while reading, because the file may grow after fstat. Since
        // the check runs before every read, including the one that ends the loop, the returned
        // text never exceeds kMaxSourceBytes.
        if (text.size() > kMaxSourceBytes) {
            ::close(fd);
            return common::unexpected(cannot_read(path, errors::kFileTooLarge));
        }
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            // A read cut short by a signal is retried.
            if (errno == EINTR) continue;
            // errno is saved before close can overwrite it.
            const int read_error = errno;
            ::close(fd);
            return common::unexpected(cannot_read(path, std::strerror(read_error)));
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);

    std::size_t bad_offset = 0;
    if (!valid_utf8(text, bad_offset)) {
        return common::unexpected(
            cannot_read(path, fmt::format("invalid UTF-8 at byte {}", bad_offset)));
    }
    return text;
}

// Any error while checking counts as absence.
bool NativeFileLoader::exists(std::string_view path) const {
    std::error_code error;
    return fs::exists(fs::path(path), error) && !error;
}

std::string NativeFileLoader::canonical_path(std::string_view path) const {
    return resolved(fs::path(path)).string();
}

// Compares resolved paths component by component, so the root "/games/a" does not admit
// "/games/ab/x" the way a string prefix would.
bool NativeFileLoader::within_game_folder(std::string_view path) const {
    const fs::path target = resolved(fs::path(path));
    auto root_part = root_.begin();
    auto target_part = target.begin();
    for (; root_part != root_.end(); ++root_part, ++target_part) {
        // A trailing separator of the root shows up as one empty part.
        if (root_part->empty()) continue;
        if (target_part == target.end() || *root_part != *target_part) return false;
    }
    return true;
}

// ----------------------------------------------------------------- Preprocessor

common::Result<std::string, std::string> parse_import(std::string_view line) {
    const std::string_view trimmed = trim(line);
    // Six characters or fewer means a bare "IMPORT" with nothing after it, which is refused.
    if (trimmed.size() <= 6 || !ascii_iequals(trimmed.substr(0, 6), "import")) {
        return common::unexpected(fmt::format(fmt::runtime(errors::kInvalidSyntax), trimmed));
    }
    const std::string_view rest = trim(trimmed.substr(6));
    if (!rest.empty() && rest.front() == '"') {
        const std::size_t closing = rest.find('"', 1);
        // The name ends at the next quote, and text after that quote is ignored: IMPORT "a" x
        // gives "a", while IMPORT "" gives an empty name.
        if (closing != std::string_view::npos) return std::string(rest.substr(1, closing - 1));
    }
    return common::unexpected(fmt::format(fmt::runtime(errors::kNeedsQuotes), trimmed));
}

common::Result<void, std::string> Preprocessor::process_source(std::string_view source,
                                                               std::string_view path) {
    // A cycle is only a file already in the current chain; importing one file twice one after the
    // other is allowed, and it is expanded twice.
    std::string identity = loader_.canonical_path(path);
    if (std::find(in_progress.begin(), in_progress.end(), identity) != in_progress.end()) {
        return common::unexpected(fmt::format(fmt::runtime(errors::kCircularImport), path));
    }
    // The main file is not an import: the chain may hold it and 64 more.
    if (in_progress.size() > kMaxImportDepth) {
        return common::unexpected(
            fmt::format(fmt::runtime(errors::kTooDeep), path, kMaxImportDepth));
    }
    // The file is pushed before its lines are scanned, so its nested imports see it, and it is
    // popped after the scan; an error returns without popping because the run ends there.
    in_progress.push_back(std::move(identity));
    // One shared name serves every line of this expansion.
    const auto file = std::make_shared<const std::string>(path);

    bool in_header = true;
    std::uint64_t number = 0;
    std::size_t start = 0;
    while (start < source.size()) {
        const std::size_t newline = source.find('\n', start);
        std::string_view line;
        if (newline == std::string_view::npos) {
            line = source.substr(start);  // a last line without "\n" keeps a final "\r"
            start = source.size();
        } else {
            line = source.substr(start, newline - start);
            // Only a "\r" that comes just before a "\n" is removed.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            start = newline + 1;
        }
        // Dropped IMPORT lines are counted too, so map entries keep the file's own line numbers.
        ++number;

        if (in_header) {
            const std::string_view trimmed = trim(line);
            // The trailing space in "IMPORT " means a bare "IMPORT" line is not taken as an
            // import; it ends the header and is kept as program text.
            if (upper_starts_with(trimmed, "IMPORT ")) {
                auto expanded = expand_import(trimmed, path);
                if (!expanded) return expanded;
                continue;
            }
            // Blank and comment lines keep the header open and are still copied to the output.
            if (!trimmed.empty() && trimmed.front() != '\'' &&
                !upper_starts_with(trimmed, "REM ")) {
                in_header = false;
            }
        }
        // Each line costs its bytes plus one "\n" and one map entry. The error names the main file
        // only while `current_import` is still empty.
        if (output.size() + line.size() + 1 > kMaxSourceBytes ||
            source_map.size() >= kMaxSourceLines) {
            if (current_import.empty())
                return common::unexpected(fmt::format(fmt::runtime(errors::kMainTooLarge), path));
            return common::unexpected(fmt::format(fmt::runtime(errors::kProgramTooLarge),
                                                  current_import, current_importer));
        }
        output.append(line);
        output.push_back('\n');
        source_map.push_back(SourceMapEntry{file, number});
    }

    in_progress.pop_back();
    return {};
}

common::Result<void, std::string> Preprocessor::expand_import(std::string_view trimmed_line,
                                                              std::string_view importing_path) {
    auto name = parse_import(trimmed_line);
    if (!name) return common::unexpected(std::move(name).error());
    // The count goes up before resolving, so failed and repeated imports count toward kMaxImports
    // too.
    if (++imports > kMaxImports) {
        return common::unexpected(fmt::format(fmt::runtime(errors::kTooManyImports), trimmed_line,
                                              importing_path, kMaxImports));
    }
    // These are recorded here so that a size error raised deeper in the recursion can name the
    // import that caused it.
    current_import = trimmed_line;
    current_importer = importing_path;

    if (fs::path(*name).is_absolute()) {
        return common::unexpected(cannot_read(*name, errors::kOutsideGameFolder));
    }
    const std::string first = loader_.resolve_import(importing_path, *name);
    if (!loader_.within_game_folder(first)) {
        return common::unexpected(cannot_read(first, errors::kOutsideGameFolder));
    }
    std::string imported = first;
    // The fallback strips every ".bas" and resolves again, so "x.bas.txt" tries "x.bas.txt" first
    // and then "x.txt"; a failure names only the first candidate.
    if (!loader_.exists(first)) {
        const std::string second =
            loader_.resolve_import(importing_path, remove_all(*name, ".bas"));
        if (!loader_.within_game_folder(second)) {
            return common::unexpected(cannot_read(second, errors::kOutsideGameFolder));
        }
        if (!loader_.exists(second)) {
            return common::unexpected(fmt::format(fmt::runtime(errors::kNotFound), *name, first));
        }
        imported = second;
    }

    auto text = loader_.load(imported);
    if (!text) return common::unexpected(std::move(text).error());
    // The resolved path becomes the name of the imported file in the source map and in its own
    // nested imports.
    return process_source(*text, imported);
}

common::Result<PreprocessResult, std::string> preprocess_with_loader(std::string_view source,
                                                                     std::string_view path,
                                                                     const FileLoader& loader) {
    Preprocessor preprocessor(loader);
    // The main text may come straight from a caller, so its size is checked here as well as in
    // `load`.
    if (source.size() > kMaxSourceBytes)
        return common::unexpected(cannot_read(path, errors::kFileTooLarge));
    auto done = preprocessor.process_source(source, path);
    if (!done) return common::unexpected(std::move(done).error());
    return PreprocessResult{std::move(preprocessor.output), std::move(preprocessor.source_map)};
}

common::Result<PreprocessResult, std::string> preprocess_file(std::string_view main_path) {
    // A bare file name has an empty parent, which the loader's constructor turns into ".".
    const fs::path game_folder = fs::path(main_path).parent_path();
    const NativeFileLoader loader(game_folder);
    // The main file is read without any within_game_folder check; that check applies only to
    // imports.
    auto source = loader.load(main_path);
    if (!source) return common::unexpected(std::move(source).error());
    return preprocess_with_loader(*source, main_path, loader);
}

}  // namespace vezezavor::preprocess
