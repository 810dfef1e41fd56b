// Every table entry recomputed exactly: 10^k rounded to nearest, ties to
// even, to a 64-bit significand.
#include <gtest/gtest.h>

#include "decimal/power_of_ten_tables.h"
#include "tests/decimal/big_integer.h"

using namespace velmoran;

namespace {

ExtendedNumber RoundedPowerOfTen(int power) {
  BigInteger value(1);
  for (int i = 0; i < power; ++i) value.MultiplyBy(10);
  const int length = value.BitLength();
  uint64_t significand = 0;
  // Powers under 10^19 have fewer than 64 bits, so the index turns negative and the loop relies on
  // Bit giving 0 there.
  for (int i = 0; i < 64; ++i) significand = significand << 1 | (value.Bit(length - 1 - i) ? 1 : 0);
  // The exponent belongs to the leading bit: 10 is 1010 in binary, length 4, so 1.25 * 2^3.
  int32_t exponent = length - 1;
  const int roundIndex = length - 65;  // the first bit below the significand
  // With nothing set below the round bit it is a tie, which goes up only from an odd significand.
  if (roundIndex >= 0 && value.Bit(roundIndex) &&
      (value.AnyBitBelow(roundIndex) || (significand & 1) != 0)) {
    // An all-ones significand wraps to 0, standing for 2^64; it becomes 2^63 one binade higher.
    if (++significand == 0) {
      significand = uint64_t{1} << 63;
      ++exponent;
    }
  }
  return {significand, exponent};
}

// Index 0 holds 10^step, not 10^0, hence k - 1.
void ExpectTable(const ExtendedNumber* table, int count, int step, const char* name) {
  for (int k = 1; k <= count; ++k) {
    const ExtendedNumber expected = RoundedPowerOfTen(step * k);
    EXPECT_EQ(table[k - 1].significand, expected.significand) << name << " 1e" << step * k;
    EXPECT_EQ(table[k - 1].exponent, expected.exponent) << name << " 1e" << step * k;
  }
}

TEST(PowerOfTenTables, EveryEntryIsTheNearest64BitValue) {
  ExpectTable(PowTenLow, kPowTenLowCount, 1, "PowTenLow");
  // Entries here are 1e16, 1e32, 1e48 and so on.
  ExpectTable(PowTenMid, kPowTenMidCount, 16, "PowTenMid");
  ExpectTable(PowTenHigh, kPowTenHighCount, 256, "PowTenHigh");
}

}  // namespace
