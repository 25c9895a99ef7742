// UTF-8 validation and repair, and the trimming and line splitting that read
// what child processes print.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "text/text.hpp"
#include "unicode.hpp"

namespace {

// `part` holds only white-space characters.
bool all_space(std::string_view part) {
  while (!part.empty()) {
    const auto n = fuzz::character(part);
    if (n == 0 || !fuzz::is_space_character(part.substr(0, n))) return false;
    part.remove_prefix(n);
  }
  return true;
}

std::string_view first_character(std::string_view text) { return text.substr(0, fuzz::character(text)); }

std::string_view last_character(std::string_view text) {
  for (std::size_t n = 1; n <= 4 && n <= text.size(); ++n) {
    const auto tail = text.substr(text.size() - n);
    if (fuzz::character(tail) == n) return tail;
  }
  return {};
}

void check_trim(std::string_view text) {
  const auto trimmed = corvela::text::trim(text);
  FUZZ_REQUIRE(trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size());
  const auto before = std::string_view(text.data(), static_cast<std::size_t>(trimmed.data() - text.data()));
  const auto after = text.substr(before.size() + trimmed.size());
  FUZZ_REQUIRE(all_space(before) && all_space(after));
  if (!trimmed.empty()) {
    FUZZ_REQUIRE(!fuzz::is_space_character(first_character(trimmed)));
    FUZZ_REQUIRE(!fuzz::is_space_character(last_character(trimmed)));
  }
  FUZZ_REQUIRE(corvela::text::is_blank(text) == trimmed.empty());
}

void check_lines(std::string_view text) {
  const auto lines = corvela::text::lines(text);
  std::string joined;
  for (const auto line : lines) {
    FUZZ_REQUIRE(line.find('\n') == std::string_view::npos);
    joined += line;
    joined += '\n';
  }
  // Put back together, the lines are the text with CR LF as LF and a final LF.
  std::string expected;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) expected += text[i];
  if (!expected.empty() && expected.back() != '\n') expected += '\n';
  FUZZ_REQUIRE(joined == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool valid = corvela::text::is_utf8(bytes);
  FUZZ_REQUIRE(valid == fuzz::valid_utf8(bytes));
  const auto repaired = corvela::text::utf8_lossy(bytes);
  FUZZ_REQUIRE(repaired == fuzz::lossy_utf8(bytes));
  FUZZ_REQUIRE(corvela::text::is_utf8(repaired));
  check_lines(bytes);
  // trim is defined on valid UTF-8 only, which is what its callers hand it.
  check_trim(repaired);
  return 0;
}
