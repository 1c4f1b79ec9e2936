#include "platform/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "platform/files/temp_names.h"

namespace brinkmoor {

bool is_path_separator(char c) {
  return c == '/';
}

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

namespace {

// A regular file of at most max_bytes opened for reading: its descriptor, or -1 when the path is
// no such file or cannot be opened, and its size. Opened without blocking, so that a FIFO in the
// file's place cannot hold the run; looked at through the open descriptor, so that what is
// checked is what is read.
struct RegularFile {
  int fd = -1;
  uint64_t size = 0;
};

RegularFile open_regular(const std::string& path, uint64_t max_bytes, LinkPolicy links,
                         OpenFailure* failure = nullptr) {
  const int no_follow = links == LinkPolicy::Refuse ? O_NOFOLLOW : 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_follow);
  if (fd < 0) {
    if (failure != nullptr) *failure = errno == ENOENT ? OpenFailure::Absent : OpenFailure::Other;
    return {};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    if (failure != nullptr) *failure = OpenFailure::Other;
    return {};
  }
  if (failure != nullptr) *failure = OpenFailure::None;
  return {fd, static_cast<uint64_t>(st.st_size)};
}

}  // namespace

std::FILE* open_regular_file(const std::string& path, size_t max_bytes, LinkPolicy links,
                             OpenFailure* failure) {
  const int fd = open_regular(path, max_bytes, links, failure).fd;
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    ::close(fd);
    if (failure != nullptr) *failure = OpenFailure::Other;
  }
  return file;
}

std::optional<std::string> read_file(const std::string& path, size_t max_bytes) {
  const RegularFile opened = open_regular(path, max_bytes, LinkPolicy::Follow);
  const int fd = opened.fd;
  if (fd < 0) return std::nullopt;
  std::string data(static_cast<size_t>(opened.size), '\0');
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

// Longer chains of symbolic links are taken for a loop, as the system does.
constexpr int kMaxLinks = 40;
// An older version named its temporary files without its process id; no write of any version
// takes this long, so a file of that name this old was left behind.
constexpr int64_t kOldStyleLeftoverAge = 3600;

// The temporary files this process has open in a writer: everything else of its own process id
// is a leftover of an earlier run that had the same id.
std::mutex& live_temp_files_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<std::string>& live_temp_files() {
  static std::set<std::string> files;
  return files;
}

void note_live(const std::string& path, bool live) {
  const std::lock_guard<std::mutex> lock(live_temp_files_mutex());
  if (live) {
    live_temp_files().insert(path);
  } else {
    live_temp_files().erase(path);
  }
}

bool is_live(const std::string& path) {
  const std::lock_guard<std::mutex> lock(live_temp_files_mutex());
  return live_temp_files().count(path) != 0;
}

// The folder part of a path including its last separator ("" for a bare name).
std::string folder_prefix(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder a path lies in, as a path of its own.
std::string folder_of(const std::string& path) {
  const std::string prefix = folder_prefix(path);
  if (prefix.empty()) return ".";
  if (prefix.size() == 1) return prefix;  // "/"
  return prefix.substr(0, prefix.size() - 1);
}

bool is_running(uint64_t pid) {
  // An id that no pid_t can hold names no process (and kill would take it for a group).
  if (pid == 0 || pid > static_cast<uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  // EPERM: it runs, as another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// The notice of set_stray_temp_name_notice, and the paths it has been told.
struct StrayNotice {
  std::mutex mutex;
  std::function<void(const std::string&)> notice;
  std::set<std::string> told;
};
StrayNotice& stray_notice() {
  static StrayNotice stray;
  return stray;
}

void tell_stray_temp_name(const std::string& path) {
  std::function<void(const std::string&)> notice;
  {
    StrayNotice& stray = stray_notice();
    const std::lock_guard<std::mutex> lock(stray.mutex);
    if (!stray.notice || !stray.told.insert(path).second) return;
    notice = stray.notice;
  }
  notice(path);
}

bool is_group_member(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the permission bits of a file or folder let this process write it, asking the bits of
// the class it belongs to (the superuser is judged like anyone else), and whether the system
// agrees (a read-only mount, an access control list).
bool may_write(const std::string& path, const struct stat& st) {
  mode_t bit = S_IWOTH;
  if (st.st_uid == ::geteuid()) {
    bit = S_IWUSR;
  } else if (is_group_member(st.st_gid)) {
    bit = S_IWGRP;
  }
  return (st.st_mode & bit) != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool folder_permits_new_files(const std::string& file) {
  const std::string folder = folder_of(file);
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && may_write(folder, st);
}

// The file a path finally names once symbolic links are followed; nullopt for a loop, a chain
// over kMaxLinks or a link that cannot be read. A link to nothing names the file it would make.
std::optional<std::string> follow_links(std::string path) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    path = target.front() == '/' ? target : folder_prefix(path) + target;
  }
  return std::nullopt;
}

// Whether path is a regular file with exactly these bytes. Opened without blocking: a FIFO in
// the file's place must not hold the run.
bool holds_bytes(const std::string& path, std::string_view bytes) {
  const RegularFile opened = open_regular(path, bytes.size(), LinkPolicy::Refuse);
  const int fd = opened.fd;
  if (fd < 0) return false;
  bool same = opened.size == bytes.size();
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

bool write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The same at an offset of the file, whatever its position.
bool write_all_at(int fd, std::string_view bytes, off_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes room for the new bytes of a file of old_size bytes before any old byte is overwritten,
// so that a full disk (or a file size limit) fails here and not halfway through the new text:
// the blocks up to the new size are reserved, holes included. Where the file system reserves
// nothing (posix_fallocate says it cannot), the part beyond the old end is written first, which
// is the part that needs new room. On failure the file keeps its old size and bytes.
bool reserve_room(int fd, std::string_view bytes, off_t old_size) {
  if (bytes.empty()) return true;
  const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
  bool ok = rc == 0;
  if (rc == EOPNOTSUPP || rc == EINVAL) {
    const size_t old_end = static_cast<size_t>(old_size);
    ok = old_end >= bytes.size() ||
         write_all_at(fd, bytes.substr(old_end), static_cast<off_t>(old_end));
  }
  // What a failed reservation may have added beyond the old end goes again; the old bytes were
  // never touched, so even a failure here leaves them whole.
  if (!ok && ::ftruncate(fd, old_size) != 0) return false;
  return ok;
}

// The last way to save into a folder where no new file can be made: the file's own bytes are
// overwritten. Owner, group, links and mode stay. The room is reserved first; only a failure
// while the reserved blocks are written (an I/O error) can still leave it damaged, which is why
// this is only the fallback. mode: bits to narrow a file of our own to.
bool rewrite_in_place(const std::string& path, std::string_view bytes,
                      AtomicFileWriter::Durability durability, std::optional<mode_t> mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && reserve_room(fd, bytes, st.st_size) &&
            write_all_at(fd, bytes, 0) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
            (durability == AtomicFileWriter::Durability::Unsynced || ::fsync(fd) == 0);
  if (ok && mode && (st.st_mode & 07777) != *mode) ok = ::fchmod(fd, *mode) == 0;
  return ::close(fd) == 0 && ok;
}

// A new file of these bytes through a temporary file and a rename.
bool replace_through_temp_file(AtomicFileWriter& writer, std::string_view bytes) {
  return writer.file() != nullptr && write_all(::fileno(writer.file()), bytes) && writer.commit();
}

}  // namespace

void remove_leftover_temp_files(const std::string& target) {
  const std::string prefix = folder_prefix(target);
  const std::string name = target.substr(prefix.size());
  DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
  if (dir == nullptr) return;
  const pid_t self = ::getpid();
  const int64_t now = now_seconds();
  while (const dirent* e = ::readdir(dir)) {
    const TempName temp = temp_name_of(e->d_name, name);
    if (temp.kind == TempName::Kind::None) continue;
    const std::string path = prefix + e->d_name;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The writer only ever makes regular files: a folder or a link of such a name is someone
    // else's.
    if (!S_ISREG(st.st_mode)) {
      tell_stray_temp_name(path);
      continue;
    }
    const bool leftover = temp.kind == TempName::Kind::OldStyle
                              ? now - static_cast<int64_t>(st.st_mtime) > kOldStyleLeftoverAge
                          : temp.writer == static_cast<uint64_t>(self) ? !is_live(path)
                                                                       : !is_running(temp.writer);
    // No AT_REMOVEDIR: should a folder have taken the file's place meanwhile, it stays.
    if (leftover) ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

void set_stray_temp_name_notice(std::function<void(const std::string& path)> notice) {
  StrayNotice& stray = stray_notice();
  const std::lock_guard<std::mutex> lock(stray.mutex);
  stray.notice = std::move(notice);
}

AtomicFileWriter::AtomicFileWriter(std::string target, unsigned mode, Durability durability)
    : target_(std::move(target)),
      mode_(static_cast<mode_t>(mode) & 07777 & ~current_umask()),
      durability_(durability) {
  remove_leftover_temp_files(target_);
  const std::string folder = folder_prefix(target_);
  std::string pattern = folder +
                        temp_name_prefix(std::string_view(target_).substr(folder.size()),
                                         static_cast<uint64_t>(::getpid())) +
                        std::string(kTempRandomLength, 'X');
  // mkostemp opens with O_EXCL and mode 0600: no one else reads the bytes while they are written.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return;
  file_ = ::fdopen(fd, "w+b");
  if (file_ == nullptr) {
    ::close(fd);
    ::unlink(pattern.c_str());
    return;
  }
  temp_path_ = pattern;
  note_live(temp_path_, true);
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
    note_live(temp_path_, false);
    temp_path_.clear();
  }
}

bool AtomicFileWriter::commit() {
  if (file_ == nullptr) return false;
  bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0 &&
            ::fchmod(::fileno(file_), static_cast<mode_t>(mode_)) == 0 &&
            (durability_ == Durability::Unsynced || ::fsync(::fileno(file_)) == 0);
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  if (ok) ok = ::rename(temp_path_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temp_path_.c_str());
  note_live(temp_path_, false);
  temp_path_.clear();
  return ok;
}

std::string temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string dir = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

ScratchFile::ScratchFile(const std::string& name, std::string_view bytes) {
  const std::string dir = temp_directory();
  const std::string folder = dir == "/" ? dir : dir + "/";
  remove_leftover_temp_files(folder + name);
  std::string pattern = folder + temp_name_prefix(name, static_cast<uint64_t>(::getpid())) +
                        std::string(kTempRandomLength, 'X');
  // mkostemp opens with O_EXCL and mode 0600.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return;
  // Live before anything is written: another session's clean-up must not take it meanwhile.
  note_live(pattern, true);
  const bool written = write_all(fd, bytes);
  if (::close(fd) != 0 || !written) {
    ::unlink(pattern.c_str());
    note_live(pattern, false);
    return;
  }
  path_ = std::move(pattern);
}

ScratchFile::~ScratchFile() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  note_live(path_, false);
}

bool write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode,
                           AtomicFileWriter::Durability durability, ExistingMode existing) {
  const std::optional<std::string> followed = follow_links(path);
  if (!followed) return false;
  const std::string& target = *followed;
  const mode_t new_mode = static_cast<mode_t>(mode) & 07777 & ~current_umask();

  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT || !folder_permits_new_files(target)) return false;
    AtomicFileWriter writer(target, mode, durability);
    return replace_through_temp_file(writer, bytes);
  }
  // A folder, a FIFO or a device in the file's place is never written.
  if (!S_ISREG(st.st_mode)) return false;
  const mode_t wanted = existing == ExistingMode::Keep ? st.st_mode & 07777 : new_mode;
  const bool own = st.st_uid == ::geteuid();
  const bool writable = may_write(target, st);

  if (holds_bytes(target, bytes)) {
    remove_leftover_temp_files(target);
    // Only the mode may differ; that of a file we may not change stays as its owner left it.
    if ((st.st_mode & 07777) == wanted || !own || !writable) return true;
    return ::chmod(target.c_str(), wanted) == 0;
  }
  if (!writable) return false;

  // A replacement belongs to this process's user: only a file of that user is replaced, and only
  // when the new file can have its group too.
  if (own && folder_permits_new_files(target)) {
    AtomicFileWriter writer(target, mode, durability);
    writer.set_mode(wanted);
    struct stat temp {};
    if (writer.file() != nullptr && ::fstat(::fileno(writer.file()), &temp) == 0 &&
        (temp.st_gid == st.st_gid || ::fchown(::fileno(writer.file()), -1, st.st_gid) == 0))
      return replace_through_temp_file(writer, bytes);
  } else {
    remove_leftover_temp_files(target);
  }
  return rewrite_in_place(target, bytes, durability,
                          own ? std::optional<mode_t>(wanted) : std::nullopt);
}

}  // namespace brinkmoor
