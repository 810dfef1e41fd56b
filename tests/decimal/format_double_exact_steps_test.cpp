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

TEST_F(FormatDoubleExactStepsTest, RandomFiniteDoubles) {
  std::mt19937_64 random(0x7E57AB1Eu);
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = random();
    if ((bits >> 52 & 0x7FF) == 0x7FF) bits &= ~(uint64_t{1} << 62);  // finite
    if ((bits << 1) != 0) Check(std::bit_cast<double>(bits));
  }
}

}  // namespace
