// The built updater program, started the way a machine without any display starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brinkmoor_config.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

// No display of any kind: the program must neither fail nor let the toolkit complain.
const std::vector<std::string> kNoDisplay = {"-DISPLAY", "-WAYLAND_DISPLAY", "-QT_QPA_PLATFORM"};

std::string updater_program() {
  return std::string(BRINKMOOR_PROGRAM_DIR) + "/" + kUpdaterProgramName;
}

TEST(UpdaterProgram, WithoutADisplayEndsQuietly) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  // The working directory has no "temp/" folder, so the check fails before any network use.
  const Case cases[] = {
      {"started by the main program", {"0.50"}, {"BRINKMOOR_START_HIDDEN=1"}},
      {"started by hand", {}, {"BRINKMOOR_START_HIDDEN="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir work;
    std::vector<std::string> env = kNoDisplay;
    env.insert(env.end(), c.env.begin(), c.env.end());
    ChildProcess program;
    ASSERT_TRUE(program.start(updater_program(), c.args, work.dir(), env, true));
    const std::string output = program.read_all(60000);
    EXPECT_EQ(program.wait(60000), 0);
    EXPECT_EQ(output, "");
  }
}

TEST(UpdaterProgram, WithAnOffscreenDisplayOpensItsWindowAndEnds) {
  // The Qt layer runs (without a screen); with nothing to check against it ends after one pass.
  for (const char* hidden : {"BRINKMOOR_START_HIDDEN=1", "BRINKMOOR_START_HIDDEN="}) {
    SCOPED_TRACE(hidden);
    test::TempDir work;
    std::vector<std::string> env = kNoDisplay;
    env.push_back("QT_QPA_PLATFORM=offscreen");
    // The window layer is a dlopen'ed module whose libraries use thread-local storage, which
    // LeakSanitizer cannot walk here (its tracer crashes on the module's TLS): leave TLS out.
    env.push_back("LSAN_OPTIONS=use_tls=0:suppressions=" + std::string(BRINKMOOR_TEST_SUPPORT) +
                  "/qt_lsan.supp");
    env.push_back(hidden);
    ChildProcess program;
    ASSERT_TRUE(program.start(updater_program(), {"0.50"}, work.dir(), env, true));
    const std::string output = program.read_all(60000);
    EXPECT_EQ(program.wait(60000), 0) << output;
  }
}

// At its start the updater finishes a hand-over that was cut short in its own folder, the folder
// of its file, and no other: a record of a swap in the working folder is not its own, and a
// hand-over script there never runs.
TEST(UpdaterProgram, RecoversTheHandOverOfItsOwnFolderOnly) {
  test::TempDir program_dir;
  test::TempDir work;
  const std::string copy = program_dir.file(kUpdaterProgramName);
  std::filesystem::copy_file(updater_program(), copy);
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  work.write(kHandOverScriptName, "#!/bin/sh\necho planted > planted_ran\n");
  std::filesystem::permissions(work.file(kHandOverScriptName), std::filesystem::perms::owner_all);
  // A record of a swap that names no staging folder of the hand-over's: a hand-over cut short.
  // No "temp/" folder: the check then fails before any network use.
  for (const auto* folder : {&program_dir, &work})
    folder->write(".wsad_aktual.journal", "stage nothing\n");
  ChildProcess program;
  ASSERT_TRUE(program.start(copy, {"0.50"}, work.dir(), kNoDisplay, true));
  const std::string output = program.read_all(60000);
  EXPECT_EQ(program.wait(60000), 0) << output;
  EXPECT_FALSE(file_exists(work.file("planted_ran")));
  // The record that named nothing is cleared away, with the lock it was cleared under.
  EXPECT_FALSE(file_exists(program_dir.file(".wsad_aktual.journal")));
  EXPECT_FALSE(file_exists(program_dir.file(".wsad_aktual.lock")));
  EXPECT_TRUE(file_exists(work.file(".wsad_aktual.journal")));
}

}  // namespace
}  // namespace brinkmoor
