// Request paths against an embedded asset table: whatever the path and its
// percent-encoding, the answer is an entry of the table or nothing, and its
// body decompresses whole; a key spelled with any mix of escapes finds itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "input.hpp"
#include "serve.hpp"

namespace corvela::assets {
const Table& fuzz_fixture_assets();
const Table& fuzz_fixture_without_index();
}  // namespace corvela::assets

namespace {

using corvela::assets::Entry;
using corvela::assets::Table;

bool in_table(const Table& table, const Entry* entry) {
  return entry >= table.entries && entry < table.entries + table.count && table.find(entry->key) == entry;
}

// `key` with each byte written as itself or as %XX, in either case of hex.
std::string spelled(fuzz::Input& input, std::string_view key) {
  static constexpr char upper[] = "0123456789ABCDEF", lower[] = "0123456789abcdef";
  std::string out;
  for (const char c : key) {
    const auto how = input.consume_in_range<int>(0, 2);
    const auto byte = static_cast<unsigned char>(c);
    if (how == 0 || c == '/') {
      out += c;
    } else {
      const char* digits = how == 1 ? upper : lower;
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const Table& table = input.consume_bool() ? corvela::assets::fuzz_fixture_assets()
                                            : corvela::assets::fuzz_fixture_without_index();
  if (input.consume_bool() && table.count > 0) {
    const Entry& wanted = table.entries[input.consume_in_range<std::size_t>(0, table.count - 1)];
    const auto path = spelled(input, wanted.key);
    FUZZ_REQUIRE(corvela::assets::resolve(table, path) == &wanted);
    return 0;
  }
  const auto path = input.consume_rest();
  const Entry* entry = corvela::assets::resolve(table, path);
  if (!entry) {
    FUZZ_REQUIRE(!corvela::assets::serve(table, path));
    return 0;
  }
  FUZZ_REQUIRE(in_table(table, entry));
  const auto served = corvela::assets::serve(table, path);
  FUZZ_REQUIRE(served && served->key == entry->key && served->body.size() == entry->size);
  return 0;
}
