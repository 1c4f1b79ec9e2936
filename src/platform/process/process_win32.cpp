// Processes on Windows: a first version that builds; nothing is started yet.
#include <windows.h>

#include <chrono>

#include "platform/process/process.h"

namespace brinkmoor {

int64_t ChildProcess::now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ignore_broken_pipe() {}

void return_large_blocks_at_once() {}

bool started_hidden() {
  return false;
}

std::string own_program_file() {
  return {};
}

std::string own_program_dir() {
  return {};
}

bool start_detached(const std::string&, const std::vector<std::string>&, const std::string&, bool) {
  return false;
}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::start(const std::string&, const std::vector<std::string>&, const std::string&,
                         const std::vector<std::string>&, bool) {
  return false;
}

bool ChildProcess::read_more(int64_t) {
  return false;
}

bool ChildProcess::read_line(std::string*, int) {
  return false;
}

std::string ChildProcess::read_all(int) {
  return {};
}

int ChildProcess::wait(int) {
  return -1;
}

void ChildProcess::kill() {}

}  // namespace brinkmoor
