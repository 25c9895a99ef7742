// js_string: whatever the bytes, the literal it makes, read back the way a
// script engine reads a double-quoted string, gives those bytes again, and
// nothing in it can end the literal, the line or the HTML script element.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "text/js_string.hpp"
#include "unicode.hpp"

namespace {

std::optional<std::uint32_t> hex_digits(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

// The bytes a double-quoted literal stands for; nothing when the literal is not
// one whole string on one line, or breaks out of a script element. Escaped code
// points come back as UTF-8, raw bytes as themselves.
std::optional<std::string> read_literal(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  const auto body = literal.substr(1, literal.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"' || c == '\n' || c == '\r' || c == '<') return std::nullopt;
    if (body.substr(i, 3) == "\xE2\x80\xA8" || body.substr(i, 3) == "\xE2\x80\xA9") return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == body.size()) return std::nullopt;
    switch (body[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case '\\': out += '\\'; break;
      case 'u': {
        const auto cp = hex_digits(body.substr(i + 1, 4));
        // A lone surrogate has no UTF-8 form: the literal would not stand for the bytes.
        if (i + 4 >= body.size() || !cp || (*cp >= 0xD800 && *cp <= 0xDFFF)) return std::nullopt;
        out += fuzz::encode_utf8(*cp);
        i += 4;
        break;
      }
      default:
        // Octal, \x, \0 and line continuations are never written.
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto literal = corvela::text::js_string(bytes);
  const auto read = read_literal(literal);
  FUZZ_REQUIRE(read.has_value());
  FUZZ_REQUIRE(*read == bytes);
  return 0;
}
