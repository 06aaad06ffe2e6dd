/*
 * Tests the string builtins by calling each one by name from strings::builtins() on a FakeContext
 * and comparing the result's debug or display text. The tests cover a table of edge cases,
 * character positions in long and malformed texts, SPLIT$ with JOIN$, and the table's order.
 * strings::wildcard_match is also checked against reference_match, a small backtracking
 * definition, over every short text and pattern, and for speed on a long near miss.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_context.hpp"
#include "vezezavor/builtins/strings.hpp"

namespace vezezavor::builtins {
namespace {

using testing::call;
using testing::FakeContext;

// Uses a fresh FakeContext per call, so no state carries from one case to the next through the
// context.
Value str(std::string_view name, std::vector<Value> args) {
    FakeContext context;
    return call(strings::builtins(), name, std::move(args), context);
}

const std::string kE = "\xC3\xA9";  // é
// A three-byte sequence. The table expects ASC to give 8364 for it and STRING$ to repeat it as one
// character.
const std::string kEuro = "\xE2\x82\xAC";

struct Case {
    const char* name;
    std::vector<Value> args;
    // The result's debug_text, which names the type as well as the value, e.g. Integer(3) or
    // String("HE").
    std::string expected;  // debug text
};

// LEN counts bytes (kE gives 2) and measures a number through its text (123 and 1.5 both give 3).
// LEFT$, RIGHT$ and MID$ count characters, so LEFT$ of kE with 1 keeps both bytes. Counts drop
// their fraction (2.9 gives 2), a numeric string counts as a number, and zero or negative counts
// give empty text. MID$ treats a start of 0 or -5 as 1, so ("HELLO", 0, 2) gives HE.
TEST(BuiltinStrings, TableOfEdgeCases) {
    // INSTR returns a 1-based byte position (the A after kE is at 3), 0 when the needle is absent
    // and 1 for an empty needle. CHR$ of 4294967296 + 65 gives A, just as 65 does, while -1, 55296
    // and 0x110000 give empty text. REPLACE$ scans left to right without overlap, so aaa with aa
    // becomes ba. An empty search inserts at every character boundary, both ends included, and
    // inserts once into an empty text.
    const std::vector<Case> cases = {
        {"LEN", {Value("")}, "Integer(0)"},
        {"LEN", {Value(123)}, "Integer(3)"},
        {"LEN", {Value(1.5)}, "Integer(3)"},
        {"LEN", {Value(kE)}, "Integer(2)"},
        {"LEFT$", {Value(kE), Value(1.0)}, "String(\"" + kE + "\")"},
        {"LEFT$", {Value("HELLO"), Value(0.0)}, "String(\"\")"},
        {"LEFT$", {Value("HELLO"), Value(-3.0)}, "String(\"\")"},
        {"LEFT$", {Value("HELLO"), Value(99.0)}, "String(\"HELLO\")"},
        {"LEFT$", {Value("HELLO"), Value(2.9)}, "String(\"HE\")"},
        {"LEFT$", {Value("HELLO"), Value("2")}, "String(\"HE\")"},
        {"LEFT$", {Value(12345.0), Value(2.0)}, "String(\"12\")"},
        {"RIGHT$", {Value("HELLO"), Value(2.0)}, "String(\"LO\")"},
        {"RIGHT$", {Value("HELLO"), Value(99.0)}, "String(\"HELLO\")"},
        {"RIGHT$", {Value("a" + kE), Value(1.0)}, "String(\"" + kE + "\")"},
        {"MID$", {Value("HELLO"), Value(2.0), Value(3.0)}, "String(\"ELL\")"},
        {"MID$", {Value("HELLO"), Value(0.0), Value(2.0)}, "String(\"HE\")"},
        {"MID$", {Value("HELLO"), Value(-5.0), Value(2.0)}, "String(\"HE\")"},
        {"MID$", {Value("HELLO"), Value(4.0), Value(99.0)}, "String(\"LO\")"},
        {"MID$", {Value("HELLO"), Value(6.0), Value(1.0)}, "String(\"\")"},
        {"MID$", {Value("HELLO"), Value(2.0), Value(0.0)}, "String(\"\")"},
        {"MID$", {Value(kE + "x" + kE), Value(2.0), Value(2.0)}, "String(\"x" + kE + "\")"},
        {"INSTR", {Value("HELLO"), Value("L")}, "Integer(3)"},
        {"INSTR", {Value("HELLO"), Value("Z")}, "Integer(0)"},
        {"INSTR", {Value("HELLO"), Value("")}, "Integer(1)"},
        {"INSTR", {Value(kE + "A"), Value("A")}, "Integer(3)"},
        {"CHR$", {Value(65.0)}, "String(\"A\")"},
        {"CHR$", {Value(4294967296.0 + 65)}, "String(\"A\")"},
        {"CHR$", {Value(-1.0)}, "String(\"\")"},
        {"CHR$", {Value(55296.0)}, "String(\"\")"},
        {"CHR$", {Value(0x110000)}, "String(\"\")"},
        {"CHR$", {Value(233)}, "String(\"" + kE + "\")"},
        {"ASC", {Value("")}, "Integer(0)"},
        {"ASC", {Value(kEuro)}, "Integer(8364)"},
        {"ASC", {Value(5.0)}, "Integer(53)"},
        {"TRIM$", {Value("\xE2\x80\x83 \t a b\n\xC2\xA0")}, "String(\"a b\")"},
        {"LTRIM$", {Value("  a ")}, "String(\"a \")"},
        {"RTRIM$", {Value("  a \xE3\x80\x80")}, "String(\"  a\")"},
        {"UCASE$",
         {Value("stra\xC3\x9F"
                "e")},
         "String(\"STRASSE\")"},
        {"LCASE$", {Value("\xC3\x89T\xC3\x89")}, "String(\"\xC3\xA9t\xC3\xA9\")"},
        {"LCASE$", {Value("ABC")}, "String(\"abc\")"},
        {"SPACE$", {Value(3.0)}, "String(\"   \")"},
        {"SPACE$", {Value(0.0)}, "String(\"\")"},
        {"STRING$", {Value(3.0), Value("xyz")}, "String(\"xxx\")"},
        {"STRING$", {Value(3.0), Value("")}, "String(\"   \")"},
        {"STRING$", {Value(2.0), Value(65.0)}, "String(\"AA\")"},
        {"STRING$", {Value(2.0), Value(55296)}, "String(\"  \")"},
        {"STRING$", {Value(-1.0), Value("x")}, "String(\"\")"},
        {"STRING$", {Value(2.0), Value(kEuro + "x")}, "String(\"" + kEuro + kEuro + "\")"},
        {"REPLACE$", {Value("aaa"), Value("aa"), Value("b")}, "String(\"ba\")"},
        {"REPLACE$", {Value("abc"), Value(""), Value("-")}, "String(\"-a-b-c-\")"},
        {"REPLACE$", {Value(kE + "b"), Value(""), Value("-")}, "String(\"-" + kE + "-b-\")"},
        {"REPLACE$", {Value(""), Value(""), Value("-")}, "String(\"-\")"},
        {"STR$", {Value(3.0)}, "String(\"3\")"},
        {"STR$", {Value(0.1)}, "String(\"0.1\")"},
        {"STR$", {Value(-7.0)}, "String(\"-7\")"},
        {"VAL", {Value(" 42 ")}, "Integer(42)"},
        {"VAL", {Value("+7")}, "Integer(7)"},
        {"VAL", {Value("3.5")}, "Float(3.5)"},
        {"VAL", {Value("1e3")}, "Float(1000.0)"},
        {"VAL", {Value("12abc")}, "Integer(0)"},
        {"VAL", {Value("")}, "Integer(0)"},
        {"VAL", {Value("99999999999999999999")}, "Float(1e20)"},
        {"VAL", {Value("-")}, "Integer(0)"},
        {"VAL", {Value(".5")}, "Float(0.5)"},
        {"VAL", {Value("5.")}, "Float(5.0)"},
        {"VAL", {Value("-Infinity")}, "Float(-inf)"},
        {"VAL", {Value("1 2")}, "Integer(0)"},
        {"HEX$", {Value(255.0)}, "String(\"FF\")"},
        {"HEX$", {Value(-1.0)}, "String(\"FFFFFFFFFFFFFFFF\")"},
        {"HEX$", {Value("abc")}, "String(\"0\")"},
        {"OCT$", {Value(8.0)}, "String(\"10\")"},
        {"OCT$", {Value(-1.0)}, "String(\"1777777777777777777777\")"},
        {"JOIN$", {Value(5.0), Value(",")}, "String(\"5\")"},
        {"MATCH", {Value("abc"), Value("a*")}, "Integer(1)"},
        {"MATCH", {Value("abc"), Value("A*")}, "Integer(0)"},
        {"MATCH", {Value("abc"), Value("*b")}, "Integer(0)"},
        {"MATCH", {Value("abc"), Value("*b*")}, "Integer(1)"},
        {"MATCH", {Value("a*c"), Value("a?c")}, "Integer(1)"},
        {"MATCH", {Value(""), Value("*")}, "Integer(1)"},
        {"MATCH", {Value(""), Value("?")}, "Integer(0)"},
        {"MATCH", {Value(kE), Value("?")}, "Integer(1)"},
        {"MATCH", {Value(kE + "b" + kE), Value("*" + kE)}, "Integer(1)"},
        {"MATCH", {Value(kE + kEuro), Value("?" + kE)}, "Integer(0)"},
        {"MATCH",
         {Value("\xFF"
                "a"),
          Value("?a")},
         "Integer(1)"},
        {"MATCH", {Value("\xFF"), Value("\xFE")}, "Integer(0)"},
        {"REGEX", {Value("abc123"), Value("[0-9]+")}, "Integer(1)"},
        {"REGEX", {Value("abc"), Value("[0-9]+")}, "Integer(0)"},
        {"REGEX", {Value("abc"), Value("(")}, "Integer(0)"},
        {"REGEX", {Value("abc"), Value("^b")}, "Integer(0)"},
        {"REGEX", {Value("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"), Value("(a+)+$")}, "Integer(0)"},
        {"REGEX", {Value("x"), Value("(((a{1000}){1000}){1000})")}, "Integer(0)"},
    };
    // VAL needs the whole trimmed text to be a number, else it gives Integer(0). HEX$ and OCT$
    // print -1 with all 64 bits set, as 16 F's or 22 octal digits. MATCH must cover the whole text
    // and is case-sensitive, while REGEX searches anywhere unless the pattern anchors. Failures
    // name the builtin and its argument debug texts.
    for (const Case& c : cases) {
        std::string args;
        for (const Value& v : c.args) args += v.debug_text() + " ";
        EXPECT_EQ(str(c.name, c.args).debug_text(), c.expected) << c.name << " " << args;
    }
}

// Texts longer than a value holds inline, where the positions of LEFT$,
// RIGHT$ and MID$ come from what the text knows of itself; each case runs on
// one text shared by all cases, so earlier cases leave positions behind.
TEST(BuiltinStrings, PositionsInLongMixedTexts) {
    // Four bytes that make one character, the widest in the mixed text.
    const std::string kSmile = "\xF0\x9F\x98\x80";
    // a b é c d € e f 😀 g h: 11 characters in 17 bytes.
    const Value mixed("ab" + kE + "cd" + kEuro + "ef" + kSmile + "gh");
    // Twenty ASCII letters, so character and byte positions coincide.
    const Value ascii("abcdefghijklmnopqrst");
    // A malformed byte counts as one character.
    const Value broken("ab\xFF" + kE + "cdefgh\x80");
    // text is a reference, so every case points at one of the three Values above, which outlive
    // the vector.
    struct PositionCase {
        const char* name;
        const Value& text;
        std::vector<Value> counts;
        std::string expected;
    };
    // MID$(mixed, 9, 2) takes characters 9 and 10, kSmile and g. RIGHT$(mixed, 9) skips 11 - 9 = 2
    // characters and so starts at kE. A length of 9.2e18 still returns the tail from character 2,
    // and a start of 1e30 returns empty text. broken counts as 11 characters, so RIGHT$ of 2 keeps
    // h and the stray last byte.
    const std::vector<PositionCase> cases = {
        {"MID$", mixed, {Value(9), Value(2)}, kSmile + "g"},
        {"MID$", mixed, {Value(3), Value(4)}, kE + "cd" + kEuro},
        {"MID$", mixed, {Value(6), Value(1)}, kEuro},
        {"MID$", mixed, {Value(0), Value(3)}, "ab" + kE},
        {"MID$", mixed, {Value(-5), Value(1)}, "a"},
        {"MID$", mixed, {Value(11), Value(5)}, "h"},
        {"MID$", mixed, {Value(12), Value(1)}, ""},
        {"MID$", mixed, {Value(9), Value(0)}, ""},
        {"MID$", mixed, {Value(9), Value(-1)}, ""},
        {"MID$", mixed, {Value(2), Value(9.2e18)}, "b" + kE + "cd" + kEuro + "ef" + kSmile + "gh"},
        {"MID$", mixed, {Value(1e30), Value(1)}, ""},
        {"MID$", mixed, {Value(4), Value(2)}, "cd"},
        {"LEFT$", mixed, {Value(3)}, "ab" + kE},
        {"LEFT$", mixed, {Value(0)}, ""},
        {"LEFT$", mixed, {Value(-1)}, ""},
        {"LEFT$", mixed, {Value(11)}, mixed.display_text()},
        {"LEFT$", mixed, {Value(99)}, mixed.display_text()},
        {"RIGHT$", mixed, {Value(3)}, kSmile + "gh"},
        {"RIGHT$", mixed, {Value(9)}, kE + "cd" + kEuro + "ef" + kSmile + "gh"},
        {"RIGHT$", mixed, {Value(11)}, mixed.display_text()},
        {"RIGHT$", mixed, {Value(12)}, mixed.display_text()},
        {"RIGHT$", mixed, {Value(0)}, ""},
        {"RIGHT$", mixed, {Value(-2)}, ""},
        {"MID$", ascii, {Value(19), Value(5)}, "st"},
        {"MID$", ascii, {Value(21), Value(1)}, ""},
        {"RIGHT$", ascii, {Value(2)}, "st"},
        {"RIGHT$", ascii, {Value(25)}, ascii.display_text()},
        {"LEFT$", ascii, {Value(25)}, ascii.display_text()},
        {"MID$", broken, {Value(3), Value(2)}, "\xFF" + kE},
        {"RIGHT$", broken, {Value(2)}, "h\x80"},
        {"LEFT$", broken, {Value(4)}, "ab\xFF" + kE},
    };
    for (const PositionCase& c : cases) {
        std::vector<Value> args{c.text};
        // The text goes first and the counts after it, in the order S, N or S, START, LEN.
        args.insert(args.end(), c.counts.begin(), c.counts.end());
        std::string counts;
        for (const Value& v : c.counts) counts += v.debug_text() + " ";
        EXPECT_EQ(str(c.name, args).display_text(), c.expected)
            << c.name << " " << c.text.debug_text() << " " << counts;
    }
}

// Display text of each element, so split results compare as plain strings.
std::vector<std::string> texts(const Value& array) {
    std::vector<std::string> out;
    for (const Value& v : array.as_array().elements()) out.push_back(v.display_text());
    return out;
}

// SPLIT$ keeps empty pieces between delimiters and after a trailing one. An empty text gives one
// empty piece with a delimiter but no pieces with an empty delimiter. Otherwise an empty delimiter
// splits into characters, keeping kE whole.
TEST(BuiltinStrings, SplitAndJoin) {
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(str("SPLIT$", {Value("a,b"), Value(",")})), (V{"a", "b"}));
    EXPECT_EQ(texts(str("SPLIT$", {Value("a,,b"), Value(",")})), (V{"a", "", "b"}));
    EXPECT_EQ(texts(str("SPLIT$", {Value("a,"), Value(",")})), (V{"a", ""}));
    EXPECT_EQ(texts(str("SPLIT$", {Value(""), Value(",")})), (V{""}));
    EXPECT_EQ(texts(str("SPLIT$", {Value(""), Value("")})), (V{}));
    EXPECT_EQ(texts(str("SPLIT$", {Value("a::b"), Value("::")})), (V{"a", "b"}));
    const Value chars = str("SPLIT$", {Value("a" + kE), Value("")});
    EXPECT_EQ(texts(chars), (V{"a", kE}));
    EXPECT_EQ(str("JOIN$", {chars, Value("-")}).display_text(), "a-" + kE);
    EXPECT_EQ(str("JOIN$", {Value(ArrayRef::new_1d({})), Value(",")}).display_text(), "");
    EXPECT_EQ(
        str("JOIN$", {Value(ArrayRef::new_1d({Value(1), Value(2.5)})), Value(", ")}).display_text(),
        "1, 2.5");
    // A 2 by 2 array of 1s. JOIN$ gives empty text for it below, unlike the 1-D cases.
    auto grid = ArrayRef::new_with_dimensions({2, 2}, Value(1));
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(str("JOIN$", {Value(*grid), Value(",")}).display_text(), "");
}

TEST(BuiltinStrings, ChrOfZeroIsOneNulCharacter) {
    const Value nul = str("CHR$", {Value(0)});
    ASSERT_TRUE(nul.is_string());
    // Compared with an explicit length of 1, because a plain "\0" literal would read as empty.
    EXPECT_EQ(nul.as_string(), std::string_view("\0", 1));
}

// The backtracking definition, kept here as the reference for the linear
// matcher.
bool reference_match(std::string_view t, std::string_view p) {
    // An empty pattern matches only an empty text.
    if (p.empty()) return t.empty();
    if (p[0] == '*') {
        std::size_t i = 0;
        while (i < p.size() && p[i] == '*') ++i;
        if (i == p.size()) return true;
        // Tries every split, with k from 0 through t.size(), so the star can match nothing or the
        // whole rest. This loop is what makes the definition exponential on near misses.
        for (std::size_t k = 0; k <= t.size(); ++k) {
            if (reference_match(t.substr(k), p.substr(i))) return true;
        }
        return false;
    }
    if (t.empty()) return false;
    // ? takes any one byte, not one character, which is why the exhaustive test below uses only
    // ASCII.
    if (p[0] != '?' && p[0] != t[0]) return false;
    return reference_match(t.substr(1), p.substr(1));
}

// all builds strings breadth-first: 1 + 2 + 4 + 8 + 16 + 32 = 63 texts and 1 + 4 + 16 + 64 + 256 =
// 341 patterns, so 21483 pairs are compared.
TEST(BuiltinStrings, WildcardMatchAgreesWithBacktrackingOnEveryShortCase) {
    // Every text over {a, b} up to length 5 against every pattern over
    // {a, b, ?, *} up to length 4.
    auto all = [](std::string_view alphabet, std::size_t max_len) {
        std::vector<std::string> out{""};
        // Walks by index rather than by iterator because push_back grows the vector being walked.
        // The loop ends once every string of max_len has been passed over without being extended.
        for (std::size_t start = 0; start < out.size(); ++start) {
            if (out[start].size() == max_len) continue;
            for (char c : alphabet) out.push_back(out[start] + c);
        }
        return out;
    };
    const auto textset = all("ab", 5);
    const auto patterns = all("ab?*", 4);
    for (const auto& t : textset) {
        for (const auto& p : patterns) {
            ASSERT_EQ(strings::wildcard_match(t, p), reference_match(t, p)) << t << " ~ " << p;
        }
    }
}

TEST(BuiltinStrings, WildcardMatchStaysFastOnNearMisses) {
    // Exponential for the backtracking definition; immediate here.
    const std::string text(20000, 'a');
    std::string pattern;
    // Thirty "*a" pairs followed by "*b" make a 62-character pattern whose every a is satisfied
    // long before the final b decides.
    for (int i = 0; i < 30; ++i) pattern += "*a";
    pattern += "*b";
    EXPECT_FALSE(strings::wildcard_match(text, pattern));
    EXPECT_TRUE(strings::wildcard_match(text + "b", pattern));
}

TEST(BuiltinStrings, TableHasTwentyFiveBuiltinsInOrder) {
    const auto table = strings::builtins();
    // The indices follow registration order: LEN at 0, MID$ at 3 and REPLACE$ at 14, the same
    // order as the registration test's list.
    ASSERT_EQ(table.size(), 25u);
    EXPECT_EQ(table.front().name, "LEN");
    EXPECT_EQ(table[3].name, "MID$");
    EXPECT_EQ(table[3].param_count, 3u);
    EXPECT_EQ(table[14].name, "REPLACE$");
    // The third name in REPLACE$(S, SEARCH, REPLACE).
    EXPECT_EQ(table[14].param_names()[2], "REPLACE");
    EXPECT_EQ(table.back().name, "DESERIALIZE$");
}

}  // namespace
}  // namespace vezezavor::builtins
