// A program that uses the installed (or embedded) decimal library: both
// functions, the buffer size constant, and a shared library of its own in
// between, all from a C++17 translation unit.
#include <cstdio>
#include <cstring>

#include "decimal/decimal.h"
#include "plugin.h"

int main() {
  char text[kFormatDoubleBufferSize];
  FormatDouble(60000.0 / 1001.0, text);
  double value = 0.0;
  const char* const input = "12.5e3xyz";
  const char* stop = ParseDouble(input, &value);
  const char* pluginText = PluginFormat(0.1);
  std::printf("%s %s %.17g %d\n", text, pluginText, value, static_cast<int>(stop - input));
  const bool good = std::strcmp(text, "59.940059940059936") == 0 && std::strcmp(pluginText, "0.1") == 0 &&
                    value == 12500.0 && stop == input + 6;
  return good ? 0 : 1;
}
