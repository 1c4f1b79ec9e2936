#pragma once
// A program of the host system (python3, ssh-keygen, openssl, cjpeg...) for one test, the same way
// on both systems: a test under Wine cannot watch such a program itself (Wine starts it, but gives
// no process handle, no exit code and no pipes), so a small runner of the host
// (host_runner.py) starts it, passes its output and its exit code back over a loopback connection
// to the test, and kills it, with whatever it started, when that connection closes. The
// program's life is therefore bounded by the test's: a test that ends, or dies, leaves nothing
// running. Linux tests use the same runner.
//
// Paths handed to the program are the host's (host_path()); the program's environment is the
// test's, changed by extra_env as ChildProcess changes it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/host_system.h"

namespace brinkmoor::test {

class HostProcess {
 public:
  HostProcess() = default;
  // Kills the program if it still runs.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // program: a path on the host, or a name looked up on the PATH of the program's environment.
  // False when it cannot be started; reason() then says why.
  bool start(const std::string& program, const std::vector<std::string>& args,
             const std::string& working_dir = "", const std::vector<std::string>& extra_env = {},
             bool capture_stderr = false);
  const std::string& reason() const { return reason_; }
  // As ChildProcess: the next line of standard output, waiting at most timeout_ms; false on
  // time-out or at the end of the output.
  bool read_line(std::string* line, int timeout_ms);
  // Everything still to come on standard output (and standard error when captured), until the
  // program closes it or timeout_ms runs out.
  std::string read_all(int timeout_ms);
  // Waits for the end: the exit code, 128 + signal when a signal ended it, or -1 when it had to
  // be killed after timeout_ms.
  int wait(int timeout_ms);
  // Ends the program and what it started, and returns once it is gone.
  void kill();
  bool running() const { return connection_ != nullptr && !ended_; }

 private:
  // Reads what the runner sent until the deadline; false when nothing more can come in time.
  bool receive(int64_t deadline_ms);
  void take_frames();

  std::unique_ptr<LoopbackConnection> connection_;
  std::string reason_;
  std::string received_;  // bytes of frames not yet taken
  std::string output_;    // output not yet read
  bool started_ = false;
  bool output_ended_ = false;
  bool ended_ = false;
  bool closed_ = false;  // the runner closed the connection
  int exit_code_ = -1;
};

}  // namespace brinkmoor::test
