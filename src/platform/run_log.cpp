/*
 * Log lines are cut to kMaxRunLogLineBytes, have control bytes blanked, and are written with a
 * newline and flushed; info goes to standard output, failure to standard error.
 */
#include "platform/run_log.h"

#include <cstdio>

namespace brinkmoor {
namespace {

void write_line(std::FILE* stream, const std::string& line) {
  const std::string text = run_log_line(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string run_log_line(const std::string& line) {
  std::string out = line.substr(0, kMaxRunLogLineBytes);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    // A newline or tab in the text becomes a blank, so each call writes exactly one line.
    if (c < 0x20 || c == 0x7f) ch = ' ';
  }
  return out;
}

void ConsoleRunLog::info(const std::string& line) {
  write_line(stdout, line);
}

void ConsoleRunLog::failure(const std::string& line) {
  write_line(stderr, line);
}

}  // namespace brinkmoor
