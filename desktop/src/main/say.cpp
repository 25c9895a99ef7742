#include "say.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace corvela {

namespace {

void append(const std::filesystem::path& file, const std::string& line) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::size_t written = 0;
  while (written < line.size()) {
    const auto n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

void say(const platform::App& app, std::string_view message) {
  (void)app.emit("corvela://status", message);
  const auto home = app.home_dir();
  if (!home) return;
  // Made and opened anew on every call, so a log directory deleted while the app
  // runs comes back with the next line.
  const auto dir = *home / "Library" / "Logs" / "corvela";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return;
  append(dir / "desktop.log", "desktop: " + std::string{message} + "\n");
}

}  // namespace corvela
