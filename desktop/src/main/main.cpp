#include <cstdio>
#include <cstdlib>

#include "bootstrap.hpp"
#include "config.hpp"
#include "gtk_backend.hpp"
#include "shell.hpp"
#include "web_assets.hpp"

int main() {
  const int status = corvela::run_shell({
      .config = [] { return corvela::make_config(corvela::assets::web_assets()); },
      .backend = corvela::platform::gtk::make_backend(),
      .bootstrap = corvela::bootstrap,
  });
  // A bootstrap thread may still be working: end without waiting for it or
  // tearing down anything it might use.
  std::fflush(nullptr);
  std::_Exit(status);
}
