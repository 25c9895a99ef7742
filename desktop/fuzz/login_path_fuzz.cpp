// What the login shell printed, around and between the markers: never more
// than the trimmed text between the first begin marker and the end marker
// after it, and exactly that when the output is UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "input.hpp"
#include "text/text.hpp"
#include "shellenv/shellenv.hpp"

namespace {

constexpr std::string_view begin_marker = "__corvela_path_begin__";
constexpr std::string_view end_marker = "__corvela_path_end__";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  // Start-up noise, the PATH and trailing noise, with the markers put between
  // them, so that the fuzzer need not discover the markers itself.
  const bool markers = input.consume_bool();
  const auto before = input.consume_string(256);
  const auto path = input.consume_string(256);
  const auto after = input.consume_rest();
  const std::string output =
      markers ? before + std::string(begin_marker) + path + std::string(end_marker) + after : before + path + after;

  const auto found = corvela::shellenv::path_from_output(output);
  if (!corvela::text::is_utf8(output)) {
    FUZZ_REQUIRE(!found);
    return 0;
  }
  const auto begin = output.find(begin_marker);
  const auto end = begin == std::string::npos ? std::string::npos : output.find(end_marker, begin + begin_marker.size());
  if (end == std::string::npos) {
    FUZZ_REQUIRE(!found);
    return 0;
  }
  const auto between = std::string_view(output).substr(begin + begin_marker.size(), end - begin - begin_marker.size());
  const auto expected = corvela::text::trim(between);
  FUZZ_REQUIRE(found.has_value() == !expected.empty());
  if (found) FUZZ_REQUIRE(*found == expected);
  // Where the markers were put in as written, the PATH between them comes out.
  if (markers && begin == before.size() && end == begin + begin_marker.size() + path.size())
    FUZZ_REQUIRE(between == path);
  return 0;
}
