#pragma once
// Serving of the embedded web assets: which key answers a request path, and the
// decompressed body of that key.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "table.hpp"

namespace corvela::assets {

// The key that answers a request path (the URL's path, still percent-encoded):
// the path itself, then with ".html", then with "/index.html", then the root
// "/index.html" so the board's client-side routes survive a reload. Only keys of
// the table can come out, so no path can reach anything else.
const Entry* resolve(const Table& table, std::string_view request_path);

std::expected<std::string, std::string> decompress(const Entry& entry);

// From this size on, a compressed asset is decoded once and kept for the process.
inline constexpr std::size_t keep_decoded_from = 128 * 1024;

// The entry's bytes, through the kept ones for large entries; nothing when damaged.
std::optional<std::string> body_of(const Entry& entry);

struct Served {
  std::string_view key;
  std::string_view content_type;
  std::string body;
};

// resolve + decompress; nothing when no key answers or the entry is damaged.
std::optional<Served> serve(const Table& table, std::string_view request_path);

}  // namespace corvela::assets
