// The ordinary build's run of a fuzz harness, for the test suite: every file of
// the seed corpora, then a fixed number of mutations of them, each handed to
// the harness's LLVMFuzzerTestOneInput. No libFuzzer and no coverage guidance,
// so it finds little that is new; it is there so that a change which breaks a
// property the corpus already reaches fails the suite. The mutations come from
// a fixed seed, so a failure repeats, and the input behind a failed property or
// a sanitizer report is printed in hex.
//
//   replay [--mutations N] [--max-len N] DIR...
#include <signal.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Seed {
  std::string name;
  Bytes bytes;
};

// What is running now, for the report of a failure; read from a signal handler.
const Bytes* current = nullptr;
const char* current_name = "";
std::size_t current_mutation = 0;

void write_all(std::string_view text) {
  while (!text.empty()) {
    const auto n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Only write(2) and the stack: it may run inside a signal handler.
void report_failure() {
  if (!current) return;
  write_all("\nreplay: the failing input (from ");
  write_all(current_name);
  if (current_mutation != 0) {
    char number[24];
    const auto end = std::to_chars(number, number + sizeof number, current_mutation).ptr;
    write_all(", mutation ");
    write_all(std::string_view(number, static_cast<std::size_t>(end - number)));
  }
  write_all("), in hex:\n");
  static constexpr char digits[] = "0123456789abcdef";
  char line[64];
  std::size_t used = 0;
  for (const auto byte : *current) {
    line[used++] = digits[byte >> 4];
    line[used++] = digits[byte & 0xF];
    if (used == sizeof line) {
      write_all(std::string_view(line, used));
      used = 0;
    }
  }
  write_all(std::string_view(line, used));
  write_all("\n");
}

void on_abort(int) {
  report_failure();
  ::signal(SIGABRT, SIG_DFL);
  ::raise(SIGABRT);
}

void run(const Bytes& bytes, const char* name, std::size_t mutation) {
  current = &bytes;
  current_name = name;
  current_mutation = mutation;
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

class Mutator {
 public:
  Mutator(const std::vector<Seed>& seeds, std::size_t max_len) : seeds_(seeds), max_len_(max_len) {}

  const Seed& pick_seed() { return seeds_[pick(seeds_.size())]; }

  // One to four changes, within the longest input the harness takes.
  void mutate(Bytes& data) {
    for (auto n = 1 + pick(4); n > 0; --n) once(data);
    if (data.size() > max_len_) data.resize(max_len_);
  }

 private:
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  void once(Bytes& data) {
    // Bytes that the harnesses' grammars turn on: escapes, separators, UTF-8 leads.
    static constexpr std::array<std::uint8_t, 16> special = {0x00, 0xFF, 0x7F, 0x80, 0xBF, 0xC0, 0xE2, 0xED,
                                                             0xF4, '\\', '%', '/', '.', '\n', '\r', ' '};
    const auto at = pick(data.size() + 1);
    switch (pick(7)) {
      case 0:
        if (!data.empty()) data[pick(data.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 1:
        if (!data.empty()) data[pick(data.size())] = static_cast<std::uint8_t>(pick(256));
        break;
      case 2:
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), special[pick(special.size())]);
        break;
      case 3:
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(pick(256)));
        break;
      case 4: {
        const auto end = std::min(data.size(), at + 1 + pick(16));
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(end));
        break;
      }
      case 5: {
        // A piece of another seed, so that the parts of different seeds meet.
        const auto& other = seeds_[pick(seeds_.size())].bytes;
        const auto start = pick(other.size() + 1);
        const auto end = std::min(other.size(), start + 1 + pick(32));
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(start),
                    other.begin() + static_cast<std::ptrdiff_t>(end));
        break;
      }
      default:
        data.resize(at);
        break;
    }
  }

  const std::vector<Seed>& seeds_;
  std::size_t max_len_;
  std::mt19937_64 rng_{0x636f7276656c61};
};

std::optional<std::size_t> number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int usage() {
  std::fputs("usage: replay [--mutations N] [--max-len N] DIR...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mutations = 20000, max_len = 4096;
  std::vector<std::filesystem::path> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--mutations" || arg == "--max-len") {
      const auto value = i + 1 < argc ? number(argv[++i]) : std::nullopt;
      if (!value) return usage();
      (arg == "--mutations" ? mutations : max_len) = *value;
    } else {
      dirs.emplace_back(arg);
    }
  }
  if (dirs.empty()) return usage();

  std::vector<Seed> seeds;
  for (const auto& dir : dirs) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      seeds.push_back({entry.path().string(), Bytes(std::istreambuf_iterator<char>(file), {})});
    }
    if (error) {
      std::fprintf(stderr, "replay: cannot read %s: %s\n", dir.c_str(), error.message().c_str());
      return 2;
    }
  }
  if (seeds.empty()) {
    std::fputs("replay: the corpus is empty\n", stderr);
    return 2;
  }
  // A fixed order, whatever order the directory lists its files in.
  std::ranges::sort(seeds, {}, &Seed::name);

  ::signal(SIGABRT, on_abort);
  __sanitizer_set_death_callback(report_failure);

  for (const auto& seed : seeds) run(seed.bytes, seed.name.c_str(), 0);
  Mutator mutator(seeds, max_len);
  Bytes data;
  const Seed* parent = nullptr;
  for (std::size_t i = 1; i <= mutations; ++i) {
    // Chains of eight from a seed, so that changes add up.
    if (i % 8 == 1) {
      parent = &mutator.pick_seed();
      data = parent->bytes;
    }
    mutator.mutate(data);
    run(data, parent->name.c_str(), i);
  }
  // A sanitizer failure after this (the leak check at exit) is no input's, and
  // the inputs are being freed.
  current = nullptr;
  std::printf("replay: %zu seeds and %zu mutations, no failures\n", seeds.size(), mutations);
  return 0;
}
