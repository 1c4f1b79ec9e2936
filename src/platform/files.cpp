#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace brinkmoor {

char path_separator() {
  return '/';
}

std::string working_directory() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::optional<std::vector<DirEntry>> list_directory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<DirEntry> entries;
  while (const dirent* e = ::readdir(dir)) {
    DirEntry entry;
    entry.name = e->d_name;
    if (e->d_type == DT_DIR) {
      entry.is_directory = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      const std::string full = path + "/" + entry.name;
      entry.is_directory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool make_directory(const std::string& path) {
  return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

int64_t file_mtime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtime);
}

bool set_file_mtime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

int64_t now_seconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

void sleep_ms(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::optional<PathInfo> path_info(const std::string& path) {
  struct stat st {};
  PathInfo info;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return info;
    return std::nullopt;
  }
  info.exists = true;
  info.is_regular = S_ISREG(st.st_mode);
  info.is_directory = S_ISDIR(st.st_mode);
  info.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.size = static_cast<uint64_t>(st.st_size);
  return info;
}

std::FILE* open_regular_file(const std::string& path, size_t max_bytes) {
  // Opened without blocking, so that a FIFO in the file's place cannot hold the run; looked at
  // through the open descriptor, so that what is checked is what is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return file;
}

std::optional<std::string> read_file(const std::string& path, size_t max_bytes) {
  // Opened without blocking, so that a FIFO in the file's place cannot hold the run; looked at
  // through the open descriptor, so that what is checked is what is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  bool ok = true;
  // A file that grows while it is read is cut at the limit and refused, one that shrinks is
  // taken as it ends.
  for (;;) {
    if (got == data.size()) {
      if (data.size() > max_bytes) {
        ok = false;
        break;
      }
      // Room for more, or for one byte past the limit, which shows a file over it.
      const size_t room = max_bytes - data.size();
      data.resize(data.size() + (room == 0 ? 1 : std::min<size_t>(room, 65536)));
    }
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!ok || got > max_bytes) return std::nullopt;
  data.resize(got);
  return data;
}

namespace {

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Whether path is a regular file (not a link to one) with exactly these bytes and mode bits.
// Opened without blocking: a FIFO in the file's place must not hold the run.
bool holds_already(const std::string& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == mode &&
              static_cast<uint64_t>(st.st_size) == bytes.size();
  // One byte more than expected, so that a file that grew meanwhile shows in the first read.
  std::string buffer(same ? std::min<size_t>(bytes.size() + 1, 65536) : 0, '\0');
  size_t offset = 0;
  while (same) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && offset == bytes.size();
      break;
    }
    const size_t got = static_cast<size_t>(n);
    same = offset + got <= bytes.size() && bytes.compare(offset, got, buffer.data(), got) == 0;
    offset += got;
  }
  ::close(fd);
  return same;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string target, unsigned mode, Durability durability)
    : target_(std::move(target)), durability_(durability) {
  std::string pattern = target_ + ".tmp-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return;
  // mkstemp creates the file 0600; give it the requested mode (the umask still applies to
  // modes wider than the owner's).
  ::fchmod(fd, static_cast<mode_t>(mode) & ~current_umask());
  file_ = ::fdopen(fd, "w+b");
  if (file_ == nullptr) {
    ::close(fd);
    ::unlink(pattern.c_str());
    return;
  }
  temp_path_ = pattern;
}

AtomicFileWriter::~AtomicFileWriter() {
  discard();
}

void AtomicFileWriter::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

bool AtomicFileWriter::commit() {
  if (file_ == nullptr) return false;
  bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0 &&
            (durability_ == Durability::Unsynced || ::fsync(::fileno(file_)) == 0);
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  if (ok) ok = ::rename(temp_path_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_path_.c_str());
  }
  temp_path_.clear();
  return ok;
}

bool write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode,
                           AtomicFileWriter::Durability durability) {
  if (holds_already(path, bytes, static_cast<mode_t>(mode) & 07777 & ~current_umask())) return true;
  AtomicFileWriter writer(path, mode, durability);
  if (writer.file() == nullptr) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), writer.file()) != bytes.size())
    return false;
  return writer.commit();
}

}  // namespace brinkmoor
