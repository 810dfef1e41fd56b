// FormatDouble against the x87 unit running the same steps, byte for byte,
// on deterministic pseudo-random doubles from every region the layouts and
// roundings treat differently. Both builds of the formatter are held to the
// reference: FormatDouble, with precomputed factors, and the built factors
// of the Windows program.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <velmoran/decimal.h>
#include "decimal/decimal_exponent_estimate.h"
#include "decimal/format_double_paths.h"
#include "tests/decimal/format_double_exact_steps.h"
#include "tests/decimal/rounding_boundary_cases.h"
#include "tests/decimal/short_decimal_doubles.h"
#include "tests/x87/x87_reference.h"

using namespace velmoran;

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kExponentMask = uint64_t{0x7FF} << 52;
constexpr uint64_t kSignificandMask = (uint64_t{1} << 52) - 1;
constexpr uint64_t kLargestFiniteBits = 0x7FEFFFFFFFFFFFFFu;
constexpr int kMaxReportedFailures = 8;

class FormatDoubleX87Test : public testing::Test {
 protected:
  void SetUp() override {
    if (!kHaveX87Reference) GTEST_SKIP() << "this processor has no x87 unit to compare with";
  }

  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_EQ(failureCount, 0u) << failureCount << " of " << checkedCount << " values differ";
  }

  void Check(double value) {
    ++checkedCount;
    char reference[kFormatDoubleBufferSize];
    X87FormatDouble(value, reference);
    CheckPath(value, reference, FormatDouble, "FormatDouble");
    CheckPath(value, reference, FormatDoubleWithBuiltFactors, "FormatDoubleWithBuiltFactors");
  }

  void CheckPath(double value, const char* reference, void (*format)(double, char*), const char* path) {
    char text[kFormatDoubleBufferSize];
    format(value, text);
    if (std::strcmp(text, reference) == 0) return;
    if (++failureCount > kMaxReportedFailures) return;
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.17g", value);
    ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<uint64_t>(value) << " (" << shown
                  << "): " << path << " \"" << text << "\", x87 \"" << reference << "\"";
  }

  void CheckBits(uint64_t bits) { Check(std::bit_cast<double>(bits)); }

  uint64_t checkedCount = 0;
  uint64_t failureCount = 0;
};

// A double in [0, 1) from the top 53 bits of a draw.
double UnitInterval(uint64_t draw) { return static_cast<double>(draw >> 11) * 0x1p-53; }

TEST_F(FormatDoubleX87Test, RandomFiniteBitPatterns) {
  constexpr uint64_t kSeed = 0x6A09E667F3BCC908u;
  std::mt19937_64 random(kSeed);
  for (int i = 0; i < 600000; ++i) {
    uint64_t bits = random();
    if ((bits & kExponentMask) == kExponentMask) bits &= ~(uint64_t{1} << 62);  // finite
    CheckBits(bits);
  }
}

// Binary exponents -54 to 56 hold every value whose layout is fixed or
// integer, and the scientific values just beyond.
TEST_F(FormatDoubleX87Test, RandomBitPatternsAroundTheFixedRange) {
  constexpr uint64_t kSeed = 0xBB67AE8584CAA73Bu;
  constexpr uint64_t kLowestBiasedExponent = 1023 - 54;
  constexpr uint64_t kExponentCount = 111;
  std::mt19937_64 random(kSeed);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t draw = random();
    const uint64_t biasedExponent = kLowestBiasedExponent + random() % kExponentCount;
    CheckBits((draw & (kSignBit | kSignificandMask)) | biasedExponent << 52);
  }
}

// Every binary exponent from -1074 to 1023, the estimate's whole input
// range: both ends of each binade and random values between.
TEST_F(FormatDoubleX87Test, EveryBinaryExponent) {
  constexpr uint64_t kSeed = 0x1F83D9ABFB41BD6Bu;
  std::mt19937_64 random(kSeed);
  for (int length = 1; length <= 52; ++length) {  // subnormals: 2^(length - 1075) and up
    const uint64_t lowest = uint64_t{1} << (length - 1);
    CheckBits(lowest);
    CheckBits(2 * lowest - 1);
    for (int i = 0; i < 16; ++i) CheckBits(lowest | (random() & (lowest - 1)));
  }
  for (uint64_t biasedExponent = 1; biasedExponent <= 2046; ++biasedExponent) {
    CheckBits(biasedExponent << 52);
    CheckBits(biasedExponent << 52 | kSignificandMask);
    for (int i = 0; i < 16; ++i) CheckBits(biasedExponent << 52 | (random() & kSignificandMask));
  }
}

TEST_F(FormatDoubleX87Test, Subnormals) {
  constexpr uint64_t kSeed = 0x3C6EF372FE94F82Bu;
  std::mt19937_64 random(kSeed);
  for (uint64_t bits = 1; bits <= 1000; ++bits) CheckBits(bits);
  for (uint64_t bits = kSignificandMask - 1000; bits <= kSignificandMask; ++bits) CheckBits(bits);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t draw = random();
    // A random length too, so that the small subnormals are not all but absent.
    const uint64_t significand = (draw & kSignificandMask) >> (random() % 52);
    CheckBits((draw & kSignBit) | (significand == 0 ? 1 : significand));
  }
}

// 2^52 is where the integer layout ends; around it whole numbers take
// either layout, and random whole numbers of every length try the integer
// layout's leading-zero drop at each digit count.
TEST_F(FormatDoubleX87Test, WholeNumbers) {
  constexpr uint64_t kSeed = 0xA54FF53A5F1D36F1u;
  constexpr int64_t kTwoTo52 = int64_t{1} << 52;
  for (int64_t k = -50000; k <= 50000; ++k) Check(static_cast<double>(kTwoTo52 + k));
  for (int64_t k = 0; k <= 20000; ++k) Check(static_cast<double>((kTwoTo52 << 1) + 2 * k));
  std::mt19937_64 random(kSeed);
  for (int i = 0; i < 100000; ++i) {
    const int length = 1 + static_cast<int>(random() % 64);
    const uint64_t whole = (random() | kSignBit) >> (64 - length);
    Check(static_cast<double>(whole));
  }
}

// The doubles nearest each power of ten from 1e-323 to 1e308 and 64 ulps
// either side: where the estimate is one too high, where y lands on exactly
// 10^16 and where the times-10 step is taken.
TEST_F(FormatDoubleX87Test, NeighboursOfPowersOfTen) {
  constexpr int64_t kUlpsEachSide = 64;
  for (int k = -323; k <= 308; ++k) {
    const std::string literal = "1e" + std::to_string(k);
    const int64_t nearest = static_cast<int64_t>(
        std::bit_cast<uint64_t>(std::strtod(literal.c_str(), nullptr)));
    for (int64_t delta = -kUlpsEachSide; delta <= kUlpsEachSide; ++delta) {
      const int64_t bits = nearest + delta;
      if (bits < 1 || bits > static_cast<int64_t>(kLargestFiniteBits)) continue;
      CheckBits(static_cast<uint64_t>(bits));
      CheckBits(static_cast<uint64_t>(bits) | kSignBit);
    }
  }
}

// The odd part of the model's factor 10^k (53 bits at most), read from the
// reference: "1e<k>" is 1 * 10^k, which the store leaves exact for k <= 308.
uint64_t OddPartOfFactor(int k) {
  double factor = 0.0;
  X87ParseDouble(("1e" + std::to_string(k)).c_str(), &factor);
  const uint64_t significand = (std::bit_cast<uint64_t>(factor) & kSignificandMask) | uint64_t{1} << 52;
  return significand >> std::countr_zero(significand);
}

// A million doubles x whose scaled value, x times or divided by the factor
// 10^|16 - n| that their decimal exponent estimate n chooses, lies next to a
// 53-bit midpoint or a 53-bit number, at distances of every bit position of
// the exact result: three in four from binary exponents -50 to 56, where the
// fixed layout shows all 17 digits and with them the last bit of the scaled
// value, the others from the whole range.
TEST_F(FormatDoubleX87Test, ScaledValuesNextToRoundingBoundaries) {
  constexpr uint64_t kSeed = 0x8F1BBCDCBB6B6E45u;
  constexpr uint64_t kTwoTo52 = uint64_t{1} << 52;
  constexpr int kPlacedCount = 1000000;
  std::mt19937_64 random(kSeed);
  std::vector<uint64_t> oddParts(309, 1);
  for (int k = 1; k <= 308; ++k) oddParts[k] = OddPartOfFactor(k);
  for (int placed = 0; placed < kPlacedCount;) {
    const int32_t e2 = random() % 4 != 0 ? -50 + static_cast<int32_t>(random() % 107)
                                         : -960 + static_cast<int32_t>(random() % 1984);
    const int k = 16 - EstimateDecimalExponent(e2);
    if (k == 0 || k > 308) continue;
    uint64_t m = 0;
    int shift = 0;
    const bool found = k > 0 ? rounding_boundary::PlaceProduct(random, oddParts[k], kTwoTo52, 2 * kTwoTo52, &m)
                             : rounding_boundary::PlaceQuotient(random, oddParts[-k], kTwoTo52, 2 * kTwoTo52,
                                                                &m, &shift);
    if (!found) continue;
    const uint64_t sign = random() % 2 == 0 ? 0 : kSignBit;
    CheckBits(sign | static_cast<uint64_t>(e2 + 1023) << 52 | (m & kSignificandMask));
    ++placed;
  }
}

// The doubles nearest short decimals (short_decimal_doubles.h), whose
// scaled values lie a few units from round numbers; the formatter tests'
// exact steps are held to the x87 unit on them too, so that the tests
// without an x87 unit compare with a reference that agrees with it.
TEST_F(FormatDoubleX87Test, DoublesNearestShortDecimals) {
  for (double value : short_decimal_doubles::Family()) {
    Check(value);
    char reference[kFormatDoubleBufferSize];
    X87FormatDouble(value, reference);
    CheckPath(value, reference, [](double v, char* out) {
      const std::string text = exact_steps::FormatDouble(v);
      std::memcpy(out, text.c_str(), text.size() + 1);
    }, "the exact steps");
  }
}

TEST_F(FormatDoubleX87Test, FrameRates) {
  constexpr uint64_t kSeed = 0x510E527FADE682D1u;
  std::mt19937_64 random(kSeed);
  for (int i = 0; i < 200000; ++i) Check(0.5 + UnitInterval(random()) * 9999.5);
  // The samples themselves: 1000 divided by a stored interval.
  for (int interval = 1; interval <= 100000; ++interval) Check(1000.0 / interval);
}

// Rates as the meter produces them: r = (1000 / i + 19 r) * 0.05, each step
// rounded to double, over runs of jittered frame intervals with an
// occasional long stall, each run starting from 0 as after window creation.
TEST_F(FormatDoubleX87Test, SmoothedFrameRates) {
  constexpr uint64_t kSeed = 0x9B05688C2B3E6C1Fu;
  std::mt19937_64 random(kSeed);
  for (int run = 0; run < 200; ++run) {
    const int64_t typicalInterval = 1 + static_cast<int64_t>(random() % 100);
    double rate = 0.0;
    for (int frame = 0; frame < 1000; ++frame) {
      int64_t interval = typicalInterval + static_cast<int64_t>(random() % 7) - 3;
      if (random() % 100 == 0) interval = 1 + static_cast<int64_t>(random() % 60000);
      if (interval < 1) interval = 1;
      const double sample = 1000.0 / static_cast<double>(interval);
      const double history = rate * 19.0;
      const double sum = sample + history;
      rate = sum * 0.05;
      Check(rate);
    }
  }
}

}  // namespace
