/*
 * Runs the built programs as an unattended scheduler would, and prepares the folders the
 * end-to-end tests use. run_headless starts a child whose environment names the display variables
 * and points XDG_CACHE_HOME at a private folder, then gives back its output and exit code for
 * contains_line to search.
 */
#include "e2e/program_runs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process/process.h"
#include "support/host_system.h"
#include "support/program_copy.h"
#include "support/secure_transfer.h"

namespace brinkmoor::test {

ProgramRun run_headless(const std::string& program, const std::vector<std::string>& args,
                        const std::string& work_dir, const std::vector<std::string>& extra_env,
                        Streams streams) {
  open_wine_desktop();
  ChildProcess child;
  ProgramRun run;
  // A cache folder of the run's own: no run reads or writes the user's font cache.
  const TempDir cache_home;
  std::vector<std::string> env = {"-DISPLAY", "-WAYLAND_DISPLAY", "-QT_QPA_PLATFORM",
                                  "-BRINKMOOR_START_HIDDEN",
                                  "XDG_CACHE_HOME=" + cache_home.path().string()};
  // Caller entries come after the defaults in the list.
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  if (!child.start(program, args, work_dir, env, streams == Streams::Both)) {
    ADD_FAILURE() << "cannot start " << program;
    return run;
  }
  // Output is read first, for up to 60 seconds, then the exit gets 10 more; LF line ends let
  // contains_line split on '\n'.
  run.output = with_lf_line_ends(child.read_all(60000));
  run.exit_code = child.wait(10000);
  return run;
}

bool contains_line(const std::string& output, const std::string& line) {
  size_t start = 0;
  // `<=` also checks the empty piece after a final '\n': for "a\n", line "" matches at start 2.
  while (start <= output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (output.compare(start, end - start, line) == 0) return true;
    start = end + 1;
  }
  return false;
}

void copy_example(const TempDir& dir) {
  std::filesystem::copy(BRINKMOOR_EXAMPLE_DIR, dir.path(),
                        std::filesystem::copy_options::recursive);
  // Freshly copied pages count as fresh cache files: nothing is downloaded.
}

void sign_release(const TempDir& site, const std::string& version) {
  const CommandRun run = run_command(
      BRINKMOOR_SIGN_UPDATE,
      {BRINKMOOR_E2E_RELEASE_KEY, version, host_path(site.path() / "brinkmoor/aktual")});
  // A failed assertion returns only from this helper; the caller runs on.
  ASSERT_EQ(run.exit_code, 0) << run.output;
}

}  // namespace brinkmoor::test
