#pragma once
// What a replacement of a file would change, for tests that a file was left as it was: the file
// itself (its inode, or Windows' file index), its mode and owner (POSIX) or its attributes
// (Windows, whose files have no mode).
#include <cstdint>
#include <ostream>
#include <string>

namespace brinkmoor::test {

struct FileIdentity {
  uint64_t id = 0;
  uint64_t mode = 0;  // POSIX: st_mode; Windows: the file's attributes
  int64_t owner = -1;
  int64_t group = -1;
  bool operator==(const FileIdentity&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FileIdentity& file) {
  return out << "file " << file.id << ", mode " << std::oct << file.mode << std::dec << ", owner "
             << file.owner << ":" << file.group;
}

// The identity of the file that path names (links followed); all zero with a failure of the
// calling test when there is none.
FileIdentity file_identity(const std::string& path);

}  // namespace brinkmoor::test
