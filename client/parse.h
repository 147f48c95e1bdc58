// The strict number syntax of every front door and its messages. Each function
// returns an empty text when the value is accepted, else the one-line message
// that names the option ("--octaves: 0 is out of range 1..2147483647").
#ifndef GLINTFX_CLIENT_PARSE_H
#define GLINTFX_CLIENT_PARSE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace glint::client {

enum class Parsed { kOk, kMalformed, kTooLarge, kTooSmall };

// Optional sign, then decimal digits or 0x and hex digits; nothing else.
Parsed ParseInteger(const std::string& text, int64_t* out);

// "lo..hi".
std::string RangeText(int64_t lo, int64_t hi);

std::string IntegerIn(const std::string& option, const std::string& text, int64_t lo, int64_t hi,
                      int64_t* out);

// A comma-separated list whose length is one of `counts` (any length when
// empty), each value in lo..hi.
std::string IntegerList(const std::string& option, const std::string& text,
                        const std::vector<size_t>& counts, int64_t lo, int64_t hi,
                        std::vector<int64_t>* out);

std::string DecimalIn(const std::string& option, const std::string& text, double lo, double hi,
                      double* out);

std::vector<std::string> Split(const std::string& text, char separator);

}  // namespace glint::client

#endif
