#pragma once
// An exclusive lock that one process at a time holds on a named file: flock on POSIX, LockFileEx
// on Windows. The system ends a lock with its holder, however the holder ends (a kill, a crash),
// so a lock that is taken is never stale and nothing is ever judged stale by what is left on
// disk.
//
// The file itself is only the lock's name. Its last holder may remove it (unlock_and_remove);
// whoever waited on the removed file finds, once it has the lock, that the name no longer leads
// to the file it locked, and starts over with the file now at the name. So two processes never
// both hold the lock of one name.
#include <cstdint>
#include <functional>
#include <string>

namespace brinkmoor {

class FileLock {
 public:
  enum class Result {
    Taken,
    Busy,    // another process held it for the whole wait
    Folder,  // a folder stands at the name: it is left as it is, and no lock can be had
    Failed,  // the file cannot be made or opened (no such folder, no permission)
  };

  FileLock() = default;
  // Ends the lock; the file stays.
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock of the file at path, making the file (readable and writable by its owner
  // only) when there is none. A symbolic link at the name is removed, never followed. Waits at
  // most timeout_ms while another process holds it (0: a single try), calling while_waiting
  // between tries. Child processes started later never inherit the lock. A lock already held
  // by this object is ended first.
  Result acquire(const std::string& path, int timeout_ms,
                 const std::function<void()>& while_waiting = {});
  bool held() const { return handle_ != kNoHandle; }
  // Ends the lock; the file stays, for the next holder.
  void unlock();
  // Removes the file, still under the lock, then ends the lock: nothing of it is left behind.
  void unlock_and_remove();
  // Keeps the lock until this process ends, when the system ends it: whoever waits for it
  // learns that the process is gone. The object no longer holds it.
  void hold_until_exit();

 private:
  static constexpr intptr_t kNoHandle = -1;
  // How often a waiting process tries again.
  static constexpr int kRetryMs = 20;
  // Tries that need no wait (a link removed, a file removed by the last holder) are bounded by
  // count as well, so that a name that keeps changing cannot hold a single try forever.
  static constexpr int kMaxImmediateRetries = 100;
  std::string path_;
  // The open file: a descriptor on POSIX, a HANDLE on Windows.
  intptr_t handle_ = kNoHandle;
};

}  // namespace brinkmoor
