// The x87 reference itself, held to the texts and values the conversions
// are known to give, so that agreeing with it means something.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "tests/x87/x87_reference.h"

#if defined(__x86_64__) || defined(__i386__)
#include "tests/x87/x87_instructions.h"
#endif

namespace {

// Runs fixed tables of texts and doubles through X87FormatDouble and X87ParseDouble, comparing
// text by content and the parse table's values by bit pattern. One test covers input that ends
// before a number starts. Another, built only for x86, checks that the control word survives both
// calls.
class X87ReferenceTest : public testing::Test {
 protected:
  // Skipping here keeps the test bodies from running where the functions are stubs: the stub
  // formatter writes an empty text and the stub parser leaves its result unset.
  void SetUp() override {
    if (!kHaveX87Reference) GTEST_SKIP() << "this processor has no x87 unit";
  }
};

// The longest text needs all 34 bytes: at n = -15 a negative value takes "-0.", 14 zeros, 16
// digits and the terminator.
std::string X87Format(double value) {
  char text[34];
  X87FormatDouble(value, text);
  return text;
}

// The rows around 1e17 pin the switch of layout. 1e17 - 16 is first estimated at n = 17, but its
// scaled value is below 1e16, so n drops to 16 and the text stays fixed-point; 1e17 keeps n = 17
// and turns scientific.
struct FormatCase {
  double value;
  const char* text;
};

// Each value is the double nearest the written input; each text is exact.
const FormatCase kFormatCases[] = {
    {0.0, "0"},
    {1.0, "1"},
    {8.0, "8"},
    {1000.0, "1000"},
    {62.5, "62.5"},
    {0.1, "0.1"},
    {1.1, "1.1"},
    {0.05, "0.05"},
    {1.0 / 3.0, "0.3333333333333333"},
    {2.0 / 3.0, "0.6666666666666665"},
    {60000.0 / 1001.0, "59.940059940059936"},
    {123456789.123, "123456789.123"},
    {1e15, "1000000000000000"},
    {4503599627370496.0, "4503599627370496"},
    {4503599627370497.0, "4503599627370496.8"},
    {980203637699215.5, "980203637699215.68"},
    {1e16, "10000000000000000"},
    {1e17 - 16, "99999999999999984"},
    {1e17, "1.000000e+017"},
    {1.2345678901234567e20, "1.234567e+020"},
    {1e-15, "0.000000000000001"},
    {1.5e-15, "0.000000000000001499999999999999"},
    {1e-16, "1.000000e-016"},
    {1e-305, "1.000000e-305"},
    {5e-324, "4.940656e-324"},
    {1.7976931348623157e308, "1.797693e+308"},
    {-2.5, "-2.5"},
    {-0.001, "-0.001"},
    {-1e-20, "-1.000000e-020"},
    {-1.5e-15, "-0.000000000000001499999999999999"},
    {0.9803921568627452, "0.9803921568627452"},
    {999.9999999999982, "999.99999999999824"},
    {-0.0, "-0"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
};

TEST_F(X87ReferenceTest, FormatsKnownTexts) {
  for (const FormatCase& c : kFormatCases) {
    EXPECT_EQ(X87Format(c.value), c.text)
        << "bits 0x" << std::hex << std::bit_cast<uint64_t>(c.value);
  }
}

struct ParseCase {
  const char* text;
  double value;
  int stop;  // offset of the character where reading stops
};

// For "1e309" the scaled value is still finite as an extended number; it becomes infinite only
// when stored as a double.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// In "1.2.3" the second point replaces the first: digits 123 with one after the point give 12.3.
// The exponent 4294967297 wraps to 1, hence 10.
const ParseCase kParseCases[] = {
    {"12.5e3xyz", 12500.0, 6},
    {"-0.05", -0.05, 5},
    {"0.1", 0.1, 3},
    {".5", 0.5, 2},
    {"5.", 5.0, 2},
    {"1.2.3", 12.3, 5},
    {"1e", 1.0, 2},
    {"1ex", 1.0, 2},
    {"1e+", 1.0, 3},
    {"1e-2", 0.01, 4},
    {"1E2", 100.0, 3},
    {"-0", -0.0, 2},
    {"abc", 0.0, 0},
    {" 7", 0.0, 0},
    {"+-3", 0.0, 1},
    {".", 0.0, 1},
    {"1e309", kInfinity, 5},
    {"-1e309", -kInfinity, 6},
    {"1.7976931348623158e308", kInfinity, 22},
    {"2.4703282292062328e-324", 0.0, 23},
    {"2.2250738585072012e-308", 2.225073858507201e-308, 23},
    {"1e4294967297", 10.0, 12},
    {"123456789012345678", 123456789012345696.0, 18},
    {"4.9406564584124654e-324", 5e-324, 23},
};

TEST_F(X87ReferenceTest, ParsesKnownValues) {
  for (const ParseCase& c : kParseCases) {
    // No row expects 42, so a parse that stores nothing fails. Even "abc" must store 0.
    double value = 42.0;
    const char* stop = X87ParseDouble(c.text, &value);
    EXPECT_EQ(stop - c.text, c.stop) << '"' << c.text << '"';
    // Comparing bits tells -0.0 from 0.0, which == would not.
    EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(c.value))
        << '"' << c.text << "\" gave " << value;
  }
}

TEST_F(X87ReferenceTest, LeavesResultAloneWhenNothingFollowsTheSign) {
  for (const char* text : {"", "+", "-"}) {
    double value = 42.0;
    EXPECT_EQ(X87ParseDouble(text, &value), text + std::strlen(text)) << '"' << text << '"';
    EXPECT_EQ(value, 42.0) << '"' << text << '"';
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The caller's word (here 64-bit precision, rounding toward zero) is back in
// force afterwards, and does not leak into the conversions' rounding.
TEST_F(X87ReferenceTest, RestoresTheCallersControlWord) {
  constexpr uint16_t kCallerWord = 0x0F7F;
  const uint16_t original = X87StoreControlWord();
  X87LoadControlWord(kCallerWord);
  const std::string text = X87Format(2.0 / 3.0);
  const uint16_t afterFormat = X87StoreControlWord();
  double value = 0.0;
  X87ParseDouble("123456789012345678", &value);
  const uint16_t afterParse = X87StoreControlWord();
  // Reloaded before the checks, so they and later tests run under the original word even if one
  // fails.
  X87LoadControlWord(original);

  EXPECT_EQ(text, "0.6666666666666665");
  // Under the caller's word the digits would stay exact and truncate to 123456789012345664.
  EXPECT_EQ(value, 123456789012345696.0);
  EXPECT_EQ(afterFormat, kCallerWord);
  EXPECT_EQ(afterParse, kCallerWord);
}
#endif

}  // namespace
