#pragma once
// Starting other programs, and what this program learns of its own start.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brinkmoor {

// The environment variable through which a launcher on a POSIX system asks for a hidden start:
// the started program treats its first request to show a window as a request to keep it hidden.
// (Windows hands the show state over itself, in the started program's start-up information.)
inline constexpr const char* kStartHiddenVariable = "BRINKMOOR_START_HIDDEN";

// A program whose output goes to a pipe that its reader has closed (a scheduler's log helper
// that ended) must go on and save its settings rather than die of SIGPIPE; writes then fail
// quietly instead.
void ignore_broken_pipe();

// Where the lines of a run without a window go when nobody handed the program standard output
// and standard error. Both programs are window programs on Windows, which get those only from a
// starter that passes them (a redirection to a log, a pipe): one started from a console without
// either writes to that console, as a console program would, and one started from the desktop
// has none and opens none. Nothing to do on POSIX, where every program has them.
void use_starters_console();

// Large blocks (from 128 KiB) go back to the system as soon as they are freed. A long script's
// text and the settings file gathered for saving grow by doubling; the allocator would otherwise
// keep each outgrown block in its heap, touched and unused, and a 50 MB settings file would
// cost half as much again in memory.
void return_large_blocks_at_once();

// True when this process was started with a hidden initial show state.
bool started_hidden();

// The parameters of this program's command line as one text, where the system hands a program
// its command line as one text (Windows: GetCommandLineW, as UTF-8): what follows the program's
// own name, the blanks after the name left out. The program splits it by its own rules.
// nullopt where the system hands over the parameters already split (POSIX: argv).
std::optional<std::string> own_command_line_parameters();

// The running program's own file, links resolved: what the system started, wherever the
// working directory is. Its folder is where the programs find what ships beside them (the
// window module, the updater, the hand-over script). Empty when the system does not say.
std::string own_program_file();
// The folder of own_program_file(), without a final separator (a root keeps its own: "/",
// "C:\"); empty when it is unknown.
std::string own_program_dir();

// Starts a program and does not wait for it; the child never becomes a zombie of ours. hidden:
// its first window is to stay hidden (on Windows a console program then gets no console window
// either). On Windows a batch file (.bat, .cmd) runs through the command interpreter, and an
// argument that holds a character the interpreter would act on (" % & | < > ^ or a line end) is
// refused.
// False when the program does not exist, is not executable or cannot be started.
bool start_detached(const std::string& program, const std::vector<std::string>& args,
                    const std::string& working_dir, bool hidden);

// A child process whose standard output can be read; used by test fixtures and the
// end-to-end suite to run servers and the real binaries. Its standard input is the null device.
// A program named without a folder is looked up as the system looks up programs (PATH; on
// Windows the system's own order, ".exe" added). Under Wine a program of the host system (an ELF
// file) starts without a handle, an exit code or pipes, so start() counts it as not started;
// tests run such programs through tests/support/host_process.h.
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // extra_env: "NAME=value" entries added to (or replacing in) this process's environment;
  // an entry "NAME=" with nothing after it (or "-NAME") removes NAME.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::string& working_dir = "", const std::vector<std::string>& extra_env = {},
             bool capture_stderr = false);
  // The next line of standard output, waiting at most timeout_ms; false on time-out or end.
  bool read_line(std::string* line, int timeout_ms);
  // Everything still to come on standard output (and standard error when captured), until the
  // process closes it or timeout_ms runs out.
  std::string read_all(int timeout_ms);
  // Waits for the end; the exit code, or -1 when it had to be killed after timeout_ms, or
  // 128 + signal when a signal ended it (POSIX; on Windows the code TerminateProcess gave).
  int wait(int timeout_ms);
  // Ends the child at once (SIGKILL, TerminateProcess) and waits until it is gone.
  void kill();
  // The system's process id, -1 when no child runs.
  int pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

 private:
  // The system's handles of the child and of the read end of its output (process_*.cpp).
  struct Handles;
  static int64_t now_ms();
  bool read_more(int64_t deadline);
  void close_output();
  int pid_ = -1;
  std::unique_ptr<Handles> handles_;
  std::string buffer_;
};

}  // namespace brinkmoor
