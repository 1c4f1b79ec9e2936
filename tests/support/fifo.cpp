#include "support/fifo.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>

namespace brinkmoor::test {

#ifdef _WIN32
// Windows has no FIFOs in folders (its named pipes live in a namespace of their own): none is
// made, and tests that need one skip.
Fifo::Fifo(std::string path, std::chrono::milliseconds) : path_(std::move(path)) {}
#else
Fifo::Fifo(std::string path, std::chrono::milliseconds grace) : path_(std::move(path)) {
  made_ = ::mkfifo(path_.c_str(), 0600) == 0;
  if (made_) watcher_ = std::thread([this, grace] { watch(grace); });
}
#endif

Fifo::~Fifo() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

void Fifo::watch(std::chrono::milliseconds grace) {
#ifndef _WIN32
  std::unique_lock<std::mutex> lock(mutex_);
  std::chrono::milliseconds wait = grace;
  while (!stop_.wait_for(lock, wait, [this] { return stopping_; })) {
    // Opening for writing without blocking succeeds only while a reader has the FIFO open:
    // that reader then sees the end of the file as soon as this side closes.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      released_ = true;
      ::close(fd);
    }
    wait = std::chrono::milliseconds(50);
  }
#else
  (void)grace;
#endif
}

}  // namespace brinkmoor::test
