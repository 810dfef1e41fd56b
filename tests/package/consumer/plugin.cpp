/*
 * Formats into a static buffer that the next call overwrites.
 */
#include "plugin.h"

#include <velmoran/decimal.h>

const char* PluginFormat(double value) {
  static char text[velmoran::kFormatDoubleBufferSize];
  velmoran::FormatDouble(value, text);
  return text;
}
