// Texts of 17 to 26 mantissa digits whose leading digits sit where the
// parser's mantissa loop changes its way of stepping: around 2^53 / 10 (below
// which a digit step is exact), 2^53 and 2^54 (where a step first rounds,
// by one bit and then two), 2^60 / 10 and 2^60 (where the plain integer
// gives way to the model's operations) and 10^19 (where the scan's whole
// number no longer holds every digit). Tails of zeros, of a 5 then zeros, of
// nines and of random digits put the later steps on ties and next to them;
// leading zeros, points and exponents move the same digits through the
// paths for long mantissas. A step limit off by one ("90071992547409970000000e-7"
// read with one more unrounded step) changes their last bit.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace long_mantissa_texts {

inline std::vector<std::string> Family() {
  const uint64_t bases[] = {900719925474099u,  9007199254740992u, 18014398509481984u, 115292150460684697u,
                            1152921504606846976u, 10000000000000000000u / 10};
  const char* const prefixes[] = {"", "-", "0.", "-00", "0.0000000"};
  const char* const exponents[] = {"", "e-7", "e-20", "e12", "e-300", "e290"};
  std::mt19937_64 random(0x2E53D161u);
  std::vector<std::string> texts;
  for (uint64_t base : bases) {
    for (int64_t delta = -12; delta <= 12; ++delta) {
      const std::string head = std::to_string(base + static_cast<uint64_t>(delta));
      // The head alone behind leading zeros, which count as digits too
      // ("0.00000009007199254740995").
      texts.push_back(std::string("0.0000000").append(head));
      for (size_t total = 17; total <= 26; ++total) {
        if (total <= head.size()) continue;
        const size_t tailLength = total - head.size();
        std::string randomTail(tailLength, '0');
        for (char& digit : randomTail) digit = static_cast<char>('0' + random() % 10);
        const std::string tails[] = {std::string(tailLength, '0'), std::string("5").append(tailLength - 1, '0'),
                                     std::string(tailLength, '9'), randomTail};
        for (const std::string& tail : tails) {
          const std::string mantissa = std::string(head).append(tail);
          const char* prefix = prefixes[random() % 5];
          const char* exponent = exponents[random() % 6];
          texts.push_back(std::string(prefix).append(mantissa).append(exponent));
          // The same digits with a point among them.
          std::string pointed = mantissa;
          pointed.insert(1 + random() % (pointed.size() - 1), 1, '.');
          texts.push_back(pointed.append(exponents[random() % 6]));
        }
      }
    }
  }
  return texts;
}

}  // namespace long_mantissa_texts
