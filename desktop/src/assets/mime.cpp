/*
 * Maps a file name to a content type by its last extension, compared without regard to case
 * against a fixed table. A name with no dot, or with an extension the table lacks, gets
 * application/octet-stream.
 */
#include "mime.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace corvela::assets {

std::string_view content_type_for(std::string_view file_name) {
  // Entries are tried in order and the first match wins. The count of 24 matches the pairs listed,
  // so a new type means raising it too.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"icns", "image/icns"},
      // The speech detectors compile their modules with compileStreaming, which
      // insists on this exact type.
      {"wasm", "application/wasm"},
      {"onnx", "application/octet-stream"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},
  }};
  // Only the part after the last slash is searched for a dot, so "v1.2/readme" has no extension
  // and does not yield "2/readme".
  const auto slash = file_name.rfind('/');
  const auto base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Lowercased so that "Logo.PNG" matches "png". The cast through unsigned char keeps std::tolower
  // defined for bytes above 0x7F. A trailing dot, as in "file.", leaves ext empty, which matches
  // nothing.
  std::string ext{base.substr(dot + 1)};
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : types)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace corvela::assets
