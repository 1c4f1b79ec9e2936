#pragma once
// How the end-to-end tests run the real programs and prepare their folders: a run as a scheduler
// makes it, a copy of the example folder, a release signed with the suite's key. Shared by the
// suite run without a display and the updater's window test.
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brinkmoor::test {

struct ProgramRun {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs a program the way cron would: no display, nothing on standard input. The output is
// standard output and standard error together, or standard output alone. A program whose output
// has not ended after a minute is killed (exit code -1).
enum class Streams { Both, OutputOnly };
ProgramRun run_headless(const std::string& program, const std::vector<std::string>& args,
                        const std::string& work_dir, const std::vector<std::string>& extra_env = {},
                        Streams streams = Streams::Both);

// True when one whole line of the output is this line.
bool contains_line(const std::string& output, const std::string& line);

// The example folder (its settings, pictures and cached pages) copied into dir.
void copy_example(const TempDir& dir);

// Signs the release in the site's update folder (brinkmoor/aktual) with the suite's key, as a
// release is signed: through the signing script of the host system, with host paths.
void sign_release(const TempDir& site, const std::string& version);

}  // namespace brinkmoor::test
