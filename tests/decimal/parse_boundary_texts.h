// Texts next to the parser's internal boundaries, for the differential
// tests against the model's steps and the x87 unit.
//
// LongMantissas: 17 to 26 mantissa digits whose leading digits sit where the
// mantissa loop changes its way of stepping: around 2^53 / 10 (below which a
// digit step is exact), 2^53 and 2^54 (where a step first rounds, by one bit
// and then two), 2^60 / 10 and 2^60 (where the plain integer gives way to the
// model's operations) and 10^18 (where the scan's whole number soon no longer
// holds every digit). Tails of zeros, of a 5 then zeros, of nines and of
// random digits put the later steps on ties and next to them; leading zeros,
// points and exponents take the same digits through the paths for long
// mantissas. A step limit off by one ("90071992547409970000000e-7" read with
// one more unrounded step) changes their last bit.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace parse_boundary_texts {

inline std::vector<std::string> LongMantissas() {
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

// Corrected exponents within two of every boundary of the scaler's fields
// and tables (the low table's 15 and 16, the middle one's 255 and 256, the
// precomputed factors' 350 and 351, the high table's last entry at 4864,
// the model's bound 4932), either sign, from mantissas of one digit to 23
// (the digit loop), with and without a point, and of 4601 digits, whose
// value the largest exponents bring back into the double range.
inline std::vector<std::string> ExponentsAtTheTablesEdges() {
  std::vector<std::string> mantissas = {"1", "7", "9007199254740993", "1234567890123456789",
                                        "12345678901234567890123", "0.5", "-2.5", "31415926535897932384.6"};
  mantissas.push_back(std::string("1").append(4600, '0'));
  std::mt19937_64 random(0x4864u);
  std::string longDigits = "3";
  for (int i = 0; i < 4600; ++i) longDigits += static_cast<char>('0' + random() % 10);
  mantissas.push_back(longDigits);
  const int64_t boundaries[] = {1, 15, 16, 255, 256, 350, 351, 4863, 4864, 4932};
  std::vector<std::string> texts;
  for (const std::string& digits : mantissas) {
    const size_t point = digits.find('.');
    const int64_t afterPoint = point == std::string::npos ? 0 : static_cast<int64_t>(digits.size() - point - 1);
    for (int64_t boundary : boundaries) {
      for (int64_t sign : {1, -1}) {
        for (int64_t delta = -2; delta <= 2; ++delta) {
          const int64_t corrected = sign * boundary + delta;
          if (corrected > 4932 || corrected < -4932) continue;
          texts.push_back(std::string(digits).append("e").append(std::to_string(corrected + afterPoint)));
        }
      }
    }
  }
  return texts;
}

}  // namespace parse_boundary_texts
