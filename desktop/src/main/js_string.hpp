#pragma once
#include <string>
#include <string_view>

namespace corvela {

// `text` as a double-quoted script string literal that is also safe inside an
// HTML script element and across the JavaScript line terminators.
std::string js_string(std::string_view text);

}  // namespace corvela
