/*
 * Parses JSON text by recursive descent into a tree of JsonValue. ParseJson sets one Reader on the
 * text, and the Reader's methods share the position `at`, moving it past what they accept. Value
 * picks a branch by the next character and calls itself for members and items. A false from any
 * level ends the whole parse, with the output left partly filled.
 */
#include "tests/wayland/json_value.h"

#include <cstdlib>

namespace {

// Stands in for missing members, so a chain of lookups through an absent name ends in null too.
const JsonValue kNullValue;

struct Reader {
  const std::string& text;
  size_t at = 0;

  void SkipSpace() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
  }
  bool Take(char c) {
    SkipSpace();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool Word(const char* word) {
    size_t i = 0;
    while (word[i] != '\0' && at + i < text.size() && text[at + i] == word[i]) ++i;
    // A mismatch leaves `at` where it was, so that Value can try the next word there.
    if (word[i] != '\0') return false;
    at += i;
    return true;
  }

  // A string's characters; \uXXXX escapes outside ASCII become '?', which
  // no name the tests look for holds.
  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (at < text.size() && text[at] != '"') {
      char c = text[at++];
      if (c == '\\') {
        if (at >= text.size()) return false;
        const char escaped = text[at++];
        switch (escaped) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': {
            if (at + 4 > text.size()) return false;
            const long code = std::strtol(text.substr(at, 4).c_str(), nullptr, 16);
            at += 4;
            // For example, 0041 gives 65, which is 'A', while 00e9 gives 233 and so '?'.
            c = code < 0x80 ? static_cast<char>(code) : '?';
            break;
          }
          default: c = escaped; break;
        }
      }
      out->push_back(c);
    }
    // The loop also stops at the end of the text, where this fails an unclosed string.
    return Take('"');
  }

  bool Value(JsonValue* value) {
    SkipSpace();
    if (at >= text.size()) return false;
    const char c = text[at];
    if (c == '{') {
      ++at;
      value->kind = JsonValue::Kind::kObject;
      if (Take('}')) return true;
      do {
        std::string name;
        if (!String(&name) || !Take(':') || !Value(&value->members[name])) return false;
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at;
      value->kind = JsonValue::Kind::kArray;
      if (Take(']')) return true;
      do {
        value->items.emplace_back();
        if (!Value(&value->items.back())) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value->kind = JsonValue::Kind::kString;
      return String(&value->text);
    }
    if (Word("true") || Word("false")) {
      value->kind = JsonValue::Kind::kBool;
      // Tells the words apart by their last two letters: "true" ends in "ue", "false" in "se".
      value->boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
      return true;
    }
    if (Word("null")) return true;
    char* end = nullptr;
    value->number = std::strtod(text.c_str() + at, &end);
    if (end == text.c_str() + at) return false;
    value->kind = JsonValue::Kind::kNumber;
    at = static_cast<size_t>(end - text.c_str());
    return true;
  }
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& name) const {
  const auto found = members.find(name);
  return found == members.end() ? kNullValue : found->second;
}

bool ParseJson(const std::string& text, JsonValue* value) {
  Reader reader{text};
  *value = JsonValue();
  if (!reader.Value(value)) return false;
  reader.SkipSpace();
  // Anything but space after the value fails: "{} x" stops at 3 of 4 characters.
  return reader.at == text.size();
}
