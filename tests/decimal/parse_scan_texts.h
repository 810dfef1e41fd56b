// Texts at the edges of ParseDouble's scans, and the check that reads every
// cut of them through both forms against a reference, for the differential
// tests against the model's steps (every target) and the x87 unit (x86).
//
// DigitRunsBesideTheirNeighbours: runs of 1 to 20 digits as a mantissa's
// integer digits, its fraction digits and an exponent's digits, each
// position in turn followed by a character next to the digits in ASCII ("/"
// before "0", ":" after "9"), a space, or a byte of 0x80 or above (0x80 is
// caught only by the word-wide test's sum, 0xFF only by its difference),
// and, through the cuts, by the end of a bounded text. The scans read runs
// eight characters at a time, so a digit test one off lets a neighbour into
// a run only at some positions of the word ("1234567:" read as 12345680,
// "9:" as 100 to a given end).
//
// LongExponents: exponents of 1 to 25 digits, with leading zeros, and
// around the limits of int32, uint32, int64 and uint64, with either sign,
// after mantissas that put the result near the largest finite double and
// near the smallest subnormal; every cut of the exponent for the bounded
// form. An exponent read without its saturation, or wrapping, gives a zero
// for "1e9999999999999999999" and an infinity for "1e-9999999999999999999".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <velmoran/decimal.h>

namespace parse_scan_texts {

// A text and the first cut to check: the form to a given end is tried with
// `last` at every position from firstCut to the end of the text, the
// zero-terminated form on each of those prefixes.
struct ScanText {
  std::string text;
  size_t firstCut;
};

// Runs at each position after "", "-7." and "1.5e"; a point, digits and an
// exponent after the integer digits, an exponent after the fraction digits.
inline std::vector<ScanText> DigitRunsBesideTheirNeighbours() {
  const char* const contexts[][2] = {{"", ".5e+5"}, {"-7.", "e-5"}, {"1.5e", ""}};
  const char* const neighbours[] = {"/", ":", " ", "\x80", "\xFF"};
  const std::string digits = "31415926535897932384";
  std::vector<ScanText> texts;
  for (const auto& context : contexts) {
    const std::string before = context[0], after = context[1];
    for (size_t length = 1; length <= digits.size(); ++length) {
      const std::string run = digits.substr(0, length);
      texts.push_back({before + run + after, before.size()});
      for (const char* neighbour : neighbours) {
        for (size_t position = 0; position <= length; ++position) {
          std::string text = before + run + after;
          text.insert(before.size() + position, neighbour);
          texts.push_back({text, before.size()});
        }
      }
    }
  }
  return texts;
}

inline std::vector<ScanText> LongExponents() {
  // Near the largest finite double with the exponent 308 (291 for the
  // integer mantissa), near the smallest subnormal with -324 (-321).
  const char* const mantissas[] = {"1.7976931348623157", "-17976931348623157", "4.9406564584124654",
                                   "-0.0024703282292062328", "0"};
  std::vector<std::string> magnitudes;
  for (size_t length = 1; length <= 25; ++length) {
    magnitudes.push_back(std::string(length, '9'));
    magnitudes.push_back(std::string("1").append(length - 1, '0'));
    for (const char* value : {"291", "308", "309", "321", "324"}) {
      if (length >= std::strlen(value)) magnitudes.push_back(std::string(length - std::strlen(value), '0') + value);
    }
  }
  // Each limit, one below and one above, as written and behind leading zeros.
  for (const char* limit : {"2147483646", "2147483647", "2147483648", "4294967295", "4294967296", "4294967297",
                            "9223372036854775806", "9223372036854775807", "9223372036854775808",
                            "18446744073709551614", "18446744073709551615", "18446744073709551616"}) {
    magnitudes.push_back(limit);
    magnitudes.push_back(std::string(25 - std::strlen(limit), '0') + limit);
  }
  std::vector<ScanText> texts;
  for (const char* mantissa : mantissas) {
    for (const std::string& magnitude : magnitudes) {
      for (const char* sign : {"e", "E+", "e-"}) {
        texts.push_back({std::string(mantissa) + sign + magnitude, std::strlen(mantissa)});
      }
    }
  }
  return texts;
}

// A reference parse: ParseDouble's signature, as X87ParseDouble has it.
using ReferenceParse = const char* (*)(const char* text, double* result);

// A NaN neither parser produces: a result that still holds it was not
// written. Quiet, so that moving it through an x87 register keeps its bits.
constexpr uint64_t kUntouchedBits = 0x7FF8DEADBEEF5EEDu;

struct Reading {
  uint64_t bits;
  size_t stop;
};

// The reference's reading of `text`, with the exponent read as the unit
// reads it: saturated, not wrapped. Every exponent above 4000 (its digits'
// value) gives what 4000 gives: with the mantissas here, of at most 25
// digits, both are far beyond the double range, an infinity or a zero
// either way, and 4000 keeps the corrected exponent inside the model's bound
// of 4932, where the references' steps are the unit's. The references keep
// the exponent in 32 bits, as the steps do, and wrap it.
inline Reading ReadWithReference(const std::string& text, ReferenceParse reference) {
  constexpr const char* kSaturatedExponent = "4000";
  const auto isDigit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  const auto isOneOf = [&](size_t i, char a, char b) { return i < text.size() && (text[i] == a || text[i] == b); };
  // The exponent's digits by the grammar: sign, digits and points, "e" or
  // "E", sign, digits.
  size_t i = isOneOf(0, '+', '-') ? 1 : 0;
  while (isDigit(i) || (i < text.size() && text[i] == '.')) ++i;
  std::string read = text;
  size_t digitsBegin = 0, digitsEnd = 0;
  if (isOneOf(i, 'e', 'E')) {
    i += isOneOf(i + 1, '+', '-') ? 2 : 1;
    for (digitsBegin = i; isDigit(i);) ++i;
    digitsEnd = i;
    size_t significant = digitsBegin;
    while (significant < digitsEnd && text[significant] == '0') ++significant;
    const size_t length = digitsEnd - significant;
    if (length > 4 || (length == 4 && text.compare(significant, 4, kSaturatedExponent) > 0)) {
      read.replace(digitsBegin, digitsEnd - digitsBegin, kSaturatedExponent);
    } else {
      digitsEnd = 0;  // read as written
    }
  }
  double value;
  std::memcpy(&value, &kUntouchedBits, sizeof value);
  size_t stop = static_cast<size_t>(reference(read.c_str(), &value) - read.c_str());
  // A stop after the rewritten digits is the same character of the text.
  if (digitsEnd != 0 && stop >= digitsBegin + 4) stop = stop - 4 + (digitsEnd - digitsBegin);
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return {bits, stop};
}

// The text with the bytes that do not show, the space among them, as \xNN.
inline std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

// Every cut of every text through both forms of ParseDouble: the prefix up
// to the cut zero-terminated, alone at the end of an allocation, and the
// whole text, alone in an allocation of its size, to `last` at the cut.
// Both must stop where the reference stops on the prefix and store its bits,
// or leave the result untouched where it does. (A read past the terminator
// or the end of the allocation shows under the address sanitizer; a read at
// or past `last` inside the text shows in the result.)
inline void ExpectEveryCutAsReference(const std::vector<ScanText>& texts, ReferenceParse reference) {
  constexpr int kMaxReportedFailures = 8;
  int failures = 0;
  uint64_t checked = 0;
  for (const ScanText& row : texts) {
    const std::string& text = row.text;
    const std::unique_ptr<char[]> whole(new char[text.size()]);
    std::memcpy(whole.get(), text.data(), text.size());
    for (size_t cut = row.firstCut; cut <= text.size(); ++cut) {
      const std::string prefix = text.substr(0, cut);
      const Reading expected = ReadWithReference(prefix, reference);
      const std::unique_ptr<char[]> terminated(new char[cut + 1]);
      std::memcpy(terminated.get(), prefix.c_str(), cut + 1);
      for (const bool bounded : {false, true}) {
        ++checked;
        double value;
        std::memcpy(&value, &kUntouchedBits, sizeof value);
        const char* first = bounded ? whole.get() : terminated.get();
        const char* stop = bounded ? velmoran::ParseDouble(first, first + cut, &value)
                                   : velmoran::ParseDouble(first, &value);
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits == expected.bits && static_cast<size_t>(stop - first) == expected.stop) continue;
        if (++failures > kMaxReportedFailures) continue;
        ADD_FAILURE() << "\"" << Shown(prefix) << "\"" << (bounded ? " to its end, in \"" + Shown(text) + "\"" : "")
                      << ": ParseDouble stops at " << stop - first << " with bits 0x" << std::hex << bits
                      << ", the reference at " << std::dec << expected.stop << " with bits 0x" << std::hex
                      << expected.bits << " (0x" << kUntouchedBits << " is untouched)";
      }
    }
  }
  EXPECT_EQ(failures, 0) << failures << " of " << checked << " readings differ";
}

}  // namespace parse_scan_texts
