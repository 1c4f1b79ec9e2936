#include "support/server_process.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace brinkmoor::test {
namespace {

constexpr int kStartTimeoutMs = 10000;
// Other addresses are tried only while the port is in use: a handful gets past a few holders,
// and a port held on every address (a wildcard listener) still ends the start quickly.
constexpr int kAddressTries = 5;

const char* const kHostVariable = "BRINKMOOR_TEST_HOST";

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The value of the last "name=value" entry, or "" without one.
std::string env_value(const std::vector<std::string>& env, const std::string& name) {
  std::string value;
  for (const auto& entry : env)
    if (entry.rfind(name + "=", 0) == 0) value = entry.substr(name.size() + 1);
  return value;
}

}  // namespace

// Linux answers on all of 127.0.0.0/8. A random address there is almost never taken, even for
// a fixed port such as 21, where 127.0.0.1 is where other programs listen.
std::string random_loopback_host() {
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> part(1, 254);
  const int x = part(random);
  const int y = part(random);
  const int z = part(random);
  return "127." + std::to_string(x) + "." + std::to_string(y) + "." + std::to_string(z);
}

ServerProcess::ServerProcess(const std::string& script, const std::vector<std::string>& args,
                             const std::vector<std::string>& extra_env) {
  std::vector<std::string> argv = {"-u",
                                   host_path(std::string(BRINKMOOR_TEST_SUPPORT) + "/" + script)};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string fixed_host = env_value(extra_env, kHostVariable);
  const int tries = fixed_host.empty() ? kAddressTries : 1;
  const int64_t deadline = now_ms() + kStartTimeoutMs;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    host_ = fixed_host.empty() ? random_loopback_host() : fixed_host;
    std::vector<std::string> env = extra_env;
    env.push_back(std::string(kHostVariable) + "=" + host_);
    if (start_on(script, argv, env, deadline) != Start::InUse) return;
  }
  if (tries > 1)
    reason_ = "the port was in use on each of " + std::to_string(tries) +
              " addresses tried; the last: " + reason_;
}

ServerProcess::~ServerProcess() = default;

ServerProcess::Start ServerProcess::start_on(const std::string& script,
                                             const std::vector<std::string>& argv,
                                             const std::vector<std::string>& env,
                                             int64_t deadline_ms) {
  child_ = std::make_unique<HostProcess>();
  announcements_.clear();
  if (!child_->start("python3", argv, "", env)) {
    reason_ = "python3 cannot be started (" + child_->reason() + ")";
    return Start::Failed;
  }
  std::string line;
  for (;;) {
    const int64_t left = deadline_ms - now_ms();
    if (left <= 0 || !child_->read_line(&line, static_cast<int>(left))) break;
    if (line.rfind("PORT ", 0) == 0) {
      port_ = std::atoi(line.c_str() + 5);
      if (port_ > 0) {
        reason_.clear();
        return Start::Listening;
      }
    }
    // "ERROR <errno name> <text>": the script could not listen and ends.
    if (line.rfind("ERROR ", 0) == 0) {
      const auto space = line.find(' ', 6);
      const std::string kind = line.substr(6, space == line.npos ? line.npos : space - 6);
      reason_ = script + ": " + (space == line.npos ? kind : line.substr(space + 1));
      child_->kill();
      return kind == "EADDRINUSE" ? Start::InUse : Start::Failed;
    }
    announcements_.push_back(line);
  }
  if (now_ms() >= deadline_ms) {
    reason_ = script + " did not listen within " + std::to_string(kStartTimeoutMs / 1000) + " s";
    child_->kill();
  } else {
    // Standard output closed without a word: a python3 that is no interpreter, or a crash
    // (its message went to standard error).
    const int status = child_->wait(1000);
    reason_ = script + " ended before it listened (exit status " + std::to_string(status) + ")";
  }
  return Start::Failed;
}

std::string ServerProcess::announced(const std::string& key) const {
  for (const auto& line : announcements_)
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

std::vector<std::string> ServerProcess::requests(int wait_ms) {
  std::string line;
  while (child_ && child_->read_line(&line, wait_ms)) lines_.push_back(line);
  return lines_;
}

}  // namespace brinkmoor::test
