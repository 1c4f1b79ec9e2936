#include "shell/text_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <vector>

#include "support/fifo.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

// Far above what the tests' files hold.
constexpr size_t kLimit = size_t{1} << 20;

std::vector<std::string> read_all_lines(TextFileReader& in) {
  std::vector<std::string> lines;
  while (!in.at_end_of_file()) lines.push_back(in.read_line());
  return lines;
}

// The lines of the bytes, read from a file and from memory: both ways must agree.
std::vector<std::string> lines_of(const test::TempDir& dir, const std::string& bytes) {
  dir.write("f.txt", bytes);
  TextFileReader from_file;
  EXPECT_TRUE(from_file.open(dir.file("f.txt"), kLimit));
  const std::vector<std::string> lines = read_all_lines(from_file);
  TextFileReader from_memory;
  from_memory.open_bytes(bytes);
  EXPECT_EQ(read_all_lines(from_memory), lines);
  return lines;
}

TEST(TextFileReader, LineEnds) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},  // a lone final CR ends the last line
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {std::string("a\0b", 3), {"a", "b"}},    // NUL ends a line
      {"\xA3\xF3\xBF\r\n", {"\xA3\xF3\xBF"}},  // bytes as they are
  };
  test::TempDir dir;
  for (const auto& c : cases) EXPECT_EQ(lines_of(dir, c.bytes), c.lines);
}

TEST(TextFileReader, LongLinesAndBufferBoundaries) {
  test::TempDir dir;
  // CR LF split across the 4096-byte buffer, and a line far longer than the buffer.
  std::string first(4095, 'x');
  std::string longline(100000, 'y');
  EXPECT_EQ(lines_of(dir, first + "\r\n" + longline + "\nend"),
            (std::vector<std::string>{first, longline, "end"}));
}

// Only a regular file within the limit is read; anything else is refused as a missing file is,
// without blocking (a FIFO, a console) and without reading for ever (a device). Whether anything
// was there is told apart, and so is a file that could not be read whole.
TEST(TextFileReader, ReadsOnlyRegularFilesWithinTheLimit) {
  test::TempDir dir;
  dir.mkdir("folder");
  dir.write("at_limit.txt", std::string(15, 'a') + "\n");
  dir.write("over_limit.txt", std::string(16, 'a') + "\n");
  struct Case {
    std::string path;
    OpenFailure failure;
    int lines;
    bool incomplete;
  };
  std::vector<Case> cases = {
      {"/nonexistent/brinkmoor/file.txt", OpenFailure::Absent, 0, false},
      {dir.file("missing.txt"), OpenFailure::Absent, 0, false},
      {dir.file("folder"), OpenFailure::Other, 0, false},
      {dir.file("over_limit.txt"), OpenFailure::Other, 0, false},
      {dir.file("at_limit.txt"), OpenFailure::None, 1, false},
  };
#ifdef _WIN32
  // Devices by name in any folder (CON waits for the keyboard), an alternate data stream, and a
  // file that another program holds open for nobody else.
  dir.write("locked.txt", "x\n");
  const HANDLE lock =
      ::CreateFileW(test::TempDir::name(dir.file("locked.txt")).c_str(), GENERIC_READ, 0, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  dir.write("stream.txt", "x\n");
  for (const std::string& path :
       {std::string("CON"), std::string("NUL"), dir.file("folder/nul.txt"), dir.file("com1.log"),
        std::string("\\\\.\\NUL"), dir.file("stream.txt:more"), dir.file("locked.txt")})
    cases.push_back({path, OpenFailure::Other, 0, false});
#else
  std::filesystem::create_symlink("/dev/zero", dir.file("zero_link.txt"));
  std::filesystem::create_symlink("gone.txt", dir.file("dangling_link.txt"));
  test::Fifo fifo(dir.file("fifo.txt"));
  ASSERT_TRUE(fifo.made());
  cases.insert(cases.end(),
               {
                   {dir.file("dangling_link.txt"), OpenFailure::Absent, 0, false},
                   {dir.file("fifo.txt"), OpenFailure::Other, 0, false},
                   {"/dev/zero", OpenFailure::Other, 0, false},
                   {"/dev/null", OpenFailure::Other, 0, false},
                   {dir.file("zero_link.txt"), OpenFailure::Other, 0, false},
                   // A regular file (of size 0) whose first read fails with an I/O error.
                   {"/proc/self/mem", OpenFailure::None, 0, true},
               });
#endif
  for (const auto& c : cases) {
    TextFileReader in;
    EXPECT_EQ(in.open(c.path, 16), c.failure == OpenFailure::None) << c.path;
    EXPECT_EQ(in.open_failure(), c.failure) << c.path;
    // Bounded, should a device be read after all.
    int lines = 0;
    for (; lines < 10 && !in.at_end_of_file(); ++lines) in.read_line();
    EXPECT_EQ(lines, c.lines) << c.path;
    EXPECT_EQ(in.read_line(), "");
    EXPECT_EQ(in.incomplete(), c.incomplete) << c.path;
  }
#ifdef _WIN32
  ::CloseHandle(lock);
#else
  EXPECT_FALSE(fifo.released_a_reader()) << "a reader waited for a writer to the FIFO";
#endif
}

// A file that grows while it is read is read up to the limit and no further, and the reader
// knows that it did not get the whole file.
TEST(TextFileReader, AFileThatGrowsIsReadUpToTheLimit) {
  test::TempDir dir;
  dir.write("growing.txt", "first\n");
  TextFileReader in;
  ASSERT_TRUE(in.open(dir.file("growing.txt"), 10));
  std::ofstream(dir.path() / "growing.txt", std::ios::app) << "second line\nthird\n";
  std::vector<std::string> lines;
  while (!in.at_end_of_file()) lines.push_back(in.read_line());
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "seco"}));
  EXPECT_TRUE(in.incomplete());

  // Exactly at the limit is whole.
  dir.write("ten.txt", "123456789\n");
  ASSERT_TRUE(in.open(dir.file("ten.txt"), 10));
  while (!in.at_end_of_file()) in.read_line();
  EXPECT_FALSE(in.incomplete());
}

TEST(TextFileWriter, WritesCrLfAndReplacesAtomically) {
  test::TempDir dir;
  const std::string path = dir.file("out.txt");
  dir.write("out.txt", "old content");
  TextFileWriter out;
  out.create(path, 0600);
  out.write_line("en");
  out.write_line("");
  out.write_line("\xA3\xF3\xBF");
  EXPECT_EQ(dir.read("out.txt"), "old content");  // nothing visible before close
  ASSERT_TRUE(out.close());
  EXPECT_EQ(dir.read("out.txt"), "en\r\n\r\n\xA3\xF3\xBF\r\n");
}

TEST(TextFileWriter, FailsInMissingFolder) {
  test::TempDir dir;
  TextFileWriter out;
  out.create(dir.file("missing/out.txt"));
  out.write_line("x");
  EXPECT_FALSE(out.close());
}

}  // namespace
}  // namespace brinkmoor
