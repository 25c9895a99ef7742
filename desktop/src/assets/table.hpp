#pragma once
// The shape of an embedded asset table. The build generates one table per asset
// directory (see embed_assets.cpp); the server only sees it through this header.
#include <cstddef>
#include <string_view>

namespace corvela::assets {

struct Entry {
  std::string_view key;           // "/index.html": the file's path with a leading slash
  std::string_view content_type;  // decided at build time from the file name
  std::string_view stored;        // a Brotli stream, or the bytes themselves
  std::size_t size;               // length once decompressed
  bool brotli;                    // false: stored as it is, compression gained too little
};

struct Table {
  // Perfect-hash lookup of a key; nullptr when the key is not in the table.
  const Entry* (*find)(std::string_view key);
  const Entry* entries;
  std::size_t count;
};

}  // namespace corvela::assets
