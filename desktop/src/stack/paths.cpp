#include "stack/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "text/text.hpp"

namespace corvela::stack::paths {

namespace fs = std::filesystem;

namespace {

bool has_wheel_folder(const fs::path& dir) {
  std::error_code ignored;
  return fs::is_directory(dir / "wheel", ignored);
}

// The data directory holds the service's store and tokens, the log directory
// what the service prints: neither is anyone else's business.
constexpr mode_t private_dir = 0700;
constexpr mode_t private_file = 0600;

// One level of mkdir -p; a path taken by something other than a directory
// fails with the error mkdir gave (EEXIST).
int make_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), private_dir) == 0) return 0;
  const int error = errno;
  std::error_code ignored;
  return error == EEXIST && fs::is_directory(dir, ignored) ? 0 : error;
}

int create_all(const fs::path& dir) {
  const int error = make_dir(dir);
  if (error != ENOENT || dir.parent_path() == dir || dir.parent_path().empty()) return error;
  if (int parent = create_all(dir.parent_path())) return parent;
  return make_dir(dir);
}

bool is_wheel_name(const std::string& name) {
  // A leading dot starts no extension: ".whl" alone is not a wheel.
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && name.compare(dot + 1, std::string::npos, "whl") == 0;
}

}  // namespace

int create_private_dir(const fs::path& dir) {
  if (int error = create_all(dir)) return error;
  // One made by an earlier version may be open to others; one that is not
  // ours to change still serves.
  (void)::chmod(dir.c_str(), private_dir);
  return 0;
}

std::expected<process::UniqueFd, int> open_log(const fs::path& log_dir) {
  const auto file = log_dir / "desktop.log";
  process::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, private_file));
  if (!fd) return std::unexpected(errno);
  (void)::fchmod(fd.get(), private_file);
  return fd;
}

std::expected<bool, std::string> move_earlier(const fs::path& from, const fs::path& to) {
  std::error_code error;
  if (!fs::is_directory(from, error) || fs::exists(fs::symlink_status(to, error))) return false;
  const auto failed = [&](const std::error_code& why) -> std::expected<bool, std::string> {
    return std::unexpected("could not move " + text::path_text(from) + " to " + text::path_text(to) + ": " +
                           text::io_error(why));
  };
  if (int made = create_all(to.parent_path())) return failed(std::error_code(made, std::generic_category()));
  if (fs::rename(from, to, error); !error) return true;
  if (error != std::errc::cross_device_link) return failed(error);
  // Copied under a temporary name first, so that an interrupted copy is never
  // taken for the moved folder.
  auto partial = to;
  partial += ".moving";
  fs::remove_all(partial, error);
  fs::copy(from, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (!error) fs::rename(partial, to, error);
  if (error) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return failed(error);
  }
  fs::remove_all(from, error);
  return true;
}

std::expected<Layout, std::string> resolve(const fs::path& data_dir, const fs::path& log_dir,
                                           const Lookup& resource_dir) {
  return resolve(data_dir, log_dir, resource_dir, CORVELA_SOURCE_DIR);
}

std::expected<Layout, std::string> resolve(const fs::path& data_dir, const fs::path& log_dir,
                                           const Lookup& resource_dir, const fs::path& source_dir) {
  Layout layout{data_dir, log_dir, {}};

  if (!resource_dir) return std::unexpected("no resource dir: " + resource_dir.error());
  if (has_wheel_folder(*resource_dir)) {
    layout.resources = *resource_dir;
  } else if (auto development = source_dir / "../resources"; has_wheel_folder(development)) {
    layout.resources = development;
  } else {
    return std::unexpected("no resources in " + text::path_text(*resource_dir) +
                           " — run `npm run resources` in desktop/");
  }

  for (const auto& dir : {layout.data_dir, layout.log_dir}) {
    if (int error = create_private_dir(dir))
      return std::unexpected("could not create " + text::path_text(dir) + ": " + text::io_error(error));
  }
  return layout;
}

std::expected<fs::path, std::string> Layout::wheel() const {
  const auto dir = resources / "wheel";
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  if (error)
    return std::unexpected("no wheel in the bundle (" + text::path_text(dir) + "): " + text::io_error(error));

  std::vector<fs::path> wheels;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) break;
    if (is_wheel_name(entries->path().filename().native())) wheels.push_back(entries->path());
  }
  if (wheels.empty()) return std::unexpected("no .whl in " + text::path_text(dir));
  // Bytewise name order, not version order: all entries share the folder.
  fs::path last = wheels.front();
  for (const auto& wheel : wheels)
    if (wheel.filename().native() > last.filename().native()) last = wheel;
  return last;
}

}  // namespace corvela::stack::paths
