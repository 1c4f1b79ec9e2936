/*
 * Runs a program on the host through host_runner.py, which connects back over a loopback socket.
 * start() listens, launches the runner with the port and a random token, checks the runner's hello
 * line, sends one request and waits for the start report. Every later message is a frame: a kind
 * byte, a four-byte big-endian length, the payload. receive() appends bytes to received_ and
 * take_frames() turns whole frames into output, end flags, exit code and failure reason;
 * read_line, read_all, wait and kill all pump receive() until their condition or deadline.
 */
#include "support/host_process.h"

#include <chrono>
#include <cstdlib>
#include <random>

#include "platform/process/process.h"

namespace brinkmoor::test {
namespace {

// Starting python3 takes a few tens of milliseconds; under Wine and on a busy machine, more.
constexpr int kConnectTimeoutMs = 20000;
// After a kill, the program's end and its last output.
constexpr int kKillTimeoutMs = 20000;
// The runner's first line is this prefix, then the token, then a newline.
const std::string kHello = "brinkmoor-host-runner 1 ";

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// 32 hex digits, so a connection can be matched to this launch only.
std::string random_token() {
  std::random_device random;
  static const char* const kDigits = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token.push_back(kDigits[random() % 16]);
  return token;
}

// Example: kind 'O' with a 300-byte payload gives 'O', 0, 0, 1, 44, then the payload, as 300 =
// 1*256 + 44.
std::string frame(char kind, const std::string& payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  std::string out = {kind, static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)};
  return out + payload;
}

// Fields are joined by NULs: working folder, stderr flag, argument count with the program,
// program, arguments, environment count, entries. Example: program "p", args {"a"}, no
// environment, folder "d", no stderr give "d", "0", "2", "p", "a", "0".
std::string request(const std::string& program, const std::vector<std::string>& args,
                    const std::string& working_dir, const std::vector<std::string>& extra_env,
                    bool capture_stderr) {
  std::vector<std::string> fields = {working_dir, capture_stderr ? "1" : "0",
                                     std::to_string(args.size() + 1), program};
  fields.insert(fields.end(), args.begin(), args.end());
  fields.push_back(std::to_string(extra_env.size()));
  fields.insert(fields.end(), extra_env.begin(), extra_env.end());
  std::string payload;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) payload.push_back('\0');
    payload += fields[i];
  }
  return frame('R', payload);
}

}  // namespace

HostProcess::~HostProcess() {
  kill();
}

bool HostProcess::start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& working_dir, const std::vector<std::string>& extra_env,
                        bool capture_stderr) {
  // Any earlier run is ended and all state cleared, so one object can be started again.
  kill();
  received_.clear();
  output_.clear();
  started_ = output_ended_ = ended_ = closed_ = false;
  exit_code_ = -1;
  reason_.clear();

  LoopbackListener listener;
  if (!listener.ok()) {
    reason_ = listener.reason();
    return false;
  }
  const std::string token = random_token();
  const std::string runner = host_path(std::string(BRINKMOOR_TEST_SUPPORT) + "/host_runner.py");
  if (!start_detached(BRINKMOOR_HOST_PYTHON,
                      {runner, "127.0.0.1", std::to_string(listener.port()), token}, "",
                      /*hidden=*/true)) {
    reason_ = std::string("the host's python3 (") + BRINKMOOR_HOST_PYTHON + ") cannot be started";
    return false;
  }
  // One deadline covers the accept, the hello line and the start report together.
  const int64_t deadline = now_ms() + kConnectTimeoutMs;
  connection_ = listener.accept(kConnectTimeoutMs);
  if (!connection_) {
    reason_ =
        "host_runner.py did not connect within " + std::to_string(kConnectTimeoutMs / 1000) + " s";
    return false;
  }
  // The runner's first line names the token it was given: no other program's connection is
  // taken for it.
  size_t line_end = std::string::npos;
  // Bytes that arrive after the newline stay in received_ and are read as frames later.
  while ((line_end = received_.find('\n')) == std::string::npos) {
    const int64_t left = deadline - now_ms();
    if (left <= 0 || connection_->receive(&received_, static_cast<int>(left)) <= 0) break;
  }
  if (line_end == std::string::npos || received_.substr(0, line_end) != kHello + token) {
    reason_ = "a connection that is not from host_runner.py";
    connection_.reset();
    return false;
  }
  received_.erase(0, line_end + 1);
  if (!connection_->send_all(request(program, args, working_dir, extra_env, capture_stderr))) {
    reason_ = "host_runner.py closed the connection";
    connection_.reset();
    return false;
  }
  // Stops on an 'S' frame, on the runner closing, or at the deadline.
  while (!started_ && !closed_ && receive(deadline)) {
  }
  if (!started_) {
    // A reason sent in an 'F' frame is kept over this general one.
    if (reason_.empty()) reason_ = "host_runner.py did not start " + program;
    connection_.reset();
    return false;
  }
  return true;
}

// True only when bytes came; false at the deadline, on an error, or once closed. Zero bytes means
// the runner closed, so nothing more can arrive and everything counts as ended.
bool HostProcess::receive(int64_t deadline_ms) {
  if (!connection_ || closed_) return false;
  const int64_t left = deadline_ms - now_ms();
  if (left <= 0) return false;
  const int got = connection_->receive(&received_, static_cast<int>(left));
  if (got < 0) return false;
  if (got == 0) {
    // The runner is gone: nothing more will come.
    closed_ = true;
    output_ended_ = true;
    ended_ = true;
  }
  take_frames();
  return got > 0;
}

void HostProcess::take_frames() {
  for (;;) {
    // A frame is taken only once its 5-byte header and whole payload are here; a partial frame
    // waits for more bytes.
    if (received_.size() < 5) return;
    const auto byte = [this](size_t i) {
      return static_cast<uint32_t>(static_cast<uint8_t>(received_[i]));
    };
    const uint32_t length = byte(1) << 24 | byte(2) << 16 | byte(3) << 8 | byte(4);
    if (received_.size() < 5 + size_t{length}) return;
    const char kind = received_[0];
    std::string payload = received_.substr(5, length);
    received_.erase(0, 5 + size_t{length});
    switch (kind) {
      case 'S':
        started_ = true;
        break;
      case 'F':
        reason_ = payload;
        break;
      case 'O':
        output_ += payload;
        break;
      case 'E':
        output_ended_ = true;
        break;
      case 'X':
        ended_ = true;
        // A payload that is not a number gives 0.
        exit_code_ = std::atoi(payload.c_str());
        break;
      // Frames of other kinds are dropped.
      default:
        break;
    }
  }
}

// Lines come without their newline; text after the last newline is never returned as a line, and
// false comes once the output has ended or the deadline passes.
bool HostProcess::read_line(std::string* line, int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    const auto nl = output_.find('\n');
    if (nl != std::string::npos) {
      *line = output_.substr(0, nl);
      output_.erase(0, nl + 1);
      return true;
    }
    if (output_ended_ || !receive(deadline)) return false;
  }
}

// Returns all output gathered by the end of output or the deadline, and empties the buffer.
std::string HostProcess::read_all(int timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  while (!output_ended_ && receive(deadline)) {
  }
  std::string out;
  out.swap(output_);
  return out;
}

// -1 when never started, or when the program has not ended by the deadline, in which case it is
// killed.
int HostProcess::wait(int timeout_ms) {
  if (!started_) return -1;
  const int64_t deadline = now_ms() + timeout_ms;
  while (!ended_ && receive(deadline)) {
  }
  if (!ended_) {
    kill();
    return -1;
  }
  return exit_code_;
}

// Waits up to kKillTimeoutMs for the runner to close; the connection is dropped even if it never
// does.
void HostProcess::kill() {
  if (!connection_) return;
  const bool was_running = !ended_;
  // Closing the sending side tells the runner to kill; it reports the end once the program is
  // gone, and then closes the connection.
  connection_->close_sending();
  const int64_t deadline = now_ms() + kKillTimeoutMs;
  while (!closed_ && receive(deadline)) {
  }
  connection_.reset();
  // A program ended by the kill has no exit code to report, as with ChildProcess.
  if (was_running) exit_code_ = -1;
  // After a kill no further output or end can come, so later waits and reads return at once.
  ended_ = true;
  output_ended_ = true;
}

}  // namespace brinkmoor::test
