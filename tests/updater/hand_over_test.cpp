// The hand-over script, as built, run for real in a scratch working directory laid out like an
// installation: the two programs, the script, and "temp/" holding the downloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "brinkmoor_config.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "support/temp_dir.h"
#include "updater/updater.h"
#include "updater_test_support.h"

namespace brinkmoor {
namespace {

using test::hand_over_leftovers;
using test::kTempFolder;
using test::release_program;
using test::RenameFault;
using test::TempDir;

namespace fs = std::filesystem;

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_.mkdir("temp");
    std::filesystem::copy_file(test::built_hand_over_script(), work_.file(kHandOverScriptName));
  }

  static std::string download(const std::string& name) { return std::string(kTempFolder) + name; }

  // Runs the script to its end; its exit status.
  int run_script(const std::vector<std::string>& args = {},
                 const std::vector<std::string>& env = {}) {
    ChildProcess script;
    if (!script.start(work_.file(kHandOverScriptName), args, work_.dir(), env)) return -100;
    output_ = script.read_all(30000);
    return script.wait(30000);
  }

  // The programs of a version in the folder, and the downloads of another in temp/.
  void install_programs(const std::string& version) {
    for (const char* name : {kMainProgramName, kUpdaterProgramName}) {
      work_.write(name, release_program(name, version));
      fs::permissions(work_.file(name), fs::perms(0755));
    }
  }
  void download_programs(const std::string& version) {
    for (const char* name : {kMainProgramName, kUpdaterProgramName})
      work_.write(download(name), release_program(name, version));
  }
  // Which version each program in the folder is ("" when missing).
  std::vector<std::string> installed() {
    std::vector<std::string> out;
    for (const char* name : {kMainProgramName, kUpdaterProgramName}) {
      const std::string bytes = work_.read(name);
      out.push_back(bytes.substr(bytes.rfind(' ') + 1, bytes.size() - bytes.rfind(' ') - 2));
      if (bytes.empty()) out.back().clear();
    }
    return out;
  }
  static std::vector<std::string> both(const std::string& version) { return {version, version}; }

  TempDir work_;
  std::string output_;
};

TEST_F(HandOverTest, BuiltScriptIsExecutable) {
  EXPECT_TRUE(test::is_executable(test::built_hand_over_script()));
}

TEST_F(HandOverTest, ReplacesBothProgramsAndKeepsThePreviousOnes) {
  work_.write(kMainProgramName, "old main program");
  work_.write(kUpdaterProgramName, "old updater");
  work_.write(download(kMainProgramName), "new main program");
  work_.write(download(kUpdaterProgramName), "new updater");
  EXPECT_EQ(run_script(), 0) << output_;
  EXPECT_EQ(work_.read(kMainProgramName), "new main program");
  EXPECT_EQ(work_.read(kUpdaterProgramName), "new updater");
  EXPECT_EQ(work_.read(std::string(kMainProgramName) + ".old"), "old main program");
  EXPECT_EQ(work_.read(std::string(kUpdaterProgramName) + ".old"), "old updater");
  EXPECT_TRUE(test::is_executable(work_.file(kMainProgramName)));
  EXPECT_TRUE(test::is_executable(work_.file(kUpdaterProgramName)));
  // Installed downloads are cleared away; no staging file is left behind.
  EXPECT_FALSE(file_exists(work_.file(download(kMainProgramName))));
  EXPECT_FALSE(file_exists(work_.file(download(kUpdaterProgramName))));
  for (const auto& entry : std::filesystem::directory_iterator(work_.path()))
    EXPECT_NE(entry.path().filename().string().rfind(".", 0), 0u) << entry.path();
}

// All or nothing: one unusable download keeps both old programs.
TEST_F(HandOverTest, RefusesMissingOrEmptyDownloads) {
  struct Case {
    const char* name;
    std::optional<std::string> main_download;  // nullopt: missing
    std::optional<std::string> updater_download;
    int status;
  };
  const Case cases[] = {
      {"both missing", std::nullopt, std::nullopt, 1},
      {"both empty", "", "", 1},
      {"main program missing", std::nullopt, "new updater", 1},
      {"updater empty", "new main program", "", 1},
      {"both present", "new main program", "new updater", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {kMainProgramName, kUpdaterProgramName}) {
      work_.write(name, std::string("old ") + name);
      remove_file(work_.file(std::string(name) + ".old"));
      remove_file(work_.file(download(name)));
    }
    if (c.main_download) work_.write(download(kMainProgramName), *c.main_download);
    if (c.updater_download) work_.write(download(kUpdaterProgramName), *c.updater_download);
    EXPECT_EQ(run_script(), c.status) << output_;
    const bool installed = c.status == 0;
    for (const auto& [name, bytes] : {std::pair{kMainProgramName, c.main_download},
                                      std::pair{kUpdaterProgramName, c.updater_download}}) {
      EXPECT_EQ(work_.read(name), installed ? *bytes : std::string("old ") + name) << name;
      // A refused hand-over leaves no "*.old" behind: nothing was replaced.
      EXPECT_EQ(file_exists(work_.file(std::string(name) + ".old")), installed) << name;
    }
    EXPECT_TRUE(hand_over_leftovers(work_.path()).empty());
  }
}

TEST_F(HandOverTest, FirstInstallationKeepsNoOldFile) {
  work_.write(download(kMainProgramName), "new main program");
  work_.write(download(kUpdaterProgramName), "new updater");
  EXPECT_EQ(run_script(), 0) << output_;
  EXPECT_EQ(work_.read(kMainProgramName), "new main program");
  EXPECT_FALSE(file_exists(work_.file(std::string(kMainProgramName) + ".old")));
}

TEST_F(HandOverTest, RunningMainProgramIsReplacedAllTheSame) {
  // A copy of a real program stands in for a main program the user has not closed.
  std::filesystem::copy_file("/bin/sleep", work_.file(kMainProgramName));
  ChildProcess main_program;
  ASSERT_TRUE(main_program.start(work_.file(kMainProgramName), {"300"}, work_.dir()));
  const std::string old_bytes = work_.read(kMainProgramName);
  work_.write(download(kMainProgramName), "new main program");
  work_.write(download(kUpdaterProgramName), "new updater");
  EXPECT_EQ(run_script(), 0) << output_;
  EXPECT_EQ(work_.read(kMainProgramName), "new main program");
  EXPECT_EQ(work_.read(std::string(kMainProgramName) + ".old"), old_bytes);
  main_program.kill();
}

TEST_F(HandOverTest, WaitsUntilTheUpdaterHasEnded) {
  // A copy of a real program, run from the updater's file, stands in for an updater that is
  // still ending; it runs until the test ends it.
  std::filesystem::copy_file("/bin/sleep", work_.file(kUpdaterProgramName));
  ChildProcess updater;
  ASSERT_TRUE(updater.start(work_.file(kUpdaterProgramName), {"300"}, work_.dir()));
  work_.write(download(kMainProgramName), "new main program");
  work_.write(download(kUpdaterProgramName), "new updater");

  ChildProcess script;
  ASSERT_TRUE(script.start(work_.file(kHandOverScriptName), {}, work_.dir()));
  std::string line;
  ASSERT_TRUE(script.read_line(&line, 30000));
  EXPECT_EQ(line, "Waiting for the updater to end.");
  // The script is now in its wait, which lasts as long as the updater runs.
  EXPECT_FALSE(file_exists(work_.file(kMainProgramName)));
  EXPECT_TRUE(file_exists(work_.file(download(kUpdaterProgramName))));

  updater.kill();
  EXPECT_EQ(script.wait(30000), 0) << script.read_all(1000);
  EXPECT_EQ(work_.read(kMainProgramName), "new main program");
  EXPECT_EQ(work_.read(kUpdaterProgramName), "new updater");
}

TEST_F(HandOverTest, InstallsWithTheModeOfTheProgramItReplaces) {
  struct Case {
    const char* name;
    std::optional<fs::perms> old_mode;  // nullopt: no program there yet
    fs::perms new_mode;
  };
  const Case cases[] = {
      {"private", fs::perms(0700), fs::perms(0700)},
      {"group may run it", fs::perms(0750), fs::perms(0750)},
      {"everyone may run it", fs::perms(0755), fs::perms(0755)},
      // Whoever could read the old file may run the new one: it is a program.
      {"an old file without execution", fs::perms(0640), fs::perms(0750)},
      {"first installation", std::nullopt, fs::perms(0755)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {kMainProgramName, kUpdaterProgramName}) {
      remove_file(work_.file(name));
      if (c.old_mode) {
        work_.write(name, "old");
        fs::permissions(work_.file(name), *c.old_mode);
      }
    }
    download_programs("0.51");
    ASSERT_EQ(run_script(), 0) << output_;
    for (const char* name : {kMainProgramName, kUpdaterProgramName})
      EXPECT_EQ(fs::status(work_.file(name)).permissions(), c.new_mode) << name;
  }
}

// Nothing the script writes or installs goes through a link it did not make: a link at a name
// it uses is refused or replaced, and whatever the link points to stays as it was.
TEST_F(HandOverTest, LinksPlantedAtItsNamesRedirectNothing) {
  const TempDir elsewhere;
  struct Case {
    const char* name;
    const char* link;  // relative to the working folder
    bool to_folder;    // the link points to a folder (else to a file)
    bool installs;
  };
  const Case cases[] = {
      {"the main program's download", "temp/brinkmoor", false, false},
      {"the updater's download", "temp/aktualizator", false, false},
      {"the record of the swap", ".wsad_aktual.journal", false, true},
      {"the record of the swap, to a folder", ".wsad_aktual.journal", true, true},
      {"the lock", ".wsad_aktual.lock", true, true},
      {"a staging folder's name", ".wsad_aktual.stage.AAAAAA", true, true},
      {"the previous program's name", "brinkmoor.old", false, true},
      {"the previous program's name, to a folder", "aktualizator.old", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(elsewhere.file("victim"));
    if (c.to_folder)
      elsewhere.write("victim/inside", "precious");
    else
      elsewhere.write("victim", "precious");
    install_programs("0.50");
    for (const char* name : {kMainProgramName, kUpdaterProgramName})
      remove_file(work_.file(std::string(name) + ".old"));
    download_programs("0.51");
    fs::remove(work_.file(c.link));
    fs::create_symlink(elsewhere.file("victim"), work_.file(c.link));

    EXPECT_EQ(run_script(), c.installs ? 0 : 1) << output_;
    EXPECT_EQ(installed(), both(c.installs ? "0.51" : "0.50"));
    if (c.to_folder) {
      EXPECT_EQ(elsewhere.read("victim/inside"), "precious");
      EXPECT_EQ(
          std::distance(fs::directory_iterator(elsewhere.file("victim")), fs::directory_iterator()),
          1);
    } else {
      EXPECT_EQ(elsewhere.read("victim"), "precious");
    }
    for (const char* name : {kMainProgramName, kUpdaterProgramName}) {
      EXPECT_FALSE(fs::is_symlink(work_.file(name))) << name;
      if (c.installs) {
        EXPECT_FALSE(fs::is_symlink(work_.file(std::string(name) + ".old"))) << name;
        EXPECT_EQ(work_.read(std::string(name) + ".old"), release_program(name, "0.50"));
      }
    }
    EXPECT_TRUE(hand_over_leftovers(work_.path()).empty());
    fs::remove(work_.file(c.link));
  }
}

// A folder of the user's at a name the script uses, the previous programs' names or one of its
// own, is never removed and nothing is moved into it: the script leaves it as it is and says
// so, and installs without it where it can (the previous program is then not kept), or gives up
// with both old programs in place.
TEST_F(HandOverTest, FolderAtANameItUsesIsLeftAsItIs) {
  struct Case {
    const char* name;
    const char* folder;
    bool installs;
  };
  const Case cases[] = {
      {"the previous main program's name", "brinkmoor.old", true},
      {"the previous updater's name", "aktualizator.old", true},
      {"a staging folder's name", ".wsad_aktual.stage.AAAAAA", true},
      {"the record of the swap", ".wsad_aktual.journal", false},
      {"the lock", ".wsad_aktual.lock", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_programs("0.50");
    for (const char* name : {kMainProgramName, kUpdaterProgramName})
      remove_file(work_.file(std::string(name) + ".old"));
    download_programs("0.51");
    const std::string folder = c.folder;
    work_.write(folder + "/photos/holiday.jpg", "precious");

    EXPECT_EQ(run_script(), c.installs ? 0 : 1) << output_;
    EXPECT_EQ(installed(), both(c.installs ? "0.51" : "0.50"));
    EXPECT_EQ(work_.read(folder + "/photos/holiday.jpg"), "precious");
    // Nothing was moved into it either.
    std::error_code ec;
    const auto entries = std::distance(fs::recursive_directory_iterator(work_.file(folder), ec),
                                       fs::recursive_directory_iterator());
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(entries, 2);
    EXPECT_NE(output_.find(folder + " is a folder"), std::string::npos) << output_;
    EXPECT_NE(output_.find("left as it is"), std::string::npos) << output_;
    for (const char* name : {kMainProgramName, kUpdaterProgramName}) {
      if (std::string(name) + ".old" == folder) continue;
      EXPECT_EQ(file_exists(work_.file(std::string(name) + ".old")), c.installs) << name;
    }
    const auto leftovers = hand_over_leftovers(work_.path());
    EXPECT_TRUE(leftovers.empty() || leftovers == std::vector<std::string>{folder})
        << leftovers.size();
    fs::remove_all(work_.file(folder));
  }
}

TEST_F(HandOverTest, GivesUpWhenTheUpdaterDoesNotEnd) {
  // A copy of a real program, run from the updater's file, stands in for an updater that does
  // not end within the wait.
  std::filesystem::copy_file("/bin/sleep", work_.file(kUpdaterProgramName));
  ChildProcess updater;
  ASSERT_TRUE(updater.start(work_.file(kUpdaterProgramName), {"300"}, work_.dir()));
  const std::string old_updater = work_.read(kUpdaterProgramName);
  work_.write(kMainProgramName, "old main program");
  download_programs("0.51");
  EXPECT_EQ(run_script({}, {"BRINKMOOR_HAND_OVER_WAIT_SECONDS=1"}), 1) << output_;
  EXPECT_EQ(work_.read(kMainProgramName), "old main program");
  EXPECT_EQ(work_.read(kUpdaterProgramName), old_updater);
  EXPECT_FALSE(file_exists(work_.file(std::string(kMainProgramName) + ".old")));
  EXPECT_TRUE(hand_over_leftovers(work_.path()).empty());
  updater.kill();
}

// On a system that locks a running program's file, a rename onto it fails: the programs already
// swapped go back, and both old programs stay.
TEST_F(HandOverTest, ProgramThatCannotBeReplacedLeavesBothOldPrograms) {
  for (const char* locked : {kMainProgramName, kUpdaterProgramName}) {
    SCOPED_TRACE(locked);
    install_programs("0.50");
    for (const char* name : {kMainProgramName, kUpdaterProgramName})
      remove_file(work_.file(std::string(name) + ".old"));
    download_programs("0.51");
    const auto run = test::run_hand_over_with_fault(work_, locked, RenameFault::Refuse);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(installed(), both("0.50"));
    EXPECT_FALSE(file_exists(work_.file(std::string(kMainProgramName) + ".old")));
    EXPECT_TRUE(hand_over_leftovers(work_.path()).empty());
    for (const char* name : {kMainProgramName, kUpdaterProgramName})
      EXPECT_TRUE(test::is_executable(work_.file(name))) << name;
  }
}

// Killed between its two renames, the script leaves the new main program beside the old updater
// and the record of the swap; its next run, to install or only to recover, finishes the swap.
TEST_F(HandOverTest, KilledBetweenTheRenamesTheNextRunFinishesTheSwap) {
  for (const char* next_run : {"install", "recover"}) {
    SCOPED_TRACE(next_run);
    install_programs("0.50");
    download_programs("0.51");
    test::run_hand_over_with_fault(work_, kUpdaterProgramName, RenameFault::KillScript);
    ASSERT_EQ(installed(), (std::vector<std::string>{"0.51", "0.50"}));
    ASSERT_FALSE(hand_over_leftovers(work_.path()).empty());

    EXPECT_EQ(run_script(std::string(next_run) == "recover" ? std::vector<std::string>{"recover"}
                                                            : std::vector<std::string>{}),
              std::string(next_run) == "recover" ? 0 : 1)
        << output_;
    EXPECT_EQ(installed(), both("0.51"));
    EXPECT_EQ(work_.read(std::string(kMainProgramName) + ".old"),
              release_program(kMainProgramName, "0.50"));
    EXPECT_EQ(work_.read(std::string(kUpdaterProgramName) + ".old"),
              release_program(kUpdaterProgramName, "0.50"));
    EXPECT_TRUE(hand_over_leftovers(work_.path()).empty());
  }
}

TEST_F(HandOverTest, RecoveringAloneInstallsNothing) {
  install_programs("0.50");
  download_programs("0.51");
  EXPECT_EQ(run_script({"recover"}), 0) << output_;
  EXPECT_EQ(installed(), both("0.50"));
  EXPECT_TRUE(file_exists(work_.file(download(kMainProgramName))));
  EXPECT_TRUE(hand_over_leftovers(work_.path()).empty());
}

}  // namespace
}  // namespace brinkmoor
