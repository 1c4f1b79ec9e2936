// Starting programs, against a child that reports what it was given (process_child.cpp). On
// Windows a child reads its parameters out of one command line, so the quoting is what decides
// whether spaces, quotes and backslashes arrive; the environment and the show state travel
// differently on each system, and the test holds both to the same result.
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kChild = BRINKMOOR_PROCESS_CHILD;

Lines lines_of(const std::string& text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A Windows child writes its standard output in text mode, with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The child's whole output and its exit code.
struct ChildRun {
  Lines lines;
  int exit_code = -1;
};

ChildRun run_child(const std::vector<std::string>& args, const std::string& folder = "",
                   const std::vector<std::string>& env = {}, bool capture_stderr = false) {
  ChildRun run;
  ChildProcess child;
  if (!child.start(kChild, args, folder, env, capture_stderr)) return run;
  run.lines = lines_of(child.read_all(20000));
  run.exit_code = child.wait(20000);
  return run;
}

std::string hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

// Waits (at most 20 s) for a file that another process writes.
bool appears(const fs::path& file) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(ChildProcess, ParametersArriveAsGiven) {
  const std::vector<std::string> params = {
      "plain",
      "",
      "two words",
      "tab\there",
      "quote\"inside",
      "\"quoted\"",
      "back\\slash",
      "ends in a backslash\\",
      "ends in two\\\\",
      "backslashes before a quote\\\\\"",
      "\\\\server\\share\\",
      "-auto",
      "/auto",
      "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84",
  };
  std::vector<std::string> args = {"args"};
  args.insert(args.end(), params.begin(), params.end());
  const ChildRun run = run_child(args);
  Lines expected;
  for (const std::string& p : params) expected.push_back("ARG " + hex(p));
  EXPECT_EQ(run.lines, expected);
  EXPECT_EQ(run.exit_code, 0);
}

// Extra entries are added or replace the inherited ones; "NAME=" and "-NAME" remove one. The
// child works in the folder it is given.
TEST(ChildProcess, EnvironmentIsMergedAndTheFolderSet) {
  const test::ScopedEnv replaced("BRINKMOOR_PT_REPLACED", "old");
  const test::ScopedEnv kept("BRINKMOOR_PT_KEPT", "kept");
  const test::ScopedEnv emptied("BRINKMOOR_PT_EMPTIED", "x");
  const test::ScopedEnv dashed("BRINKMOOR_PT_DASHED", "y");
  const test::TempDir folder;
  const ChildRun env =
      run_child({"env", "BRINKMOOR_PT_ADDED", "BRINKMOOR_PT_REPLACED", "BRINKMOOR_PT_KEPT",
                 "BRINKMOOR_PT_EMPTIED", "BRINKMOOR_PT_DASHED"},
                folder.path().string(),
                {"BRINKMOOR_PT_ADDED=a=b", "BRINKMOOR_PT_REPLACED=new",
                 "BRINKMOOR_PT_EMPTIED=", "-BRINKMOOR_PT_DASHED"});
  EXPECT_EQ(env.lines,
            (Lines{"BRINKMOOR_PT_ADDED=a=b", "BRINKMOOR_PT_REPLACED=new", "BRINKMOOR_PT_KEPT=kept",
                   "BRINKMOOR_PT_EMPTIED unset", "BRINKMOOR_PT_DASHED unset"}));
  const ChildRun cwd = run_child({"cwd"}, folder.path().string());
  ASSERT_EQ(cwd.lines.size(), 1u);
  EXPECT_TRUE(fs::equivalent(cwd.lines[0], folder.path())) << cwd.lines[0];
}

TEST(ChildProcess, ExitCodesStreamsAndFailedStarts) {
  EXPECT_EQ(run_child({"exit", "0"}).exit_code, 0);
  EXPECT_EQ(run_child({"exit", "7"}).exit_code, 7);
  EXPECT_EQ(run_child({"streams"}).lines, Lines{"out"});
  EXPECT_EQ(run_child({"streams"}, "", {}, /*capture_stderr=*/true).lines, (Lines{"out", "err"}));

  const test::TempDir empty;
  ChildProcess missing;
  EXPECT_FALSE(missing.start(empty.file("no-such-program"), {}));
  EXPECT_FALSE(missing.running());
  EXPECT_EQ(missing.wait(100), -1);
  std::string line;
  EXPECT_FALSE(missing.read_line(&line, 100));
}

// A child that outlives its time: reading gives up, waiting gives up and kills it, and a kill
// ends it and its output at once.
TEST(ChildProcess, TimeOutsAndKill) {
  ChildProcess waited;
  ASSERT_TRUE(waited.start(kChild, {"sleep", "60000"}));
  EXPECT_GT(waited.pid(), 0);
  std::string line;
  ASSERT_TRUE(waited.read_line(&line, 20000));
  EXPECT_EQ(lines_of(line), Lines{"sleeping"});
  EXPECT_FALSE(waited.read_line(&line, 200));
  EXPECT_EQ(waited.wait(200), -1);
  EXPECT_FALSE(waited.running());
  EXPECT_EQ(waited.pid(), -1);
  // Its output ended with it.
  EXPECT_EQ(waited.read_all(20000), "");

  ChildProcess killed;
  ASSERT_TRUE(killed.start(kChild, {"sleep", "60000"}));
  ASSERT_TRUE(killed.read_line(&line, 20000));
  killed.kill();
  EXPECT_FALSE(killed.running());
  EXPECT_EQ(killed.wait(200), -1);
  EXPECT_EQ(killed.read_all(20000), "");
  killed.kill();  // a second kill is harmless
}

// The program learns whether it was started hidden, and works in the folder it was given; the
// start does not wait for it.
TEST(StartDetached, ShowStateAndFolderReachTheProgram) {
  for (const bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    const test::TempDir folder;
    const std::string report = folder.file("report.txt");
    ASSERT_TRUE(start_detached(kChild, {"report", report}, folder.path().string(), hidden));
    ASSERT_TRUE(appears(report));
    const Lines lines = lines_of(folder.read("report.txt"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], hidden ? "hidden=1" : "hidden=0");
    EXPECT_TRUE(fs::equivalent(lines[1].substr(4), folder.path())) << lines[1];
  }
  const test::TempDir empty;
  EXPECT_FALSE(start_detached(empty.file("no-such-program"), {}, "", true));
  EXPECT_FALSE(start_detached(empty.path().string(), {}, "", true));
}

// Windows runs a batch file through cmd.exe, whose own reading of the command line would act on
// some characters: those arguments are refused, the others arrive.
TEST(StartDetached, BatchFilesGetTheirArgumentsOrNone) {
#ifndef _WIN32
  GTEST_SKIP() << "batch files are Windows' own; a POSIX system runs scripts as programs";
#else
  const test::TempDir folder;
  folder.write("write.bat", "@echo off\r\necho %~1> \"%~dp0out.txt\"\r\n");
  ASSERT_TRUE(
      start_detached(folder.file("write.bat"), {"two words"}, folder.path().string(), true));
  ASSERT_TRUE(appears(folder.path() / "out.txt"));
  // cmd writes the file before its text: wait until the line is whole.
  std::string text;
  for (int i = 0; i < 1000 && text.find('\n') == std::string::npos; ++i) {
    text = folder.read("out.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(lines_of(text), Lines{"two words"});
  for (const char* refused : {"a&b", "50%", "say \"hi\"", "a|b", "a>b", "a^b"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(start_detached(folder.file("write.bat"), {refused}, folder.path().string(), true));
  }
#endif
}

TEST(OwnProgram, FileAndFolder) {
  const std::string file = own_program_file();
  ASSERT_FALSE(file.empty());
  const fs::path path = file;
  EXPECT_TRUE(path.is_absolute()) << file;
  EXPECT_EQ(path.stem().string(), "platform_process_test");
  EXPECT_TRUE(fs::is_regular_file(path)) << file;
  EXPECT_TRUE(fs::equivalent(own_program_dir(), path.parent_path())) << own_program_dir();
}

// Windows hands a program its parameters as one text, which the program splits itself; the
// program's own name is no part of it, quoted (for a folder with a space) or not.
TEST(OwnCommandLine, TheParametersAfterTheProgramsName) {
  const test::TempDir folder;
  const fs::path spaced = folder.path() / "with space";
  fs::create_directories(spaced);
  const fs::path copy = spaced / fs::path(kChild).filename();
  fs::copy_file(kChild, copy);
  for (const std::string& program : {kChild, copy.string()}) {
    SCOPED_TRACE(program);
    ChildProcess child;
    ASSERT_TRUE(child.start(program, {"command-line", "-auto", "x y", "a\"b"}));
    const Lines lines = lines_of(child.read_all(20000));
    EXPECT_EQ(child.wait(20000), 0);
#ifdef _WIN32
    EXPECT_EQ(lines, Lines{"command-line -auto \"x y\" \"a\\\"b\""});
#else
    EXPECT_EQ(lines, Lines{"none"});
#endif
  }
}

}  // namespace
}  // namespace brinkmoor
