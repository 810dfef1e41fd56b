#include "plugin.h"

#include "decimal/decimal.h"

const char* PluginFormat(double value) {
  static char text[kFormatDoubleBufferSize];
  FormatDouble(value, text);
  return text;
}
