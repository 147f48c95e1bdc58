/*
 * Turns option text into numbers and refuses anything that isn't wholly a number within its range.
 * The option-level functions return a message that starts with the option's name, or "" on
 * success, and write their result only on success. Lists are split at commas and each part goes
 * through the same check as a single integer.
 */
#include "client/parse.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace glint::client {

// Takes an optional sign, then decimal digits or 0x and hexadecimal ones, with no spaces: "-0x10"
// is -16, and "010" is ten, not octal.
Parsed ParseInteger(const std::string& text, int64_t* out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches text without digits: "", "-" and "0x".
    if (i >= text.size()) return Parsed::kMalformed;
    int64_t value = 0;
    bool huge = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return Parsed::kMalformed;
        }
        // Far outside every range: keep checking the syntax, stop counting.
        if (!huge) value = value * base + digit;
        // Up to this limit, one more step of times 16 plus 15 can't overflow int64_t. The scan
        // goes on, so a long number with a stray letter is malformed rather than too large.
        huge = huge || value > (int64_t{1} << 40);
    }
    if (huge) return negative ? Parsed::kTooSmall : Parsed::kTooLarge;
    *out = negative ? -value : value;
    return Parsed::kOk;
}

std::string RangeText(int64_t lo, int64_t hi) {
    return std::to_string(lo) + ".." + std::to_string(hi);
}

std::string IntegerIn(const std::string& option, const std::string& text, int64_t lo, int64_t hi,
                      int64_t* out) {
    int64_t value = 0;
    switch (ParseInteger(text, &value)) {
        case Parsed::kOk:
            break;
        case Parsed::kMalformed:
            if (text.empty()) return option + ": empty value";
            return option + ": '" + text + "' is not an integer";
        case Parsed::kTooLarge:
            return option + ": " + text + " is too large (range " + RangeText(lo, hi) + ")";
        case Parsed::kTooSmall:
            return option + ": " + text + " is too small (range " + RangeText(lo, hi) + ")";
    }
    if (value < lo || value > hi)
        return option + ": " + text + " is out of range " + RangeText(lo, hi);
    *out = value;
    return "";
}

// Keeps empty parts: "1,,2" gives three and "" gives one, so IntegerIn can report the empty value.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string IntegerList(const std::string& option, const std::string& text,
                        const std::vector<size_t>& counts, int64_t lo, int64_t hi,
                        std::vector<int64_t>* out) {
    std::vector<std::string> parts = Split(text, ',');
    // An empty counts list accepts any number of values.
    bool countOk = counts.empty();
    for (size_t c : counts) countOk = countOk || parts.size() == c;
    if (!countOk) {
        std::string expected;
        for (size_t k = 0; k < counts.size(); ++k) {
            // Counts of 1, 2 and 4 read "1, 2 or 4".
            if (k > 0) expected += k + 1 == counts.size() ? " or " : ", ";
            expected += std::to_string(counts[k]);
        }
        return option + ": expected " + expected + " comma-separated values, got '" + text + "'";
    }
    // Collected apart, so a bad later part leaves *out as it was.
    std::vector<int64_t> values;
    for (const std::string& part : parts) {
        int64_t value = 0;
        std::string failure = IntegerIn(option, part, lo, hi, &value);
        if (!failure.empty()) return failure;
        values.push_back(value);
    }
    *out = std::move(values);
    return "";
}

std::string DecimalIn(const std::string& option, const std::string& text, double lo, double hi,
                      double* out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared first because strtod sets errno on a range error but doesn't reset it on success.
    errno = 0;
    double value = std::strtod(begin, &end);
    // The end test refuses trailing text such as "24fps", and isfinite refuses "inf" and "nan",
    // which strtod accepts. Empty text needs its own test, as there end equals begin.
    if (text.empty() || end != begin + text.size() || errno != 0 || !std::isfinite(value)) {
        return option + ": '" + text + "' is not a number";
    }
    if (value < lo || value > hi) {
        char range[64];
        std::snprintf(range, sizeof range, "%g..%g", lo, hi);
        return option + ": " + text + " is out of range " + range;
    }
    *out = value;
    return "";
}

}  // namespace glint::client
