// Structured choices read from a fuzz input, the same way under libFuzzer and
// under the corpus replay of the ordinary build (which has no libFuzzer
// headers). Numbers come from the end of the input and text from the front, so
// a mutation of the text leaves the choices as they were; the seed corpora are
// written in this layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // A number in [min, max] from as few trailing bytes as the range needs; min
  // once the input is used up.
  template <typename T>
  T consume_in_range(T min, T max) {
    static_assert(std::is_integral_v<T>);
    const auto range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
    std::uint64_t value = 0;
    for (std::size_t bits = 0; bits < 64 && (range >> bits) != 0 && size_ != 0; bits += 8)
      value = (value << 8) | data_[--size_];
    if (range != UINT64_MAX) value %= range + 1;
    return static_cast<T>(static_cast<std::uint64_t>(min) + value);
  }

  bool consume_bool() { return (consume_in_range<std::uint8_t>(0, 255) & 1) != 0; }

  // Up to `max` bytes from the front. A backslash escapes the byte after it;
  // a backslash followed by anything but a backslash ends the text, so the
  // fuzzer can choose every length.
  std::string consume_string(std::size_t max) {
    std::string out;
    while (out.size() < max && size_ != 0) {
      char next = static_cast<char>(take());
      if (next == '\\' && size_ != 0) {
        next = static_cast<char>(take());
        if (next != '\\') break;
      }
      out += next;
    }
    return out;
  }

  std::string consume_rest() {
    std::string out(reinterpret_cast<const char*>(data_), size_);
    data_ += size_;
    size_ = 0;
    return out;
  }

 private:
  std::uint8_t take() {
    --size_;
    return *data_++;
  }

  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace fuzz
