/*
 * Reads what tells one file from another: on Windows the file index and attributes through a
 * handle opened only for its attributes, on POSIX the inode, mode, owner and group from stat,
 * which follows links.
 */
#include "support/file_identity.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "support/temp_dir.h"
#else
#include <sys/stat.h>
#endif

namespace brinkmoor::test {

FileIdentity file_identity(const std::string& path) {
  FileIdentity file;
#ifdef _WIN32
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too; sharing every access keeps the open
  // from failing while another program holds the file.
  const HANDLE handle = ::CreateFileW(TempDir::name(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  if (!known) {
    ADD_FAILURE() << "no file " << path;
    return {};
  }
  // The index comes as two 32-bit halves, joined high then low; owner and group stay -1 on
  // Windows.
  file.id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  file.mode = info.dwFileAttributes;
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "no file " << path;
    return {};
  }
  file.id = st.st_ino;
  file.mode = st.st_mode;
  file.owner = st.st_uid;
  file.group = st.st_gid;
#endif
  return file;
}

}  // namespace brinkmoor::test
