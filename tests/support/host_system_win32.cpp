// The host, for a Windows test under Wine: Linux beneath it.
#include <winsock2.h>
// winsock2.h before windows.h.
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "support/host_system.h"

namespace brinkmoor::test {
namespace {

SOCKET handle(std::intptr_t socket) {
  return static_cast<SOCKET>(socket);
}

bool started_winsock() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return started;
}

bool readable(std::intptr_t socket, int timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(handle(socket), &set);
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  return ::select(0, &set, nullptr, nullptr, &limit) > 0;
}

std::string error_text(int code) {
  return "Winsock error " + std::to_string(code);
}

// Wine's own export: the Unix name of a Windows path. Windows itself has none (and there the
// host is Windows, whose paths need no change).
using UnixFileName = char*(CDECL*)(const WCHAR*);

UnixFileName unix_file_name() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
}

// And its reverse: the Windows name of a Unix path.
using DosFileName = WCHAR*(CDECL*)(const char*);

DosFileName dos_file_name() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<DosFileName>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_dos_file_name")));
}

// What scripts/wine-run writes into a prefix once it has made it.
constexpr const char* kBuildPrefixMark = "/.brinkmoor-ready";

}  // namespace

std::string host_path(const std::filesystem::path& path) {
  static const UnixFileName convert = unix_file_name();
  if (convert == nullptr) return path.string();
  char* name = convert(std::filesystem::absolute(path).wstring().c_str());
  if (name == nullptr) return path.string();
  std::string out = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

bool runs_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool in_build_wine_prefix() {
  if (!runs_under_wine()) return false;
  // Wine hands its own variables on to the Windows environment.
  const char* prefix = std::getenv("WINEPREFIX");
  static const DosFileName convert = dos_file_name();
  if (prefix == nullptr || *prefix == '\0' || convert == nullptr) return false;
  WCHAR* mark = convert((std::string(prefix) + kBuildPrefixMark).c_str());
  if (mark == nullptr) return false;
  const DWORD attributes = ::GetFileAttributesW(mark);
  ::HeapFree(::GetProcessHeap(), 0, mark);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void open_wine_desktop() {
  if (!runs_under_wine()) return;
  static std::once_flag once;
  std::call_once(once, [] {
    // The standard error that a new desktop process takes is this process's as the system keeps
    // it; the C run-time's stderr keeps its own handle meanwhile.
    const HANDLE own = ::GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ::SetStdHandle(STD_ERROR_HANDLE, null);
    // This thread now uses the desktop: it stays while the test runs.
    ::GetDesktopWindow();
    ::SetStdHandle(STD_ERROR_HANDLE, own);
    if (null != INVALID_HANDLE_VALUE) ::CloseHandle(null);
  });
}

LoopbackConnection::~LoopbackConnection() {
  ::closesocket(handle(socket_));
}

bool LoopbackConnection::send_all(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n =
        ::send(handle(socket_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int LoopbackConnection::receive(std::string* into, int timeout_ms) {
  if (!readable(socket_, timeout_ms)) return -1;
  char buf[65536];
  const int n = ::recv(handle(socket_), buf, sizeof buf, 0);
  if (n <= 0) return 0;
  into->append(buf, static_cast<size_t>(n));
  return 1;
}

void LoopbackConnection::close_sending() {
  ::shutdown(handle(socket_), SD_SEND);
}

LoopbackListener::LoopbackListener() {
  if (!started_winsock()) {
    reason_ = "Winsock did not start";
    return;
  }
  // WSA_FLAG_NO_HANDLE_INHERIT: a program started meanwhile must not hold the connection open
  // after the test has closed it.
  const SOCKET s =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    reason_ = "no socket: " + error_text(::WSAGetLastError());
    return;
  }
  socket_ = static_cast<std::intptr_t>(s);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 4) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    reason_ = "cannot listen on 127.0.0.1: " + error_text(::WSAGetLastError());
    return;
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (socket_ != -1) ::closesocket(handle(socket_));
}

std::unique_ptr<LoopbackConnection> LoopbackListener::accept(int timeout_ms) {
  if (!ok() || !readable(socket_, timeout_ms)) return nullptr;
  const SOCKET s = ::accept(handle(socket_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return nullptr;
  // An accepted socket takes the listener's attributes, but be sure of it.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return std::unique_ptr<LoopbackConnection>(new LoopbackConnection(static_cast<std::intptr_t>(s)));
}

}  // namespace brinkmoor::test
