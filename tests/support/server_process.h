#pragma once
// A loopback server for one test (a Python script from tests/support), started on an address of
// its own in 127.0.0.0/8. The script prints "PORT <n>" when it listens (and before it, lines it
// announces, such as the ports it took besides), then one line for each request it served. It
// runs on the host system (HostProcess): arguments that name files are host paths
// (host_path()). It ends with this object, or with the test if the test dies.
//
// A server that cannot start (no python3, no pyftpdlib, a port this user may not bind, every
// address tried in use) is not a failure of the test: ok() is false and reason() says why, so
// that the test can skip:
//   if (!server.ok()) GTEST_SKIP() << server.reason();
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/host_process.h"

namespace brinkmoor::test {

class ServerProcess {
 public:
  // script: a file name in tests/support. Waits at most 10 s for the server to listen.
  // extra_env: "NAME=value" entries for the server. BRINKMOOR_TEST_PORT=<n> asks for a port;
  // BRINKMOOR_TEST_HOST=<address> asks for one address and no other, where otherwise a random
  // 127.x.y.z (never 127.0.0.1) is taken and a few others are tried while the port is in use.
  ServerProcess(const std::string& script, const std::vector<std::string>& args,
                const std::vector<std::string>& extra_env = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool ok() const { return port_ > 0; }
  // Why the server is not running; empty when it is.
  const std::string& reason() const { return reason_; }
  // The address the server listens on, e.g. "127.83.4.201" (also kept when it failed).
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  // "host:port", as an HTTP address or a host field with a port takes it.
  std::string address() const { return host_ + ":" + std::to_string(port_); }
  // Request lines printed so far (waits up to wait_ms for more to arrive).
  std::vector<std::string> requests(int wait_ms = 200);
  // The words after "KEY " of the line the server printed before "PORT" that begins so, e.g.
  // "40123 40125" for "PASSIVE 40123 40125"; empty without such a line.
  std::string announced(const std::string& key) const;

 private:
  enum class Start { Listening, InUse, Failed };
  Start start_on(const std::string& script, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, int64_t deadline_ms);

  std::unique_ptr<HostProcess> child_;
  std::string host_;
  int port_ = 0;
  std::string reason_;
  std::vector<std::string> lines_;
  std::vector<std::string> announcements_;
};

// A random address in 127.0.0.0/8, never 127.0.0.1: the kind ServerProcess listens on, for a test
// that must know an address before its server starts (a certificate names it).
std::string random_loopback_host();

}  // namespace brinkmoor::test
