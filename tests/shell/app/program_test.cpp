// The real program, started the way a scheduler or a user without a display starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brinkmoor_config.h"
#include "platform/process/process.h"
#include "support/command_line.h"
#include "support/program_copy.h"
#include "support/temp_dir.h"
#include "updater_stand_in.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

const std::string kBuiltProgram = std::string(BRINKMOOR_PROGRAM_DIR "/") + kMainProgramName;
// No display of any kind, and no toolkit platform chosen for it.
const std::vector<std::string> kNoDisplay = {"-DISPLAY", "-WAYLAND_DISPLAY", "-QT_QPA_PLATFORM"};
// Long enough for any machine; the run itself ends on its own.
constexpr int kPatienceMs = 120000;

struct ProgramRun {
  int exit_code = -1;
  std::string output;  // standard output and standard error
};

// The program in a folder of its own, with nothing beside it: it starts no updater.
const test::ProgramCopy& alone() {
  static const test::ProgramCopy copy(kBuiltProgram);
  return copy;
}

ProgramRun run_program(const test::TempDir& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env = {},
                       const test::ProgramCopy& program = alone()) {
  ChildProcess child;
  ProgramRun run;
  // A cache folder of the run's own: no run reads or writes the user's font cache.
  const test::TempDir cache_home;
  std::vector<std::string> env = kNoDisplay;
  env.push_back("XDG_CACHE_HOME=" + cache_home.path().string());
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  if (!child.start(program.program(), args, dir.dir(), env, /*capture_stderr=*/true)) {
    ADD_FAILURE() << "cannot start " << program.program();
    return run;
  }
  run.output = test::with_lf_line_ends(child.read_all(kPatienceMs));
  run.exit_code = child.wait(kPatienceMs);
  return run;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A stand-in updater beside the program, which notes how it was started in the folder it runs in.
void place_updater(const test::ProgramCopy& program) {
  test::place_updater_stand_in(program.dir().path() / kUpdaterProgramName);
}
// The same under that name in the working folder, where it must never run.
void plant_updater(const test::TempDir& dir) {
  test::place_updater_stand_in(dir.path() / kUpdaterProgramName);
}

TEST(Program, UnattendedRunWithoutDisplayInEmptyFolder) {
  test::TempDir dir;
  const ProgramRun run = run_program(dir, {"-auto"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains(run.output, "[Error!] Unable to open config file!\n")) << run.output;
  EXPECT_FALSE(contains(run.output, "Critical error!")) << run.output;
  const std::string saved = dir.read("ust.txt");
  EXPECT_EQ(saved.rfind("en\r\n\r\n\r\n\r\n", 0), 0u) << saved;
#ifdef _WIN32
  // Windows files have no mode: the new file takes the access list its folder gives new files
  // (platform_files_test), and is no read-only file.
  EXPECT_NE(fs::status(dir.path() / "ust.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);
#else
  EXPECT_EQ(fs::status(dir.file("ust.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// The updater that runs is the one beside the program's own file, in the working folder; a
// program named like it in the working folder (anyone who may write there could put one) never
// runs. A build without the updater starts none at all.
TEST(Program, UnattendedRunKeepsTheSettingsAndStartsTheUpdaterBesideItself) {
  const test::ProgramCopy program(kBuiltProgram);
  place_updater(program);
  test::TempDir dir;
  plant_updater(dir);
  const std::string stored = "en\r\n\r\nuser\r\npass\r\n\r\n0\r\n8\r\n0\r\n1\r\nHello\r\n";
  dir.write("ust.txt", stored);
  const ProgramRun run = run_program(dir, {"first", "/auto"}, {}, program);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(contains(run.output, "config file")) << run.output;
  EXPECT_EQ(dir.read("ust.txt"), stored);

  // The updater runs on its own; give it time to leave its note.
  if (kUpdaterBuilt) {
    const std::optional<test::UpdaterStart> started = test::wait_for_updater_start(dir);
    ASSERT_TRUE(started) << "no updater was started";
    EXPECT_EQ(started->params, 1u);
    EXPECT_EQ(started->first, "0.50");
    EXPECT_TRUE(started->hidden);
    EXPECT_TRUE(test::same_folder(started->folder, dir.path())) << started->folder;
    EXPECT_TRUE(test::same_folder(started->own_folder, program.dir().path()))
        << "the updater of the working folder ran: " << started->own_folder;
  } else {
    // Started at all, it would have been started before the run's work.
    EXPECT_FALSE(fs::exists(dir.path() / "started.txt"));
  }
}

TEST(Program, InteractiveRunWithoutDisplayEndsWithTheCriticalMessage) {
  const test::ProgramCopy program(kBuiltProgram);
  place_updater(program);
  test::TempDir dir;
  const std::string stored =
      "en\r\nftp.host\r\nuser\r\npass\r\nlas.png\r\n0\r\n4\r\n0\r\n0\r\n"
      "line one\r\n\r\n  line three  \r\n";
  dir.write("ust.txt", stored);
  const ProgramRun run = run_program(dir, {}, {}, program);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains(run.output, "[Brinkmoor.] Critical error! Unable to create window.\n"))
      << run.output;
  // No settings load, so no settings message either.
  EXPECT_FALSE(contains(run.output, "config file")) << run.output;
  EXPECT_EQ(dir.read("ust.txt"), stored);
  EXPECT_FALSE(fs::exists(dir.path() / "started.txt"));
}

// Which run a run in an empty folder was: the unattended one, which makes the settings file at its
// end, or the interactive one, which cannot make its window without a display and ends.
void expect_run(const ProgramRun& run, const test::TempDir& dir, bool unattended) {
  EXPECT_EQ(run.exit_code, 0);
  if (unattended) {
    EXPECT_TRUE(contains(run.output, "[Error!] Unable to open config file!\n")) << run.output;
    EXPECT_TRUE(fs::exists(dir.path() / "ust.txt"));
  } else {
    EXPECT_TRUE(contains(run.output, "[Brinkmoor.] Critical error! Unable to create window.\n"))
        << run.output;
    EXPECT_FALSE(fs::exists(dir.path() / "ust.txt"));
  }
}

// "-auto" or "/auto" anywhere among the parameters starts the unattended run; written in other
// letters it starts none.
TEST(Program, OnlyTheExactParameterStartsAnUnattendedRun) {
  struct Case {
    std::vector<std::string> args;
    bool unattended;
  };
  const Case cases[] = {
      {{"-auto"}, true},
      {{"first", "/auto", "third one"}, true},
      {{"-AUTO"}, false},
      {{"/Auto", "x"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    test::TempDir dir;
    expect_run(run_program(dir, c.args), dir, c.unattended);
  }
}

#ifdef _WIN32
// The parameters as Windows hands them over: the program's quoted name, then the text after it as
// a user, a shortcut or a scheduled task writes it, which the program splits itself.
TEST(Program, TheCommandLineAsWindowsHandsItOver) {
  struct Case {
    const char* parameters;
    bool unattended;
  };
  const Case cases[] = {
      {"\"-auto\"", true},       {"\"/auto\"", true},  {"first \"-auto\" \"third one\"", true},
      {"x \"a b\" /auto", true}, {"\"-AUTO\"", false}, {"\"/Auto\" x", false},
      {"\"-auto x\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    test::TempDir dir;
    const test::CommandLineRun run = test::run_command_line(
        alone().program(), "\"" + alone().program() + "\" " + c.parameters, dir.dir(), kPatienceMs);
    expect_run({run.exit_code, test::with_lf_line_ends(run.output)}, dir, c.unattended);
  }
}
#endif

// A display named in the environment that nobody answers on counts as no display: no toolkit
// abort, the same outcome as without one.
TEST(Program, DisplayThatCannotBeReachedCountsAsNone) {
#ifndef BRINKMOOR_QT_MODULE
  GTEST_SKIP() << "only the Qt window layer is told its display by the environment (DISPLAY, "
                  "WAYLAND_DISPLAY); a Windows session has its desktop or none";
#else
  // With the window module beside it, so that the program does try the display.
  const test::ProgramCopy program(kBuiltProgram, BRINKMOOR_QT_MODULE);
  const std::vector<std::vector<std::string> > environments = {
      {"DISPLAY=:4711"},
      {"WAYLAND_DISPLAY=brinkmoor-test-no-such-display"},
      {"DISPLAY=:4711", "WAYLAND_DISPLAY=brinkmoor-test-no-such-display"},
  };
  for (const auto& env : environments) {
    SCOPED_TRACE(env.front());
    test::TempDir dir;
    const ProgramRun interactive = run_program(dir, {}, env, program);
    EXPECT_EQ(interactive.exit_code, 0);
    EXPECT_TRUE(
        contains(interactive.output, "[Brinkmoor.] Critical error! Unable to create window.\n"))
        << interactive.output;
    EXPECT_FALSE(fs::exists(dir.file("ust.txt")));

    const ProgramRun unattended = run_program(dir, {"-auto"}, env, program);
    EXPECT_EQ(unattended.exit_code, 0);
    EXPECT_TRUE(contains(unattended.output, "[Error!] Unable to open config file!\n"))
        << unattended.output;
    EXPECT_TRUE(fs::exists(dir.file("ust.txt")));
  }
#endif
}

}  // namespace
}  // namespace brinkmoor
