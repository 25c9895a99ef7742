/*
 * Turns raw text into double-quoted script string literals and fills "$NAME" placeholders in page
 * scripts with such literals. js_string escapes what could end the literal, the line or an
 * enclosing HTML script element. splice copies the script byte by byte and calls js_string for
 * each placeholder whose name matches a given value.
 */
#include "text/js_string.hpp"

#include <algorithm>

namespace corvela::text {

namespace {

// Only upper-case letters, digits and "_" extend a name, so "$id" or "${" yields an empty name and
// is copied unchanged.
bool name_character(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::string js_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
    if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // The escape replaces all three bytes, so the loop skips the two it looked ahead at.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // Escaping "<" keeps "</script>" in a value from closing the page's script element.
      case '<': out += "\\u003c"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string splice(std::string_view script,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  // Example: splice("f($ID);\n", {{"ID", "a\"b"}}) gives f("a\"b"); with the final line feed gone.
  if (script.ends_with('\n')) script.remove_suffix(1);
  std::string out;
  out.reserve(script.size());
  for (std::size_t i = 0; i < script.size();) {
    if (script[i] != '$') {
      out.push_back(script[i++]);
      continue;
    }
    std::size_t end = i + 1;
    while (end < script.size() && name_character(script[end])) ++end;
    const auto name = script.substr(i + 1, end - i - 1);
    const auto value = std::ranges::find_if(values, [&](const auto& v) { return v.first == name; });
    // An unknown name such as "$FOO" is copied as it stands, placeholder and all.
    if (!name.empty() && value != values.end())
      out += js_string(value->second);
    else
      out.append(script.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace corvela::text
