// The hand-over killed at random moments, round after round, in scratch folders laid out like an
// installation. Whatever moment a kill hits, the next run (a new hand-over, the step's recovery,
// or the updater's start) leaves both programs of one version and none of the hand-over's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "brinkmoor_config.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/ui/memory_ui.h"
#include "updater/hand_over.h"
#include "updater/updater.h"
#include "updater_test_support.h"

namespace brinkmoor {
namespace {

using test::Installation;

constexpr int kRounds = 120;
constexpr int kRequiredRounds = 100;
// Bounds the whole loop whatever the machine's speed; a round takes a fraction of a second.
constexpr auto kTimeBudget = std::chrono::seconds(240);
constexpr unsigned kSeed = 20261212;
constexpr int64_t kShortestSpreadUs = 2000;

const char* const kPrograms[] = {kMainProgramName, kUpdaterProgramName};

// An installation of 0.50 with 0.49 as the previous generation and 0.51 downloaded.
void lay_out(const Installation& place) {
  place.install("0.50");
  place.keep_old("0.49");
  place.download("0.51");
}

// Starts the hand-over so that the kill reaches the step itself: on POSIX the script replaces
// itself with the step (exec), so its process is the step's; a batch file's interpreter would
// outlive its child, so on Windows the step is started as the script starts it.
bool start_hand_over(ChildProcess& step, const Installation& place,
                     const std::vector<std::string>& env) {
#ifdef _WIN32
  return step.start(place.file(std::string(test::kTempFolder) + kUpdaterProgramName),
                    {kHandOverArgument, place.dir()}, place.dir(), env, true);
#else
  return place.start_script(step, env);
#endif
}

// The updater's start, which finishes or undoes a swap cut short before its check.
void updater_start(const Installation& place) {
  MemoryUi ui;
  UpdaterContext ctx;
  ctx.ui = &ui;
  ctx.folder = WorkFolder(place.dir());
  ctx.program_dir = place.dir();
  finish_interrupted_hand_over(ctx);
}

// Reads the step's lines until one that begins with the text; false at its end or after 30 s.
bool wait_for_line(ChildProcess& step, const std::string& begins) {
  std::string line;
  while (step.read_line(&line, 30000))
    if (line.compare(0, begins.size(), begins) == 0) return true;
  return false;
}

// What the step says when its swap begins, and when it is done: the kills are timed from the
// first, so that they fall on the swap rather than on the start of a process.
const std::string kSwapBegins = std::string("Putting the new ") + kMainProgramName;
const std::string kSwapDone = std::string(kMainProgramName) + " and " + kUpdaterProgramName;

// Half of the rounds run the swap as it is. Its changes (renames, links, removals) take
// microseconds and its waits for the disk milliseconds, which vary with the load of the machine,
// so kills at random moments fall mostly on the waits. The other half have each change wait a
// little first, so that the kills fall between any two changes alike.
const std::vector<std::string> kPaced[] = {{}, {test::hand_over_fault("pause:2")}};

int64_t microseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST(HandOverKill, NextRunAfterAKillAtAnyMomentLeavesOneVersionAndNoStagingFiles) {
  using Clock = std::chrono::steady_clock;
  // How long the swap takes here, each way, the median of a few runs.
  std::uniform_int_distribution<int64_t> moment[2];
  int64_t swap_us[2] = {0, 0};
  for (int paced = 0; paced < 2; ++paced) {
    std::vector<int64_t> runs_us;
    for (int run = 0; run < 5; ++run) {
      const Installation place;
      lay_out(place);
      ChildProcess step;
      ASSERT_TRUE(start_hand_over(step, place, kPaced[paced]));
      ASSERT_TRUE(wait_for_line(step, kSwapBegins));
      const auto begun = Clock::now();
      ASSERT_TRUE(wait_for_line(step, kSwapDone));
      runs_us.push_back(microseconds_since(begun));
      ASSERT_EQ(step.wait(30000), 0);
      ASSERT_EQ(place.installed(), (std::vector<std::string>{"0.51", "0.51"}));
    }
    std::sort(runs_us.begin(), runs_us.end());
    // A swap too quick to measure (its two lines read at once) still gets kills spread over a
    // little time.
    swap_us[paced] = std::max(runs_us[runs_us.size() / 2], kShortestSpreadUs);
    moment[paced] = std::uniform_int_distribution<int64_t>(0, swap_us[paced]);
  }

  std::mt19937 random(kSeed);
  const auto deadline = Clock::now() + kTimeBudget;
  int rounds = 0;
  int cut_mid_swap = 0;  // the kill left the record of a swap behind
  int mixed_after_kill = 0;
  int new_after_next_run = 0;
  for (; rounds < kRounds && Clock::now() < deadline; ++rounds) {
    const Installation place;
    lay_out(place);
    const int paced = rounds % 2;
    const int64_t kill_after_us = moment[paced](random);
    SCOPED_TRACE("round " + std::to_string(rounds) + ", killed after " +
                 std::to_string(kill_after_us) + " us" + (paced ? " of a paced swap" : ""));
    ChildProcess step;
    ASSERT_TRUE(start_hand_over(step, place, kPaced[paced]));
    ASSERT_TRUE(wait_for_line(step, kSwapBegins));
    const auto kill_at = Clock::now() + std::chrono::microseconds(kill_after_us);
    while (Clock::now() < kill_at) {
    }
    step.kill();
    step.wait(10000);
    cut_mid_swap += file_exists(place.file(".wsad_aktual.journal")) ? 1 : 0;
    const auto after_kill = place.installed();
    mixed_after_kill += after_kill[0] != after_kill[1] ? 1 : 0;

    // The next run, in turn: a new hand-over (the installed updater's step: the downloaded one
    // may be in the swap now), the step's recovery alone, or the updater's start.
    switch (rounds % 3) {
      case 0:
        ASSERT_NE(place.run_step({}).exit_code, -1);
        break;
      case 1:
        ASSERT_NE(place.run_step({kHandOverRecoverParam}).exit_code, -1);
        break;
      default:
        updater_start(place);
        break;
    }

    const auto versions = place.installed();
    ASSERT_EQ(versions[0], versions[1]);
    ASSERT_TRUE(versions[0] == "0.50" || versions[0] == "0.51") << versions[0];
    // One generation of "*.old": the programs that the installed ones replaced; after a swap
    // that was undone, the generation before, unless the kill came after it was removed.
    for (const std::string& kept : place.kept()) {
      if (versions[0] == "0.51")
        EXPECT_EQ(kept, "0.50");
      else
        EXPECT_TRUE(kept == "0.49" || kept.empty()) << kept;
    }
    for (const char* name : kPrograms) EXPECT_TRUE(test::is_executable(place.file(name))) << name;
    ASSERT_EQ(place.leftovers(), std::vector<std::string>{});
    new_after_next_run += versions[0] == "0.51" ? 1 : 0;
  }
  std::cout << rounds << " rounds, kills spread over the swap's " << swap_us[0]
            << " us, or a paced swap's " << swap_us[1] << " us; " << cut_mid_swap
            << " cut a swap short, " << mixed_after_kill
            << " left mixed programs until the next run, " << new_after_next_run
            << " ended with the new programs\n";
  EXPECT_GE(rounds, kRequiredRounds);
  // The kills reached the swap itself, not only the moments around it.
  EXPECT_GT(cut_mid_swap, 0);
}

}  // namespace
}  // namespace brinkmoor
