#pragma once
// A stand-in for the service and the Python around it, as /bin/sh scripts in a
// temporary directory, so the shell's start and quit run against real
// processes in milliseconds:
//   bin/python3         the Python on the login PATH: says it is 3.12, and its
//                       "-m venv DIR" makes DIR/bin/python3 run `service`
//   service             the environment's interpreter: "-m pip ..." succeeds,
//                       "-m corvela.services.launch" runs the `launcher` script,
//                       "-c PROGRAM" runs the reply-port, reply-token or
//                       reply-runs script for the query and records it
//   resources/wheel/    the bundle's wheel
// The API is a socket of the test's own that accepts connections.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "harness.hpp"
#include "process/process.hpp"
#include "stack/paths.hpp"
#include "stack/stack.hpp"
#include "testsupport.hpp"

namespace corvela::testing {

struct FakeService {
  TempDir tmp;
  LoopbackPort api{true};

  FakeService() {
    const auto t = tmp.path().string();
    write_script(tmp / "bin/python3",
                 "if [ \"$1\" = -c ]; then echo '3 12'; exit 0; fi\n"
                 "if [ \"$1 $2\" = '-m venv' ]; then\n"
                 "  /bin/mkdir -p \"$3/bin\"\n"
                 "  printf '#!/bin/sh\\nexec %s \"$@\"\\n' '" + t + "/service' > \"$3/bin/python3\"\n"
                 "  /bin/chmod +x \"$3/bin/python3\"\n"
                 "  echo x >> '" + t + "/venvs'\n"
                 "fi\n");
    write_script(tmp / "service",
                 "if [ \"$1\" = -m ]; then\n"
                 "  [ \"$2\" = corvela.services.launch ] && . '" + t + "/launcher'\n"
                 "  exit 0\n"
                 "fi\n"
                 "case \"$2\" in\n"
                 "  *API_PORT*) kind=port;;\n"
                 "  *list_running_runs*) kind=runs;;\n"
                 "  *) kind=token;;\n"
                 "esac\n"
                 "echo $kind >> '" + t + "/queries'\n"
                 ". '" + t + "/reply-'$kind\n");
    write_file(tmp / "resources/wheel/corvela-0.1.0-py3-none-any.whl", "a wheel");
    reply("port", "echo " + std::to_string(api.number) + "; echo first-token");
    reply("token", "echo board-token");
    reply("runs", "echo 0");
    // The launcher takes the data directory (its working directory), records its
    // process id and environment, then waits to be stopped.
    launcher(take_launcher_lock(".") + "echo $$ > '" + t + "/launcher.pid'\n/usr/bin/env > '" + t + "/env.part'\n/bin/mv '" + t + "/env.part' '" + t +
             "/launcher.env'\nexec /bin/sleep 600\n");
  }

  std::string login_path() const { return (tmp / "bin").string(); }
  std::filesystem::path resources() const { return tmp / "resources"; }
  void reply(const std::string& query, const std::string& script) const { write_file(tmp / ("reply-" + query), script + "\n"); }
  void launcher(const std::string& script) const { write_file(tmp / "launcher", script); }
  std::string file(const std::string& name) const { return read_file(tmp / name); }
  // Once the launcher has started.
  bool launched() const {
    return eventually([this] { return std::filesystem::exists(tmp / "launcher.env"); });
  }
  pid_t launcher_pid() const { return std::stoi(file("launcher.pid")); }
  bool launcher_env_has(const std::string& line) const {
    return launched() && ("\n" + file("launcher.env")).find("\n" + line + "\n") != std::string::npos;
  }

  // The harness's directories, made, with the stand-in resources.
  stack::paths::Layout layout(const Harness& h) const {
    stack::paths::Layout layout{h.home / "Library/Application Support/corvela", h.log_dir(), resources()};
    std::filesystem::create_directories(layout.data_dir);
    std::filesystem::create_directories(layout.log_dir);
    return layout;
  }

  // A stack on the stand-in interpreter, its port read as the bootstrap reads it.
  stack::Stack stack(const Harness& h) const {
    stack::Stack stack(layout(h), tmp / "service", login_path());
    (void)stack.port_and_token();
    return stack;
  }
};

}  // namespace corvela::testing
