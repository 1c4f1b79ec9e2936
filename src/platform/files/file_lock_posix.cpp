// The file lock on POSIX: flock on a descriptor of our own.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/files/file_lock.h"
#include "platform/files/files.h"

namespace brinkmoor {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name still leads to the open file (it may have been removed by the holder
// that this process waited for).
bool still_named(int fd, const std::string& path) {
  struct stat open_file {
  }, named{};
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         same_file(open_file, named);
}

}  // namespace

FileLock::Result FileLock::acquire(const std::string& path, int timeout_ms,
                                   const std::function<void()>& while_waiting) {
  unlock();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int immediate_retries = 0;
  int fd = -1;
  while (true) {
    if (fd < 0) {
      // O_NOFOLLOW: a link at the name is never followed; O_CLOEXEC: the script and programs
      // started later do not inherit the descriptor, and with it the lock; O_NONBLOCK: a FIFO
      // at the name cannot hold the open.
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
      if (fd < 0) {
        const int error = errno;
        struct stat st {};
        const bool looked = ::lstat(path.c_str(), &st) == 0;
        if (error == EISDIR || (looked && S_ISDIR(st.st_mode))) return Result::Folder;
        if (error == ELOOP && looked && S_ISLNK(st.st_mode) &&
            ++immediate_retries <= kMaxImmediateRetries) {
          ::unlink(path.c_str());
          continue;
        }
        return Result::Failed;
      }
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result::Failed;
      }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (still_named(fd, path)) {
        path_ = path;
        handle_ = fd;
        return Result::Taken;
      }
      // The holder removed the file before it let go: the lock of the name is on the file
      // that has the name now.
      ::close(fd);
      fd = -1;
      if (++immediate_retries <= kMaxImmediateRetries) continue;
      return Result::Busy;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      return Result::Failed;
    }
    if (Clock::now() >= deadline) {
      ::close(fd);
      return Result::Busy;
    }
    if (while_waiting) while_waiting();
    sleep_ms(kRetryMs);
  }
}

void FileLock::unlock() {
  if (handle_ == kNoHandle) return;
  ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

void FileLock::unlock_and_remove() {
  if (handle_ == kNoHandle) return;
  // Only the file this object locked: whatever else may have taken the name stays.
  if (still_named(static_cast<int>(handle_), path_)) ::unlink(path_.c_str());
  unlock();
}

}  // namespace brinkmoor
