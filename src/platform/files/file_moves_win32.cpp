// Swapping programs in place on Windows. A running program's file can be renamed but neither
// replaced nor removed, so a program gives up its name by a rename before the new one moves in.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/files/file_moves.h"
#include "platform/text/encoding.h"

namespace brinkmoor {
namespace {

constexpr DWORD kCopyBlockBytes = 64 * 1024;

// The path for the W calls, with '\' between its parts as the file layer writes them.
std::wstring wide(const std::string& path) {
  const std::u16string text = to_utf16(path);
  std::wstring out(text.begin(), text.end());
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

// A new file, never one that is there already (CREATE_NEW) and never through a link.
HANDLE create_new(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool write_all(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > kCopyBlockBytes ? kCopyBlockBytes : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Flushes and closes a new file; on any failure the file is removed.
bool finish_new(HANDLE file, const std::wstring& path, bool written) {
  const bool flushed = written && FlushFileBuffers(file);
  const bool closed = CloseHandle(file) != 0;
  if (flushed && closed) return true;
  DeleteFileW(path.c_str());
  return false;
}

}  // namespace

std::optional<EntryLook> look_at(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return EntryLook{};
    return std::nullopt;
  }
  EntryLook look;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    look.kind = EntryKind::Link;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    look.kind = EntryKind::Folder;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    look.kind = EntryKind::Other;
  } else {
    look.kind = EntryKind::File;
    look.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return look;
}

bool rename_over(const std::string& from, const std::string& to) {
  const auto target = look_at(to);
  if (!target || target->kind == EntryKind::Folder) return false;
  // No MOVEFILE_COPY_ALLOWED: a move is a rename or nothing. Write-through: the rename is on
  // disk when it returns.
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool give_second_name(const std::string& path, const std::string& second_name) {
  // A rename that fails when anything has the second name.
  return MoveFileExW(wide(path).c_str(), wide(second_name).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool copy_to_new_file(const std::string& from, const std::string& to, uint64_t max_bytes) {
  // A running program's file may be read, so the share mode lets it stay mapped.
  HANDLE in = CreateFileW(wide(from).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (!GetFileInformationByHandle(in, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      GetFileType(in) != FILE_TYPE_DISK || !GetFileSizeEx(in, &size) ||
      static_cast<uint64_t>(size.QuadPart) > max_bytes) {
    CloseHandle(in);
    return false;
  }
  const std::wstring target = wide(to);
  HANDLE out = create_new(target);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return false;
  }
  std::vector<char> block(kCopyBlockBytes);
  uint64_t copied = 0;
  bool ok = true;
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(in, block.data(), kCopyBlockBytes, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    copied += got;
    ok = copied <= max_bytes && write_all(out, block.data(), got);
  }
  CloseHandle(in);
  return finish_new(out, target, ok);
}

bool write_new_file(const std::string& path, std::string_view bytes) {
  const std::wstring target = wide(path);
  HANDLE file = create_new(target);
  if (file == INVALID_HANDLE_VALUE) return false;
  return finish_new(file, target, write_all(file, bytes.data(), bytes.size()));
}

bool sync_to_disk(const std::string& path) {
  // Renames are written through already; a file needs write access to be flushed, which a
  // running program's file refuses, so that one stays as the system holds it.
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return flushed;
}

bool give_program_mode(const std::string&, const std::string&) {
  return true;
}

bool make_private_folder(const std::string& path) {
  // The folder inherits the program folder's access list, which already says who may enter.
  return CreateDirectoryW(wide(path).c_str(), nullptr) != 0;
}

bool remove_empty_folder(const std::string& path) {
  return RemoveDirectoryW(wide(path).c_str()) != 0;
}

}  // namespace brinkmoor
