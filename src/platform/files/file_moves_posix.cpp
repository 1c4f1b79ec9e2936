// Swapping programs in place on POSIX.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/files/file_moves.h"

namespace brinkmoor {
namespace {

constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kDefaultProgramMode = 0755;
constexpr size_t kCopyBlockBytes = 64 * 1024;

// Writes all of the bytes, through interruptions and short writes.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A new private file, never one that is there already and never through a link.
int create_new(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                kPrivateFileMode);
}

// Syncs and closes a new file; on any failure the file is removed.
bool finish_new(int fd, const std::string& path, bool written) {
  const bool synced = written && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (synced && closed) return true;
  ::unlink(path.c_str());
  return false;
}

}  // namespace

std::optional<EntryLook> look_at(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryLook{};
    return std::nullopt;
  }
  EntryLook look;
  if (S_ISREG(st.st_mode)) {
    look.kind = EntryKind::File;
    look.size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISLNK(st.st_mode)) {
    look.kind = EntryKind::Link;
  } else if (S_ISDIR(st.st_mode)) {
    look.kind = EntryKind::Folder;
  } else {
    look.kind = EntryKind::Other;
  }
  return look;
}

bool rename_over(const std::string& from, const std::string& to) {
  // rename(2) replaces a file or a link at to in one step and fails at a non-empty folder; an
  // empty folder is a user's all the same and is never replaced.
  const auto target = look_at(to);
  if (!target || target->kind == EntryKind::Folder) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool give_second_name(const std::string& path, const std::string& second_name) {
  // linkat without AT_SYMLINK_FOLLOW links a link itself, never what it leads to, and fails
  // when anything has the second name.
  return ::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, second_name.c_str(), 0) == 0;
}

bool copy_to_new_file(const std::string& from, const std::string& to, uint64_t max_bytes) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(in);
    return false;
  }
  const int out = create_new(to);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> block(kCopyBlockBytes);
  uint64_t copied = 0;
  bool ok = true;
  while (ok) {
    const ssize_t got = ::read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    copied += static_cast<uint64_t>(got);
    ok = copied <= max_bytes && write_all(out, block.data(), static_cast<size_t>(got));
  }
  ::close(in);
  return finish_new(out, to, ok);
}

bool write_new_file(const std::string& path, std::string_view bytes) {
  const int fd = create_new(path);
  if (fd < 0) return false;
  return finish_new(fd, path, write_all(fd, bytes.data(), bytes.size()));
}

bool sync_to_disk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool give_program_mode(const std::string& path, const std::string& like) {
  mode_t mode = kDefaultProgramMode;
  struct stat st {};
  if (::lstat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 0777;
    // Each of owner, group and others: execution wherever reading is allowed.
    for (const mode_t shift : {6, 3, 0})
      if (mode & (04 << shift)) mode |= 01 << shift;
  }
  // The new file lies in a folder that only this user may enter: what is a regular file there
  // now is still one when chmod looks.
  const auto target = look_at(path);
  if (!target || target->kind != EntryKind::File) return false;
  return ::chmod(path.c_str(), mode) == 0;
}

bool make_private_folder(const std::string& path) {
  return ::mkdir(path.c_str(), kPrivateFolderMode) == 0;
}

bool remove_empty_folder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace brinkmoor
