/*
 * Tests resolve, which picks the data, log and resource locations, and also move_earlier and
 * Layout::wheel. resolve takes the data and log paths, a bundle path that may instead carry an
 * error, and a source directory. It looks for a resources folder holding a wheel subfolder, first
 * in the bundle and then beside the sources, and creates the private user directories only after
 * one is found. move_earlier gives false when there is nothing to move or the target is taken,
 * true after a move, and otherwise an error naming both folders.
 */
#include "stack/paths.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testsupport.hpp"

namespace corvela::stack::paths {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// None of these paths exist yet, so each test creates only what its case needs; home itself is
// never created by the tests.
struct Dirs {
  TempDir tmp;
  fs::path home = tmp / "home";
  fs::path data = home / "Library/Application Support/corvela";
  fs::path logs = home / "Library/Logs/corvela";
  fs::path bundle = tmp / "bundle";
  fs::path source = tmp / "checkout/desktop/src";
};

// The bundle counts as the resources only because it holds a wheel folder, and the user
// directories are created even though home is missing.
TEST(Resolve, UsesTheBundleAndCreatesTheUserDirectories) {
  Dirs d;
  fs::create_directories(d.bundle / "wheel");
  auto layout = resolve(d.data, d.logs, d.bundle, d.source);
  ASSERT_TRUE(layout.has_value()) << layout.error();
  EXPECT_EQ(layout->data_dir, d.data);
  EXPECT_EQ(layout->log_dir, d.logs);
  EXPECT_EQ(layout->resources, d.bundle);
  EXPECT_TRUE(fs::is_directory(layout->data_dir));
  EXPECT_TRUE(fs::is_directory(layout->log_dir));
  // A second start finds everything in place.
  EXPECT_TRUE(resolve(d.data, d.logs, d.bundle, d.source).has_value());
}

// Without a bundle, the resources come from source/../resources, and that path is returned as
// written rather than normalized.
TEST(Resolve, FallsBackToTheResourcesBesideTheSources) {
  Dirs d;
  fs::create_directories(d.source);
  fs::create_directories(d.tmp / "checkout/desktop/resources/wheel");
  auto layout = resolve(d.data, d.logs, d.bundle, d.source);
  ASSERT_TRUE(layout.has_value()) << layout.error();
  EXPECT_EQ(layout->resources, d.source / "../resources");
}

TEST(Resolve, NamesTheFrameworksDirectoryWhenNoResourcesAreFound) {
  Dirs d;
  fs::create_directories(d.bundle);
  fs::create_directories(d.tmp / "checkout/desktop/resources");  // but no wheel folder in it
  // When neither place has a wheel folder, the error names the bundle and not the fallback beside
  // the sources.
  EXPECT_EQ(resolve(d.data, d.logs, d.bundle, d.source).error(),
            "no resources in " + d.bundle.string() + " — run `npm run resources` in desktop/");
  EXPECT_FALSE(fs::exists(d.home)) << "nothing is created before the resources are found";
}

// An error in the bundle argument is passed on with a prefix, even though a wheel folder exists at
// the bundle path.
TEST(Resolve, ReportsWhereThePlatformFoundNoResources) {
  Dirs d;
  fs::create_directories(d.bundle / "wheel");
  EXPECT_EQ(resolve(d.data, d.logs, std::unexpected("no executable"), d.source).error(),
            "no resource dir: no executable");
}

// A regular file at the data path makes creation fail with the OS error text; the log directory is
// never attempted, so data comes first and a failure stops resolve.
TEST(Resolve, AFileInPlaceOfTheDataDirectoryStopsBeforeTheLogDirectory) {
  Dirs d;
  fs::create_directories(d.bundle / "wheel");
  testing::write_file(d.home / "Library/Application Support/corvela", "in the way");
  EXPECT_EQ(resolve(d.data, d.logs, d.bundle, d.source).error(),
            "could not create " + (d.home / "Library/Application Support/corvela").string() +
                ": File exists (os error 17)");
  EXPECT_FALSE(fs::exists(d.home / "Library/Logs"));
}

// The existing 0755 log directory is tightened as well, and so is the new parent folder that
// resolve creates for the data directory.
TEST(Resolve, TheUserDirectoriesArePrivateWhateverTheUmaskOrAnEarlierVersionLeft) {
  Dirs d;
  fs::create_directories(d.bundle / "wheel");
  fs::create_directories(d.home / "Library/Logs/corvela");
  fs::permissions(d.home / "Library/Logs/corvela", fs::perms(0755));
  // With umask 0, new directories would get world access unless resolve sets modes itself; the old
  // umask is restored before any ASSERT can end the test.
  const auto previous = ::umask(0);
  auto layout = resolve(d.data, d.logs, d.bundle, d.source);
  ::umask(previous);
  ASSERT_TRUE(layout.has_value()) << layout.error();
  for (const auto& dir : {layout->data_dir, layout->data_dir.parent_path(), layout->log_dir})
    EXPECT_EQ(testing::mode(dir), 0700) << dir;
}

TEST(Resolve, TheBuildRecordsTheSourceDirectory) {
  // Without a bundle, the checkout's desktop/resources is the one used.
  Dirs d;
  fs::create_directories(d.bundle);
  // The three-argument resolve falls back to the source directory recorded by the build, which
  // this macro also names.
  const fs::path development = fs::path(CORVELA_TEST_SOURCE_DIR) / "../resources";
  auto layout = resolve(d.data, d.logs, d.bundle);
  // Whether the checkout holds a wheel folder decides the outcome, so the test accepts either one.
  if (fs::is_directory(development / "wheel")) {
    ASSERT_TRUE(layout.has_value()) << layout.error();
    EXPECT_EQ(layout->resources, development);
  } else {
    EXPECT_FALSE(layout.has_value());
  }
}

// An earlier version's folder, with a private file and a link in it.
void earlier_folder(const fs::path& from) {
  testing::write_file(from / "corvela.db", "tickets");
  testing::write_file(from / "run-logs/run-1.log", "a run");
  // This mode must survive the move.
  fs::permissions(from / "corvela.db", fs::perms(0600));
  // A relative link target checks that links are moved as links, not followed or rewritten.
  fs::create_symlink("corvela.db", from / "link");
}

void expect_moved(const fs::path& from, const fs::path& to) {
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(testing::read_file(to / "corvela.db"), "tickets");
  EXPECT_EQ(testing::read_file(to / "run-logs/run-1.log"), "a run");
  EXPECT_EQ(testing::mode(to / "corvela.db"), 0600);
  EXPECT_EQ(fs::read_symlink(to / "link"), "corvela.db");
}

TEST(MoveEarlier, MovesOnceAndOnlyIntoAPlaceThatIsFree) {
  Dirs d;
  const auto from = d.home / "Library/Application Support/corvela";
  const auto to = d.home / ".local/share/corvela";
  // With no earlier folder the result is false rather than an error, and nothing is created at the
  // target.
  EXPECT_EQ(move_earlier(from, to), false) << "nothing to move";
  EXPECT_FALSE(fs::exists(to));

  earlier_folder(from);
  EXPECT_EQ(move_earlier(from, to), true);
  expect_moved(from, to);

  // Recreating the earlier folder after a completed move leaves the target already taken.
  earlier_folder(from);
  EXPECT_EQ(move_earlier(from, to), false) << "the new place is taken: both stay";
  EXPECT_TRUE(fs::exists(from / "corvela.db"));
}

TEST(MoveEarlier, AcrossFileSystemsTheFolderIsCopiedThenRemoved) {
  Dirs d;
  const fs::path other = "/dev/shm";
  struct stat here{}, there{};
  // Skipped unless /dev/shm is on a different device from the temp directory, because only then
  // does a plain rename fail and the copy path run.
  if (::stat(d.tmp.path().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at " << other;
  const auto from = d.home / "earlier";
  // The process id keeps concurrent runs apart, and the extra parent level lets one remove_all
  // clean up afterwards.
  const auto to = other / ("corvela-move-" + std::to_string(::getpid())) / "corvela";
  earlier_folder(from);
  EXPECT_EQ(move_earlier(from, to), true);
  expect_moved(from, to);
  // No `.moving` sibling of the target may remain once the copy and the removal are done.
  EXPECT_FALSE(fs::exists(to.string() + ".moving"));
  // /dev/shm lies outside the TempDir, so the test removes its own folder there.
  fs::remove_all(to.parent_path());
}

TEST(MoveEarlier, AFailureNamesBothFoldersAndLeavesTheEarlierOneWhole) {
  Dirs d;
  const auto from = d.home / "earlier";
  earlier_folder(from);
  testing::write_file(d.home / "taken", "a file where a folder must go");
  // The target's parent is a regular file, so creating the target fails with EEXIST, and the
  // earlier folder must keep its contents.
  const auto to = d.home / "taken/corvela";
  EXPECT_EQ(move_earlier(from, to).error(), "could not move " + from.string() + " to " + to.string() +
                                                ": File exists (os error 17)");
  EXPECT_EQ(testing::read_file(from / "corvela.db"), "tickets");
}

TEST(Wheel, TakesTheBytewiseLastWheel) {
  // 0.9 beats 0.10 because '9' sorts after '1'. Only a lowercase .whl suffix after a nonempty stem
  // counts. A folder named like a wheel counts too. Uppercase B sorts before lowercase a.
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string wheel;
  } cases[] = {
      {{"corvela-0.10-py3-none-any.whl", "corvela-0.9-py3-none-any.whl"}, {}, "corvela-0.9-py3-none-any.whl"},
      {{"a.whl", "z.WHL", ".whl", "zz.whl.txt", "zzz"}, {}, "a.whl"},
      {{"a.whl"}, {"b.whl"}, "b.whl"},
      {{"B.whl", "a.whl"}, {}, "a.whl"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    for (const auto& f : c.files) testing::write_file(tmp / "wheel" / f, "x");
    for (const auto& f : c.folders) fs::create_directories(tmp / "wheel" / f);
    // Layout is built from data, logs and resources, so the wheel is looked for in tmp/wheel.
    Layout layout{tmp / "data", tmp / "logs", tmp.path()};
    auto wheel = layout.wheel();
    ASSERT_TRUE(wheel.has_value()) << wheel.error();
    EXPECT_EQ(*wheel, tmp / "wheel" / c.wheel);
  }
}

TEST(Wheel, ReportsAnEmptyOrMissingFolder) {
  TempDir tmp;
  Layout layout{tmp / "data", tmp / "logs", tmp.path()};
  // A missing wheel folder reports the OS error along with the folder's path.
  EXPECT_EQ(layout.wheel().error(),
            "no wheel in the bundle (" + (tmp / "wheel").string() + "): No such file or directory (os error 2)");
  // A folder holding only a bare .whl and an uppercase .WHL gives the separate no-wheel message.
  testing::write_file(tmp / "wheel/.whl", "");
  testing::write_file(tmp / "wheel/corvela.WHL", "");
  EXPECT_EQ(layout.wheel().error(), "no .whl in " + (tmp / "wheel").string());
}

}  // namespace
}  // namespace corvela::stack::paths
