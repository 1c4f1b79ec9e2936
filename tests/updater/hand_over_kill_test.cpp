// The hand-over script killed at random moments, round after round, in scratch working folders
// laid out like an installation. Whatever moment a kill hits, the next run of the script leaves
// both programs of one version and none of its own files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "brinkmoor_config.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "support/temp_dir.h"
#include "updater/updater.h"
#include "updater_test_support.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;
using test::release_program;
using test::TempDir;

constexpr int kRounds = 120;
constexpr int kRequiredRounds = 100;
// Bounds the whole loop whatever the machine's speed; a round takes a fraction of a second.
constexpr auto kTimeBudget = std::chrono::seconds(200);
constexpr unsigned kSeed = 20261212;

const char* const kPrograms[] = {kMainProgramName, kUpdaterProgramName};

// A working folder with the programs of 0.50, the previous ones (0.49) as "*.old", the
// downloads of 0.51 and the script.
void lay_out(const TempDir& work) {
  work.mkdir("temp");
  fs::copy_file(test::built_hand_over_script(), work.file(kHandOverScriptName));
  for (const char* name : kPrograms) {
    work.write(name, release_program(name, "0.50"));
    fs::permissions(work.file(name), fs::perms(0755));
    work.write(std::string(name) + ".old", release_program(name, "0.49"));
    work.write(std::string("temp/") + name, release_program(name, "0.51"));
  }
}

// Which version of the program the file holds ("?" for anything else).
std::string version_of(const TempDir& work, const std::string& name,
                       const std::string& file_suffix = "") {
  const std::string bytes = work.read(name + file_suffix);
  const std::string prefix = "#!/bin/sh\necho " + name + " ";
  if (bytes.compare(0, prefix.size(), prefix) != 0) return "?";
  return bytes.substr(prefix.size(), bytes.size() - prefix.size() - 1);
}

// Starts the script as the leader of a process group of its own, so that a kill reaches the
// commands it is running too.
bool start_script(ChildProcess& script, const TempDir& work) {
  return script.start("setsid", {work.file(kHandOverScriptName)}, work.dir());
}

void kill_group(ChildProcess& script) {
  ChildProcess killer;
  if (killer.start("/bin/sh", {"-c", "kill -9 -" + std::to_string(script.pid()) + " 2>/dev/null"}))
    killer.wait(10000);
  script.wait(10000);
}

TEST(HandOverKill, NextRunAfterAKillAtAnyMomentLeavesOneVersionAndNoStagingFiles) {
  using Clock = std::chrono::steady_clock;
  // How long a whole run takes here: the kills are spread over that time.
  int64_t whole_run_us = 0;
  {
    const TempDir work;
    lay_out(work);
    const auto start = Clock::now();
    ChildProcess script;
    ASSERT_TRUE(start_script(script, work));
    script.read_all(30000);
    ASSERT_EQ(script.wait(30000), 0);
    whole_run_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    ASSERT_EQ(version_of(work, kMainProgramName), "0.51");
  }

  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int64_t> moment(0, whole_run_us);
  const auto deadline = Clock::now() + kTimeBudget;
  int rounds = 0;
  int cut_mid_swap = 0;  // the kill left the record of a swap behind
  int mixed_after_kill = 0;
  int new_after_next_run = 0;
  for (; rounds < kRounds && Clock::now() < deadline; ++rounds) {
    const TempDir work;
    lay_out(work);
    const int64_t kill_after_us = moment(random);
    SCOPED_TRACE("round " + std::to_string(rounds) + ", killed after " +
                 std::to_string(kill_after_us) + " us");
    ChildProcess script;
    ASSERT_TRUE(start_script(script, work));
    sleep_ms(static_cast<int>(kill_after_us / 1000));
    kill_group(script);
    cut_mid_swap += file_exists(work.file(".wsad_aktual.journal")) ? 1 : 0;
    mixed_after_kill +=
        version_of(work, kMainProgramName) != version_of(work, kUpdaterProgramName) ? 1 : 0;

    // The next run: a hand-over (which finds no downloads left when the kill came after it took
    // them) or the recovery that the updater starts.
    const bool recover = rounds % 2 == 1;
    const auto next = test::run_program(
        work.file(kHandOverScriptName),
        recover ? std::vector<std::string>{"recover"} : std::vector<std::string>{}, work.dir());
    ASSERT_NE(next.exit_code, -1) << next.output;

    const std::string version = version_of(work, kMainProgramName);
    ASSERT_EQ(version_of(work, kUpdaterProgramName), version) << next.output;
    ASSERT_TRUE(version == "0.50" || version == "0.51") << version;
    // One generation of "*.old": the programs that the installed ones replaced.
    const std::string previous = version == "0.51" ? "0.50" : "0.49";
    for (const char* name : kPrograms) {
      EXPECT_EQ(version_of(work, name, ".old"), previous) << name;
      EXPECT_TRUE(test::is_executable(work.file(name))) << name;
    }
    ASSERT_EQ(test::hand_over_leftovers(work.path()), std::vector<std::string>{});
    new_after_next_run += version == "0.51" ? 1 : 0;
  }
  std::cout << rounds << " rounds, kills spread over " << whole_run_us << " us; " << cut_mid_swap
            << " cut a swap short, " << mixed_after_kill
            << " left mixed programs until the next run, " << new_after_next_run
            << " ended with the new programs\n";
  EXPECT_GE(rounds, kRequiredRounds);
  // The kills reached the swap itself, not only the moments around it.
  EXPECT_GT(cut_mid_swap, 0);
}

}  // namespace
}  // namespace brinkmoor
