// A reference for the UTF-8 harnesses, built another way than the code under
// test: every well-formed sequence and every prefix of one is enumerated from
// an encoder, so a check is a set lookup rather than a second decoder that
// could share the first one's mistakes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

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

class Utf8Reference {
 public:
  Utf8Reference() {
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      const auto bytes = encode_utf8(cp);
      whole_.insert(pack(bytes));
      for (std::size_t n = 1; n < bytes.size(); ++n) prefixes_.insert(pack(bytes.substr(0, n)));
    }
  }

  // Length of the well-formed character at the start of `bytes`, or 0.
  std::size_t character(std::string_view bytes) const {
    for (std::size_t n = 1; n <= 4 && n <= bytes.size(); ++n)
      if (whole_.contains(pack(bytes.substr(0, n)))) return n;
    return 0;
  }

  // Length of the maximal subpart at the start of ill-formed `bytes`: the
  // longest start of a well-formed sequence, at least one byte.
  std::size_t maximal_subpart(std::string_view bytes) const {
    std::size_t longest = 1;
    for (std::size_t n = 1; n <= 3 && n <= bytes.size(); ++n)
      if (prefixes_.contains(pack(bytes.substr(0, n)))) longest = n;
    return longest;
  }

  bool valid(std::string_view bytes) const {
    while (!bytes.empty()) {
      const auto n = character(bytes);
      if (n == 0) return false;
      bytes.remove_prefix(n);
    }
    return true;
  }

  std::string lossy(std::string_view bytes) const {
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

 private:
  // The length in the top byte keeps "\0" apart from "\0\0".
  static std::uint64_t pack(std::string_view bytes) {
    std::uint64_t key = 0;
    for (const char c : bytes) key = (key << 8) | static_cast<unsigned char>(c);
    return key | (static_cast<std::uint64_t>(bytes.size()) << 56);
  }

  std::unordered_set<std::uint64_t> whole_, prefixes_;
};

// The White_Space code points, as UTF-8.
inline bool is_space_character(std::string_view character) {
  static const std::unordered_set<std::string> spaces = [] {
    std::unordered_set<std::string> set;
    for (std::uint32_t cp : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2028u, 0x2029u,
                             0x202Fu, 0x205Fu, 0x3000u})
      set.insert(encode_utf8(cp));
    for (std::uint32_t cp = 0x2000; cp <= 0x200A; ++cp) set.insert(encode_utf8(cp));
    return set;
  }();
  return spaces.contains(std::string(character));
}

}  // namespace fuzz
