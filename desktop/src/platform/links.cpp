#include "links.hpp"

#include <algorithm>
#include <cstdio>

namespace corvela::platform {

namespace {

constexpr std::size_t loggable_length = 200;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// The scheme, lower-cased, and what follows its colon; an empty scheme when
// the address has none that the URL syntax allows.
std::pair<std::string, std::string_view> split_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = lower(url[i]);
    const bool letter = c >= 'a' && c <= 'z';
    const bool allowed = letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!allowed) return {};
    scheme += c;
  }
  return {scheme, url.substr(colon + 1)};
}

// "//authority" and the rest (path, query, fragment); no authority when the
// address has no "//".
std::pair<std::string_view, std::string_view> split_authority(std::string_view rest) {
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  if (end == std::string_view::npos) return {rest, {}};
  return {rest.substr(0, end), rest.substr(end)};
}

bool has_control_or_blank(std::string_view url) {
  return std::ranges::any_of(url, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace

bool is_app_page(std::string_view url) {
  if (has_control_or_blank(url)) return false;
  const auto [scheme, rest] = split_scheme(url);
  return scheme == app_scheme && same_ascii_case_blind(split_authority(rest).first, app_host);
}

LinkAction link_action(const LinkRequest& request) {
  // Addresses from the web view come normalised; anything with blanks or
  // control characters did not, and is handed to no one.
  if (request.url.empty() || has_control_or_blank(request.url)) return LinkAction::refuse;
  const auto [scheme, rest] = split_scheme(request.url);

  if (scheme == app_scheme) {
    const auto [authority, path] = split_authority(rest);
    if (!same_ascii_case_blind(authority, app_host)) return LinkAction::refuse;
    // The app has one window of each kind: a new one for its own pages would
    // only take the place of the window that asked.
    if (request.new_window) return LinkAction::refuse;
    if (request.only_page.empty()) return LinkAction::load;
    // Its own page again (a reload, or a jump within the page), nothing else.
    const auto own = path.substr(0, path.find_first_of("?#"));
    return own.starts_with('/') && own.substr(1) == request.only_page
               ? LinkAction::load
               : LinkAction::refuse;
  }
  if (scheme == "http" || scheme == "https") {
    return split_authority(rest).first.empty() ? LinkAction::refuse : LinkAction::open;
  }
  if (scheme == "mailto") return LinkAction::open;
  return LinkAction::refuse;
}

std::string loggable_address(std::string_view url) {
  std::string line;
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (line.size() >= loggable_length) {
      // Cut before a whole character, not inside one.
      const auto continues = [](unsigned char b) { return (b & 0xc0) == 0x80; };
      if (continues(byte)) {
        while (!line.empty() && continues(static_cast<unsigned char>(line.back()))) line.pop_back();
        if (!line.empty()) line.pop_back();  // the cut character's first byte
      }
      line += "…";
      break;
    }
    if (byte < 0x20 || byte == 0x7f || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace corvela::platform
