// Two hand-overs, or two recoveries of a swap cut short, started at the same moment on one
// folder, round after round. The lock keeps them apart: never mixed versions, never a lost
// program, and neither ever removes the other's staging files.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "brinkmoor_config.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "updater/hand_over.h"
#include "updater/updater.h"
#include "updater_test_support.h"

namespace brinkmoor {
namespace {

using test::Installation;

// Under Wine every process start costs tens of milliseconds: fewer rounds there.
#ifdef _WIN32
constexpr int kRounds = 50;
#else
constexpr int kRounds = 300;
#endif
constexpr auto kTimeBudget = std::chrono::seconds(240);

std::string old_name(const std::string& name) {
  return name + kOldProgramSuffix;
}

// Where a hand-over is cut short in each round, in turn: before its record; after it; between
// the main program's second name and its move; between the two programs; between the updater's
// second name and its move; before the record goes; and in the middle of turning a refused
// swap back.
std::vector<std::string> cut_points() {
  const std::string main = kMainProgramName;
  const std::string updater = kUpdaterProgramName;
  return {
      "kill:.wsad_aktual.journal",
      "kill:" + old_name(main) + ":2",
      "kill:" + main,
      "kill:" + old_name(updater) + ":2",
      "kill:" + updater,
      "kill:.wsad_aktual.journal:2",
      "refuse:" + updater + ",kill:" + main + ":2",
      "refuse:" + updater + ",kill:.wsad_aktual.journal:3",
  };
}

// Both programs of one version, present, one generation of "*.old" (or none, when the swap was
// undone after the generation before had gone), and nothing of the hand-over's left.
void expect_whole(const Installation& place, const std::string& context) {
  const auto versions = place.installed();
  ASSERT_EQ(versions[0], versions[1]) << context;
  ASSERT_TRUE(versions[0] == "0.50" || versions[0] == "0.51") << versions[0] << "\n" << context;
  for (const std::string& kept : place.kept()) {
    if (versions[0] == "0.51")
      ASSERT_EQ(kept, "0.50") << context;
    else
      ASSERT_TRUE(kept == "0.49" || kept.empty()) << kept << "\n" << context;
  }
  ASSERT_EQ(place.leftovers(), std::vector<std::string>{}) << context;
}

// How many of the outputs tell of a swap that was cut short: a run that saw the other's swap
// under way would take it for one.
int tell_of_a_cut(const std::string& a, const std::string& b) {
  const std::string mark = "An interrupted update";
  return (a.find(mark) != std::string::npos ? 1 : 0) + (b.find(mark) != std::string::npos ? 1 : 0);
}

TEST(HandOverRace, TwoRecoveriesAtOnceLeaveOneVersion) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kTimeBudget;
  const auto cuts = cut_points();
  int rounds = 0;
  int cut_short = 0;
  for (; rounds < kRounds && Clock::now() < deadline; ++rounds) {
    const std::string& cut = cuts[rounds % cuts.size()];
    SCOPED_TRACE("round " + std::to_string(rounds) + ", " + cut);
    const Installation place;
    place.install("0.50");
    place.keep_old("0.49");
    place.download("0.51");
    const auto first = place.run_step({}, {test::hand_over_fault(cut)});
    cut_short += place.leftovers().empty() ? 0 : 1;

    ChildProcess a, b;
    const std::vector<std::string> args = {kHandOverArgument, place.dir(), kHandOverRecoverParam};
    ASSERT_TRUE(a.start(test::built_updater(), args, place.dir(), {}, true));
    ASSERT_TRUE(b.start(test::built_updater(), args, place.dir(), {}, true));
    const std::string a_output = a.read_all(60000);
    const std::string b_output = b.read_all(60000);
    const int a_status = a.wait(60000);
    const int b_status = b.wait(60000);
    const std::string context =
        "cut short: " + first.output + "\nfirst: " + a_output + "\nsecond: " + b_output;
    // Each waits for the other's lock and then finds its work done, or does it.
    EXPECT_EQ(a_status, 0) << context;
    EXPECT_EQ(b_status, 0) << context;
    EXPECT_LE(tell_of_a_cut(a_output, b_output), 1) << context;
    expect_whole(place, context);
  }
  std::cout << rounds << " rounds, " << cut_short << " with a swap cut short\n";
  EXPECT_EQ(rounds, kRounds);
  EXPECT_GT(cut_short, rounds / 2);
}

TEST(HandOverRace, TwoHandOversAtOnceInstallOnce) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kTimeBudget;
  int rounds = 0;
  int both_stepped = 0;  // the other's step ran too, and found the downloads taken
  for (; rounds < kRounds && Clock::now() < deadline; ++rounds) {
    SCOPED_TRACE("round " + std::to_string(rounds));
    const Installation place;
    place.install("0.50");
    place.keep_old("0.49");
    place.download("0.51");
    ChildProcess a, b;
    ASSERT_TRUE(place.start_script(a));
    ASSERT_TRUE(place.start_script(b));
    const std::string a_output = a.read_all(60000);
    const std::string b_output = b.read_all(60000);
    const int a_status = a.wait(60000);
    const int b_status = b.wait(60000);
    const std::string context = "first: " + a_output + "\nsecond: " + b_output;
    // One installs; the other finds the downloads taken (after it waited for the lock, or
    // before: then its script finds no updater left to start), and never a swap under way.
    EXPECT_TRUE((a_status == 0) != (b_status == 0)) << context;
    EXPECT_EQ(tell_of_a_cut(a_output, b_output), 0) << context;
    expect_whole(place, context);
    EXPECT_EQ(place.installed()[0], "0.51") << context;
    const std::string taken = std::string("No usable download of ") + kMainProgramName;
    both_stepped += (a_status == 0 ? b_output : a_output).find(taken) != std::string::npos;
  }
  std::cout << rounds << " rounds, " << both_stepped << " where both steps ran\n";
  EXPECT_EQ(rounds, kRounds);
}

}  // namespace
}  // namespace brinkmoor
