#pragma once
// Values spliced into the scripts that the shell runs in its pages. The scripts
// themselves are files of their own; only values come from C++, and only as
// string literals.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace corvela::text {

// `text` as a double-quoted script string literal that is also safe inside an
// HTML script element and across the JavaScript line terminators.
std::string js_string(std::string_view text);

// `script` without its file's final line feed, with every placeholder "$NAME"
// of `values` replaced by js_string of its value. A "$" that starts no name
// given (as in a template literal's "${") stays as it is.
std::string splice(std::string_view script,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace corvela::text
