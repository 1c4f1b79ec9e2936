/*
 * Runs a program on Windows with its command line handed to CreateProcessW exactly as given, sends
 * its standard output and standard error into one file in a fresh temporary folder, waits up to
 * the time-out and kills the program after it, then reads that file back as the output.
 */
#include "support/command_line.h"

#include <windows.h>

#include "support/temp_dir.h"

namespace brinkmoor::test {

CommandLineRun run_command_line(const std::string& application, const std::string& command_line,
                                const std::string& working_dir, int timeout_ms) {
  CommandLineRun run;
  const TempDir output_dir;
  // The handle must be inheritable, or the child could not write through the standard handles
  // passed in startup; the share flags let the file be read back while it is open.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE output = ::CreateFileW(TempDir::name(output_dir.file("output.txt")).c_str(),
                                      GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return run;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  const std::wstring program = TempDir::name(application).wstring();
  const std::wstring folder = TempDir::name(working_dir).wstring();
  // Kept in a writable buffer, as CreateProcessW may change the text of its command-line argument.
  std::wstring line = TempDir::name(command_line).wstring();
  PROCESS_INFORMATION info{};
  const bool started =
      ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, /*bInheritHandles=*/TRUE,
                       CREATE_NO_WINDOW, nullptr, folder.empty() ? nullptr : folder.c_str(),
                       &startup, &info) != FALSE;
  ::CloseHandle(output);
  // The parent's copy of the output handle is already closed here, so only the child holds the
  // file open.
  if (!started) return run;
  DWORD code = 0;
  // On a time-out or a failed exit-code query the program is killed and exit_code stays -1; the
  // second wait gives it up to 10 s to end before its output is read.
  if (::WaitForSingleObject(info.hProcess, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0 &&
      ::GetExitCodeProcess(info.hProcess, &code)) {
    run.exit_code = static_cast<int>(code);
  } else {
    ::TerminateProcess(info.hProcess, 1);
    ::WaitForSingleObject(info.hProcess, 10000);
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  run.output = output_dir.read("output.txt");
  return run;
}

}  // namespace brinkmoor::test
