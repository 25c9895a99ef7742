/*
 * Validates and repairs UTF-8, trims Unicode white space, splits lines, quotes text for messages
 * and words operating-system errors. sequence_at classifies one sequence at the front of the
 * bytes; utf8_lossy, is_utf8 and path_text walk the bytes with it. trim peels one white-space code
 * point at a time from each end through space_prefix and space_suffix.
 */
#include "text/text.hpp"

#include <array>

namespace corvela::text {

namespace {

// The UTF-8 bytes of U+FFFD, which the header names as the replacement character.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid sequence at the start of bytes, or the number of bytes
// that form one maximal invalid part (negated).
int sequence_at(std::string_view bytes) {
  // Callers only pass non-empty bytes, so reading the lead byte is always in range.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  int length = 0;
  // The second byte's range narrows for some leads so that overlong forms, surrogates and code
  // points above U+10FFFF are rejected.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  // A bad or missing second byte makes the lead alone the invalid part: one replacement, then
  // decoding resumes at the next byte.
  if (bytes.size() < 2) return -1;
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second < low || second > high) return -1;
  // A failure at index i returns -i, so the lead and the i-1 bytes that did fit become one U+FFFD.
  // Example: E2 82 'A' gives -2, so "A" is kept after the replacement.
  for (int i = 2; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= bytes.size() ||
        !continuation(static_cast<unsigned char>(bytes[i])))
      return -i;
  }
  return length;
}

// The encodings of the white-space code points outside ASCII.
constexpr std::array<std::string_view, 18> wide_spaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view ideographic_space = "\xE3\x80\x80";

// Space, or tab through carriage return: tab, line feed, vertical tab, form feed and carriage
// return.
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns the byte length of one white-space code point at the start, or 0, which ends trim's
// loop.
std::size_t space_prefix(std::string_view text) {
  if (text.empty()) return 0;
  if (ascii_space(text[0])) return 1;
  for (auto space : wide_spaces)
    if (text.starts_with(space)) return space.size();
  return text.starts_with(ideographic_space) ? ideographic_space.size() : 0;
}

std::size_t space_suffix(std::string_view text) {
  if (text.empty()) return 0;
  if (ascii_space(text.back())) return 1;
  for (auto space : wide_spaces)
    if (text.ends_with(space)) return space.size();
  return text.ends_with(ideographic_space) ? ideographic_space.size() : 0;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const int n = sequence_at(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      out.append(replacement);
      bytes.remove_prefix(-n);
    }
  }
  return out;
}

bool is_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = sequence_at(bytes);
    if (n < 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// Each loop strips one code point per pass until none is left.
std::string_view trim(std::string_view text) {
  while (auto n = space_prefix(text)) text.remove_prefix(n);
  while (auto n = space_suffix(text)) text.remove_suffix(n);
  return text;
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

// Example: "a\r\n\nb" gives "a", "" and "b"; "a\n" gives only "a"; empty text gives no lines. A
// "\r" not followed by "\n" stays in its line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string quote(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Values up to 0xFF name a control byte; 0x100 means the byte is copied as it is.
    unsigned control = 0x100;  // none
    if (c < 0x20 || c == 0x7F) {
      control = c;
    } else if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        control = next;
        ++i;
      }
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (control == '\n') {
      out += "\\n";
    } else if (control == '\r') {
      out += "\\r";
    } else if (control == '\t') {
      out += "\\t";
    } else if (control == 0) {
      out += "\\0";
    } else if (control < 0x100) {
      out += "\\u{";
      if (control >= 0x10) out += hex[control >> 4];
      out += hex[control & 0xF];
      out += '}';
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// Pairs the generic category's message with the raw number, so the error stays identifiable
// however the message is worded.
std::string io_error(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

std::string io_error(const std::error_code& error) { return io_error(error.value()); }

}  // namespace corvela::text
