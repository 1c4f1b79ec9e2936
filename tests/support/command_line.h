#pragma once
// Windows only: a program started with its command line exactly as given. Windows hands a
// program its parameters as one text that the program splits itself; ChildProcess writes that
// text by the C run-time's rules, while a user typing into cmd.exe, a shortcut or a scheduled
// task writes it as they like (quotes around a plain word, parameters in other letters...).
#ifdef _WIN32
#include <string>

namespace brinkmoor::test {

struct CommandLineRun {
  int exit_code = -1;  // -1: not started, or killed after the time-out
  std::string output;  // standard output and standard error together, as the program wrote them
};

// application: the program's path; command_line: the whole line, the program's name first. The
// output goes through a file (no pipe that a process started meanwhile could hold open). Waits
// at most timeout_ms, then kills the program.
CommandLineRun run_command_line(const std::string& application, const std::string& command_line,
                                const std::string& working_dir, int timeout_ms);

}  // namespace brinkmoor::test
#endif
