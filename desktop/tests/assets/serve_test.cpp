/*
 * Tests the embedded-asset table and how request paths are served from it. Each file under
 * FIXTURE_DIR must be present, keyed by its "/"-rooted relative path, and must decompress to its
 * exact bytes. Other cases cover path resolution with its fallbacks, content types by extension,
 * storage left uncompressed when compression gains too little, decoded bodies kept for large
 * assets, and damaged entries reported as errors.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "mime.hpp"
#include "serve.hpp"

namespace corvela::assets {
// The fixture tables: one built from FIXTURE_DIR and one from a directory with no index page.
const Table& fixture_assets();
const Table& fixture_without_index();

namespace {

// Read in binary mode so that the comparison with the decompressed body is byte for byte.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Assets, EveryFileIsEmbeddedUnderItsKeyAndComesBackIntact) {
  const auto& table = fixture_assets();
  std::size_t files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(FIXTURE_DIR)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // Keys always use forward slashes and start with "/", whatever the platform's separator.
    const auto key = "/" + std::filesystem::relative(item.path(), FIXTURE_DIR).generic_string();
    const Entry* entry = table.find(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->key, key);
    const auto body = decompress(*entry);
    ASSERT_TRUE(body) << key;
    EXPECT_EQ(*body, read(item.path())) << key;
  }
  // Equal counts mean the table holds nothing beyond the files found on disk.
  EXPECT_EQ(table.count, files);
  EXPECT_EQ(table.find("/nope.html"), nullptr);
  EXPECT_EQ(table.find("index.html"), nullptr);
}

TEST(Assets, RequestPathsResolveInTheDocumentedOrder) {
  // Expected order: the exact key, then the path with ".html", then without a trailing slash, then
  // a directory's index.html. Anything else falls back to "/index.html", including bad percent
  // escapes, "..", encoded slashes and NUL bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/splash.html", "/splash.html"},
      {"/splash", "/splash.html"},
      {"/splash/", "/splash.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/a%20b.txt", "/assets/a b.txt"},
      {"/%73plash", "/splash.html"},
      {"/assets/app.js%", "/index.html"},
      {"/assets/app.js%zz", "/index.html"},
      {"/tasks/42", "/index.html"},
      {"/settings/devices/", "/index.html"},
      {"/assets/../splash.html", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
      {"/assets/..%2f..%2fsplash.html", "/index.html"},
      {"/splash.html%00.png", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    const Entry* entry = resolve(fixture_assets(), path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->key, key) << path;
  }
}

TEST(Assets, NothingAnswersWhenEvenTheRootIndexIsMissing) {
  // This find only ever answers for "/splash.html", so the root index the fallback needs is
  // missing.
  const Table only_splash{[](std::string_view key) { return fixture_assets().find(key == "/splash.html" ? key : "-"); },
                          nullptr, 0};
  EXPECT_EQ(resolve(only_splash, "/tasks/42"), nullptr);
  EXPECT_EQ(resolve(only_splash, "/splash")->key, "/splash.html");
  EXPECT_FALSE(serve(only_splash, "/"));
}

TEST(Assets, ServedBodiesAreDecompressedWithTheirContentType) {
  const auto served = serve(fixture_assets(), "/tasks/42");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");
  EXPECT_EQ(served->content_type, "text/html");
  EXPECT_EQ(served->body, read(std::filesystem::path(FIXTURE_DIR) / "index.html"));
  EXPECT_EQ(serve(fixture_assets(), "/assets/noise.wasm")->content_type, "application/wasm");
}

// Bytes that Brotli cannot shrink, or not by half (a quarter, as on a model's
// weights), are kept as they are and served without decoding; text is compressed.
TEST(Assets, WhatCompressionDoesNotHalveIsStoredAsItIs) {
  // Two binary files expected to be stored as they are and one script expected to be compressed;
  // each must still serve its original bytes.
  for (const auto& [path, compressed] : {std::pair{"/assets/noise.wasm", false}, std::pair{"/assets/weights.bin", false},
                                         std::pair{"/assets/board.js", true}}) {
    SCOPED_TRACE(path);
    const Entry* entry = fixture_assets().find(path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->brotli, compressed);
    // path + 1 drops the leading "/" to turn the key into a path under FIXTURE_DIR.
    EXPECT_EQ(serve(fixture_assets(), path)->body, read(std::filesystem::path(FIXTURE_DIR) / (path + 1)));
  }
}

// A large compressed asset is decoded once and then served from what was kept;
// a damaged one is never kept.
TEST(Assets, LargeAssetsAreDecodedOnceAndServedWhole) {
  std::string text;
  // Grows repetitive text to 1000 bytes past keep_decoded_from, so the entry is over the threshold
  // for keeping its decoded body.
  for (int i = 0; text.size() < keep_decoded_from + 1000; ++i) text += "line " + std::to_string(i) + " of a large script\n";
  std::string stream(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = stream.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(stream.data())));
  stream.resize(size);
  // Fields as used here: key, content type, stored bytes, decoded size and the Brotli flag.
  const Entry large{"/assets/large.js", "text/javascript", stream, text.size(), true};
  EXPECT_EQ(body_of(large), text);
  EXPECT_EQ(body_of(large), text) << "served again from what was kept";

  // Half a Brotli stream cannot decode; the second call checks that the failure was not kept as a
  // body.
  const std::string cut = stream.substr(0, stream.size() / 2);
  const Entry damaged{"/assets/damaged.js", "text/javascript", cut, text.size(), true};
  EXPECT_FALSE(body_of(damaged));
  EXPECT_FALSE(body_of(damaged));
}

TEST(Assets, ADamagedEntryIsAnErrorNotGarbage) {
  // Both the compressed and the stored form of three bytes that claim a size of 10 must give the
  // same error message.
  for (const Entry& damaged : {Entry{"/x.js", "text/javascript", "\x01\x02\x03", 10, true},
                               Entry{"/x.js", "text/javascript", "\x01\x02\x03", 10, false}}) {
    const auto body = decompress(damaged);
    ASSERT_FALSE(body) << damaged.brotli;
    EXPECT_EQ(body.error(), "the embedded asset /x.js is damaged");
  }
}

TEST(Assets, ADirectoryWithoutIndexGetsAPlaceholderBoard) {
  const auto served = serve(fixture_without_index(), "/tasks/42");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, "/index.html");
  // Without index.html the fallback still answers "/index.html", with a generated page saying the
  // board has not been built.
  EXPECT_NE(served->body.find("has not been built"), std::string::npos);
  EXPECT_EQ(serve(fixture_without_index(), "/splash")->key, "/splash.html");
}

TEST(Assets, ContentTypesFollowTheExtension) {
  // Matching ignores case ("a.CSS"); a name with no extension, or with a dot only in a directory
  // name, gets the generic binary type.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},         {"/assets/index-Y7.js", "text/javascript"},
      {"/assets/a.CSS", "text/css"},        {"/manifest.json", "application/json"},
      {"/icon-192.png", "image/png"},       {"/assets/fvad.wasm", "application/wasm"},
      {"/assets/x.mjs", "text/javascript"}, {"/LICENSE", "application/octet-stream"},
      {"/a.b/c", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for(name), type) << name;
}

}  // namespace
}  // namespace corvela::assets
