// The numbers the shell reads from its child processes: the API port, counts,
// and the interpreter's "major minor" version, against a digit-by-digit
// reference of the grammar (an optional "+", then decimal digits that fit).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "check.hpp"
#include "text/text.hpp"
#include "stack/runtime.hpp"

namespace {

template <typename T>
std::optional<T> reference_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const T digit = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

bool reference_qualifies(std::string_view version) {
  const auto space = version.find(' ');
  if (space == std::string_view::npos) return false;
  const auto major = reference_unsigned<std::uint32_t>(version.substr(0, space));
  const auto minor = reference_unsigned<std::uint32_t>(version.substr(space + 1));
  if (!major || !minor) return false;
  return *major > 3 || (*major == 3 && *minor >= 12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_REQUIRE(corvela::text::parse_unsigned<std::uint16_t>(text) == reference_unsigned<std::uint16_t>(text));
  FUZZ_REQUIRE(corvela::text::parse_unsigned<std::uint32_t>(text) == reference_unsigned<std::uint32_t>(text));
  FUZZ_REQUIRE(corvela::text::parse_unsigned<std::uint64_t>(text) == reference_unsigned<std::uint64_t>(text));
  FUZZ_REQUIRE(corvela::stack::runtime::qualifies(text) == reference_qualifies(text));
  return 0;
}
