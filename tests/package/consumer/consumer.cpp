// A program that uses the installed (or embedded) decimal library: all three
// functions, the buffer size constant and the version macros, and a shared
// library of its own in between, all from a C++17 translation unit.
#include <velmoran/decimal.h>

#include <cstdio>
#include <cstring>

#include "plugin.h"

static_assert(VELMORAN_DECIMAL_VERSION ==
                  VELMORAN_DECIMAL_VERSION_MAJOR * 10000 + VELMORAN_DECIMAL_VERSION_MINOR * 100 +
                      VELMORAN_DECIMAL_VERSION_PATCH,
              "one version number from its three parts");
static_assert(VELMORAN_DECIMAL_VERSION_MAJOR == 2, "the library's major version");

int main() {
  char text[velmoran::kFormatDoubleBufferSize];
  velmoran::FormatDouble(60000.0 / 1001.0, text);
  double value = 0.0;
  const char* const input = "12.5e3xyz";
  const char* stop = velmoran::ParseDouble(input, &value);
  // The bounded form stops at `last`: "2.5" of "2.5e9".
  double bounded = 0.0;
  const char* const unterminated = "2.5e9";
  const char* boundedStop = velmoran::ParseDouble(unterminated, unterminated + 3, &bounded);
  const char* pluginText = PluginFormat(0.1);
  std::printf("%s %s %.17g %d %.17g\n", text, pluginText, value, static_cast<int>(stop - input), bounded);
  const bool good = std::strcmp(text, "59.940059940059936") == 0 && std::strcmp(pluginText, "0.1") == 0 &&
                    value == 12500.0 && stop == input + 6 && bounded == 2.5 && boundedStop == unterminated + 3;
  return good ? 0 : 1;
}
