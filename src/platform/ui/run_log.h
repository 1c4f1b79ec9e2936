#pragma once
// The account an unattended run without a display gives of what it did, for whoever reads its
// output later (a cron mail, the journal): where each profile page came from, and how the
// upload went. The status line and the messages cannot tell that: they are the same short texts
// whatever happened. A run with a window has no such log (a null RunLog*): its user watches the
// status line and reads the messages.
#include <cstddef>
#include <string>
#include <string_view>

namespace brinkmoor {

// The longest line written; the rest of a longer one (a long address, a server's long error
// text) is cut off, so that one line stays one screen's worth.
inline constexpr size_t kMaxRunLogLineBytes = 2048;

// The most of one field the user typed (the server field, a tag of the script, a game or server
// label) that a log line, a status text or a message shows: enough to recognise it, and short
// enough that a field of any length leaves the line one line.
inline constexpr size_t kMaxEchoedBytes = 256;

// A field the user typed, as a log line, a status text or a message may show it:
// - the user part of an address, where a password may be written, as "***": everything from
//   just after the first "://" to the last "@" after it ("ftps://me:secret@host" is shown as
//   "ftps://***@host"), or, without "://", everything before the last "@";
// - control characters as spaces, so that the text stays on its line and sends no terminal
//   commands;
// - at most max_bytes, cut at a UTF-8 character and ended by "...".
// Every echo of a typed field goes through here. The password field is never echoed at all.
std::string echoed_text(std::string_view typed, size_t max_bytes = kMaxEchoedBytes);

class RunLog {
 public:
  virtual ~RunLog() = default;
  // What a step did.
  virtual void info(const std::string& line) = 0;
  // What went wrong in a step, or what the user must do about it.
  virtual void failure(const std::string& line) = 0;
};

inline void log_info(RunLog* log, const std::string& line) {
  if (log != nullptr) log->info(line);
}
inline void log_failure(RunLog* log, const std::string& line) {
  if (log != nullptr) log->failure(line);
}

// The log of a run without a display: info lines on standard output, beside the status lines,
// and failures on standard error, beside the messages. Each line is written whole and flushed at
// once, so that a log that takes both streams keeps the order in which things happened. Control
// characters (a line break in a server's error text) are written as spaces: a line is one line.
class ConsoleRunLog final : public RunLog {
 public:
  void info(const std::string& line) override;
  void failure(const std::string& line) override;
};

// The line as ConsoleRunLog writes it, without the line end.
std::string run_log_line(const std::string& line);

}  // namespace brinkmoor
