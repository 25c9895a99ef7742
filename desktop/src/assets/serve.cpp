/*
 * Turns a request path into an embedded entry and its bytes. resolve tries up to four keys through
 * the table's lookup. decompress checks stored or Brotli bytes against the recorded size. body_of
 * keeps large decoded bodies in a process-wide map keyed by entry address, and serve chains these
 * steps, so any failure ends as an empty optional.
 */
#include "serve.hpp"

#include <brotli/decode.h>

#include <array>
#include <map>
#include <mutex>

namespace corvela::assets {

namespace {

// Yields 0–15, or -1 for a non-hex character, which percent_decode takes to mean that the '%' is
// not an escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Valid %XX escapes become their byte; anything else stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters: "a%2Fb" becomes "a/b", while "%zz" and a trailing "%4"
    // are copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

const Entry* resolve(const Table& table, std::string_view request_path) {
  std::string_view path = request_path;
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  if (path.ends_with('/')) path.remove_suffix(1);
  // Decoding happens after the slash trimming, so an encoded "%2F" at the end is not trimmed. For
  // example, "/board/42/" tries "/board/42", "/board/42.html", "/board/42/index.html", then
  // "/index.html".
  const std::string key = "/" + percent_decode(path);
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", "/index.html"};
  for (const auto& candidate : candidates)
    if (const Entry* entry = table.find(candidate)) return entry;
  return nullptr;
}

std::expected<std::string, std::string> decompress(const Entry& entry) {
  if (!entry.brotli) {
    // An unpacked entry whose length differs from its recorded size is treated as damaged, just
    // like a failed decode.
    if (entry.stored.size() != entry.size)
      return std::unexpected("the embedded asset " + std::string{entry.key} + " is damaged");
    return std::string{entry.stored};
  }
  // The buffer is sized to exactly the recorded length. The decoder sets decoded to what it wrote,
  // so both failure and a short result count as damage.
  std::string body(entry.size, '\0');
  std::size_t decoded = body.size();
  const auto result = BrotliDecoderDecompress(entry.stored.size(),
                                              reinterpret_cast<const std::uint8_t*>(entry.stored.data()),
                                              &decoded, reinterpret_cast<std::uint8_t*>(body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size)
    return std::unexpected("the embedded asset " + std::string{entry.key} + " is damaged");
  return body;
}

std::optional<std::string> body_of(const Entry& entry) {
  if (entry.size < keep_decoded_from || !entry.brotli) {
    auto body = decompress(entry);
    return body ? std::optional(std::move(*body)) : std::nullopt;
  }
  // Decoding a large asset costs more than reading it from a file would: it is
  // decoded once and kept for the process (the board's largest scripts), and a
  // copy served from then on.
  static std::mutex mutex;
  static std::map<const Entry*, std::string> kept;
  // The lock is held through decoding, so two threads asking for the same large entry decode it
  // once. A failed decode is not kept and is tried again on the next call.
  std::lock_guard lock(mutex);
  if (const auto it = kept.find(&entry); it != kept.end()) return it->second;
  auto body = decompress(entry);
  if (!body) return std::nullopt;
  return kept.emplace(&entry, std::move(*body)).first->second;
}

std::optional<Served> serve(const Table& table, std::string_view request_path) {
  const Entry* entry = resolve(table, request_path);
  if (!entry) return std::nullopt;
  auto body = body_of(*entry);
  if (!body) return std::nullopt;
  // The key and content_type are views into the table; only the body is owned.
  return Served{entry->key, entry->content_type, std::move(*body)};
}

}  // namespace corvela::assets
