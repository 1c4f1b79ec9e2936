// The hand-over as built, run for real in scratch folders laid out like an installation: the
// hand-over script starts the downloaded updater, whose hand-over step swaps the programs beside
// the script for the downloads in the working folder's temp/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "brinkmoor_config.h"
#include "platform/files/file_lock.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "support/temp_dir.h"
#include "updater/hand_over.h"
#include "updater/launcher.h"
#include "updater/updater.h"
#include "updater_test_support.h"

namespace brinkmoor {
namespace {

using test::Installation;
using test::kTempFolder;
using test::release_program;
using test::release_updater;
using test::TempDir;

namespace fs = std::filesystem;

const char* const kPrograms[] = {kMainProgramName, kUpdaterProgramName};

std::string old_name(const std::string& name) {
  return name + kOldProgramSuffix;
}
std::string download(const std::string& name) {
  return std::string(kTempFolder) + name;
}
std::vector<std::string> both(const std::string& version) {
  return {version, version};
}
// Writes a download as the updater leaves it once checked: the updater may be run.
void write_download(const TempDir& folder, const std::string& name, const std::string& bytes) {
  test::write_new(folder, download(name), bytes);
  if (name == kUpdaterProgramName) fs::permissions(folder.file(download(name)), fs::perms(0755));
}
// A new folder below base, removed with what is in it at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const fs::path& base) {
    std::random_device random;
    path_ = base / ("brinkmoor-test-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};
// A program that runs until the test ends it: a copy of the built updater whose hand-over step
// waits for a lock that the test holds.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& path) {
    fs::remove(path);
    fs::copy_file(test::built_updater(), path);
    fs::permissions(path, fs::perms(0755));
    EXPECT_EQ(lock_.acquire(hand_over_lock_file(folder_.dir()), 0), FileLock::Result::Taken);
    EXPECT_TRUE(process_.start(path, {kHandOverArgument, folder_.dir()}, folder_.dir(), {}, true));
    std::string line;
    EXPECT_TRUE(process_.read_line(&line, 30000));
  }
  ~RunningProgram() {
    process_.kill();
    process_.wait(10000);
  }

 private:
  TempDir folder_;
  FileLock lock_;
  ChildProcess process_;
};

class HandOverTest : public ::testing::Test {
 protected:
  // Runs the script to its end, as the updater starts it; its exit status.
  int run_script(const std::vector<std::string>& env = {}) {
    const auto result = place_.run_script(env);
    output_ = result.output;
    return result.exit_code;
  }
  void fresh(const std::string& installed, const std::string& downloaded) {
    place_.install(installed);
    for (const char* name : kPrograms) fs::remove_all(place_.file(old_name(name)));
    place_.download(downloaded);
  }

  Installation place_;
  std::string output_;
};

TEST_F(HandOverTest, BuiltScriptIsExecutable) {
#ifdef _WIN32
  GTEST_SKIP() << "a batch file runs by its name; Windows has no execution bits";
#endif
  EXPECT_TRUE(test::is_executable(test::built_hand_over_script()));
}

TEST_F(HandOverTest, ReplacesBothProgramsAndKeepsThePreviousGeneration) {
  place_.install("0.50");
  place_.keep_old("0.49");
  place_.download("0.51");
  EXPECT_EQ(run_script(), 0) << output_;
  EXPECT_EQ(place_.installed(), both("0.51"));
  // One generation: the programs that the new ones replaced, the ones before them gone.
  EXPECT_EQ(place_.kept(), both("0.50"));
  EXPECT_EQ(place_.work().read(kUpdaterProgramName), release_updater("0.51"));
  for (const char* name : kPrograms) {
    EXPECT_TRUE(test::is_executable(place_.file(name))) << name;
    // Installed downloads are cleared away.
    EXPECT_FALSE(file_exists(place_.file(download(name)))) << name;
  }
  EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
}

// The programs replaced are the ones beside the script; the downloads come from the working
// folder, wherever that is, even on another file system (they are then copied, not renamed).
TEST_F(HandOverTest, ReplacesTheProgramsBesideTheScriptWithTheWorkingFoldersDownloads) {
  struct Case {
    const char* name;
    fs::path base;  // where the working folder is made
  };
  std::vector<Case> cases = {{"same file system", fs::temp_directory_path()}};
  // A memory file system where the system has one.
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) cases.push_back({"another file system", "/dev/shm"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh("0.50", "0.49");  // what the program folder's own temp/ holds is not taken
    const ScratchFolder scratch(c.base);
    const fs::path work = scratch.path();
    fs::create_directories(work / "temp");
    std::ofstream(work / "temp" / kMainProgramName, std::ios::binary)
        << release_program(kMainProgramName, "0.51");
    std::ofstream(work / "temp" / kUpdaterProgramName, std::ios::binary) << release_updater("0.51");
    fs::permissions(work / "temp" / kUpdaterProgramName, fs::perms(0755));
    const auto run = test::run_hand_over_script(place_.file(kHandOverScriptName), work.string());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(place_.installed(), both("0.51"));
    EXPECT_EQ(place_.kept(), both("0.50"));
    EXPECT_FALSE(fs::exists(work / kMainProgramName));
    EXPECT_FALSE(fs::exists(work / "temp" / kMainProgramName));
    bool updater_download_stays = false;
#ifdef _WIN32
    // The step runs from that file, which Windows does not let it remove: a copy of it was
    // installed, and the next download replaces it.
    updater_download_stays = c.base != fs::temp_directory_path();
#endif
    EXPECT_EQ(fs::exists(work / "temp" / kUpdaterProgramName), updater_download_stays);
    EXPECT_EQ(test::hand_over_leftovers(work), std::vector<std::string>{});
    EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
  }
}

// All or nothing: one unusable download keeps both old programs.
TEST_F(HandOverTest, RefusesMissingOrEmptyDownloads) {
  struct Case {
    const char* name;
    std::optional<std::string> main_download;  // nullopt: missing
    std::optional<std::string> updater_download;
    bool installs;
  };
  const Case cases[] = {
      {"both missing", std::nullopt, std::nullopt, false},
      {"both empty", "", "", false},
      {"main program missing", std::nullopt, release_updater("0.51"), false},
      {"main program empty", "", release_updater("0.51"), false},
      {"updater missing", release_program(kMainProgramName, "0.51"), std::nullopt, false},
      {"updater empty", release_program(kMainProgramName, "0.51"), "", false},
      {"both present", release_program(kMainProgramName, "0.51"), release_updater("0.51"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh("0.50", "0.51");
    for (const auto& [name, bytes] : {std::pair{kMainProgramName, c.main_download},
                                      std::pair{kUpdaterProgramName, c.updater_download}}) {
      remove_file(place_.file(download(name)));
      if (bytes) write_download(place_.work(), name, *bytes);
    }
    EXPECT_EQ(run_script(), c.installs ? 0 : 1) << output_;
    EXPECT_EQ(place_.installed(), both(c.installs ? "0.51" : "0.50"));
    // A refused hand-over leaves no "*.old" behind: nothing was replaced.
    for (const char* name : kPrograms)
      EXPECT_EQ(file_exists(place_.file(old_name(name))), c.installs) << name;
    EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
  }
}

TEST_F(HandOverTest, FirstInstallationKeepsNoOldFile) {
  place_.download("0.51");
  EXPECT_EQ(run_script(), 0) << output_;
  EXPECT_EQ(place_.installed(), both("0.51"));
  EXPECT_EQ(place_.kept(), both(""));
  EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
}

// A main program that the user has not closed is replaced all the same (Windows: renamed to its
// ".old" name while it runs, which Windows allows); it keeps running from its old file.
TEST_F(HandOverTest, RunningMainProgramIsReplacedAllTheSame) {
  place_.install("0.50");
  RunningProgram running(place_.file(kMainProgramName));
  const std::string old_bytes = place_.work().read(kMainProgramName);
  place_.download("0.51");
  EXPECT_EQ(run_script(), 0) << output_;
  EXPECT_EQ(place_.installed(), both("0.51"));
  EXPECT_EQ(place_.work().read(old_name(kMainProgramName)), old_bytes);
  EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
}

// A previous program that still runs cannot be removed on Windows: the hand-over stops before
// anything has changed. Elsewhere it is removed like any file.
TEST_F(HandOverTest, RunningPreviousProgramEitherGoesOrStopsTheHandOverUntouched) {
  fresh("0.50", "0.51");
  RunningProgram running(place_.file(old_name(kMainProgramName)));
  const int status = run_script();
#ifdef _WIN32
  EXPECT_EQ(status, 1) << output_;
  EXPECT_NE(output_.find("cannot be removed"), std::string::npos) << output_;
  EXPECT_EQ(place_.installed(), both("0.50"));
  EXPECT_TRUE(file_exists(place_.file(old_name(kMainProgramName))));
  // The downloads are where they were, for the next try.
  EXPECT_TRUE(file_exists(place_.file(download(kMainProgramName))));
#else
  EXPECT_EQ(status, 0) << output_;
  EXPECT_EQ(place_.installed(), both("0.51"));
  EXPECT_EQ(place_.kept(), both("0.50"));
#endif
  EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
}

// The old updater holds the hand-over lock until it ends; the step waits for it, and changes
// nothing meanwhile.
TEST_F(HandOverTest, WaitsUntilTheUpdaterHasEnded) {
  fresh("0.50", "0.51");
  FileLock updater;
  ASSERT_EQ(updater.acquire(hand_over_lock_file(place_.dir()), 0), FileLock::Result::Taken);
  ChildProcess script;
  ASSERT_TRUE(place_.start_script(script));
  std::string line;
  ASSERT_TRUE(script.read_line(&line, 30000));
  // A Windows program ends its lines with CR LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  EXPECT_EQ(line, "Waiting for the updater to end.");
  sleep_ms(200);
  EXPECT_EQ(place_.installed(), both("0.50"));
  EXPECT_TRUE(file_exists(place_.file(download(kMainProgramName))));

  // As the updater's end ends it: the file stays, and the step removes it.
  updater.unlock();
  EXPECT_EQ(script.wait(30000), 0) << script.read_all(1000);
  EXPECT_EQ(place_.installed(), both("0.51"));
  EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
}

TEST_F(HandOverTest, GivesUpWhenTheUpdaterDoesNotEnd) {
  fresh("0.50", "0.51");
  FileLock updater;
  ASSERT_EQ(updater.acquire(hand_over_lock_file(place_.dir()), 0), FileLock::Result::Taken);
  EXPECT_EQ(run_script({std::string(kHandOverWaitVariable) + "=1"}), 1) << output_;
  EXPECT_NE(output_.find("The updater is still running"), std::string::npos) << output_;
  EXPECT_EQ(place_.installed(), both("0.50"));
  EXPECT_EQ(place_.kept(), both(""));
  EXPECT_TRUE(file_exists(place_.file(download(kMainProgramName))));
  // Only the lock's file, which its holder keeps; the updater's next start clears it.
  EXPECT_EQ(place_.leftovers(), std::vector<std::string>{".wsad_aktual.lock"});
  updater.unlock();
  const auto recovery = place_.run_step({kHandOverRecoverParam});
  EXPECT_EQ(recovery.exit_code, 0) << recovery.output;
  EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
}

TEST_F(HandOverTest, InstallsWithTheModeOfTheProgramItReplaces) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no permission bits to carry over";
#endif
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
      {"special bits are not carried over", fs::perms(04755), fs::perms(0755)},
      {"first installation", std::nullopt, fs::perms(0755)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh("0.50", "0.51");
    for (const char* name : kPrograms) {
      if (c.old_mode)
        fs::permissions(place_.file(name), *c.old_mode);
      else
        remove_file(place_.file(name));
    }
    // The downloads are copies of their own: the step changes their mode.
    write_download(place_.work(), kUpdaterProgramName, release_updater("0.51"));
    ASSERT_EQ(run_script(), 0) << output_;
    for (const char* name : kPrograms)
      EXPECT_EQ(fs::status(place_.file(name)).permissions(), c.new_mode) << name;
  }
}

// Nothing the hand-over writes or installs goes through a link it did not make: a link at a name
// it uses is refused or replaced, and whatever the link points to stays as it was.
TEST_F(HandOverTest, LinksPlantedAtItsNamesRedirectNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege that Windows users do not have";
#endif
  const TempDir elsewhere;
  struct Case {
    const char* name;
    std::string link;  // relative to the folder
    bool to_folder;    // the link points to a folder (else to a file)
    bool installs;
  };
  const Case cases[] = {
      {"the main program's download", download(kMainProgramName), false, false},
      {"the updater's download", download(kUpdaterProgramName), false, false},
      {"the record of the swap", ".wsad_aktual.journal", false, true},
      {"the record of the swap, to a folder", ".wsad_aktual.journal", true, true},
      {"the lock", ".wsad_aktual.lock", false, true},
      {"the lock, to a folder", ".wsad_aktual.lock", true, true},
      {"a staging folder's name", ".wsad_aktual.stage.AAAAAA", true, true},
      {"the previous program's name", old_name(kMainProgramName), false, true},
      {"the previous program's name, to a folder", old_name(kUpdaterProgramName), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(elsewhere.file("victim"));
    if (c.to_folder)
      elsewhere.write("victim/inside", "precious");
    else
      elsewhere.write("victim", "precious");
    fresh("0.50", "0.51");
    fs::remove(place_.file(c.link));
    fs::create_symlink(elsewhere.file("victim"), place_.file(c.link));

    EXPECT_EQ(run_script(), c.installs ? 0 : 1) << output_;
    EXPECT_EQ(place_.installed(), both(c.installs ? "0.51" : "0.50"));
    if (c.to_folder) {
      EXPECT_EQ(elsewhere.read("victim/inside"), "precious");
      EXPECT_EQ(
          std::distance(fs::directory_iterator(elsewhere.file("victim")), fs::directory_iterator()),
          1);
    } else {
      EXPECT_EQ(elsewhere.read("victim"), "precious");
    }
    for (const char* name : kPrograms) {
      EXPECT_FALSE(fs::is_symlink(place_.file(name))) << name;
      if (c.installs) {
        EXPECT_FALSE(fs::is_symlink(place_.file(old_name(name)))) << name;
        EXPECT_EQ(place_.kept(), both("0.50"));
      }
    }
    EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
    fs::remove(place_.file(c.link));
  }
}

// A folder of the user's at a name the hand-over uses, the previous programs' names or one of
// its own, is never removed and nothing is moved into it: it is left as it is and reported, and
// the update is installed without it where it can be (the previous program is then not kept),
// or not at all, with both old programs in place.
TEST_F(HandOverTest, FolderAtANameItUsesIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::string folder;
    bool installs;
  };
  const Case cases[] = {
      {"the previous main program's name", old_name(kMainProgramName), true},
      {"the previous updater's name", old_name(kUpdaterProgramName), true},
      {"a staging folder's name", ".wsad_aktual.stage.AAAAAA", true},
      {"the record of the swap", ".wsad_aktual.journal", false},
      {"the lock", ".wsad_aktual.lock", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh("0.50", "0.51");
    place_.work().write(c.folder + "/photos/holiday.jpg", "precious");

    EXPECT_EQ(run_script(), c.installs ? 0 : 1) << output_;
    EXPECT_EQ(place_.installed(), both(c.installs ? "0.51" : "0.50"));
    EXPECT_EQ(place_.work().read(c.folder + "/photos/holiday.jpg"), "precious");
    // Nothing was moved into it either.
    std::error_code ec;
    const auto entries = std::distance(fs::recursive_directory_iterator(place_.file(c.folder), ec),
                                       fs::recursive_directory_iterator());
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(entries, 2);
    EXPECT_NE(output_.find(c.folder + " is a folder"), std::string::npos) << output_;
    EXPECT_NE(output_.find("left as it is"), std::string::npos) << output_;
    for (const char* name : kPrograms) {
      if (old_name(name) == c.folder) continue;
      EXPECT_EQ(file_exists(place_.file(old_name(name))), c.installs) << name;
    }
    const auto leftovers = place_.leftovers();
    EXPECT_TRUE(leftovers.empty() || leftovers == std::vector<std::string>{c.folder})
        << leftovers.size();
    fs::remove_all(place_.file(c.folder));
  }
}

// A program that cannot be replaced (a system that locks a file, as Windows may) turns the swap
// back: the programs already swapped go back, and both old programs stay.
TEST_F(HandOverTest, ProgramThatCannotBeReplacedLeavesBothOldPrograms) {
  struct Case {
    const char* name;
    std::string refused;  // the change refused: the first (or N-th) to that name
  };
  const Case cases[] = {
      {"the main program moving in", kMainProgramName},
      {"the updater moving in, after the main program", kUpdaterProgramName},
      {"the previous main program's removal", old_name(kMainProgramName)},
      {"the updater's second name", old_name(kUpdaterProgramName) + ":2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh("0.50", "0.51");
    place_.keep_old("0.49");
    const auto run = place_.run_script({test::hand_over_fault("refuse:" + c.refused)});
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_EQ(place_.installed(), both("0.50"));
    EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
    for (const char* name : kPrograms) EXPECT_TRUE(test::is_executable(place_.file(name))) << name;
    // The downloads are back where they were, for the next try.
    EXPECT_EQ(place_.work().read(download(kUpdaterProgramName)), release_updater("0.51"));
  }
}

// Killed between the two programs, the step leaves the new main program beside the old updater
// and the record of the swap; the next run of the step, to install or only to recover, finishes
// the swap.
TEST_F(HandOverTest, KilledBetweenTheRenamesTheNextRunFinishesTheSwap) {
  for (const bool recover : {false, true}) {
    SCOPED_TRACE(recover ? "recover" : "install");
    fresh("0.50", "0.51");
    place_.keep_old("0.49");
    // The updater's ".old" changes twice: the generation before goes, then it names the old
    // updater.
    place_.run_script({test::hand_over_fault("kill:" + old_name(kUpdaterProgramName) + ":2")});
    ASSERT_EQ(place_.installed(), (std::vector<std::string>{"0.51", "0.50"}));
    ASSERT_NE(place_.leftovers(), std::vector<std::string>{});

    // The downloads are in the swap now: the installed updater's step is what runs next.
    const auto next = place_.run_step(recover ? std::vector<std::string>{kHandOverRecoverParam}
                                              : std::vector<std::string>{});
    EXPECT_EQ(next.exit_code, recover ? 0 : 1) << next.output;
    EXPECT_NE(next.output.find("An interrupted update was completed."), std::string::npos)
        << next.output;
    EXPECT_EQ(place_.installed(), both("0.51"));
    EXPECT_EQ(place_.kept(), both("0.50"));
    EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
  }
}

// Which updater the main program starts: the one under its own name; only where a swap cut short
// between the updater's two renames (Windows) left none, the old one under its second name,
// which finishes that swap at its start. Without the swap's record beside it, a ".old" file is a
// previous generation and never started.
TEST(UpdaterToStart, TheKeptOneOnlyWhereACutShortSwapLeftNoOther) {
  struct Case {
    const char* name;
    bool updater, kept, journal;
    bool starts_kept;
  };
  const Case cases[] = {
      {"the updater", true, true, true, false},
      {"a swap cut short between the renames", false, true, true, true},
      {"no record of a swap", false, true, false, false},
      {"nothing kept", false, false, true, false},
  };
  const std::string updater = kUpdaterProgramName;
  const std::string kept = updater + kOldProgramSuffix;
  const std::string journal = std::string(kHandOverFilePrefix) + kHandOverJournalName;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    if (c.updater) dir.write(updater, "updater");
    if (c.kept) dir.write(kept, "old updater");
    if (c.journal) dir.write(journal, "record");
    const fs::path expected = dir.file(c.starts_kept ? kept : updater);
    EXPECT_EQ(fs::path(updater_in(dir.dir())), expected);
    // The folder as the program's own folder names it, without a separator at its end.
    EXPECT_EQ(fs::path(updater_in(dir.dir().substr(0, dir.dir().size() - 1))), expected);
  }
}

TEST_F(HandOverTest, RecoveringAloneInstallsNothing) {
  fresh("0.50", "0.51");
  const auto run = place_.run_step({kHandOverRecoverParam});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(place_.installed(), both("0.50"));
  EXPECT_TRUE(file_exists(place_.file(download(kMainProgramName))));
  EXPECT_EQ(place_.leftovers(), std::vector<std::string>{});
}

TEST_F(HandOverTest, StepRefusesArgumentsItDoesNotTake) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{kHandOverArgument},
        std::vector<std::string>{kHandOverArgument, place_.dir(), "install"},
        std::vector<std::string>{kHandOverArgument, place_.dir(), "recover", "now"}}) {
    const auto run = test::run_program(test::built_updater(), args, place_.dir());
    EXPECT_EQ(run.exit_code, 2) << run.output;
  }
}

}  // namespace
}  // namespace brinkmoor
