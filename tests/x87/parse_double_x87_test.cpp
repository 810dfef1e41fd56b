// ParseDouble against the x87 unit running the same steps: the same stop
// position, and the same stored bits or the result left untouched, on
// deterministic pseudo-random texts; and the form that takes the text's end
// against the zero-terminated one. Every text stays within the model's
// bounds (decimal exponent magnitude below 4933 after the point correction,
// a mantissa that is not infinite itself), where the steps are exact to the
// model.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <velmoran/decimal.h>
#include "tests/decimal/parse_boundary_texts.h"
#include "tests/decimal/parse_scan_texts.h"
#include "tests/decimal/rounding_boundary_cases.h"
#include "tests/x87/x87_instructions.h"
#include "tests/x87/x87_reference.h"

using namespace velmoran;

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
    CheckBoundedForm(text, stop - text.c_str(), bits);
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

  // The form that takes the end gives the same stop and bits, for the text
  // alone in an allocation of its exact size, with no terminator after it
  // (a read past its end shows under the address sanitizer).
  void CheckBoundedForm(const std::string& text, ptrdiff_t stopOffset, uint64_t bits) {
    const std::unique_ptr<char[]> copy(new char[text.size()]);
    std::memcpy(copy.get(), text.data(), text.size());
    double value = std::bit_cast<double>(kUntouchedBits);
    const char* stop = ParseDouble(copy.get(), copy.get() + text.size(), &value);
    if (stop - copy.get() == stopOffset && std::bit_cast<uint64_t>(value) == bits) return;
    if (++failureCount > kMaxReportedFailures) return;
    ADD_FAILURE() << "\"" << text.substr(0, kMaxShownLength) << "\": ParseDouble(first, last) stops at "
                  << stop - copy.get() << " with bits 0x" << std::hex << std::bit_cast<uint64_t>(value)
                  << ", the zero-terminated form at " << std::dec << stopOffset << " with bits 0x" << std::hex
                  << bits;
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

// Mantissas of 17 to 26 digits at the limits of the mantissa loop, and
// corrected exponents at the edges of the scaler's tables
// (parse_boundary_texts.h).
TEST_F(ParseDoubleX87Test, MantissasOf17To26DigitsAtTheLoopsLimits) {
  for (const std::string& text : parse_boundary_texts::LongMantissas()) Check(text);
}

TEST_F(ParseDoubleX87Test, ExponentsAtTheTablesEdges) {
  for (const std::string& text : parse_boundary_texts::ExponentsAtTheTablesEdges()) Check(text);
}

// The scans' edges (parse_scan_texts.h), every cut through both forms.
TEST_F(ParseDoubleX87Test, DigitRunsBesideTheirNeighbours) {
  parse_scan_texts::ExpectEveryCutAsReference(parse_scan_texts::DigitRunsBesideTheirNeighbours(), X87ParseDouble);
}

TEST_F(ParseDoubleX87Test, LongExponents) {
  parse_scan_texts::ExpectEveryCutAsReference(parse_scan_texts::LongExponents(), X87ParseDouble);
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

// Mantissas of 4933 significant digits, the most the extended range can
// hold: a mantissa whose digits, read as one whole number, stay below about
// 1.19e4932 keeps the model's steps, however long it is; one beyond is
// infinite itself, and the unit reads its value instead (which the
// reference, an infinity, does not give). Leading zeros, a point anywhere
// and exponents that keep the corrected one within the bounds.
TEST_F(ParseDoubleX87Test, MantissasAtTheEdgeOfTheExtendedRange) {
  constexpr uint64_t kSeed = 0x2DE92C6F592B0275u;
  constexpr size_t kDigits = 4933;
  const std::string zeros(kDigits - 1, '0'), ones(kDigits, '1');
  Check(std::string("1").append(zeros).append("e-4932"));
  Check(std::string("1.").append(zeros));
  Check(std::string(ones).append("e-4932"));
  Check(std::string("-").append(ones));
  Check(std::string("11897").append(kDigits - 5, '0').append("e-4900"));
  TextPieces pieces(kSeed);
  for (int i = 0; i < 200; ++i) {
    // "10" or "110" to "116", then more digits to 4933: below 1.17e4932.
    std::string mantissa = pieces.OneIn(2) ? "10" : "11" + std::to_string(pieces.Below(7));
    mantissa += pieces.Digits(kDigits - mantissa.size());
    if (pieces.OneIn(4)) mantissa.insert(0, pieces.Below(100), '0');
    int64_t digitsAfterPoint = 0;
    if (pieces.OneIn(2)) {
      const size_t point = pieces.Below(mantissa.size() + 1);
      digitsAfterPoint = static_cast<int64_t>(mantissa.size() - point);
      mantissa.insert(point, 1, '.');
    }
    const int64_t corrected = -static_cast<int64_t>(pieces.Below(4933)) + (pieces.OneIn(8) ? 5 : 0);
    Check(pieces.Sign().append(mantissa).append("e").append(std::to_string(corrected + digitsAfterPoint)));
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

// Helpers for texts whose value lies next to a rounding boundary of the
// model: M / p or M * p, with M below 2^53 (read exactly) and p the model's
// factor 10^k, whose exact quotient or product is a few units of its last
// bit (about 2^-106 relative for the larger factors) away from a 53-bit
// midpoint or a 53-bit number. A division or product that rounds through an
// estimate and misses a correction shows there first.
// The exact products and their bit counts as the boundary cases of the
// model's own tests compute them.
using rounding_boundary::BitLength;
using rounding_boundary::InverseOfOdd;
using rounding_boundary::LowBits;
using rounding_boundary::Multiply;
using rounding_boundary::Wide;

// The odd part of the model's factor 10^k (53 bits at most), read from the
// reference itself: "1e<k>" is 1 * 10^k, which the store leaves exact for
// k <= 308.
uint64_t OddPartOfFactor(int k) {
  double factor = 0.0;
  X87ParseDouble(("1e" + std::to_string(k)).c_str(), &factor);
  const uint64_t significand =
      (std::bit_cast<uint64_t>(factor) & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
  return significand >> std::countr_zero(significand);
}

// M with a point at a random place (or none) and the exponent that gives
// M * 10^exponent back.
std::string DecimalText(TextPieces& pieces, uint64_t m, int exponent) {
  std::string digits = std::to_string(m);
  const size_t point = pieces.Below(digits.size() + 1);
  if (point < digits.size()) {
    exponent += static_cast<int>(digits.size() - point);
    digits.insert(point, 1, '.');
  }
  return pieces.Sign() + digits + (pieces.OneIn(2) ? "e" : "E") + std::to_string(exponent);
}

TEST_F(ParseDoubleX87Test, NearRoundingBoundaries) {
  constexpr uint64_t kSeed = 0x923F82A4AB1C5ED5u;
  constexpr uint64_t kTwoTo53 = uint64_t{1} << 53;
  TextPieces pieces(kSeed);
  for (int i = 0; i < 20000; ++i) {
    // An offset r of -6 to 6, not 0: odd for a midpoint, even for a number.
    const int64_t r = static_cast<int64_t>(pieces.Below(6)) + 1;
    const int64_t offset = pieces.OneIn(2) ? r : -r;

    // Division: M * 2^D = N * O - r, O the odd part of p and N of 54 bits,
    // so M / p is r / (2^D * p) away from N scaled by a power of two.
    // N = r / O modulo 2^D, and D <= 53 leaves at least one N of 54 bits.
    {
      const int k = 1 + static_cast<int>(pieces.Below(308));
      const uint64_t odd = OddPartOfFactor(k);
      const int d = std::min(BitLength(odd) + 1, 53);
      const uint64_t n0 = LowBits(static_cast<uint64_t>(offset) * InverseOfOdd(odd), d);
      const uint64_t lowest = (kTwoTo53 - n0 + (uint64_t{1} << d) - 1) >> d;
      const uint64_t highest = (2 * kTwoTo53 - 1 - n0) >> d;
      const uint64_t n = n0 + ((lowest + pieces.Below(highest - lowest + 1)) << d);
      Wide exact = Multiply(n, odd);
      const uint64_t low = exact.low - static_cast<uint64_t>(offset);
      if (offset > 0 ? low > exact.low : low < exact.low) exact.high += offset > 0 ? ~uint64_t{0} : 1;
      exact.low = low;
      const uint64_t m = (exact.high << (64 - d)) | (exact.low >> d);
      if (LowBits(exact.low, d) != 0 || (exact.high >> d) != 0) std::abort();  // by construction
      if (m != 0 && m < kTwoTo53) Check(DecimalText(pieces, m, -k));
    }

    // Product: M * O whose bits below its top 53 are 2^(W-1) + r (next to a
    // midpoint) or r modulo 2^W (next to a 53-bit number), W being their
    // count: M = that residue / O modulo 2^W.
    {
      const int k = 1 + static_cast<int>(pieces.Below(292));
      const uint64_t odd = OddPartOfFactor(k);
      const int w = std::clamp(BitLength(odd) - 1 + static_cast<int>(pieces.Below(2)), 4, 53);
      const uint64_t residue = LowBits(
          (pieces.OneIn(2) ? uint64_t{1} << (w - 1) : 0) + static_cast<uint64_t>(offset), w);
      const uint64_t m0 = LowBits(residue * InverseOfOdd(odd), w);
      if (m0 >= kTwoTo53) continue;
      const uint64_t m = m0 + (pieces.Below(((kTwoTo53 - 1 - m0) >> w) + 1) << w);
      if (m != 0 && BitLength(Multiply(m, odd)) - 53 == w) Check(DecimalText(pieces, m, k));
    }
  }
}

// A million texts M * 10^k and M / 10^k (M below 2^53, read exactly; k up
// to 292 and 308) whose exact product or quotient with the model's factor
// lies next to a 53-bit midpoint or a 53-bit number, at distances of every
// bit position down to the product's last bit or the quotient's 107th: the
// roundings of MultiplyRounded, DivideRounded and the reciprocal division
// each decide on some of them by one bit.
TEST_F(ParseDoubleX87Test, ProductsAndQuotientsNextToRoundingBoundaries) {
  constexpr uint64_t kSeed = 0x2DE92C6F592B0275u;
  constexpr uint64_t kTwoTo53 = uint64_t{1} << 53;
  constexpr int kPlacedCount = 1000000;
  std::mt19937_64 random(kSeed);
  TextPieces pieces(kSeed + 1);
  std::vector<uint64_t> oddParts(309, 1);
  for (int k = 1; k <= 308; ++k) oddParts[k] = OddPartOfFactor(k);
  for (int placed = 0; placed < kPlacedCount;) {
    uint64_t m = 0;
    int shift = 0;
    if (random() % 2 == 0) {
      const int k = 1 + static_cast<int>(random() % 292);
      if (!rounding_boundary::PlaceProduct(random, oddParts[k], 1, kTwoTo53, &m)) continue;
      Check(DecimalText(pieces, m, k));
    } else {
      const int k = 1 + static_cast<int>(random() % 308);
      if (!rounding_boundary::PlaceQuotient(random, oddParts[k], 1, kTwoTo53, &m, &shift)) continue;
      Check(DecimalText(pieces, m, -k));
    }
    ++placed;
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

#if defined(__x86_64__) || defined(__i386__)

// The result goes to the caller as bits, never through the x87 unit: on
// 32-bit x86 with x87 doubles, a subnormal moved through a register there
// would raise the denormal flag, and a signalling pattern would change. The
// status word's exception flags stay as the caller left them, whatever is
// stored.
TEST(ParseDoubleX87StatusTest, StoringLeavesTheExceptionFlagsAlone) {
  static const char* const kTexts[] = {
      "4.9406564584124654e-324", "2.2250738585072009e-308", "-1e-310", "1e-320", "1e-400",
      "1e309", "-1e99999", "1.5", "0.1", "-0", "2.4703282292062328e-324",
  };
  for (const char* text : kTexts) {
    double value = 0.0, boundedValue = 0.0;
    X87ClearExceptions();
    ParseDouble(text, &value);
    ParseDouble(text, text + std::strlen(text), &boundedValue);
    const uint16_t flags = X87StoreStatusWord() & 0x3F;
    EXPECT_EQ(flags, 0) << "\"" << text << "\" raised x87 flags 0x" << std::hex << flags;
  }
}

#endif

}  // namespace
