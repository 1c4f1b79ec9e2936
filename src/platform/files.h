#pragma once
// Files, folders, time and pauses: the only place that talks to the operating system about them.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinkmoor {

// The native path separator ('/' here, '\\' on Windows).
char path_separator();

// The process's working directory, without a trailing separator guarantee.
std::string working_directory();

struct DirEntry {
  std::string name;
  bool is_directory = false;
};
// Every entry of a folder ("." and ".." included, as folders), in the order the system lists
// them; nullopt when the folder cannot be listed.
std::optional<std::vector<DirEntry>> list_directory(const std::string& path);

bool file_exists(const std::string& path);
bool remove_file(const std::string& path);
bool make_directory(const std::string& path);
// Last-modification time in seconds since 1970; 0 when the file does not exist.
int64_t file_mtime(const std::string& path);
bool set_file_mtime(const std::string& path, int64_t seconds);
int64_t now_seconds();
void sleep_ms(int milliseconds);

// What one look at a path tells (symbolic links followed).
struct PathInfo {
  bool exists = false;
  bool is_regular = false;
  bool is_directory = false;
  int64_t mtime_ns = 0;  // last modification, in nanoseconds since 1970
  uint64_t size = 0;
};
// nullopt when the path cannot be looked at for another reason than its absence.
std::optional<PathInfo> path_info(const std::string& path);

// Reads a whole regular file of at most max_bytes. nullopt when the path is not a regular file
// (a folder, a FIFO or a device is never read: it could block or never end), cannot be read, or
// holds more than max_bytes.
std::optional<std::string> read_file(const std::string& path, size_t max_bytes);

// Opens a regular file of at most max_bytes for reading. nullptr when the path is not a regular
// file (a folder, a FIFO or a device is never read: it could block or never end), cannot be
// opened, or holds more than max_bytes. The caller closes it with fclose.
std::FILE* open_regular_file(const std::string& path, size_t max_bytes);

// Writes a file so that a reader never sees it half-written: the bytes go into a temporary file
// in the same folder, which is flushed to disk and renamed over the target by commit(). When the
// writer is destroyed without a successful commit, the temporary file is removed and the target
// keeps its previous content.
class AtomicFileWriter {
 public:
  // mode: permission bits of a newly created file (for example 0600 for files with passwords).
  // durable: commit() also syncs the bytes to disk before the rename, so that even a power
  // failure cannot leave an empty file behind. Files that are remade on every run and cost
  // nothing to lose (the signature picture, downloads) skip the sync, which costs milliseconds.
  enum class Durability { Synced, Unsynced };
  explicit AtomicFileWriter(std::string target, unsigned mode = 0644,
                            Durability durability = Durability::Synced);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // The open temporary file, or nullptr when it could not be created.
  std::FILE* file() const { return file_; }
  // Flushes, syncs and renames over the target. False (target untouched) on any failure.
  bool commit();
  // Drops the temporary file; the target is untouched.
  void discard();
  const std::string& temp_path() const { return temp_path_; }

 private:
  std::string target_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
  Durability durability_ = Durability::Synced;
};

// Gives the file at path exactly these bytes, as AtomicFileWriter does. When it already is a
// regular file with these bytes and the permission bits a new file would get, it is left
// alone: replacing a file costs disk writes (on ext4 a forced flush of the new file and a
// discard of the old one's blocks), and a scheduled run mostly makes what the last one made.
// True when the file holds the bytes afterwards.
bool write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode,
                           AtomicFileWriter::Durability durability);

}  // namespace brinkmoor
