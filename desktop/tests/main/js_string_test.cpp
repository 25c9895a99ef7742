/*
 * Checks js_string, which quotes text as a double-quoted JavaScript literal, and handoff_script,
 * which builds the page script setting the API base and storing the token. The cases show
 * newlines, carriage returns, quotes, backslashes, the less-than sign and the two separators
 * U+2028 and U+2029 escaped, while tabs, control bytes, other multibyte text and a cut-off UTF-8
 * sequence pass unchanged.
 */
#include "js_string.hpp"

#include <gtest/gtest.h>

#include "open_board.hpp"

namespace corvela {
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

TEST(Handoff, IsTwoLinesSettingTheApiBaseAndStoringTheToken) {
  // A token holding each escaped kind shows the token is quoted as js_string quotes it; an empty
  // token is stored as an empty string.
  EXPECT_EQ(handoff_script("http://127.0.0.1:8710", "t\"o<k\\en\n\u2028"),
            "window.__CORVELA_API_BASE__ = \"http://127.0.0.1:8710\";\n"
            "try { window.localStorage.setItem(\"corvela.token\", \"t\\\"o\\u003ck\\\\en\\n\\u2028\") } "
            "catch (e) { console.error(e) }");
  EXPECT_EQ(handoff_script("http://127.0.0.1:1", ""),
            "window.__CORVELA_API_BASE__ = \"http://127.0.0.1:1\";\n"
            "try { window.localStorage.setItem(\"corvela.token\", \"\") } catch (e) { console.error(e) }");
}

}  // namespace
}  // namespace corvela
