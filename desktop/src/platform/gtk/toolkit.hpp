#pragma once
// What the web views' module supplies to the GTK backend: the toolkit, its
// windows and their web views. GTK and WebKitGTK bring some 170 libraries that
// take longer to load than anything the app does before its first window; in a
// module of their own they load while the bootstrap is already under way.
#include <expected>
#include <string>
#include <string_view>

#include "backend.hpp"
#include "host.hpp"

namespace corvela::platform::gtk {

// The Backend's primitives of the same names; see backend.hpp.
class Toolkit {
 public:
  virtual ~Toolkit() = default;
  virtual std::expected<void, std::string> start() = 0;
  virtual std::expected<void, std::string> create_view(const View& view) = 0;
  virtual void run_script(std::string_view label, const std::string& script) = 0;
  virtual void add_init_script(std::string_view label, const std::string& script) = 0;
  virtual void show_view(std::string_view label) = 0;
  virtual void close_view(std::string_view label) = 0;
  virtual void present_view(std::string_view label) = 0;
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  virtual std::expected<void, std::string> open_outside(std::string_view label, std::string_view url) = 0;
};

// The module's one entry point: a new toolkit that reports to `host`.
using MakeToolkit = Toolkit* (*)(Host* host);
inline constexpr const char* make_toolkit_symbol = "corvela_make_web_views";
// Its file's name, installed beside the resources (lib/corvela).
inline constexpr std::string_view module_name = "corvela-webviews.so";

}  // namespace corvela::platform::gtk
