// What the file lock does alike on every system; taking, ending and removing it are the
// system's (file_lock_posix.cpp, file_lock_win32.cpp).
#include "platform/files/file_lock.h"

#include <utility>

namespace brinkmoor {

FileLock::~FileLock() {
  unlock();
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    unlock();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

void FileLock::hold_until_exit() {
  // The file stays open, and with it the lock, until the process ends.
  handle_ = kNoHandle;
}

}  // namespace brinkmoor
