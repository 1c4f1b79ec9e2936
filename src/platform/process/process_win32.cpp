// Processes on Windows. A Windows program receives its parameters as one command line that the
// started program splits by itself; programs built with Microsoft's C run-time (and mingw's)
// split it by the rules quote_argument() writes for, so every parameter arrives as it was given.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string_view>

#include "platform/process/process.h"
#include "platform/text/encoding.h"

namespace brinkmoor {
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string utf16 = to_utf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string narrow(std::wstring_view text) {
  return from_utf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The MSVC run-time's reading of a command line: a parameter with a blank or a quote goes in
// quotes; inside them a quote is written \" and backslashes count only in front of a quote (and
// of the closing quote), where each one is doubled.
void append_quoted(std::wstring& line, std::wstring_view argument) {
  if (!line.empty()) line.push_back(L' ');
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line.append(argument);
    return;
  }
  line.push_back(L'"');
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

// The program's own name opens the command line. The run-time reads it apart from the rest: up
// to the next quote when it begins with one, with no escapes, so it is always quoted and may hold
// no quote.
std::optional<std::wstring> command_line(const std::string& program,
                                         const std::vector<std::string>& args) {
  const std::wstring name = wide(program);
  if (name.find(L'"') != std::wstring::npos) return std::nullopt;
  std::wstring line = L"\"" + name + L"\"";
  for (const std::string& arg : args) append_quoted(line, wide(arg));
  return line;
}

bool ends_with_ignoring_case(std::wstring_view text, std::wstring_view end) {
  if (text.size() < end.size()) return false;
  return ::CompareStringOrdinal(text.data() + text.size() - end.size(),
                                static_cast<int>(end.size()), end.data(),
                                static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

// A batch file runs inside the command interpreter, which reads its command line by rules of its
// own: it expands %NAME% even inside quotes, and acts on & | < > ^ outside them. A parameter is
// passed only when it holds none of these (nor a quote or a line end); the file's own path may
// not hold a quote or a percent sign.
std::optional<std::wstring> batch_command_line(const std::string& script,
                                               const std::vector<std::string>& args) {
  const std::wstring name = wide(script);
  if (name.find_first_of(L"\"%\r\n") != std::wstring::npos) return std::nullopt;
  // /d: no AutoRun commands of the registry; /s /c: the text between the first and the last
  // quote is the command, as it stands.
  std::wstring line = L"cmd.exe /d /s /c \"\"" + name + L"\"";
  for (const std::string& arg : args) {
    const std::wstring w = wide(arg);
    if (w.find_first_of(L"\"%&|<>^\r\n") != std::wstring::npos) return std::nullopt;
    line += L" \"" + w + L"\"";
  }
  line += L"\"";
  return line;
}

std::wstring command_interpreter() {
  // The system's own cmd.exe, not whatever ComSpec names.
  wchar_t dir[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"C:\\Windows\\System32\\cmd.exe";
  return std::wstring(dir, n) + L"\\cmd.exe";
}

// Windows' names of environment variables ignore letter case; an environment block is sorted
// by them so, without regard to the locale.
struct NameOrder {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  }
};

// The name of "NAME=value". Entries such as "=C:=C:\dir" (the working folder of each drive)
// begin with their "=".
std::wstring entry_name(std::wstring_view entry) {
  const size_t eq = entry.find(L'=', 1);
  return std::wstring(entry.substr(0, eq));
}

// This process's environment with the extra entries as the POSIX twin merges them: "NAME=value"
// adds or replaces, "NAME=" and "-NAME" remove. As a block for CreateProcessW: each entry ended
// by a NUL, and one more NUL at the end.
std::wstring environment_block(const std::vector<std::string>& extra) {
  std::map<std::wstring, std::wstring, NameOrder> vars;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) vars[entry_name(e)] = e;
    ::FreeEnvironmentStringsW(block);
  }
  for (const std::string& entry : extra) {
    if (!entry.empty() && entry[0] == '-') {
      vars.erase(wide(entry.substr(1)));
      continue;
    }
    const size_t eq = entry.find('=');
    const std::wstring name = wide(entry.substr(0, eq));
    if (eq == std::string::npos || eq + 1 == entry.size()) {
      vars.erase(name);
      continue;
    }
    vars[name] = wide(entry);
  }
  std::wstring out;
  for (const auto& [name, entry] : vars) {
    out += entry;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  if (vars.empty()) out.push_back(L'\0');
  return out;
}

// The one list of handles a child may inherit: without it, a child would inherit every
// inheritable handle of this process, the pipe ends of another child started at the same time
// included, and keep that child's output open after it ended.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~InheritList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  // nullptr where the system cannot restrict what is inherited.
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

HANDLE open_null(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, 0, nullptr);
}

// An inheritable copy of this process's standard error, or the null device when it has none.
HANDLE inheritable_stderr() {
  const HANDLE own = ::GetStdHandle(STD_ERROR_HANDLE);
  HANDLE copy = nullptr;
  if (own != nullptr && own != INVALID_HANDLE_VALUE &&
      ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
    return copy;
  return open_null(GENERIC_WRITE);
}

void close_handle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = nullptr;
}

// Closes what CreateProcessW gave of a started process. Under Wine a program of the host system
// (an ELF file) starts without a process handle, and the thread "handle" it gives then is a
// stray value, not a handle of ours: closing it would close whatever handle of this process
// happens to have that value (a socket, a file). Without a process handle nothing is closed.
void close_process_information(PROCESS_INFORMATION& info) {
  if (info.hProcess == nullptr) {
    info.hThread = nullptr;
    return;
  }
  close_handle(info.hThread);
  close_handle(info.hProcess);
}

}  // namespace

struct ChildProcess::Handles {
  HANDLE process = nullptr;
  HANDLE out = nullptr;  // the read end of the child's standard output
};

int64_t ChildProcess::now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails (ERROR_NO_DATA) and the
// program goes on, which is what the POSIX twin arranges.
void ignore_broken_pipe() {}

// The Windows heap already takes blocks of about 1 MiB and more straight from the system's
// virtual memory and gives them back when they are freed; it has no knob like glibc's
// M_MMAP_THRESHOLD, and the blocks below that size are reused by later allocations.
void return_large_blocks_at_once() {}

void use_starters_console() {
  const auto missing = [](DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
           ::GetFileType(handle) == FILE_TYPE_UNKNOWN;
  };
  const bool no_output = missing(STD_OUTPUT_HANDLE);
  const bool no_error = missing(STD_ERROR_HANDLE);
  if ((!no_output && !no_error) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // Only the streams that had nowhere to go: a redirected one keeps its file.
  if (no_output && std::freopen("CONOUT$", "w", stdout) == nullptr) return;
  if (no_error) std::freopen("CONOUT$", "w", stderr);
}

bool started_hidden() {
  STARTUPINFOW info{};
  info.cb = sizeof info;
  ::GetStartupInfoW(&info);
  return (info.dwFlags & STARTF_USESHOWWINDOW) != 0 && info.wShowWindow == SW_HIDE;
}

std::optional<std::string> own_command_line_parameters() {
  const std::wstring_view line = ::GetCommandLineW();
  // The program's name as the system reads it: to the closing quote when it begins with one, else
  // to the first blank (what follows a closing quote up to a blank still belongs to it).
  size_t i = 0;
  if (!line.empty() && line[0] == L'"') {
    const size_t close = line.find(L'"', 1);
    i = close == std::wstring_view::npos ? line.size() : close + 1;
  }
  while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
  while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
  return narrow(line.substr(i));
}

std::string own_program_file() {
  // Paths may be longer than MAX_PATH (a "\\?\" path, or long paths enabled): grow until the
  // name fits, up to the longest path the system has.
  constexpr size_t kLongestPath = 32768;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);
  }
  return narrow(path);
}

std::string own_program_dir() {
  const std::string file = own_program_file();
  const size_t sep = file.find_last_of("\\/");
  if (sep == std::string::npos) return {};
  // A drive's root keeps its separator ("C:\"): "C:" alone names the drive's working folder.
  if (sep > 0 && file[sep - 1] == ':') return file.substr(0, sep + 1);
  return file.substr(0, sep);
}

bool start_detached(const std::string& program, const std::vector<std::string>& args,
                    const std::string& working_dir, bool hidden) {
  const std::wstring wprogram = wide(program);
  const DWORD attributes = ::GetFileAttributesW(wprogram.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  const bool batch =
      ends_with_ignoring_case(wprogram, L".bat") || ends_with_ignoring_case(wprogram, L".cmd");
  std::optional<std::wstring> line =
      batch ? batch_command_line(program, args) : command_line(program, args);
  if (!line) return false;
  const std::wstring application = batch ? command_interpreter() : wprogram;
  const std::wstring folder = wide(working_dir);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (hidden) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  // A console program gets a console of its own, never this one: hidden without a window, else
  // in a window of its own with the normal show state. Window programs ignore both flags.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP |
                (hidden ? CREATE_NO_WINDOW : CREATE_NEW_CONSOLE);
  PROCESS_INFORMATION info{};
  const auto create = [&](DWORD with) {
    return ::CreateProcessW(application.c_str(), line->data(), nullptr, nullptr,
                            /*bInheritHandles=*/FALSE, with, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &startup, &info) != FALSE;
  };
  // A job that ends its processes with itself (a scheduler's, a terminal's) would end the
  // started program with this one; it leaves the job where the job allows that.
  bool started = create(flags | CREATE_BREAKAWAY_FROM_JOB);
  if (!started && ::GetLastError() == ERROR_ACCESS_DENIED) started = create(flags);
  if (!started) return false;
  close_process_information(info);
  return true;
}

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
  kill();
  close_output();
}

void ChildProcess::close_output() {
  if (handles_) {
    close_handle(handles_->out);
    if (handles_->process == nullptr) handles_.reset();
  }
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& working_dir, const std::vector<std::string>& extra_env,
                         bool capture_stderr) {
  std::optional<std::wstring> line = command_line(program, args);
  if (!line) return false;
  std::wstring environment = environment_block(extra_env);
  const std::wstring folder = wide(working_dir);

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return false;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = open_null(GENERIC_READ);
  HANDLE error = capture_stderr ? write_end : inheritable_stderr();

  std::vector<HANDLE> inherited = {write_end};
  for (const HANDLE h : {input, error})
    if (h != INVALID_HANDLE_VALUE && h != write_end) inherited.push_back(h);
  const InheritList inherit(inherited);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = write_end;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = inherit.list();
  // CREATE_NO_WINDOW: a console program gets a console of its own without a window; its output
  // goes to the pipe, and no window flashes up.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
  if (inherit.list() != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION info{};
  const bool started =
      ::CreateProcessW(nullptr, line->data(), nullptr, nullptr, /*bInheritHandles=*/TRUE, flags,
                       environment.data(), folder.empty() ? nullptr : folder.c_str(),
                       &startup.StartupInfo, &info) != FALSE;
  // The child holds its own copies now; with ours closed, the pipe ends when the child's do.
  if (error != write_end) close_handle(error);
  close_handle(write_end);
  close_handle(input);
  if (!started || info.hProcess == nullptr) {
    // Under Wine a program of the host system (an ELF file) starts, but without a handle, an
    // exit code or its standard handles: it cannot be watched, so it does not count as started
    // here (tests/support/host_process.h runs such programs).
    if (started) close_process_information(info);
    close_handle(read_end);
    return false;
  }
  close_handle(info.hThread);
  handles_ = std::make_unique<Handles>();
  handles_->process = info.hProcess;
  handles_->out = read_end;
  pid_ = static_cast<int>(info.dwProcessId);
  return true;
}

// Waits until output arrives (appended to the buffer), the output ends, or the deadline passes.
// False when nothing more can come before the deadline. Anonymous pipes have no overlapped reads:
// the pipe is looked at, with pauses that grow to 10 ms while it stays empty.
bool ChildProcess::read_more(int64_t deadline) {
  if (!handles_ || handles_->out == nullptr) return false;
  DWORD pause_ms = 1;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(handles_->out, nullptr, 0, nullptr, &available, nullptr)) {
      // ERROR_BROKEN_PIPE: every writer has closed its end, and all was read.
      close_output();
      return false;
    }
    if (available > 0) {
      char buf[4096];
      DWORD n = 0;
      const DWORD want = available < sizeof buf ? available : static_cast<DWORD>(sizeof buf);
      if (!::ReadFile(handles_->out, buf, want, &n, nullptr) || n == 0) {
        close_output();
        return false;
      }
      buffer_.append(buf, n);
      return true;
    }
    const int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    ::Sleep(static_cast<DWORD>(left < pause_ms ? left : pause_ms));
    if (pause_ms < 10) pause_ms *= 2;
  }
}

bool ChildProcess::read_line(std::string* line, int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    if (!read_more(deadline)) return false;
  }
}

std::string ChildProcess::read_all(int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  while (read_more(deadline)) {
  }
  std::string out;
  out.swap(buffer_);
  return out;
}

int ChildProcess::wait(int timeout_ms) {
  if (pid_ <= 0 || !handles_ || handles_->process == nullptr) return -1;
  const DWORD waited =
      ::WaitForSingleObject(handles_->process, timeout_ms > 0 ? static_cast<DWORD>(timeout_ms) : 0);
  if (waited != WAIT_OBJECT_0) {
    kill();
    return -1;
  }
  DWORD code = 0;
  const bool known = ::GetExitCodeProcess(handles_->process, &code) != FALSE;
  close_handle(handles_->process);
  pid_ = -1;
  if (handles_->out == nullptr) handles_.reset();
  return known ? static_cast<int>(code) : -1;
}

void ChildProcess::kill() {
  if (pid_ <= 0) return;
  if (handles_ && handles_->process != nullptr) {
    // The exit code of a killed child, as a shell reports SIGKILL.
    constexpr UINT kKilledExitCode = 137;
    // TerminateProcess only starts the end; the wait sees it done (and is skipped when the
    // child could not be ended, rather than waiting for ever).
    if (::TerminateProcess(handles_->process, kKilledExitCode))
      ::WaitForSingleObject(handles_->process, INFINITE);
    close_handle(handles_->process);
    if (handles_->out == nullptr) handles_.reset();
  }
  pid_ = -1;
}

}  // namespace brinkmoor
