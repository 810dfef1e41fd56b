// FormatDouble, both builds, against its steps done in exact arithmetic
// (format_double_exact_steps.h), on the values whose texts a misrounded step
// changes: doubles nearest short decimals, and doubles whose scaled value
// lies next to a rounding boundary. Needs no x87 unit, so it runs on every
// target.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <velmoran/decimal.h>
#include "decimal/format_double_paths.h"
#include "decimal/power_of_ten_scaling.h"
#include "tests/decimal/format_double_exact_steps.h"
#include "tests/decimal/rounding_boundary_cases.h"
#include "tests/decimal/short_decimal_doubles.h"

using namespace velmoran;

namespace {

constexpr int kMaxReportedFailures = 8;
constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kSignificandMask = (uint64_t{1} << 52) - 1;

class FormatDoubleExactStepsTest : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(failureCount, 0u) << failureCount << " of " << checkedCount << " values differ";
  }

  void Check(double value) {
    ++checkedCount;
    const std::string expected = exact_steps::FormatDouble(value);
    CheckPath(value, expected, FormatDouble, "FormatDouble");
    CheckPath(value, expected, FormatDoubleWithBuiltFactors, "FormatDoubleWithBuiltFactors");
  }

  void CheckPath(double value, const std::string& expected, void (*format)(double, char*), const char* path) {
    char text[kFormatDoubleBufferSize];
    format(value, text);
    if (expected == text) return;
    if (++failureCount > kMaxReportedFailures) return;
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.17g", value);
    ADD_FAILURE() << shown << " (bits 0x" << std::hex << std::bit_cast<uint64_t>(value) << "): " << path << " \""
                  << text << "\", the exact steps \"" << expected << "\"";
  }

  uint64_t checkedCount = 0;
  uint64_t failureCount = 0;
};

TEST_F(FormatDoubleExactStepsTest, DoublesNearestShortDecimals) {
  for (double value : short_decimal_doubles::Family()) Check(value);
}

// The odd part of the model's factor 10^k.
uint64_t OddPartOfFactor(int k) {
  const uint64_t significand = exact_steps::Factor(static_cast<uint32_t>(k)).significand;
  return significand >> std::countr_zero(significand);
}

// Doubles x whose scaled value, x times or divided by the factor 10^|16 - n|
// that their estimate n chooses, lies next to a 53-bit midpoint or a 53-bit
// number at distances of every bit position (rounding_boundary_cases.h), over
// the whole range, half of them where the fixed layout shows all 17 digits.
TEST_F(FormatDoubleExactStepsTest, ScaledValuesNextToRoundingBoundaries) {
  constexpr uint64_t kTwoTo52 = uint64_t{1} << 52;
  std::mt19937_64 random(0x3A5CA1EDu);
  std::vector<uint64_t> oddParts(340, 1);
  for (int k = 1; k < 340; ++k) oddParts[static_cast<size_t>(k)] = OddPartOfFactor(k);
  for (int placed = 0; placed < 200000;) {
    const int32_t e2 = random() % 2 != 0 ? -50 + static_cast<int32_t>(random() % 107)
                                         : -1022 + static_cast<int32_t>(random() % 2046);
    const int k = 16 - exact_steps::Estimate(e2);
    if (k == 0) continue;
    const uint64_t odd = oddParts[static_cast<size_t>(k < 0 ? -k : k)];
    uint64_t m = 0;
    int shift = 0;
    const bool found = k > 0 ? rounding_boundary::PlaceProduct(random, odd, kTwoTo52, 2 * kTwoTo52, &m)
                             : rounding_boundary::PlaceQuotient(random, odd, kTwoTo52, 2 * kTwoTo52, &m, &shift);
    if (!found) continue;
    const uint64_t sign = random() % 2 == 0 ? 0 : kSignBit;
    Check(std::bit_cast<double>(sign | static_cast<uint64_t>(e2 + 1023) << 52 | (m & kSignificandMask)));
    ++placed;
  }
}

// The model's factors 10^k times powers of two, and small odd multiples of
// them: quotients that are exact, which the division through a reciprocal
// estimates one unit short and corrects, some of them from just below 2^63
// to 2^63 itself, where the quotient's normalization changes.
TEST_F(FormatDoubleExactStepsTest, ExactQuotients) {
  for (int k = 1; k <= 308; ++k) {
    const ExtendedNumber factor = exact_steps::Factor(static_cast<uint32_t>(k));
    const uint64_t odd = OddPartOfFactor(k);
    for (uint64_t multiple : {1, 3, 5, 7, 9, 15, 625}) {
      if (rounding_boundary::BitLength(odd) + rounding_boundary::BitLength(multiple) > 54) continue;
      const uint64_t product = odd * multiple;
      if (product >> 53 != 0) continue;
      const int zeros = std::countl_zero(product);
      // product * 2^t for binary exponents about that of 10^(k + 16).
      const int32_t top = factor.exponent + 53;
      for (int32_t e2 = top - 4; e2 <= top + 4 && e2 <= 1023; ++e2) {
        const uint64_t significand = product << zeros >> 11;  // 53 bits, bit 52 set
        Check(std::bit_cast<double>(static_cast<uint64_t>(e2 + 1023) << 52 | (significand & kSignificandMask)));
      }
    }
  }
}

// The small build divides with the model's 128-by-64-bit division, whose
// remainder decides the rounding only where the quotient's dropped bits are
// exactly one half; format_double.cpp says why no text depends on it. For
// the divisions by 10^1 to 10^4 (an estimate of 17, whose text may turn
// fixed after the times-10 step, to 20) it decides nothing: the dropped bits
// and the remainder of a dividend's significand over the factor's repeat
// with the significand modulo 5^k * 2^11, and every residue is tried, for
// quotients of either length (64 bits from the factor's own significand on,
// 63 below).
TEST(FormatDoubleSmallBuild, DivisionsByTenToTheFourAtMostAreNeverDecidedByTheirRemainder) {
  for (uint32_t k = 1; k <= 4; ++k) {
    const ExtendedNumber factor = exact_steps::Factor(k);
    uint64_t period = 2048;
    for (uint32_t i = 0; i < k; ++i) period *= 5;
    for (uint64_t start : {uint64_t{1} << 52, factor.significand >> 11}) {
      for (uint64_t significand = start; significand < start + period; ++significand) {
        const ExtendedNumber x = {significand << 11, 80};
        const ExtendedNumber with = exact_steps::Quotient(x, factor, true);
        const ExtendedNumber without = exact_steps::Quotient(x, factor, false);
        ASSERT_TRUE(with.significand == without.significand && with.exponent == without.exponent)
            << "significand 0x" << std::hex << significand << " / 10^" << std::dec << k;
      }
    }
  }
}

// From 10^2 on the texts are scientific: seven digits, which two neighbouring
// quotients can only show differently where a multiple of 10^10 lies
// between them. The doubles nearest multiples of 10^10 (or of 10^9, which
// the times-10 step brings there) times each factor 10^2 ... 10^292, and
// their neighbours: both builds give the exact steps' text, which is the same
// when the division ignores its remainder; and where the remainder does
// decide the quotient, the small build's scaling gives the exact one.
TEST_F(FormatDoubleExactStepsTest, TheSmallBuildsTextsDoNotDependOnTheRemainder) {
  std::mt19937_64 random(0x51C4B17u);
  int decided = 0;
  for (int k = 2; k <= 292; ++k) {
    const ExtendedNumber factor = exact_steps::Factor(static_cast<uint32_t>(k));
    for (int i = 0; i < 300; ++i) {
      // A multiple of 10^10 in [10^16, 10^17) or of 10^9 in [10^15, 10^16).
      const uint64_t multiple = 1000000 + random() % 9000000;
      const uint64_t target = multiple * (i % 2 == 0 ? 10000000000u : 1000000000u);
      const int zeros = std::countl_zero(target);
      const ExtendedNumber nearest = exact_steps::Product({target << zeros, 63 - zeros}, factor);
      if (nearest.exponent > 1023) continue;
      const uint64_t bits =
          static_cast<uint64_t>(nearest.exponent + 1023) << 52 | (nearest.significand >> 11 & kSignificandMask);
      for (uint64_t candidate = bits - 2; candidate <= bits + 2; ++candidate) {
        const double value = std::bit_cast<double>(candidate);
        if (!(value < 1.7976931348623157e308)) continue;
        Check(value);
        const std::string text = exact_steps::FormatDouble(value, true);
        EXPECT_EQ(text, exact_steps::FormatDouble(value, false))
            << value << " (bits 0x" << std::hex << candidate << ")";
        const ExtendedNumber x = {((candidate & kSignificandMask) | uint64_t{1} << 52) << 11,
                                  static_cast<int32_t>(candidate >> 52) - 1023};
        const int32_t n = exact_steps::Estimate(x.exponent);
        const ExtendedNumber with = exact_steps::Scale(x, 16 - n, true);
        const ExtendedNumber without = exact_steps::Scale(x, 16 - n, false);
        if (with.significand == without.significand) continue;
        ++decided;
        const ExtendedNumber scaled = ScaleByBuiltFactor(x, 16 - n);
        EXPECT_TRUE(scaled.significand == with.significand && scaled.exponent == with.exponent)
            << value << " (bits 0x" << std::hex << candidate << ") divided by 10^" << std::dec << n - 16
            << ": significand 0x" << std::hex << scaled.significand << ", exactly 0x" << with.significand;
      }
    }
  }
  // The remainder did decide some of these quotients, so the texts above
  // show that it decides none of theirs.
  EXPECT_GT(decided, 50);
}

TEST_F(FormatDoubleExactStepsTest, RandomFiniteDoubles) {
  std::mt19937_64 random(0x7E57AB1Eu);
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = random();
    if ((bits >> 52 & 0x7FF) == 0x7FF) bits &= ~(uint64_t{1} << 62);  // finite
    if ((bits << 1) != 0) Check(std::bit_cast<double>(bits));
  }
}

}  // namespace
