/*
 * Converts between numbers and text for the value layer: it formats integers and floats, parses
 * strings into int64_t or double with strict syntax checks, and upper-cases text. Float formatting
 * starts from std::to_chars' shortest round-trip scientific form. shortest_digits splits that form
 * into a digit string and a decimal exponent, which append_positional lays out in plain notation.
 * append_float_debug switches to a compacted scientific form for very large or very small
 * magnitudes. Parsing checks the whole string by hand before calling std::from_chars, then turns
 * out-of-range results into infinity or zero itself.
 */
#include "vezezavor/value/text.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace vezezavor {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// `lower_word` must already be lower case, since only `text` is folded; folding touches A-Z only,
// so bytes at or above 0x80 must match exactly.
bool equals_ignore_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower_word[i]) return false;
    }
    return true;
}

// Rewrites the exponent of to_chars' scientific text ("1.5e-05", "1e+16") as
// "e-5" / "e16".
void append_scientific(std::string& out, const char* first, const char* last) {
    // Example: "1.5e-05" copies "1.5", writes "e-", skips the leading zero and appends "5";
    // "1e+16" drops the plus and gives "1e16". Input with no 'e' is copied whole.
    const char* e = first;
    while (e != last && *e != 'e') ++e;
    out.append(first, e);
    if (e == last) return;
    out += 'e';
    const char* p = e + 1;
    if (p != last && *p == '-') {
        out += '-';
        ++p;
    } else if (p != last && *p == '+') {
        ++p;
    }
    while (p + 1 < last && *p == '0') ++p;
    out.append(p, last);
}

// The shortest round-trip digits of a finite value and its decimal exponent
// (value = 0.d1d2d3... * 10^(exponent + 1)), from to_chars' scientific form.
// Fixed form straight from to_chars would print the exact binary value of
// large numbers (1e23 as 99999999999999991611392), not the shortest digits.
struct ShortestDigits {
    bool negative = false;
    // Mantissa digits without the point; the shortest round-trip form of a double has at most 17,
    // well within 32.
    char digits[32];
    int count = 0;
    // Power of ten of the first digit, as written after 'e' by to_chars.
    int exponent = 0;
};

// Reads the sign, collects every character before 'e' except the point, then parses the exponent.
// Callers pass only finite non-zero values, whose to_chars text always contains an 'e'. Example:
// -1.5e-05 gives negative, digits "15", count 2 and exponent -5.
ShortestDigits shortest_digits(double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    ShortestDigits d;
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p != res.ptr && *p != 'e'; ++p) {
        if (*p != '.') d.digits[d.count++] = *p;
    }
    // Integer from_chars rejects a leading '+', so the pointer steps over it; a '-' is left for
    // from_chars to read.
    std::from_chars(p + 1 + (p[1] == '+'), res.ptr, d.exponent);
    return d;
}

// Plain positional notation of the shortest digits; `point_zero` adds ".0"
// to integral values.
void append_positional(std::string& out, double value, bool point_zero) {
    // Both callers handle NaN, infinities and zero first, so d holds at least one digit and a
    // non-zero leading digit.
    ShortestDigits d = shortest_digits(value);
    if (d.negative) out += '-';
    // Example: 123.45 gives digits "12345" and exponent 2, so "123" then ".45"; 1e23 gives the
    // single digit "1" and exponent 23, so the loop pads 23 zeros after it.
    if (d.exponent >= 0) {
        int int_len = d.exponent + 1;
        for (int i = 0; i < int_len; ++i) out += i < d.count ? d.digits[i] : '0';
        if (d.count > int_len) {
            out += '.';
            out.append(d.digits + int_len, d.digits + d.count);
        } else if (point_zero) {
            out += ".0";
        }
    } else {
        // Magnitude below 1: 0.00123 has exponent -3, giving "0." plus two zeros, then "123".
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out.append(d.digits, d.digits + d.count);
    }
}

}  // namespace

// Display form: NaN, inf or -inf for non-finite values, and zero keeps its sign without a
// fraction. All other values use positional notation and never scientific, so 2.0 prints "2" and
// 1e23 prints all 24 digits.
void append_float(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (value == 0.0) {
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    append_positional(out, value, false);
}

std::string format_float(double value) {
    std::string out;
    append_float(out, value);
    return out;
}

// The debug form always marks a float: integral values get ".0", and zero prints as "0.0" or
// "-0.0".
void append_float_debug(std::string& out, double value) {
    if (std::isnan(value) || std::isinf(value)) {
        append_float(out, value);
        return;
    }
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    double magnitude = std::fabs(value);
    // Outside [1e-4, 1e16) the compacted scientific form is used, so 9223372036854775807.0 prints
    // as "9.223372036854776e18".
    if (magnitude >= 1e16 || magnitude < 1e-4) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        append_scientific(out, buf, res.ptr);
        return;
    }
    append_positional(out, value, true);
}

void append_integer(std::string& out, std::int64_t value) {
    // 24 bytes hold the longest int64 text, the 20 characters of its minimum value.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// Accepts an optional sign followed by one or more ASCII digits and nothing else. Whitespace, a
// point or a value outside int64, such as "9223372036854775808", gives nullopt.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    std::size_t i = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
    // An empty string or a lone sign fails here, which also guarantees that text[0] exists below.
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (!is_digit(text[k])) return std::nullopt;
    }
    // from_chars takes a leading "-" but not a "+".
    std::string_view digits = text[0] == '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow comes back from from_chars as result_out_of_range and is returned as nullopt, not
    // clamped.
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Accepts case-insensitive inf, infinity or nan with an optional sign, or decimal digits with an
// optional point and exponent. At least one digit must appear around the point, so "1.", ".5" and
// "2e-3" pass the syntax check while ".", "1e" and "0x10" fail.
std::optional<double> parse_float(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    std::string_view body = text.substr(i);
    if (equals_ignore_case(body, "inf") || equals_ignore_case(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (equals_ignore_case(body, "nan")) {
        // The requested sign is carried onto the NaN's sign bit.
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
    }

    // Validate the decimal form ourselves: from_chars would also take hex
    // digits after "0x"-less input in some modes, "nan(...)" and the like.
    std::size_t k = i;
    std::size_t int_digits = 0;
    std::size_t frac_digits = 0;
    while (k < text.size() && is_digit(text[k])) ++k, ++int_digits;
    if (k < text.size() && text[k] == '.') {
        ++k;
        while (k < text.size() && is_digit(text[k])) ++k, ++frac_digits;
    }
    // A mantissa needs at least one digit on either side of the point.
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        ++k;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        std::size_t exp_digits = 0;
        while (k < text.size() && is_digit(text[k])) ++k, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    // Any trailing byte, whitespace included, rejects the text.
    if (k != text.size()) return std::nullopt;

    // text is non-empty here because a digit was found; the '+' is dropped since from_chars does
    // not take it.
    std::string_view number = text[0] == '+' ? text.substr(1) : text;
    double value = 0.0;
    auto res = std::from_chars(number.data(), number.data() + number.size(), value,
                               std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Out of range is either overflow or underflow: tell which from the
        // order of magnitude, (integer digits - index of the first non-zero
        // digit) + exponent.
        std::size_t p = i;
        long long int_len = 0;
        long long first_nonzero = -1;
        long long index = 0;
        bool seen_point = false;
        for (; p < text.size() && text[p] != 'e' && text[p] != 'E'; ++p) {
            if (text[p] == '.') {
                seen_point = true;
                continue;
            }
            if (!seen_point) ++int_len;
            if (first_nonzero < 0 && text[p] != '0') first_nonzero = index;
            ++index;
        }
        long long exponent = 0;
        if (p < text.size()) {
            std::string_view exp_text = text.substr(p + 1);
            bool exp_negative = !exp_text.empty() && exp_text[0] == '-';
            if (!exp_text.empty() && (exp_text[0] == '+' || exp_text[0] == '-')) {
                exp_text.remove_prefix(1);
            }
            for (char c : exp_text) {
                // Stops accumulating once the exponent passes 100000, far beyond any double's
                // range, so a long exponent string cannot overflow long long.
                if (exponent < 100000) exponent = exponent * 10 + (c - '0');
            }
            if (exp_negative) exponent = -exponent;
        }
        // Example: "1e400" gives 1 - 0 + 400 > 0, so infinity. "0.0001e-320" has one integer digit
        // and its first non-zero digit at index 4, giving 1 - 4 - 320 < 0, so zero. A mantissa of
        // only zeros never counts as overflow.
        bool overflow = first_nonzero >= 0 && int_len - first_nonzero + exponent > 0;
        double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -magnitude : magnitude;
    }
    if (res.ec != std::errc() || res.ptr != number.data() + number.size()) return std::nullopt;
    return value;
}

// Upper-cases ASCII in place. At the first byte at or above 0x80 it drops that partial work and
// converts the whole original text through ICU with the root locale, where full case mapping can
// change the length.
std::string to_upper(std::string_view text) {
    std::string out(text);
    bool ascii = true;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    if (ascii) return out;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toUpper(icu::Locale::getRoot());
    out.clear();
    // toUTF8String appends, hence the clear above.
    unicode.toUTF8String(out);
    return out;
}

}  // namespace vezezavor
