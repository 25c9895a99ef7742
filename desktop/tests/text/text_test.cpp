/*
 * Checks the text helpers: UTF-8 checking and lossy repair, Unicode-aware trimming and blank
 * tests, line splitting, quoting with escapes, the text of OS errors, and strict parsing of
 * unsigned numbers with range checks.
 */
#include "text/text.hpp"

#include <cerrno>
#include <cstdint>

#include <gtest/gtest.h>

namespace corvela::text {
namespace {

// A truncated but valid prefix becomes a single U+FFFD, while an overlong form or an encoded
// surrogate gets one replacement per byte.
TEST(Text, Utf8LossyReplacesEachInvalidPart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x90\x8D", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x90\x8D"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x80", "\xEF\xBF\xBD"},                  // truncated sequence: one replacement
      {"\xE2\x80x", "\xEF\xBF\xBDx"},                // the valid prefix is one part
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong: every byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    // is_utf8 holds exactly when lossy repair leaves the input unchanged.
    EXPECT_EQ(is_utf8(c.in), c.in == c.out) << c.in;
  }
}

// Non-breaking space (C2 A0) and ideographic space (E3 80 80) are trimmed, but other multibyte
// characters are not.
TEST(Text, TrimRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\r\n/usr/bin:/bin \n"), "/usr/bin:/bin");
  EXPECT_EQ(trim("\xC2\xA0" "a b\xE3\x80\x80"), "a b");
  EXPECT_EQ(trim("\xE2\x80\x94"), "\xE2\x80\x94");  // an em dash is not space
  EXPECT_TRUE(is_blank(" \t\r\n"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" x "));
}

// Only a line feed splits lines, and a carriage return is dropped only right before one; a final
// line feed adds no empty line, and empty input gives no lines.
TEST(Text, LinesBreakAtLineFeedsAndDropTheirCarriageReturns) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(lines("a\r\nb\n\nc"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(lines("a\n"), (V{"a"}));
  EXPECT_EQ(lines("a\rb"), (V{"a\rb"}));
  EXPECT_EQ(lines(""), V{});
}

TEST(Text, QuotedEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quote("/usr/bin/uv"), "\"/usr/bin/uv\"");
  EXPECT_EQ(quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quote("tab\tnl\ncr\r"), "\"tab\\tnl\\ncr\\r\"");
  EXPECT_EQ(quote(std::string("nul\0esc\x1b", 8)), "\"nul\\0esc\\u{1b}\"");
  EXPECT_EQ(quote("it's caf\xC3\xA9"), "\"it's caf\xC3\xA9\"");
}

TEST(Text, IoErrorIsTheSystemTextAndCode) {
  EXPECT_EQ(io_error(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(io_error(std::make_error_code(std::errc::permission_denied)), "Permission denied (os error 13)");
}

// One leading plus sign is allowed, and everything else must be decimal digits that fit the type:
// 65535 fits in 16 bits but 65536 does not, and UINT64_MAX parses while the next number up does
// not.
TEST(Text, ParseUnsignedAcceptsAPlusAndDigitsOnly) {
  EXPECT_EQ(parse_unsigned<std::uint16_t>("8711"), 8711);
  EXPECT_EQ(parse_unsigned<std::uint16_t>("+80"), 80);
  EXPECT_EQ(parse_unsigned<std::uint16_t>("007"), 7);
  EXPECT_EQ(parse_unsigned<std::uint16_t>("65535"), 65535);
  for (const char* bad : {"65536", "70000", "-1", "", "+", "++1", " 1", "1 ", "0x10", "1.0", "x"})
    EXPECT_EQ(parse_unsigned<std::uint16_t>(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_unsigned<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_unsigned<std::uint64_t>("18446744073709551616"), std::nullopt);
}

}  // namespace
}  // namespace corvela::text
