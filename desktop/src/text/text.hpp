// Text helpers shared by the service-stack modules: lossy UTF-8, trimming,
// number grammar and the wording of operating-system errors.
#pragma once

#include <charconv>
#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvela::text {

// Each maximal invalid part of the bytes becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_utf8(std::string_view bytes);

// A path as text for messages and environment values.
std::string path_text(const std::filesystem::path& path);

// Trims Unicode white space at both ends; the input must be valid UTF-8.
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);

// Splits at line feeds; a carriage return before a line feed belongs to the
// break. A final line feed ends the last line instead of starting an empty one.
std::vector<std::string_view> lines(std::string_view text);

// The text in double quotes, with double quotes, backslashes and control
// characters escaped by a backslash.
std::string quote(std::string_view text);

// "No such file or directory (os error 2)".
std::string io_error(int code);
std::string io_error(const std::error_code& error);

// An unsigned decimal number that fits in T: an optional leading "+", then
// digits only.
template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace corvela::text
