// A small reader of JSON text into a tree of values, for the compositors'
// answers (sway's IPC replies); it keeps what JSON holds and no more.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // The member `name` of an object, or a null value when there is none.
  const JsonValue& operator[](const std::string& name) const;
  bool IsNull() const { return kind == Kind::kNull; }
  int AsInt() const { return static_cast<int>(number); }
};

// Reads one JSON value from `text`; false when it is not JSON.
bool ParseJson(const std::string& text, JsonValue* value);
