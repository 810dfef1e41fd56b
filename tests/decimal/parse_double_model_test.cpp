// ParseDouble against the parser's steps done literally under the model: every
// digit through MultiplyRounded and AddRounded, then ScaleByBuiltFactor and the
// store. ParseDouble keeps the mantissa as a plain integer while it can; these
// tests hold that shortcut to the model's results bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <velmoran/decimal.h>
#include "decimal/extended_number.h"
#include "decimal/power_of_ten_scaling.h"
#include "tests/decimal/parse_boundary_texts.h"
#include "tests/decimal/parse_scan_texts.h"

using namespace velmoran;

namespace {

constexpr ExtendedNumber kTen = {0xA000000000000000u, 3};

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

// The steps for a text whose corrected exponent and significant digits stay
// within the scaler's bound of 4932, with no shortcut; ParseDouble's
// signature: the stop position returned, the result untouched when nothing
// follows the sign.
const char* ParseLiterally(const char* text, double* result) {
  const char* c = text;
  bool negative = false;
  if (*c == '+' || *c == '-') negative = *c++ == '-';
  if (*c == '\0') return c;
  ExtendedNumber m = {0, 0};
  int64_t digitCount = 0, pointDigitCount = -1;
  for (;; ++c) {
    if (IsDigit(*c)) {
      m = AddRounded(MultiplyRounded(m, kTen), ExtendedFromInteger(static_cast<uint64_t>(*c - '0')));
      ++digitCount;
    } else if (*c == '.') {
      pointDigitCount = digitCount;
    } else {
      break;
    }
  }
  int64_t exponent = 0;
  bool exponentNegative = false;
  if (*c == 'e' || *c == 'E') {
    ++c;
    if (*c == '+' || *c == '-') exponentNegative = *c++ == '-';
    while (IsDigit(*c)) exponent = exponent * 10 + (*c++ - '0');
  }
  if (exponentNegative) exponent = -exponent;
  if (pointDigitCount >= 0) exponent -= digitCount - pointDigitCount;
  const uint64_t bits = DoubleBitsFromExtended(ScaleByBuiltFactor(m, static_cast<int32_t>(exponent)), negative);
  std::memcpy(result, &bits, sizeof bits);
  return c;
}

double ParseLiterally(const std::string& text) {
  double value = 0.0;
  ParseLiterally(text.c_str(), &value);
  return value;
}

void ExpectSameAsModel(const std::string& text) {
  double parsed = 0.0;
  ParseDouble(text.c_str(), &parsed);
  const double expected = ParseLiterally(text);
  ASSERT_EQ(std::bit_cast<uint64_t>(parsed), std::bit_cast<uint64_t>(expected))
      << '"' << text << "\" gave " << parsed << ", the model " << expected;
}

std::string RandomDigits(std::mt19937_64& generator, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + generator() % 10);
  return digits;
}

// Mantissas around the points where the integer shortcut changes its way of
// reading digits (2^53 / 10^k, below which k more digits need no rounding;
// 2^60, where the model's own operations take over) and around every power of
// two between, where a product or a sum may carry into a new leading bit;
// followed by up to three more digits, so that the following steps start from
// those values.
TEST(ParseDoubleModelTest, MantissasAroundTheRoundingBoundaries) {
  std::mt19937_64 generator(53);
  std::vector<uint64_t> bases = {900719925474099u * 10, 9007199254740992u / 10, 9007199254740992u / 100,
                                 9007199254740992u / 10000};
  for (int bit = 50; bit <= 63; ++bit) bases.push_back(uint64_t{1} << bit);
  for (uint64_t base : bases) {
    for (int64_t delta = -40; delta <= 40; ++delta) {
      const std::string head = std::to_string(base + static_cast<uint64_t>(delta));
      for (int extra = 0; extra <= 3; ++extra) {
        ExpectSameAsModel(head + RandomDigits(generator, extra));
        ExpectSameAsModel(head + std::string(static_cast<size_t>(extra), '9'));
        ExpectSameAsModel(head + std::string(static_cast<size_t>(extra), '5').append("e-20"));
      }
    }
  }
}

// ExpectSameAsModel for many texts, the first few differences reported.
void ExpectAllSameAsModel(const std::vector<std::string>& texts) {
  int failures = 0;
  for (const std::string& text : texts) {
    double parsed = 0.0;
    ParseDouble(text.c_str(), &parsed);
    const double expected = ParseLiterally(text);
    if (std::bit_cast<uint64_t>(parsed) == std::bit_cast<uint64_t>(expected)) continue;
    if (++failures <= 8) {
      ADD_FAILURE() << '"' << text << "\" gave " << parsed << " (bits 0x" << std::hex << std::bit_cast<uint64_t>(parsed)
                    << "), the model " << std::dec << expected << " (bits 0x" << std::hex
                    << std::bit_cast<uint64_t>(expected) << ")";
    }
  }
  EXPECT_EQ(failures, 0) << "of " << texts.size() << " texts";
}

// Mantissas of 17 to 26 digits at the limits of the mantissa loop, and
// corrected exponents at the edges of the scaler's tables
// (parse_boundary_texts.h).
TEST(ParseDoubleModelTest, MantissasOf17To26DigitsAtTheLoopsLimits) {
  ExpectAllSameAsModel(parse_boundary_texts::LongMantissas());
}

TEST(ParseDoubleModelTest, ExponentsAtTheTablesEdges) {
  ExpectAllSameAsModel(parse_boundary_texts::ExponentsAtTheTablesEdges());
}

// The scans' edges (parse_scan_texts.h): digit runs beside the characters
// next to them, and long exponents, every cut through both forms, stop
// positions included.
TEST(ParseDoubleModelTest, DigitRunsBesideTheirNeighbours) {
  parse_scan_texts::ExpectEveryCutAsReference(parse_scan_texts::DigitRunsBesideTheirNeighbours(), ParseLiterally);
}

TEST(ParseDoubleModelTest, LongExponents) {
  parse_scan_texts::ExpectEveryCutAsReference(parse_scan_texts::LongExponents(), ParseLiterally);
}

// Random texts of up to 60 digits with leading zeros, points, signs and
// exponents; the exponents span the double range and, for short mantissas,
// the whole range of the tables.
TEST(ParseDoubleModelTest, RandomTexts) {
  std::mt19937_64 generator(20261218);
  for (int sample = 0; sample < 300000; ++sample) {
    std::string text;
    const uint64_t shape = generator();
    if (shape % 4 == 0) text += (shape / 4 % 2 == 0) ? '-' : '+';
    if (shape / 8 % 4 == 0) text += std::string(generator() % 30, '0');
    const int digitCount = static_cast<int>(shape / 32 % 8 == 0 ? 1 + generator() % 60 : 1 + generator() % 20);
    std::string digits = RandomDigits(generator, digitCount);
    if (shape / 256 % 3 != 0) digits.insert(generator() % (digits.size() + 1), 1, '.');
    if (shape / 768 % 16 == 0) digits.insert(generator() % (digits.size() + 1), 1, '.');
    text += digits;
    switch (shape / 12288 % 4) {
      case 0:
        break;
      case 1:
        text.append("e").append(std::to_string(static_cast<int>(generator() % 701) - 350));
        break;
      case 2:
        text.append("E+").append(std::to_string(generator() % 330));
        break;
      case 3:
        text.append("e").append(std::to_string(static_cast<int>(generator() % 9001) - 4500));
        break;
    }
    ExpectSameAsModel(text);
  }
}

// Mantissas up to the bound of 4932 significant digits take the literal steps
// all the way, as do exponents up to 4932 after the point correction.
TEST(ParseDoubleModelTest, LongMantissasInsideTheBound) {
  std::mt19937_64 generator(4932);
  for (int count : {100, 1000, 4931, 4932}) {
    const std::string digits = RandomDigits(generator, count);
    const std::string text = std::string("1").append(digits, 1);
    ExpectSameAsModel(std::string(text).append("e-").append(std::to_string(count - 1)));
    ExpectSameAsModel(std::string(text).append("e-").append(std::to_string(std::min(count + 300, 4932))));
    ExpectSameAsModel(std::string("-0.00").append(text).append("e").append(std::to_string(count + 300)));
    ExpectSameAsModel(std::string(count, '9').append("e-").append(std::to_string(count)));
  }
  ExpectSameAsModel(std::string("4.").append(4930, '0').append("2"));
  ExpectSameAsModel(std::string("0.5").append(4931, '3').append("e4932"));
  ExpectSameAsModel(std::string("5").append(4000, '0').append("e-4932"));
}

}  // namespace
