#include "say.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "stack/paths.hpp"

namespace corvela {

namespace {

void append(int fd, const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const auto n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

void say(const platform::App& app, std::string_view message) {
  (void)app.emit("corvela://status", message);
  const auto home = app.home_dir();
  if (!home) return;
  // Made and opened anew on every call, so a log directory deleted while the app
  // runs comes back with the next line.
  const auto dir = paths::log_dir(*home);
  if (paths::create_private_dir(dir) != 0) return;
  if (auto log = paths::open_log(dir)) append(log->get(), "desktop: " + std::string{message} + "\n");
}

}  // namespace corvela
