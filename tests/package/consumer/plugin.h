// A shared library of the consumer's own that calls the decimal library.
#pragma once

#if defined(_WIN32)
#define PLUGIN_API __declspec(dllexport)
#else
#define PLUGIN_API __attribute__((visibility("default")))
#endif

PLUGIN_API const char* PluginFormat(double value);
