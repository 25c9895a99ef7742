/*
 * Holds what the shell knows of the running service: the environment's interpreter, the variables
 * every service process gets, the launcher child and the API port. port_and_token reads the port
 * into port_ and returns the token passed to start_launcher; wait_for_api then polls port_, which
 * stays 8710 until that read succeeds. Short Python programs run through runtime::probe in the
 * same environment read the port, tokens and the number of running runs. stop_launcher and
 * stop_started end process groups with the shared stop_policy.
 */
#include "stack/stack.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "text/text.hpp"
#include "stack/lock.hpp"
#include "stack/runtime.hpp"

namespace corvela::stack {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr auto api_deadline = 90s;
constexpr auto api_connect_timeout = 500ms;
constexpr auto api_poll_interval = 200ms;
constexpr auto token_deadline = 10s;
constexpr auto token_poll_interval = 300ms;

// Prints the port on the first line and the token on the second, the order port_and_token parses.
constexpr const char* port_and_token_program =
    "from corvela.lib import config\n"
    "from corvela.lib.devices import store\n"
    "print(config.API_PORT)\n"
    "print(store.local_token())\n";
constexpr const char* token_program =
    "from corvela.lib.devices import store\n"
    "print(store.local_token())\n";
constexpr const char* running_runs_program =
    "from corvela.lib.runs import store\n"
    "print(len(store.list_running_runs()))\n";

// Whether something accepts a connection on 127.0.0.1:port within the time-out.
// The connection is closed at once without sending anything.
bool answers(std::uint16_t port) {
  // Non-blocking, so that poll can bound the connect by api_connect_timeout.
  process::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  // EINPROGRESS means the connection is pending; any other error, such as a refusal, is an
  // immediate no.
  if (errno != EINPROGRESS) return false;
  pollfd ready{socket.get(), POLLOUT, 0};
  const auto timeout = static_cast<int>(std::chrono::milliseconds(api_connect_timeout).count());
  // Poll returns 0 on time-out and -1 on error; both count as not answering.
  if (::poll(&ready, 1, timeout) != 1) return false;
  int error = 0;
  socklen_t length = sizeof error;
  // Becoming writable only means the attempt ended; SO_ERROR tells whether it connected.
  return ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

Stack::Stack(const paths::Layout& layout, fs::path python, std::string path_text)
    : data_dir_(layout.data_dir),
      python_(std::move(python)),
      env_{
          {"CORVELA_PACKAGED", "1"},
          {"CORVELA_DATA_DIR", text::path_text(layout.data_dir)},
          {"CORVELA_DIST_DIR", text::path_text(layout.resources / "dist")},
          {"CORVELA_PROCESS_LOG_DIR", text::path_text(layout.log_dir)},
          {"CORVELA_FRPC", text::path_text(layout.resources / "frpc")},
          {"PATH", std::move(path_text)},
      } {}

std::optional<pid_t> Stack::launcher_pid() const {
  if (!launcher_) return std::nullopt;
  return launcher_->pid();
}

std::expected<void, std::string> Stack::start_launcher(const paths::Layout& layout, std::string_view token,
                                                      process::ChildGroups* started) {
  auto log = paths::open_log(layout.log_dir);
  if (!log) return std::unexpected("could not open the app log: " + text::io_error(log.error()));
  // Stdout and stderr each get their own descriptor of the same append-mode log file.
  process::UniqueFd copy(::fcntl(log->get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return std::unexpected(text::io_error(errno));

  process::Command command{
      .program = python_.string(),
      .args = {"-m", "corvela.services.launch"},
      .env = env_,
      .cwd = layout.data_dir,
      .out = process::Stdio::to(copy.get()),
      .err = process::Stdio::to(log->get()),
      // One signal to the group reaches the worker, the api and the mcp server.
      .new_group = true,
      .groups = started,
  };
  // With no token yet the launcher gets none from us; the service makes its own.
  if (!token.empty()) command.env.emplace_back("CORVELA_AUTH_TOKEN", std::string(token));

  auto child = process::spawn(command);
  if (!child) return std::unexpected("launcher: " + text::io_error(child.error()));
  // Replaces any earlier child handle without signalling that process.
  launcher_ = std::move(*child);
  return {};
}

std::expected<void, std::string> Stack::wait_for_api(const process::Timing& timing) {
  const auto deadline = timing.now() + api_deadline;
  while (true) {
    if (timing.now() >= deadline)
      return std::unexpected("nothing answered on 127.0.0.1:" + std::to_string(port_) + " — see supervisord.log");
    if (launcher_) {
      // An outer value means the status could be read, an inner one that the launcher has exited.
      if (auto status = launcher_->try_wait(); status && *status)
        return std::unexpected("the launcher exited (" + (*status)->describe() +
                               ") — see desktop.log and supervisord.log");
    }
    // Both checks are needed: a port that answers could belong to another data directory's
    // launcher.
    if (answers(port_) && serves_data_dir()) return {};
    timing.sleep(api_poll_interval);
  }
}

bool Stack::serves_data_dir() const {
  if (!launcher_) return true;
  const auto holder = lock::recorded_launcher(data_dir_);
  // No recorded holder, or a different pid, means our launcher does not hold the lock yet.
  return holder && *holder == launcher_->pid();
}

void Stack::stop_launcher(const process::Timing& timing) {
  if (!launcher_) return;
  // launcher_ is cleared first, so a second call does nothing.
  auto launcher = std::move(*launcher_);
  launcher_.reset();
  process::stop_groups({launcher.pid()}, stop_policy, timing);
  (void)launcher.wait();
}

void stop_started(process::ChildGroups& started, const process::Timing& timing) { started.stop_all(stop_policy, timing); }

std::expected<std::string, std::string> Stack::port_and_token() {
  auto output = runtime::probe(python_, env_, port_and_token_program);
  if (!output) return std::unexpected(output.error());
  const auto lines = text::lines(*output);
  // Empty output gives an empty token and leaves the port as it was.
  if (lines.empty()) return std::string();
  // A first line that is not a number between 0 and 65535 keeps the previous port.
  if (auto port = text::parse_unsigned<std::uint16_t>(text::trim(lines[0]))) port_ = *port;
  return lines.size() > 1 ? std::string(text::trim(lines[1])) : std::string();
}

std::expected<std::string, std::string> Stack::local_token(const process::Timing& timing) const {
  const auto deadline = timing.now() + token_deadline;
  while (true) {
    auto output = runtime::probe(python_, env_, token_program);
    if (!output) return std::unexpected(output.error());
    // Empty output means no token has been written yet; a probe that fails ends the wait at once.
    if (!output->empty()) return *output;
    if (timing.now() >= deadline) return std::unexpected("the API started but no local device token was written");
    timing.sleep(token_poll_interval);
  }
}

std::uint64_t Stack::running_runs() const {
  auto output = runtime::probe(python_, env_, running_runs_program);
  if (!output) return 0;
  // A failed probe or output that is not a number both give 0.
  return text::parse_unsigned<std::uint64_t>(*output).value_or(0);
}

}  // namespace corvela::stack
