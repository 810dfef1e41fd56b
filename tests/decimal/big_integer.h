// A minimal unsigned big integer for exact checks in tests: products by small
// factors, bit lengths and bit extraction. Slow and obviously right.
#pragma once

#include <cstdint>
#include <vector>

class BigInteger {
 public:
  explicit BigInteger(uint32_t value) : limbs_{value} {}

  void MultiplyBy(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs_) {
      const uint64_t product = uint64_t{limb} * factor + carry;
      limb = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  }

  int BitLength() const {
    int length = static_cast<int>(limbs_.size() - 1) * 32;
    for (uint32_t top = limbs_.back(); top != 0; top >>= 1) ++length;
    return length;
  }

  bool Bit(int index) const {  // bits below 0 are zero
    if (index < 0) return false;
    const size_t limb = static_cast<size_t>(index / 32);
    return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1) != 0;
  }

  // Whether any bit below `index` is set.
  bool AnyBitBelow(int index) const {
    for (int i = 0; i < index; ++i)
      if (Bit(i)) return true;
    return false;
  }

 private:
  std::vector<uint32_t> limbs_;  // least significant first
};
