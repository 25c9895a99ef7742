/*
 * Tests runtime::ensure, which builds a private Python environment under the data directory and
 * installs the bundled wheel into it. The tests drive it with shell-script fakes of interpreters,
 * uv and the environment's own interpreter, each appending its arguments and PATH to a call log.
 * ensure probes candidates for their version and creates the environment with python -m venv or uv
 * venv. It then installs the wheel and writes a stamp of the wheel's name and size; a matching
 * stamp lets later starts return at once. Other cases cover the search places, the not-found
 * messages, and the run, tail and probe helpers.
 */
#include "stack/runtime.hpp"

#include <gtest/gtest.h>

#include <map>

#include "text/text.hpp"
#include "testsupport.hpp"

namespace corvela::stack::runtime {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_script;

// These are the progress lines ensure reports, checked in order: the first on any start that must
// build, then one saying whether an interpreter was found or uv must fetch one.
constexpr const char* installing = "installing corvela — first run only, and it can take a few minutes";
constexpr const char* creating = "creating a Python environment";
constexpr const char* fetching = "no Python 3.12+ found — fetching one with uv";
// This code is passed with -c to learn the major and minor version; the fakes ignore it and print
// whatever text the test gives.
constexpr const char* version_query = "import sys; print('%d %d' % sys.version_info[:2])";

// A PATH with fake interpreters and a fake uv, each logging its calls; a
// created environment gets a fake interpreter that logs its pip install.
struct Fixture {
  TempDir tmp;
  fs::path bin = tmp / "bin";
  fs::path calls = tmp / "calls";
  // Resources are in tmp/res, so the wheel below is the one ensure must find in res/wheel.
  paths::Layout layout{tmp / "data", tmp / "logs", tmp / "res"};
  fs::path wheel = tmp / "res/wheel/corvela-1.0-py3-none-any.whl";
  // ensure must build the environment here and return its bin/python3.
  fs::path runtime = layout.data_dir / "runtime";
  fs::path env_python = runtime / "bin/python3";
  // Holds every progress line ensure reported, in order.
  std::vector<std::string> progress;

  Fixture() {
    testing::write_file(wheel, "wheel bytes");
    fs::create_directories(bin);
    fs::create_directories(layout.data_dir);
    // The environment's interpreter logs each call and sources the pip script if one was written,
    // so that script's exit status becomes the install's result.
    write_script(tmp / "env-python", log("env-python") + "[ -f '" + (tmp / "pip").string() + "' ] && . '" +
                                         (tmp / "pip").string() + "'\nexit 0\n");
  }

  // Returns a shell line that appends the name and all arguments to the call log, which the tests
  // then compare line by line.
  std::string log(const std::string& name) const {
    return "echo \"" + name + " $*\" >> '" + calls.string() + "'\n";
  }

  // Returns shell text that fakes environment creation by copying the fake environment interpreter
  // into dir/bin/python3.
  std::string make_env(const std::string& dir) const {
    return "/bin/mkdir -p \"" + dir + "/bin\" && /bin/cp '" + (tmp / "env-python").string() + "' \"" + dir +
           "/bin/python3\"\n";
  }

  // Writes a fake interpreter into the fake PATH: -c prints the given version text and exits with
  // status, and -m logs PATH and creates the environment at its third argument, the folder after
  // `-m venv`.
  void interpreter(const std::string& name, const std::string& version, int status = 0) const {
    write_script(bin / name, log(name) + "case \"$1\" in\n"
                             "  -c) printf '" + version + "'; exit " + std::to_string(status) + ";;\n"
                             "  -m) echo \"PATH=$PATH\" >> '" + calls.string() + "'\n" +
                             make_env("$3") + ";;\nesac\n");
  }

  // Writes a fake uv that, on `venv`, logs PATH and, if creates is set, makes the environment at
  // the following argument; any other command succeeds and does nothing.
  void uv(bool creates = true) const {
    write_script(bin / "uv", log("uv") + "[ \"$1\" = venv ] && echo \"PATH=$PATH\" >> '" + calls.string() + "'\n" +
                                 (creates ? "[ \"$1\" = venv ] && " + make_env("$2") : "") + "exit 0\n");
  }

  // Writes a script that the environment interpreter sources during pip install.
  void pip_script(const std::string& body) const { testing::write_file(tmp / "pip", body); }

  // Runs ensure with the fake bin folder as the whole PATH and collects its progress lines.
  std::expected<fs::path, std::string> ensure() {
    return runtime::ensure(layout, bin.string(), [this](const std::string& line) { progress.push_back(line); });
  }

  std::vector<std::string> logged() const {
    const auto content = testing::read_file(calls);
    std::vector<std::string> out;
    for (auto line : text::lines(content)) out.emplace_back(line);
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST(Ensure, BuildsWithTheFirstQualifyingInterpreterThenStaysQuiet) {
  Fixture f;
  // python3.12 qualifies and is probed first, so python3 is never asked, though it is newer.
  f.interpreter("python3.12", "3 12\\n");
  f.interpreter("python3", "3 13\\n");
  auto python = f.ensure();
  ASSERT_TRUE(python.has_value()) << python.error();
  EXPECT_EQ(*python, f.env_python);
  EXPECT_EQ(f.progress, (Lines{installing, creating}));
  // The PATH line shows the venv step ran with the fake bin as its PATH, and the install goes
  // through the new environment's interpreter.
  EXPECT_EQ(f.logged(), (Lines{
                            std::string("python3.12 -c ") + version_query,
                            "python3.12 -m venv " + f.runtime.string(),
                            "PATH=" + f.bin.string(),
                            "env-python -m pip install " + f.wheel.string(),
                        }));
  // The stamp is the wheel's file name and its size in bytes, 11 for `wheel bytes`, followed by a
  // newline.
  EXPECT_EQ(testing::read_file(f.runtime / ".installed-from"), "corvela-1.0-py3-none-any.whl 11\n");
  EXPECT_EQ(testing::mode(f.runtime / ".installed-from"), 0600);

  // A current environment: no progress and no process at all.
  fs::remove(f.calls);
  f.progress.clear();
  EXPECT_EQ(f.ensure(), f.env_python);
  EXPECT_TRUE(f.progress.empty());
  EXPECT_FALSE(fs::exists(f.calls));
}

TEST(Ensure, RebuildsFromScratchWhenTheEnvironmentIsNotCurrent) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> spoil;
  } cases[] = {
      {"stamp without its newline",
       [](Fixture& f) { testing::write_file(f.runtime / ".installed-from", "corvela-1.0-py3-none-any.whl 11"); }},
      {"wheel of another size", [](Fixture& f) { testing::write_file(f.wheel, "a longer wheel"); }},
      {"no stamp", [](Fixture& f) { fs::remove(f.runtime / ".installed-from"); }},
      {"dangling interpreter link",
       [](Fixture& f) {
         // The interpreter becomes a link to a file that is then removed, so ensure notices the
         // breakage only by following the link.
         fs::rename(f.env_python, f.runtime / "bin/python3.12");
         fs::create_symlink(f.runtime / "bin/python3.12", f.env_python);
         fs::remove(f.runtime / "bin/python3.12");
       }},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.interpreter("python3", "3 12");
    ASSERT_TRUE(f.ensure().has_value()) << c.name;
    c.spoil(f);
    // This stray file in the old environment must be gone after the rebuild, which proves the
    // rebuild starts from an empty folder.
    testing::write_file(f.runtime / "leftover", "");
    f.progress.clear();
    auto python = f.ensure();
    ASSERT_TRUE(python.has_value()) << c.name << ": " << python.error();
    EXPECT_EQ(f.progress, (Lines{installing, creating})) << c.name;
    EXPECT_FALSE(fs::exists(f.runtime / "leftover")) << c.name;
    // The stamp now matches the current wheel, and for the longer wheel it carries the new size.
    EXPECT_EQ(testing::read_file(f.runtime / ".installed-from"), runtime::stamp(f.wheel)) << c.name;
  }
}

TEST(Ensure, UvFetchesPython312WhenNoInterpreterQualifies) {
  Fixture f;
  f.interpreter("python3", "3 11");
  // python3 reports 3.11, which is too old, so uv is asked for a 3.12 environment and installs
  // into it with uv pip.
  f.uv();
  ASSERT_TRUE(f.ensure().has_value());
  EXPECT_EQ(f.progress, (Lines{installing, fetching}));
  EXPECT_EQ(f.logged(), (Lines{
                            std::string("python3 -c ") + version_query,
                            "uv venv " + f.runtime.string() + " --python 3.12",
                            "PATH=" + f.bin.string(),
                            "uv pip install --python " + f.env_python.string() + " " + f.wheel.string(),
                        }));
}

TEST(Ensure, UvBuildsWithTheQualifyingInterpreter) {
  Fixture f;
  // With uv present and a qualifying interpreter, uv still creates the environment but gets that
  // interpreter's full path, and progress says creating rather than fetching.
  f.interpreter("python3.13", "3 13");
  f.uv();
  ASSERT_TRUE(f.ensure().has_value());
  EXPECT_EQ(f.progress, (Lines{installing, creating}));
  EXPECT_EQ(f.logged(), (Lines{
                            std::string("python3.13 -c ") + version_query,
                            "uv venv " + f.runtime.string() + " --python " + (f.bin / "python3.13").string(),
                            "PATH=" + f.bin.string(),
                            "uv pip install --python " + f.env_python.string() + " " + f.wheel.string(),
                        }));
}

TEST(Ensure, QualifiesOnlyAStrictVersionAnswer) {
  // An answer qualifies only as two plain numbers split by one space, with optional padding and a
  // leading plus, at least 3.12, and exit status 0. Extra text, a missing field, a doubled space,
  // an out-of-range minor or an empty answer all fail.
  struct Case {
    const char* printed;
    int status;
    bool qualifies;
  } cases[] = {
      {"3 12", 0, true},          {"  3 13  \\n", 0, true},  {"4 0", 0, true},
      {"+3 +12", 0, true},        {"3 11", 0, false},        {"2 99", 0, false},
      {"3 12 extra", 0, false},   {"Warning: old pip\\n3 13", 0, false},
      {"3  12", 0, false},        {"3 4294967296", 0, false}, {"3", 0, false},
      {"3 12", 1, false},         {"", 0, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    // The fake is named python, so a bare python on PATH is also a candidate; with no uv present,
    // a rejected answer ends in an error.
    f.interpreter("python", c.printed, c.status);
    auto python = f.ensure();
    EXPECT_EQ(python.has_value(), c.qualifies) << c.printed << " / " << c.status;
  }
}

TEST(Ensure, WithoutPythonAndUvExplainsWhatToInstall) {
  Fixture f;
  // A non-executable python3 counts as no interpreter, and with no uv the default advice is given
  // after only the first progress line.
  testing::write_file(f.bin / "python3", "not executable");
  EXPECT_EQ(f.ensure().error(),
            "corvela needs Python 3.12 or newer, and none was found on your PATH.\n"
            "Install one (`brew install python@3.12`) or install uv (`brew install uv`), then reopen corvela.")
      << "the advice a Mac gets";
  EXPECT_EQ(f.progress, (Lines{installing}));
}

TEST(Ensure, AfterThePathTheNewestQualifyingInterpreterOfAVersionManagerIsTaken) {
  Fixture f;
  testing::write_file(f.bin / "python3", "not executable");
  const auto pyenv = f.tmp / "pyenv/versions", uv = f.tmp / "uv/python";
  // Moves a fake interpreter to folder/name/bin/python3, where a version manager would keep it;
  // the fake still logs under name.
  const auto kept = [&](const fs::path& folder, const std::string& name, const std::string& version) {
    f.interpreter(name, version);
    fs::create_directories(folder / name / "bin");
    fs::rename(f.bin / name, folder / name / "bin/python3");
  };
  kept(pyenv, "3.11.9", "3 11\\n");
  kept(pyenv, "3.12.4", "3 12\\n");
  kept(uv, "cpython-3.13.1-linux-x86_64-gnu", "3 13\\n");
  kept(uv, "cpython-3.14.0a1-linux-x86_64-gnu", "3 14\\n");
  // Owner-read only, the newest candidate cannot start, so 3.13 becomes the newest that answers,
  // and 3.12 is never probed.
  fs::permissions(uv / "cpython-3.14.0a1-linux-x86_64-gnu/bin/python3", fs::perms::owner_read);
  // The last argument gives the version-manager folders searched after PATH and the advice that
  // ends the not-found message.
  auto python = runtime::ensure(f.layout, f.bin.string(), [](const std::string&) {}, nullptr,
                                {.folders = {pyenv, uv}, .advice = "Get one."});
  ASSERT_TRUE(python.has_value()) << python.error();
  EXPECT_EQ(f.logged(), (Lines{
                            std::string("cpython-3.13.1-linux-x86_64-gnu -c ") + version_query,
                            "cpython-3.13.1-linux-x86_64-gnu -m venv " + f.runtime.string(),
                            "PATH=" + f.bin.string(),
                            "env-python -m pip install " + f.wheel.string(),
                        }))
      << "the 3.14 one cannot run; 3.13 is the newest that answers";
}

TEST(Ensure, WithoutAnyPythonTheMessageNamesEveryPlaceLookedIn) {
  Fixture f;
  const auto python = runtime::ensure(f.layout, f.bin.string(), [](const std::string&) {}, nullptr,
                                      {.folders = {"/h/.pyenv/versions", "/h/.local/share/uv/python"},
                                       .advice = "Install one with apt."});
  // The message names PATH first, then each folder with the last one after `or`, and the advice
  // follows on its own line.
  EXPECT_EQ(python.error(),
            "corvela needs Python 3.12 or newer, and none was found on your PATH, in /h/.pyenv/versions or in "
            "/h/.local/share/uv/python.\nInstall one with apt.");
}

TEST(VersionManagers, TheirFoldersFollowTheirVariablesAndTheirDefaults) {
  using Variables = std::map<std::string, const char*>;
  struct Case {
    const char* name;
    Variables set;
    std::vector<fs::path> folders;
  };
  // XDG_DATA_HOME moves only the uv default, and PYENV_ROOT gets /versions appended.
  // UV_PYTHON_INSTALL_DIR is used as given and wins over XDG_DATA_HOME. Empty or relative values
  // fall back to the defaults.
  const Case cases[] = {
      {"defaults", {}, {"/h/.pyenv/versions", "/h/.local/share/uv/python"}},
      {"XDG data home", {{"XDG_DATA_HOME", "/xdg"}}, {"/h/.pyenv/versions", "/xdg/uv/python"}},
      {"their own variables",
       {{"PYENV_ROOT", "/opt/pyenv"}, {"UV_PYTHON_INSTALL_DIR", "/opt/uv"}, {"XDG_DATA_HOME", "/xdg"}},
       {"/opt/pyenv/versions", "/opt/uv"}},
      {"relative values are ignored", {{"PYENV_ROOT", "pyenv"}, {"UV_PYTHON_INSTALL_DIR", ""}},
       {"/h/.pyenv/versions", "/h/.local/share/uv/python"}},
  };
  for (const auto& c : cases) {
    // This lookup stands in for getenv: names missing from the case's map read as unset.
    const auto folders = version_manager_folders("/h", [&](const char* name) -> const char* {
      const auto it = c.set.find(name);
      return it == c.set.end() ? nullptr : it->second;
    });
    EXPECT_EQ(folders, c.folders) << c.name;
  }
}

TEST(VersionManagers, InterpretersAreListedNewestFirst) {
  TempDir tmp;
  const auto add = [&](const std::string& folder, const std::string& name) {
    testing::write_file(tmp / folder / name / "bin/python3", "");
  };
  for (const auto* name : {"3.9.18", "3.12.4", "3.12", "3.10.2", "miniconda3-latest", "anaconda"}) add("pyenv", name);
  for (const auto* name : {"cpython-3.13.0-linux-x86_64-gnu", "pypy-3.12.7-linux"}) add("uv", name);
  fs::create_directories(tmp / "pyenv/3.14.0");  // no interpreter in it
  std::vector<std::string> names;
  // A folder that does not exist is skipped without error.
  for (const auto& interpreter : kept_interpreters({tmp / "pyenv", tmp / "uv", tmp / "missing"}))
    names.push_back(interpreter.parent_path().parent_path().filename().string());
  // Versions are compared as numbers, newest first across both folders, so 3.10.2 follows 3.12 but
  // precedes 3.9.18, and 3.12.4 precedes 3.12. Names without such a version come last.
  EXPECT_EQ(names, (std::vector<std::string>{"cpython-3.13.0-linux-x86_64-gnu", "pypy-3.12.7-linux", "3.12.4", "3.12",
                                             "3.10.2", "3.9.18", "anaconda", "miniconda3-latest"}));
}

TEST(Ensure, AFailingInstallReportsTheLastSixLinesAndLeavesNoStamp) {
  // In case one, blank stderr lines and stdout are interleaved, but only the last six non-blank
  // stderr lines are kept. In case two, stderr holds only whitespace, so stdout supplies the tail.
  struct Case {
    const char* name;
    std::string script;
  } cases[] = {
      {"stderr", "i=1; while [ $i -le 20 ]; do echo \"err $i\" >&2; echo >&2; echo \"out $i\"; i=$((i+1)); done\nexit 1\n"},
      {"stdout only", "echo '  ' >&2; i=1; while [ $i -le 20 ]; do echo \"err $i\"; i=$((i+1)); done\nexit 1\n"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.interpreter("python3", "3 12");
    f.pip_script(c.script);
    EXPECT_EQ(f.ensure().error(),
              "\"" + f.env_python.string() + "\" failed: err 15\nerr 16\nerr 17\nerr 18\nerr 19\nerr 20")
        << c.name;
    // A failed install writes no stamp, so the broken environment is not taken as current.
    EXPECT_FALSE(fs::exists(f.runtime / ".installed-from")) << c.name;
    // The next start tries again from the beginning.
    fs::remove(f.tmp / "pip");
    f.progress.clear();
    ASSERT_TRUE(f.ensure().has_value()) << c.name;
    EXPECT_EQ(f.progress, (Lines{installing, creating})) << c.name;
  }
}

TEST(Ensure, ReportsCommandsThatCannotStartAndStampsThatCannotBeWritten) {
  Fixture f;
  f.interpreter("python3", "3 12");
  // The environment interpreter is replaced by a script without execute permission, so the install
  // step cannot start and the error carries the OS text.
  write_script(f.tmp / "env-python", "");
  fs::permissions(f.tmp / "env-python", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(f.ensure().error(),
            "\"" + f.env_python.string() + "\" could not be started: Permission denied (os error 13)");

  Fixture lazy;
  // This uv reports success on venv without creating anything; with no interpreter it fetches, the
  // pip step succeeds, and the stamp's folder is missing.
  lazy.uv(false);
  EXPECT_EQ(lazy.ensure().error(), "could not write " + (lazy.runtime / ".installed-from").string() +
                                       ": No such file or directory (os error 2)");
}

TEST(Ensure, AMissingWheelStopsEveryStart) {
  Fixture f;
  f.interpreter("python3", "3 12");
  ASSERT_TRUE(f.ensure().has_value());
  fs::remove(f.wheel);
  f.progress.clear();
  // The wheel is checked before the stamp, so even a current environment fails once the wheel is
  // gone, and no progress line appears.
  EXPECT_EQ(f.ensure().error(), "no .whl in " + (f.tmp / "res/wheel").string());
  EXPECT_TRUE(f.progress.empty());
}

TEST(Run, QuotesTheProgramInItsMessages) {
  TempDir tmp;
  write_script(tmp / "say \"hi\"", "echo nope >&2\nexit 2\n");
  // The program's own quotes are backslash-escaped inside the quoted name, and the error ends with
  // what it wrote to stderr.
  EXPECT_EQ(run({.program = (tmp / "say \"hi\"").string()}, "").error(),
            "\"" + tmp.path().string() + "/say \\\"hi\\\"\" failed: nope");
  // A program that cannot start gets different wording, with the OS error.
  EXPECT_EQ(run({.program = (tmp / "missing").string()}, "").error(),
            "\"" + (tmp / "missing").string() + "\" could not be started: No such file or directory (os error 2)");
  write_script(tmp / "quiet", "exit 1\n");
  // A failure with no output still ends in `failed: ` with nothing after it.
  EXPECT_EQ(run({.program = (tmp / "quiet").string()}, "").error(), "\"" + (tmp / "quiet").string() + "\" failed: ");
  write_script(tmp / "fine", "echo ignored; echo ignored >&2\n");
  // Output from a successful run is no error.
  EXPECT_TRUE(run({.program = (tmp / "fine").string()}, "").has_value());
}

TEST(Tail, KeepsTheLastSixNonBlankLines) {
  // Blank lines, whitespace-only lines and carriage returns are dropped before the last six are
  // taken, so 1 and 2 fall off.
  EXPECT_EQ(tail("1\n2\n\n3\r\n \t\n4\n5\n6\n7\n8\n"), "3\n4\n5\n6\n7\n8");
  // Spaces around a kept line stay, and only the CR goes.
  EXPECT_EQ(tail("  indented stays  \r\nlast"), "  indented stays  \nlast");
  EXPECT_EQ(tail("\n \n\r\n"), "");
  EXPECT_EQ(tail(""), "");
}

// The later A wins over the earlier one. The code's own newline stays inside the output, while the
// padding and blank lines around it are trimmed.
TEST(Probe, ReturnsTheTrimmedOutputWithTheGivenEnvironment) {
  TempDir tmp;
  write_script(tmp / "python", "[ \"$1\" = -c ] || exit 9\nprintf '\\n  %s|%s|%s  \\n\\n' \"$2\" \"$A\" \"$B\"\n");
  auto out = probe(tmp / "python", {{"A", "1"}, {"B", "2"}, {"A", "3"}}, "print(1)\n");
  EXPECT_EQ(out, "print(1)\n|3|2");
}

TEST(Probe, FailsWithTheTailOfTheTracebackAlone) {
  TempDir tmp;
  write_script(tmp / "python",
               "echo 'printed'\n"
               "echo 'Traceback (most recent call last):' >&2\n"
               "for i in 1 2 3 4; do echo \"  File \\\"x.py\\\", line $i, in <module>\" >&2; done\n"
               "echo '    import corvela.lib' >&2\n"
               "echo \"ModuleNotFoundError: No module named 'corvela'\" >&2\nexit 1\n");
  // stderr has seven non-blank lines, so the Traceback header falls off, and the printed stdout
  // line is ignored.
  EXPECT_EQ(probe(tmp / "python", {}, "import corvela").error(),
            "  File \"x.py\", line 1, in <module>\n  File \"x.py\", line 2, in <module>\n"
            "  File \"x.py\", line 3, in <module>\n"
            "  File \"x.py\", line 4, in <module>\n    import corvela.lib\n"
            "ModuleNotFoundError: No module named 'corvela'");
  write_script(tmp / "silent", "echo only stdout\nexit 1\n");
  // With nothing on stderr, the error is empty.
  EXPECT_EQ(probe(tmp / "silent", {}, "").error(), "");
  // Unlike run, probe names a program that cannot start without quotes, followed by the OS error.
  EXPECT_EQ(probe(tmp / "missing", {}, "").error(),
            (tmp / "missing").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvela::stack::runtime
