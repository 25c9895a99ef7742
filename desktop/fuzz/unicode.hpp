// A reference for the UTF-8 harnesses, built another way than the code under
// test: a sequence is well formed when its bits spell a scalar value whose
// shortest encoding has as many bytes (no overlong form); a prefix is the start of a well-formed sequence when
// some continuation completes it to one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string encode_utf8(std::uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The code point the first n bytes spell by their bit patterns alone.
inline std::optional<std::uint32_t> spelled(std::string_view bytes, std::size_t n) {
  if (bytes.size() < n) return std::nullopt;
  static constexpr unsigned char lead_mask[] = {0, 0x80, 0xE0, 0xF0, 0xF8};
  static constexpr unsigned char lead_bits[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if ((lead & lead_mask[n]) != lead_bits[n]) return std::nullopt;
  std::uint32_t cp = lead & static_cast<unsigned char>(~lead_mask[n]);
  for (std::size_t i = 1; i < n; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  return cp;
}

// The length of a code point's shortest encoding.
inline std::size_t encoded_length(std::uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

inline bool well_formed(std::string_view bytes, std::size_t n) {
  const auto cp = spelled(bytes, n);
  return cp && *cp <= 0x10FFFF && !(*cp >= 0xD800 && *cp <= 0xDFFF) && encoded_length(*cp) == n;
}

// Length of the well-formed character at the start of `bytes`, or 0.
inline std::size_t character(std::string_view bytes) {
  for (std::size_t n = 1; n <= 4; ++n)
    if (well_formed(bytes, n)) return n;
  return 0;
}

// Whether some well-formed sequence starts with `prefix` and is longer than it.
inline bool starts_sequence(std::string_view prefix) {
  for (std::size_t n = prefix.size() + 1; n <= 4; ++n) {
    char candidate[4] = {'\x80', '\x80', '\x80', '\x80'};
    prefix.copy(candidate, prefix.size());
    for (int next = 0x80; next <= 0xBF; ++next) {
      candidate[prefix.size()] = static_cast<char>(next);
      if (well_formed(std::string_view(candidate, n), n)) return true;
    }
  }
  return false;
}

// Length of the maximal subpart at the start of ill-formed `bytes`: the
// longest start of a well-formed sequence, at least one byte.
inline std::size_t maximal_subpart(std::string_view bytes) {
  std::size_t longest = 1;
  for (std::size_t n = 1; n <= 3 && n <= bytes.size(); ++n)
    if (starts_sequence(bytes.substr(0, n))) longest = n;
    else break;
  return longest;
}

inline bool valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = character(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

inline std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    if (const auto n = character(bytes)) {
      out += bytes.substr(0, n);
      bytes.remove_prefix(n);
    } else {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(maximal_subpart(bytes));
    }
  }
  return out;
}

// Whether a well-formed character is White_Space.
inline bool is_space_character(std::string_view character) {
  const auto cp = spelled(character, character.size());
  if (!cp) return false;
  switch (*cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return *cp >= 0x2000 && *cp <= 0x200A;
  }
}

}  // namespace fuzz
