#pragma once
// A FIFO made by a test in place of a file that the program reads. A reader that opens it as a
// plain file waits for a writer for ever; so after a grace time the FIFO is opened for writing,
// again and again until it is removed, and each such reader gets an empty file and goes on. The
// test then knows that a reader had to be released: the program would have hung.
// Windows has no FIFOs in folders: there made() is false.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace brinkmoor::test {

class Fifo {
 public:
  explicit Fifo(std::string path,
                std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
  ~Fifo();
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  // False when the FIFO could not be made.
  bool made() const { return made_; }
  // Whether a reader was found waiting in the FIFO and released.
  bool released_a_reader() const { return released_; }

 private:
  void watch(std::chrono::milliseconds grace);

  std::string path_;
  bool made_ = false;
  std::atomic<bool> released_{false};
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace brinkmoor::test
