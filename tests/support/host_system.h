#pragma once
// What a test needs to reach the system it is built on, the host: a Linux test runs on it; a
// Windows test runs under Wine, on top of it, and reaches its programs and files from there.
// Loopback connections are the one channel both have to a program of the host: Wine starts such
// a program but hands back no handle, no exit code and no pipes (host_process.h builds on this).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace brinkmoor::test {

// The path as a program of the host system names the same file: unchanged on Linux; under Wine
// the Unix path behind a Windows one ("C:\users\me\Temp\x" becomes
// "/home/me/.wine/drive_c/users/me/Temp/x"). The file itself need not exist yet; its folder must.
std::string host_path(const std::filesystem::path& path);

// True when a Windows test runs under Wine; false on Windows itself and on Linux.
bool runs_under_wine();

// True under Wine in a prefix that scripts/wine-run made for the build (the prefix holds the
// script's mark): that prefix's registry, certificate stores and user profile belong to the
// build alone, so a test may write them. False in any other prefix (the user's ~/.wine), on
// Windows itself and on Linux.
bool in_build_wine_prefix();

// Under Wine, the first program that touches the session's desktop starts Wine's desktop process
// (explorer.exe /desktop), which takes that program's standard error along and keeps it while the
// desktop lives, that is while any program of the session runs: a pipe from which a test reads a
// program's output would not end before the test does. So a test that starts a program which
// opens windows, or probes for them, first makes the desktop from its own process, with the null
// device as the standard error it hands on. Nothing on Windows itself and on Linux.
void open_wine_desktop();

// One TCP connection on 127.0.0.1.
class LoopbackConnection {
 public:
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  bool send_all(const std::string& bytes);
  // Waits at most timeout_ms for bytes and appends what came to into. 1: bytes came; 0: the
  // other side closed the connection (or it broke); -1: nothing came in time.
  int receive(std::string* into, int timeout_ms);
  // Nothing more will be sent: the other side reads the end, and may still send.
  void close_sending();

 private:
  friend class LoopbackListener;
  explicit LoopbackConnection(std::intptr_t socket) : socket_(socket) {}
  std::intptr_t socket_;
};

// A listening socket on 127.0.0.1, on a port the system picks; never inherited by a child.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool ok() const { return port_ > 0; }
  // Why it does not listen.
  const std::string& reason() const { return reason_; }
  int port() const { return port_; }
  // The next connection, waiting at most timeout_ms; nullptr on time-out.
  std::unique_ptr<LoopbackConnection> accept(int timeout_ms);

 private:
  std::intptr_t socket_ = -1;
  int port_ = 0;
  std::string reason_;
};

}  // namespace brinkmoor::test
