#pragma once
// Files, folders, time and pauses: the only place that talks to the operating system about them.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinkmoor {

// The native path separator ('/' here, '\\' on Windows).
char path_separator();
// Whether a character ends a folder's name in a path: the separator, and on Windows '/' too.
bool is_path_separator(char c);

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

// Whether a path that is a symbolic link is followed to its target, or refused (where what is
// read must be the file of this very name).
enum class LinkPolicy { Follow, Refuse };

// Why a file could not be opened for reading.
enum class OpenFailure {
  None,
  Absent,  // nothing has that name (or a link of that name leads to nothing)
  Other,   // something is there: no regular file, over the limit, or not readable
};

// Opens a regular file of at most max_bytes for reading. nullptr when the path is not a regular
// file (a folder, a FIFO or a device is never read: it could block or never end), cannot be
// opened, or holds more than max_bytes; then *failure, when given, tells whether anything was
// there. The caller closes the file with fclose.
std::FILE* open_regular_file(const std::string& path, size_t max_bytes,
                             LinkPolicy links = LinkPolicy::Follow, OpenFailure* failure = nullptr);

// Writes a file so that a reader never sees it half-written: the bytes go into a temporary file
// in the same folder, which is flushed to disk and renamed over the target by commit(). When the
// writer is destroyed without a successful commit, the temporary file is removed and the target
// keeps its previous content.
//
// The temporary file is "TARGET.tmp-PID-XXXXXX": made with O_EXCL (a planted file or link of that
// name is never opened) and readable by its owner only while it is written, since it may hold a
// password; it gets its final mode just before the rename. Before it is made, the temporary files
// that earlier runs left in the folder are removed (see remove_leftover_temp_files).
class AtomicFileWriter {
 public:
  // mode: permission bits of the new file, less the umask (for example 0600 for files with
  // passwords). durable: commit() also syncs the bytes to disk before the rename, so that even a
  // power failure cannot leave an empty file behind. Files that are remade on every run and cost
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
  // Exactly these permission bits for the new file, the umask not applied (a replacement that
  // keeps the old file's bits).
  void set_mode(unsigned mode) { mode_ = mode & 07777; }

 private:
  std::string target_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
  unsigned mode_ = 0644;
  Durability durability_ = Durability::Synced;
};

// Removes the temporary files of AtomicFileWriter that earlier runs left beside target when they
// were killed: target's own "TARGET.tmp-PID-XXXXXX" in target's folder whose writer PID is no
// running process (a scheduled run and an open window may share the folder, so a file that a
// running program still writes is never touched), and target's older-style "TARGET.tmp-XXXXXX"
// once it is over an hour old. Files of this process that are not open in a writer count as left
// behind too: in a container every run may get the same process id. Only those exact names of
// this very target are ours (see temp_names.h): temporary files of other files are cleared by
// their own writers, and a user's file of a similar name is never touched. Only regular files are
// removed; anything else of such a name (a folder, a link) is left and told to the stray-name
// notice.
void remove_leftover_temp_files(const std::string& target);

// Who hears of an entry that has the name of one of target's temporary files but is no regular
// file (see remove_leftover_temp_files), with its path; each path is told once a process. Without
// a notice (the default, and after a null one is set) nothing is told. A run that keeps a log sets
// one, so that a folder left in the way of a clean-up does not go unnoticed.
void set_stray_temp_name_notice(std::function<void(const std::string& path)> notice);

// The system's folder for temporary files, without a trailing separator: TMPDIR when it names
// an absolute path, /tmp otherwise (GetTempPath's folder on Windows).
std::string temp_directory();

// A file of this process's own in temp_directory(), for a library that reads what it needs only
// from a named file. Made new with the bytes (O_EXCL: a planted file or link of that name is
// never opened) and readable by its owner only, and removed when the object goes. Its name is
// "NAME.tmp-PID-XXXXXX", as AtomicFileWriter names its temporary files of a target NAME, and
// the ones of that NAME that killed runs left are removed first (see
// remove_leftover_temp_files), so a run that dies never leaves more than its own behind for long.
class ScratchFile {
 public:
  ScratchFile(const std::string& name, std::string_view bytes);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // The file's path; empty when it could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What write_file_atomically does with the permission bits of a file that is already there.
enum class ExistingMode {
  Set,   // the file gets the given mode (a settings file that holds a password is narrowed)
  Keep,  // the file keeps its own (a picture the user shares with a web server group)
};

// Gives the file at path exactly these bytes, as AtomicFileWriter does, with the care an editor
// takes over a file the user owns:
// - A symbolic link at path is followed to its final target (at most 40 links), which is written
//   in its own folder; the link stays.
// - A file that is already there is written only where its permission bits let this process
//   write it: its owner's bits for its owner, its group's for a member, the others' otherwise.
//   This holds for the superuser too, who could otherwise replace anything: a read-only file, or
//   one of another user that this user may not write, is left untouched and the result is false.
// - It is replaced through a temporary file beside it and a rename. Where a new file could not
//   look like the old one (another owner, a group that cannot be given to it) or no temporary
//   file can be made (a folder this user may not write, by its bits or the system's word), the
//   file is rewritten in place instead: the room for the new bytes is reserved before the first
//   old byte is overwritten, so that a full disk fails the write and leaves the old file whole.
// - A regular file that already holds these bytes (and the mode asked for) is left alone:
//   replacing a file costs disk writes (on ext4 a forced flush of the new file and a discard of
//   the old one's blocks), and a scheduled run mostly makes what the last one made.
// True when the file holds the bytes afterwards.
bool write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode,
                           AtomicFileWriter::Durability durability,
                           ExistingMode existing = ExistingMode::Set);

}  // namespace brinkmoor
