// ParseDouble: values and stop positions of typical and edge texts, texts
// beyond the scaler's tables, and reading back what FormatDouble writes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <velmoran/decimal.h>

using namespace velmoran;

namespace {

// A NaN no parse ever produces: a result still holding it was not written.
// Quiet, so that passing it through an x87 register (i386) keeps its bits.
constexpr uint64_t kUntouched = 0x7FF8DEAD0000BEEFu;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct ParseCase {
  std::string text;
  uint64_t bits;      // the value stored, or kUntouched
  size_t stopOffset;  // where reading stops
};

uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }

std::string Repeat(char character, size_t count) { return std::string(count, character); }

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined += part;
  return joined;
}

void ExpectCases(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    double result = std::bit_cast<double>(kUntouched);
    const char* stop = ParseDouble(c.text.c_str(), &result);
    const std::string shown = c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text;
    EXPECT_EQ(Bits(result), c.bits) << '"' << shown << "\" gave " << result;
    EXPECT_EQ(static_cast<size_t>(stop - c.text.c_str()), c.stopOffset) << '"' << shown << '"';
    // The same with the text and its terminator at the very end of an
    // allocation (a read past the terminator shows under the address
    // sanitizer).
    const std::unique_ptr<char[]> terminated(new char[c.text.size() + 1]);
    std::memcpy(terminated.get(), c.text.c_str(), c.text.size() + 1);
    result = std::bit_cast<double>(kUntouched);
    stop = ParseDouble(terminated.get(), &result);
    EXPECT_EQ(Bits(result), c.bits) << '"' << shown << "\" at an allocation's end gave " << result;
    EXPECT_EQ(static_cast<size_t>(stop - terminated.get()), c.stopOffset) << '"' << shown << '"';
    // The same from the form that takes the end, with nothing after it.
    const std::unique_ptr<char[]> copy(new char[c.text.size()]);
    std::memcpy(copy.get(), c.text.data(), c.text.size());
    result = std::bit_cast<double>(kUntouched);
    stop = ParseDouble(copy.get(), copy.get() + c.text.size(), &result);
    EXPECT_EQ(Bits(result), c.bits) << '"' << shown << "\" to its end gave " << result;
    EXPECT_EQ(static_cast<size_t>(stop - copy.get()), c.stopOffset) << '"' << shown << "\" to its end";
  }
}

TEST(ParseDoubleTest, TypicalAndEdgeTexts) {
  ExpectCases({
      {"12.5e3xyz", Bits(12500.0), 6},
      {"-0.05", Bits(-0.05), 5},
      {"0.1", Bits(0.1), 3},
      {".5", Bits(0.5), 2},
      {"5.", Bits(5.0), 2},
      {"1.2.3", Bits(12.3), 5},  // the last point counts
      {"1e", Bits(1.0), 2},
      {"1ex", Bits(1.0), 2},     // the "e" is consumed
      {"1e+x", Bits(1.0), 3},
      {"1e-", Bits(1.0), 3},
      {"1e-2", Bits(0.01), 4},
      {"1E2", Bits(100.0), 3},
      {"+7", Bits(7.0), 2},
      {"-0", Bits(-0.0), 2},
      {"abc", Bits(0.0), 0},
      {" 7", Bits(0.0), 0},      // no white space is skipped
      {"+-3", Bits(0.0), 1},     // one sign only
      {"-.", Bits(-0.0), 2},
      {"e5", Bits(0.0), 2},
      {"1e309", Bits(kInfinity), 5},
      // The nearest double is the largest finite one; the model's roundings
      // carry it past.
      {"1.7976931348623158e308", Bits(kInfinity), 22},
      // The nearest double is the smallest subnormal.
      {"2.4703282292062328e-324", Bits(0.0), 23},
      // The nearest double is the smallest normal one; this is the largest
      // subnormal.
      {"2.2250738585072012e-308", 0x000FFFFFFFFFFFFFu, 23},
      // An exponent that would wrap modulo 2^32 to 1 saturates instead.
      {"1e4294967297", Bits(kInfinity), 12},
      // Each digit rounds; the nearest double would be 123456789012345680.
      {"123456789012345678", Bits(123456789012345696.0), 18},
      {"", kUntouched, 0},
      {"+", kUntouched, 1},
      {"-", kUntouched, 1},
  });
}

// Texts whose exponent or mantissa lies beyond what the scaler's tables
// cover, and texts just inside those bounds.
TEST(ParseDoubleTest, BeyondTheTables) {
  const std::string ones4933 = Repeat('1', 4933);
  ExpectCases({
      // Saturated exponents.
      {"1e-4294967297", Bits(0.0), 13},
      {"-1e4294967297", Bits(-kInfinity), 13},
      {"1e2147483648", Bits(kInfinity), 12},
      {"1e-2147483649", Bits(0.0), 13},
      {Join({"1e", Repeat('9', 40)}), Bits(kInfinity), 42},
      {Join({"-1e-", Repeat('9', 40)}), Bits(-0.0), 44},
      {"0e99999", Bits(0.0), 7},
      {"-0e99999", Bits(-0.0), 8},
      {"0.0e-99999999999999999999", Bits(0.0), 25},
      // The scaler's bound, 4932, after the point correction.
      {"1e4932", Bits(kInfinity), 6},
      {"1e4933", Bits(kInfinity), 6},
      {"1e-4932", Bits(0.0), 7},
      {"-1e-4933", Bits(-0.0), 8},
      {"15e-4934", Bits(0.0), 8},
      {"1.5e4932", Bits(kInfinity), 8},
      // 5001 significant digits, infinite in the model before the exponent
      // applies, named exactly by the first 19.
      {Join({"1", Repeat('0', 5000), "e-5000"}), Bits(1.0), 5007},
      {Join({"5", Repeat('0', 4999), "e-4999"}), Bits(5.0), 5006},
      // 4933 significant digits that the extended range still holds: the
      // model's steps, each rounding (1.0 plus 18 ulps; 10/9 is
      // 0x3FF1C71C71C71C72).
      {Join({"1.", Repeat('0', 4932)}), 0x3FF0000000000012u, 4934},
      {Join({ones4933, "e-4932"}), 0x3FF1C71C71C71C6Au, 4939},
      {Join({"-25", Repeat('0', 6000), "e-6001"}), Bits(-2.5), 6009},
      // A tail far below the first digits' last place.
      {Join({"1", Repeat('0', 4000), Repeat('7', 999), "e-4999"}), Bits(1.0), 5006},
      {Join({ones4933, "e-", std::to_string(4933 + 400)}), Bits(0.0), 4933 + 6},
      {Repeat('9', 5000), Bits(kInfinity), 5000},
      {Join({"-", ones4933}), Bits(-kInfinity), 4934},
      // Long zero runs count neither as significant digits nor, once the
      // point is corrected for, towards the exponent.
      {Join({"0.", Repeat('0', 5000), "1e5001"}), Bits(1.0), 5008},
      {Join({"0.", Repeat('0', 6000), "25e6001"}), Bits(2.5), 6009},
      {Join({Repeat('0', 6000), "3"}), Bits(3.0), 6001},
      {Join({"0.", Repeat('0', 5000), "1"}), Bits(0.0), 5003},
      {Join({Repeat('0', 5000), ".", Repeat('0', 5000)}), Bits(0.0), 10001},
      {Join({"-", Repeat('0', 7000), "e-7000"}), Bits(-0.0), 7007},
  });
}

// Values beyond the tables that lie inside the double range are read from
// their first 19 digits: within an ulp or two of the nearest double.
TEST(ParseDoubleTest, BeyondTheTablesWithinDoubleRange) {
  struct NearCase {
    std::string text;
    double nearest;
  };
  const std::string kDigitsOfE = Join({"271828182845904523536028747135266249775724709369995", Repeat('9', 4950)});
  const NearCase cases[] = {
      {Join({Repeat('9', 5000), "e-4700"}), 1e300},
      // Just beyond the extended range, about 1.18973e4932.
      {Join({"11898", Repeat('0', 4928), "e-4932"}), 1.1898},
      {Join({"-", Repeat('3', 6000), "e-6100"}), -3.3333333333333333e-101},
      {Join({"1", Repeat('0', 4620), "e-4933"}), 1e-313},  // a subnormal
      {Join({"0.", Repeat('0', 100), "4", Repeat('0', 4999), "e100"}), 0.4},
      {Join({kDigitsOfE, "e-", std::to_string(kDigitsOfE.size() - 1)}), 2.7182818284590452},
  };
  for (const NearCase& c : cases) {
    double result = 0.0;
    ParseDouble(c.text.c_str(), &result);
    const int64_t distance = static_cast<int64_t>(Bits(std::fabs(result)) - Bits(std::fabs(c.nearest)));
    EXPECT_TRUE(std::signbit(result) == std::signbit(c.nearest) && std::llabs(distance) <= 2)
        << c.text.substr(0, 30) << "... gave " << result << ", nearest " << c.nearest;
  }
}

// FormatDouble keeps 17 (below 1, 16) significant digits of the rate scaled
// under the model, not the shortest digits that read back exactly. The text
// is within two roundings of the rate (the scaling and the x10 step), and
// reading it adds up to three more (the last two digit steps and the
// division); each is at most 2^-53 relative, so the result lies within five
// ulps of the rate. In a run of 3,000,000 samples the farthest was 3 ulps,
// and 72% came back exactly.
TEST(ParseDoubleTest, ReadsFormattedFrameRatesBackWithinFiveUlps) {
  std::mt19937_64 generator(20261218);
  std::uniform_real_distribution<double> rates(0.5, 10000.0);
  int exact = 0;
  constexpr int kSamples = 100000;
  for (int i = 0; i < kSamples; ++i) {
    const double rate = i < 1000 ? 1000.0 / (i + 1) : rates(generator);
    char text[kFormatDoubleBufferSize];
    FormatDouble(rate, text);
    double parsed = 0.0;
    const char* stop = ParseDouble(text, &parsed);
    ASSERT_EQ(*stop, '\0') << text;
    const int64_t distance = static_cast<int64_t>(Bits(parsed) - Bits(rate));
    ASSERT_LE(std::llabs(distance), 5) << text << " read back as " << parsed << " from " << rate;
    exact += distance == 0;
  }
  EXPECT_GT(exact, kSamples / 2);
}

TEST(ParseDoubleTest, ReadsFormattedWholeNumbersBackExactly) {
  for (double value : {1.0, 8.0, 30.0, 60.0, 144.0, 1000.0, 4503599627370495.0, 1e15}) {
    char text[kFormatDoubleBufferSize];
    FormatDouble(value, text);
    double parsed = 0.0;
    ParseDouble(text, &parsed);
    EXPECT_EQ(Bits(parsed), Bits(value)) << text;
  }
}

}  // namespace
