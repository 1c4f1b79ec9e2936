// The file lock on Windows: LockFileEx on a handle of our own.
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "platform/files/file_lock.h"
#include "platform/files/files.h"
#include "platform/text/encoding.h"

namespace brinkmoor {
namespace {

// The path for the W calls, with '\' between its parts as the file layer writes them.
std::wstring wide(const std::string& path) {
  const std::u16string text = to_utf16(path);
  std::wstring out(text.begin(), text.end());
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

HANDLE as_handle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Every opener lets the others read, write and delete: the last holder removes the file while
// others may have it open to wait.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// True when the name still leads to the open file. A file that its last holder removed is
// gone, or waits for its last handle to close and cannot be opened meanwhile.
bool still_named(HANDLE open_file, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION mine{}, named{};
  if (!GetFileInformationByHandle(open_file, &mine)) return false;
  HANDLE other = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool same = GetFileInformationByHandle(other, &named) && same_file(mine, named);
  CloseHandle(other);
  return same;
}

bool try_lock(HANDLE file) {
  OVERLAPPED at{};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

}  // namespace

FileLock::Result FileLock::acquire(const std::string& path, int timeout_ms,
                                   const std::function<void()>& while_waiting) {
  unlock();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::wstring name = wide(path);
  int immediate_retries = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  while (true) {
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD attributes = GetFileAttributesW(name.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A link at the name is removed (the link only, never what it leads to).
        if (++immediate_retries > kMaxImmediateRetries) return Result::Failed;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveDirectoryW(name.c_str());
        else
          DeleteFileW(name.c_str());
        continue;
      }
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Result::Folder;
      // DELETE access lets the last holder remove exactly the file it holds. The handle is not
      // inheritable (no security attributes), so no child ever holds the lock.
      file =
          CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        // A file that its last holder removed refuses to open until its last handle closes:
        // it is as good as held.
        if (GetLastError() != ERROR_ACCESS_DENIED) return Result::Failed;
        if (Clock::now() >= deadline) return Result::Busy;
        if (while_waiting) while_waiting();
        sleep_ms(kRetryMs);
        continue;
      }
    }
    if (try_lock(file)) {
      if (still_named(file, name)) {
        path_ = path;
        handle_ = reinterpret_cast<intptr_t>(file);
        return Result::Taken;
      }
      CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
      if (++immediate_retries <= kMaxImmediateRetries) continue;
      return Result::Busy;
    }
    if (Clock::now() >= deadline) {
      CloseHandle(file);
      return Result::Busy;
    }
    if (while_waiting) while_waiting();
    sleep_ms(kRetryMs);
  }
}

void FileLock::unlock() {
  if (handle_ == kNoHandle) return;
  CloseHandle(as_handle(handle_));
  handle_ = kNoHandle;
}

void FileLock::unlock_and_remove() {
  if (handle_ == kNoHandle) return;
  // Marks the very file this handle holds for removal; it goes when the last handle to it
  // closes, and no one can open it meanwhile.
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  SetFileInformationByHandle(as_handle(handle_), FileDispositionInfo, &remove, sizeof remove);
  unlock();
}

}  // namespace brinkmoor
