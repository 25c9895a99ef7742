#include "text/js_string.hpp"

#include <gtest/gtest.h>

namespace corvela::text {
namespace {

TEST(JsString, QuotesEveryCharacterOfTheTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\nb", R"("a\nb")"},
      {"a\rb", R"("a\rb")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"</script><b>", R"("\u003c/script>\u003cb>")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"tab\there 'single' \x01", "\"tab\there 'single' \x01\""},
      {"grüße – ✓ 🎉", "\"grüße – ✓ 🎉\""},
      // Other characters of the same UTF-8 lead byte stay as they are.
      {"\u2027\u202a\u20ac", "\"\u2027\u202a\u20ac\""},
      {"\xE2\x80", "\"\xE2\x80\""},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(js_string(text), literal) << text;
}

// Only the names given are replaced, by string literals, whatever the value.
TEST(Splice, ReplacesTheNamedPlaceholdersWithLiteralsAndNothingElse) {
  const struct {
    std::string script;
    std::string out;
  } cases[] = {
      {"window.a = $A;\n", R"(window.a = "x\"\u003c/y";)"},
      {"f($A, $AB, $B)", R"(f("x\"\u003c/y", "ab", $B))"},
      {"`${a}` + $A$AB", R"(`${a}` + "x\"\u003c/y""ab")"},
      {"$", "$"},
      {"$A\n\n", "\"x\\\"\\u003c/y\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(splice(c.script, {{"A", "x\"</y"}, {"AB", "ab"}}), c.out) << c.script;
}

}  // namespace
}  // namespace corvela::text
