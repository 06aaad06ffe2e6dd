#pragma once
// Helpers of the corpus tests: the whole programs under tests/corpus, and
// copies of them broken on purpose.

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/testing/test_paths.hpp"
#include "parse_test_util.hpp"

namespace vezezavor::parser::testing {

inline std::string read_corpus(std::string_view name) {
    std::ifstream in(std::filesystem::path(VZ_TEST_DIR) / "tests" / "corpus" / name,
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct BrokenCopy {
    std::string_view file;
    std::string_view original;  // must occur once in the file
    std::string_view broken;
    std::string_view error;  // "L:C message"
};

// Each file, with its one `original` replaced by `broken`, fails to parse
// with `error`.
inline void expect_broken_copies_fail(std::span<const BrokenCopy> cases) {
    for (const BrokenCopy& c : cases) {
        std::string source = read_corpus(c.file);
        const std::size_t at = source.find(c.original);
        ASSERT_NE(at, std::string::npos) << c.original;
        ASSERT_EQ(source.find(c.original, at + 1), std::string::npos) << c.original;
        source.replace(at, c.original.size(), c.broken);
        auto result = parse(source);
        ASSERT_FALSE(result) << c.file << ": " << c.broken;
        EXPECT_EQ(error_line(result.error()), c.error) << c.file << ": " << c.broken;
    }
}

}  // namespace vezezavor::parser::testing
