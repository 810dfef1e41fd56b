// FormatDouble's layouts and the model's roundings as they show in text.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <velmoran/decimal.h>
#include "decimal/format_double_paths.h"

using namespace velmoran;

namespace {

// Copies the buffer's text up to its terminating null into a std::string, so the comparisons below
// are by content rather than by pointer and the result outlives the local array.
std::string Format(double value) {
  char text[kFormatDoubleBufferSize];
  FormatDouble(value, text);
  return text;
}

// FormatDouble's text, which its small build must give too.
std::string FormatAlike(double value) {
  // Separate buffers keep one build's output from standing in for the other's.
  char built[kFormatDoubleBufferSize];
  FormatDoubleWithBuiltFactors(value, built);
  const std::string text = Format(value);
  // A mismatch is recorded without ending the test, and the text returned is FormatDouble's; the
  // caller still holds it against its own expectation, so one value can fail in both ways.
  EXPECT_EQ(built, text) << "FormatDoubleWithBuiltFactors, " << value;
  return text;
}

// `value` is the input and `text` the whole expected output; `shows` only labels a failure and
// takes no part in the comparison.
struct FormatCase {
  double value;
  const char* text;
  const char* shows;
};

// Each value is the double nearest the written input; each text is exact.
const FormatCase kLayoutCases[] = {
    {0.0, "0", "zero shortcut"},
    {1.0, "1", "integer layout"},
    {8.0, "8", "estimate one too high, leading zero dropped"},
    {1000.0, "1000", "integer layout"},
    {62.5, "62.5", "fixed, zeros removed"},
    {0.1, "0.1", "fixed below 1"},
    {1.1, "1.1", "fixed"},
    {0.05, "0.05", "one zero after the point"},
    {1.0 / 3.0, "0.3333333333333333", "16 digits below 1"},
    {2.0 / 3.0, "0.6666666666666665", "two roundings to 53 bits, last digit"},
    {60000.0 / 1001.0, "59.940059940059936", "17 digits above 1"},
    {123456789.123, "123456789.123", "fixed"},
    {1e15, "1000000000000000", "integer layout, 16 digits"},
    {4503599627370496.0, "4503599627370496", "2^52: fixed layout, point and zeros removed"},
    {4503599627370497.0, "4503599627370496.8", "2^52 + 1: the times-10 step rounds"},
    {980203637699215.5, "980203637699215.68", "two roundings in the last two digits"},
    {1e16, "10000000000000000", "fixed, n = 16"},
    {1e17 - 16, "99999999999999984", "fixed, n = 16 after the times-10 step"},
    {1e17, "1.000000e+017", "scientific, n = 17"},
    {1.2345678901234567e20, "1.234567e+020", "seven digits cut, not rounded"},
    {1e-15, "0.000000000000001", "fixed, n = -15"},
    {1.5e-15, "0.000000000000001499999999999999", "fixed, near the longest form"},
    {1e-16, "1.000000e-016", "scientific, n = -16"},
    {1e-305, "1.000000e-305", "y rounds to exactly 10^16"},
    {5e-324, "4.940656e-324", "scale factor beyond the double range"},
    {1.7976931348623157e308, "1.797693e+308", "division by 10^292"},
    {-2.5, "-2.5", "sign"},
    {-0.001, "-0.001", "sign, fixed below 1"},
    {-1e-20, "-1.000000e-020", "sign, scientific"},
    {-1.5e-15, "-0.000000000000001499999999999999", "the longest form, 33 characters"},
    {0.9803921568627452, "0.9803921568627452", "a first frame rate"},
    {999.9999999999982, "999.99999999999824", "the settled rate of one frame per tick"},
};

TEST(FormatDouble, Layouts) {
  for (const FormatCase& c : kLayoutCases) EXPECT_EQ(FormatAlike(c.value), c.text) << c.shows;
}

TEST(FormatDouble, ValuesWithoutAFiniteExponent) {
  EXPECT_EQ(Format(-0.0), "-0");
  EXPECT_EQ(Format(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(Format(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(Format(std::numeric_limits<double>::quiet_NaN()), "nan");
  // The sign bit shows for zero and infinity but not for NaN: both signs give the same text.
  EXPECT_EQ(Format(-std::numeric_limits<double>::quiet_NaN()), "nan");
  // Exponent bits all ones, a nonzero fraction and the fraction's top bit clear: the pattern of a
  // signalling NaN, spelled out bit by bit.
  EXPECT_EQ(Format(std::bit_cast<double>(uint64_t{0x7FF0000000000001})), "nan");  // signalling
}

// Whatever the value, the text fits the documented buffer and nothing is
// written beyond it.
TEST(FormatDouble, StaysWithinItsBuffer) {
  // Raw 64-bit patterns spread evenly over sign and exponent, so about 1 in 2048 has the all-ones
  // exponent: near 100 of the 200000 are NaNs or infinities. The fixed seed repeats the same
  // values on every run.
  std::mt19937_64 random(0x5EED0002);
  // The 16 extra bytes are a guard zone behind the documented size.
  char text[kFormatDoubleBufferSize + 16];
  for (int i = 0; i < 200000; ++i) {
    const double value = std::bit_cast<double>(random());
    // Refilled for each value, so that neither an earlier text nor an earlier stray write can
    // affect this check.
    std::memset(text, '#', sizeof text);
    FormatDouble(value, text);
    const size_t length = std::strlen(text);
    // strlen leaves out the terminating null, so the strict comparison reserves a byte for it.
    ASSERT_LT(length, static_cast<size_t>(kFormatDoubleBufferSize)) << value;
    for (size_t j = kFormatDoubleBufferSize; j < sizeof text; ++j) ASSERT_EQ(text[j], '#') << value;
  }
}

// The caller's floating-point environment is left as found: no exception
// flag is raised or cleared, whatever the rounding mode in force.
// WebAssembly has neither: there is nothing to hold the unit to.
TEST(FormatDouble, LeavesTheFloatingPointEnvironmentAlone) {
#if !defined(FE_DIVBYZERO) || !defined(FE_UPWARD)
  // The FE_ macros are defined only where the platform supports the feature, hence a preprocessor
  // check; the skip is reported as such instead of counting as a pass.
  GTEST_SKIP() << "this target has no floating-point exception flags or rounding modes";
#else
  std::feclearexcept(FE_ALL_EXCEPT);
  // One flag set and the others clear, so that both raising a flag and clearing one would show.
  std::feraiseexcept(FE_DIVBYZERO);
  const int savedRounding = std::fegetround();
  std::fesetround(FE_UPWARD);
  // 2/3 has a text that depends on rounding; under upward rounding it must match the one
  // kLayoutCases expects.
  const std::string text = Format(2.0 / 3.0);
  // Flags and mode are read right after the call, before the assertions run other code.
  const int flags = std::fetestexcept(FE_ALL_EXCEPT);
  const int rounding = std::fegetround();
  std::fesetround(savedRounding);
  EXPECT_EQ(text, "0.6666666666666665");
  // Equality with the single flag covers both directions: an added inexact flag would change the
  // mask, and a cleared one would leave 0.
  EXPECT_EQ(flags, FE_DIVBYZERO);
  EXPECT_EQ(rounding, FE_UPWARD);
#endif
}

}  // namespace
