#include "say.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "bridge.hpp"
#include "harness.hpp"

namespace corvela {
namespace {

using testing::Harness;

TEST(Say, SendsTheStatusEventAndAppendsOneLogLinePerCall) {
  Harness h;
  h.splash_listens();
  say(h.app.value(), "reading your shell's PATH");
  say(h.app.value(), "");
  say(h.app.value(), "failed: first\nsecond — ü");
  EXPECT_EQ(h.log(), "desktop: reading your shell's PATH\ndesktop: \ndesktop: failed: first\nsecond — ü\n");
  h.backend->pump();
  const auto events = h.backend->deliveries();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event, "corvela://status");
  EXPECT_EQ(events[0].payload_json, R"("reading your shell's PATH")");
  EXPECT_EQ(events[1].payload_json, R"("")");
  EXPECT_EQ(events[2].payload_json, R"("failed: first\nsecond \u2014 \u00fc")");
}

TEST(Say, KeepsWhatTheLogAlreadyHolds) {
  Harness h;
  std::filesystem::create_directories(h.log_dir());
  std::ofstream(h.log_dir() / "desktop.log") << "launcher: up\n";
  say(h.app.value(), "next");
  EXPECT_EQ(h.log(), "launcher: up\ndesktop: next\n");
}

TEST(Say, TheLogIsPrivateWhateverTheUmaskOrAnEarlierVersionLeft) {
  for (const bool earlier : {false, true}) {
    Harness h;
    if (earlier) {
      std::filesystem::create_directories(h.log_dir());
      std::filesystem::permissions(h.log_dir(), std::filesystem::perms(0755));
      testing::write_file(h.log_dir() / "desktop.log", "");
      std::filesystem::permissions(h.log_dir() / "desktop.log", std::filesystem::perms(0644));
    }
    const auto previous = ::umask(0);
    say(h.app.value(), "one");
    ::umask(previous);
    EXPECT_EQ(testing::mode(h.log_dir()), 0700);
    EXPECT_EQ(testing::mode(h.log_dir() / "desktop.log"), 0600);
  }
}

TEST(Say, RecreatesTheLogDirectoryDeletedWhileRunning) {
  Harness h;
  say(h.app.value(), "one");
  std::filesystem::remove_all(h.home / "Library");
  say(h.app.value(), "two");
  EXPECT_EQ(h.log(), "desktop: two\n");
}

TEST(Say, AnUnwritableLogStillSendsTheEvent) {
  // Running as root ignores permission bits, so the log is made unopenable by
  // putting a directory (or a file) where the file (or directory) must be.
  for (const bool dir_is_file : {false, true}) {
    Harness h;
    h.splash_listens();
    if (dir_is_file) {
      std::filesystem::create_directories(h.home / "Library/Logs");
      std::ofstream(h.log_dir()) << "";
    } else {
      std::filesystem::create_directories(h.log_dir() / "desktop.log");
    }
    say(h.app.value(), "still shown");
    h.backend->pump();
    ASSERT_EQ(h.backend->deliveries().size(), 1u);
    EXPECT_EQ(h.backend->deliveries()[0].payload_json, R"("still shown")");
  }
}

TEST(Say, WithoutAHomeOnlyTheEventIsSent) {
  Harness h;
  h.splash_listens();
  h.backend->home.reset();
  say(h.app.value(), "no home");
  h.backend->pump();
  EXPECT_EQ(h.backend->deliveries().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(h.log_dir()));
}

// The splash asks for what was said before it listened: it gets every status
// and failure so far, in order, as one event, after whatever it already heard.
TEST(StatusTrail, ASplashThatListensLateGetsEverythingSaidSoFarOnce) {
  Harness h;
  say(h.app.value(), "reading your shell's PATH");
  say_failed(h.app.value(), "no \"wheel\" <here>");
  h.splash_listens();
  ASSERT_TRUE(h.backend->page_call("splash", R"({"op":"listen","event":"corvela://trail"})"));
  ASSERT_TRUE(h.backend->page_call("splash", R"({"op":"emit","event":"corvela://replay"})"));
  // Said after the page listened but before its request is answered: it
  // arrives live, and the answer that follows holds it too.
  say(h.app.value(), "meanwhile");
  h.backend->pump();
  say(h.app.value(), "after");
  h.backend->pump();

  const auto events = h.backend->deliveries();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event, "corvela://status");
  EXPECT_EQ(events[0].payload_json, R"("meanwhile")");
  EXPECT_EQ(events[1].event, "corvela://trail");
  EXPECT_EQ(events[1].payload_json,
            platform::json_text(R"([["corvela://status","reading your shell's PATH"],)"
                                R"(["corvela://status","failed: no \"wheel\" <here>"],)"
                                R"(["corvela://failed","no \"wheel\" <here>"],)"
                                R"(["corvela://status","meanwhile"]])"));
  EXPECT_EQ(events[2].payload_json, R"("after")");
}

}  // namespace
}  // namespace corvela
