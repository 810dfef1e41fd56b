// ParseDouble against the x87 unit running the same steps: the same stop
// position, and the same stored bits or the result left untouched, on
// deterministic pseudo-random texts. Every text stays within the model's
// bounds (decimal exponent magnitude below 4933 after the point correction,
// fewer than 4933 significant mantissa digits), where the steps are exact
// to the model.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "decimal/decimal.h"
#include "tests/x87/x87_reference.h"

namespace {

// A quiet NaN with a payload neither parser produces; quiet, so that moving
// it through an x87 register on i386 keeps its bits.
constexpr uint64_t kUntouchedBits = 0x7FF8DEADBEEF5EEDu;
constexpr int kMaxReportedFailures = 8;
constexpr size_t kMaxShownLength = 120;

class ParseDoubleX87Test : public testing::Test {
 protected:
  void SetUp() override {
    if (!kHaveX87Reference) GTEST_SKIP() << "this processor has no x87 unit to compare with";
  }

  void TearDown() override {
    if (IsSkipped()) return;
    EXPECT_EQ(failureCount, 0u) << failureCount << " of " << checkedCount << " texts differ";
  }

  void Check(const std::string& text) {
    ++checkedCount;
    double value = std::bit_cast<double>(kUntouchedBits);
    double reference = value;
    const char* stop = ParseDouble(text.c_str(), &value);
    const char* referenceStop = X87ParseDouble(text.c_str(), &reference);
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint64_t referenceBits = std::bit_cast<uint64_t>(reference);
    if (stop - text.c_str() == referenceStop - text.c_str() && bits == referenceBits) return;
    if (++failureCount > kMaxReportedFailures) return;
    const std::string shown = text.size() <= kMaxShownLength
                                  ? text
                                  : text.substr(0, kMaxShownLength) + "... (" +
                                        std::to_string(text.size()) + " characters)";
    ADD_FAILURE() << "\"" << shown << "\": ParseDouble stops at " << stop - text.c_str()
                  << " with bits 0x" << std::hex << bits << ", x87 stops at " << std::dec
                  << referenceStop - text.c_str() << " with bits 0x" << std::hex
                  << referenceBits << " (0x" << kUntouchedBits << " is untouched)";
  }

  uint64_t checkedCount = 0;
  uint64_t failureCount = 0;
};

// Draws from one generator, in the shapes the texts are built from.
class TextPieces {
 public:
  explicit TextPieces(uint64_t seed) : random(seed) {}

  uint64_t Below(uint64_t bound) { return random() % bound; }
  bool OneIn(uint64_t n) { return Below(n) == 0; }

  std::string Digits(size_t count) {
    std::string digits(count, '0');
    for (char& digit : digits) digit = static_cast<char>('0' + Below(10));
    return digits;
  }

  // Nothing, "+" or "-".
  std::string Sign() {
    static const char* const kSigns[] = {"", "+", "-"};
    return kSigns[Below(3)];
  }

  // "e" or "E", an optional sign and |exponent| <= bound, sometimes with
  // leading zeros.
  std::string Exponent(uint64_t bound) {
    std::string text = OneIn(2) ? "e" : "E";
    text += Sign();
    if (OneIn(8)) text += std::string(1 + Below(3), '0');
    return text + std::to_string(Below(bound + 1));
  }

  // Inserts `count` points at random places, the ends included.
  void InsertPoints(std::string& mantissa, int count) {
    for (int i = 0; i < count; ++i) mantissa.insert(Below(mantissa.size() + 1), 1, '.');
  }

 private:
  std::mt19937_64 random;
};

// Signs, 1 to 40 digits, up to three points anywhere, exponents up to 400
// with or without a sign, and sometimes a stray character after it all.
TEST_F(ParseDoubleX87Test, ShortRandomTexts) {
  constexpr uint64_t kSeed = 0x428A2F98D728AE22u;
  static const char kStray[] = "x eE+-.\t#0";
  TextPieces pieces(kSeed);
  for (int i = 0; i < 200000; ++i) {
    std::string mantissa = pieces.Digits(1 + pieces.Below(40));
    const uint64_t pointDraw = pieces.Below(20);
    pieces.InsertPoints(mantissa, pointDraw < 8 ? 0 : pointDraw < 17 ? 1 : 2 + (pointDraw & 1));
    std::string text = pieces.Sign() + mantissa;
    if (pieces.OneIn(2)) text += pieces.Exponent(400);
    if (pieces.OneIn(5)) text += kStray[pieces.Below(sizeof kStray - 1)];
    Check(text);
  }
}

// Mantissas of 41 to 3000 digits, sometimes after up to 1000 leading zeros,
// with or without a point and an exponent: digits far beyond the
// seventeenth, and mantissas far beyond the double range before the
// exponent applies. At most 4000 digits and an exponent up to 400 keep the
// corrected exponent below 4400 in magnitude.
TEST_F(ParseDoubleX87Test, LongMantissas) {
  constexpr uint64_t kSeed = 0x7137449123EF65CDu;
  TextPieces pieces(kSeed);
  for (int i = 0; i < 4000; ++i) {
    std::string mantissa = pieces.Digits(41 + pieces.Below(2960));
    if (pieces.OneIn(4)) mantissa.insert(0, std::string(pieces.Below(1001), '0'));
    if (!pieces.OneIn(4)) pieces.InsertPoints(mantissa, 1);
    std::string text = pieces.Sign() + mantissa;
    if (pieces.OneIn(2)) text += pieces.Exponent(400);
    Check(text);
  }
  // Runs of one digit, whose sums keep rounding the same way.
  for (const char digit : {'1', '5', '9'}) {
    for (size_t length : {100, 1000, 4000}) {
      const std::string run(length, digit);
      Check(run);
      Check("0." + run);
      Check(run + "e-400");
      Check("." + run + "e400");
    }
  }
}

// Corrected exponents out to the bounds, from short mantissas behind up to
// 4000 zeros after the point and exponents of up to four digits that the
// point correction brings back: a third anywhere within the bounds, the rest
// where results meet the double range's ends, the subnormals among them.
TEST_F(ParseDoubleX87Test, CorrectedExponentsUpToTheBounds) {
  constexpr uint64_t kSeed = 0x3956C25BF348B538u;
  constexpr int64_t kBound = 4932;
  TextPieces pieces(kSeed);
  for (int i = 0; i < 30000; ++i) {
    const std::string digits = pieces.Digits(1 + pieces.Below(20));
    const int64_t zeros = static_cast<int64_t>(pieces.OneIn(50) ? pieces.Below(4001) : pieces.Below(50));
    const int64_t corrected = pieces.OneIn(3)
                                  ? static_cast<int64_t>(pieces.Below(2 * kBound + 1)) - kBound
                                  : static_cast<int64_t>(pieces.Below(700)) - 360;
    // The digits after the point lower the written exponent by their count.
    const int64_t written = corrected + zeros + static_cast<int64_t>(digits.size());
    std::string text = pieces.Sign() + "0." + std::string(static_cast<size_t>(zeros), '0') + digits;
    text += pieces.OneIn(2) ? 'e' : 'E';
    text += std::to_string(written);
    Check(text);
  }
}

// What FormatDouble writes reads back under the same model.
TEST_F(ParseDoubleX87Test, FormattedDoubles) {
  constexpr uint64_t kSeed = 0xB5C0FBCFEC4D3B2Fu;
  constexpr uint64_t kExponentMask = uint64_t{0x7FF} << 52;
  std::mt19937_64 random(kSeed);
  char text[kFormatDoubleBufferSize];
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = random();
    // Every other value from binary exponents -54 to 56, where the fixed
    // layout gives up to 17 digits.
    if (i % 2 == 1) bits = (bits & ~kExponentMask) | (969 + random() % 111) << 52;
    if ((bits & kExponentMask) == kExponentMask) bits &= ~(uint64_t{1} << 62);
    FormatDouble(std::bit_cast<double>(bits), text);
    Check(text);
  }
}

// Texts that end early or hold characters that do not fit.
TEST_F(ParseDoubleX87Test, EarlyStops) {
  static const char* const kTexts[] = {
      "", "+", "-", ".", "..", "+.", "-.", "e", "E", "e5", "-e5", ".e1",
      "1e", "1E", "1e+", "1e-", "1ex", "1e+x", "1e-x", "1e+-3", "1e5e3", "1e5.3",
      "+-3", "-+3", "--3", "++3", " 7", "\t7", "x", "abc", "0x10", "1,5", "inf", "nan",
      "1.2.3", "1..2", "12.5e3xyz", "-0", "+0", "-0.0e-400", "0e400", "12e00000000000000000003",
  };
  for (const char* text : kTexts) Check(text);

  // Random runs of signs, short digit runs, points, exponent letters and
  // stray characters. No two digit runs meet, so an exponent has at most
  // three digits.
  constexpr uint64_t kSeed = 0xE9B5DBA58189DBBCu;
  static const char* const kSymbols[] = {"+", "-", ".", "e", "E", " ", "x", "\t", "#"};
  constexpr uint64_t kSymbolCount = sizeof kSymbols / sizeof kSymbols[0];
  TextPieces pieces(kSeed);
  for (int i = 0; i < 60000; ++i) {
    std::string text;
    bool lastWasDigits = false;
    const uint64_t pieceCount = pieces.Below(9);
    for (uint64_t piece = 0; piece < pieceCount; ++piece) {
      if (!lastWasDigits && pieces.OneIn(2)) {
        text += pieces.Digits(1 + pieces.Below(3));
        lastWasDigits = true;
      } else {
        text += kSymbols[pieces.Below(kSymbolCount)];
        lastWasDigits = false;
      }
    }
    Check(text);
  }
}

}  // namespace
