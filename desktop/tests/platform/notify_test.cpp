/*
 * Tests the desktop notification senders: the GTK one against a private D-Bus session bus, and the
 * macOS one by the osascript argument list it builds. The fixture spawns dbus-daemon and reads the
 * bus address from its first output line. On demand it runs a GLib main loop on a second thread
 * that claims org.freedesktop.Notifications and records each Notify call under a mutex. serve()
 * returns only after the name request has finished, and the tests read received() right after
 * their notify_on_bus calls. TearDown quits that loop before it stops the daemon.
 */
#include <gio/gio.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "macos/notify.hpp"
#include "gtk/notify.hpp"
#include "process/process.hpp"
#include "testsupport.hpp"

namespace corvela::platform::gtk {
namespace {

// A private message bus with a notification server of our own on it.
class NotificationBus : public ::testing::Test {
 protected:
  // Strings copied from one Notify call; the icon, replaces id, actions, hints and timeout are not
  // kept.
  struct Received {
    std::string app, summary, body;
  };

  void SetUp() override {
    auto daemon = process::spawn({.program = "dbus-daemon",
                                  .args = {"--session", "--nofork", "--print-address=1"},
                                  .out = process::Stdio::piped()});
    // Without dbus-daemon on the machine the test is skipped rather than failed, and GTEST_SKIP in
    // SetUp keeps the test body from running.
    if (!daemon) GTEST_SKIP() << "no dbus-daemon: " << daemon.error().message();
    daemon_.emplace(std::move(*daemon));
    std::string out, err;
    // --print-address=1 writes the address to standard output, so this polls until a whole line
    // has arrived; out keeps growing across polls.
    ASSERT_TRUE(corvela::testing::eventually([&] {
      (void)daemon_->read_available(out, err);
      return out.find('\n') != std::string::npos;
    }));
    address_ = out.substr(0, out.find('\n'));
  }

  void TearDown() override {
    // The server thread exists only if serve() was called; quitting its loop lets run_server
    // release its objects and return, so join does not hang.
    if (server_.joinable()) {
      g_main_loop_quit(loop_);
      server_.join();
    }
    if (daemon_) {
      // Waiting after SIGTERM reaps the daemon, so it does not outlive the test as a zombie.
      daemon_->kill(SIGTERM);
      (void)daemon_->wait();
    }
  }

  void serve() {
    std::unique_lock lock(mutex_);
    server_ = std::thread([this] { run_server(); });
    // The lock is taken before the thread starts and wait releases it, so the serving_ flag set by
    // run_server cannot be missed; the predicate also covers spurious wake-ups.
    ready_.wait(lock, [this] { return serving_; });
  }

  // Returns a copy under the lock, since the server thread may still be appending.
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  std::string address_;

 private:
  // Runs on the server thread with its own context pushed as thread default, so the object
  // registered below is dispatched inside loop_ here, not on the test thread.
  void run_server() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // The message-bus flag makes the connection say Hello, so it gets a unique name and may then
    // own a well-known one.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Describes only the Notify method: app name, replaces id, icon, summary, body, actions, hints
    // and timeout in, an id out.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          const gchar *app, *icon, *summary, *body;
          guint32 replaces;
          // &s borrows the strings from parameters, so they are valid only during this call; @as
          // and @a{sv} with null targets skip the actions and hints.
          g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr,
                        nullptr, nullptr);
          auto* test = static_cast<NotificationBus*>(self);
          {
            std::lock_guard lock(test->mutex_);
            // Building std::string copies the borrowed strings before parameters is released.
            test->received_.push_back({app, summary, body});
          }
          // Every call is answered with notification id 1.
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1U));
        },
        nullptr, nullptr, {}};
    // this is passed as user data so that the captureless handler can reach the fixture's mutex
    // and list.
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    // Asks the bus daemon for the well-known name with flags 0 and drops the reply; serving_ is
    // set only after this call has returned.
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 0U), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (owned) g_variant_unref(owned);
    {
      std::lock_guard lock(mutex_);
      serving_ = true;
    }
    // Wakes serve(); from here on the loop dispatches Notify calls until TearDown quits it.
    ready_.notify_all();
    g_main_loop_run(loop_);
    // Once the loop has ended, the connection is closed and released before the context it was
    // bound to is popped and freed.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Empty when dbus-daemon could not be started.
  std::optional<process::Child> daemon_;
  std::thread server_;
  // Created on the server thread and quit from TearDown on the test thread.
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool serving_ = false;
  std::vector<Received> received_;
};

// The body carries quotes and a newline to show that they arrive unchanged; the title must arrive
// both as the app name and as the summary, with one record per call.
TEST_F(NotificationBus, PostsEachNotificationOnceWithTheTitleAsAppAndSummary) {
  serve();
  notify_on_bus(address_, "corvela", "first \"body\"\nline two");
  notify_on_bus(address_, "corvela", "second");
  auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].app, "corvela");
  EXPECT_EQ(got[0].summary, "corvela");
  EXPECT_EQ(got[0].body, "first \"body\"\nline two");
  EXPECT_EQ(got[1].body, "second");
}

// serve() is not called, so nobody owns the notification name on the daemon's bus; the other two
// addresses lead to no bus at all. Each call must simply return, and nothing is recorded.
TEST_F(NotificationBus, IgnoresAMissingServerOrBus) {
  notify_on_bus(address_, "corvela", "nobody serves it");
  notify_on_bus("unix:path=/nonexistent/corvela-bus", "corvela", "no bus there");
  notify_on_bus("not an address", "corvela", "no bus at all");
  EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace corvela::platform::gtk

namespace corvela::platform::macos {
namespace {

// Double quotes and backslashes must be escaped with a backslash and a newline written as \n, so
// that title and body each stay one AppleScript string literal.
TEST(OsascriptNotification, QuotesTitleAndBodyAsAppleScriptStrings) {
  EXPECT_EQ(notify_command("corvela", "A run was interrupted."),
            (std::vector<std::string>{"/usr/bin/osascript", "-e",
                                      "display notification \"A run was interrupted.\" with title \"corvela\""}));
  EXPECT_EQ(notify_command("co\"rv", "say \"hi\" \\ now\n").back(),
            "display notification \"say \\\"hi\\\" \\\\ now\\n\" with title \"co\\\"rv\"");
}

}  // namespace
}  // namespace corvela::platform::macos
