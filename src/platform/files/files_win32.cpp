// Files on Windows. Paths are the program's bytes (UTF-8 when valid, else Windows-1250), handed to
// the W calls as UTF-16, relative to the working folder; '/' and '\' both separate folders.
//
// Modes: Windows files have no permission bits. A mode here means one thing: without the owner's
// write bit (0200) the file is made read-only; every other bit is ignored. Who may read a file is
// said by its access control list instead. A file this layer makes gets the list its folder passes
// on to new files; in the user's own folders (the profile: Desktop, Documents and the rest) that
// names the user, SYSTEM and the administrators only, so a settings file with a password stays
// private there. A replacement that keeps its file's mode (ExistingMode::Keep) takes the old
// file's list over.
//
// rand_s, the system's random numbers, needs this before the C library's headers.
#define _CRT_RAND_S
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/files/files.h"
#include "platform/files/temp_names.h"
#include "platform/text/encoding.h"

namespace brinkmoor {
namespace {

// The W calls' form of a path, every '/' made a '\' (the calls take both, but the names are split
// here, and the device namespace is recognised by its backslashes).
std::wstring wide(std::string_view path) {
  const std::u16string text = to_utf16(path);
  std::wstring out(text.begin(), text.end());
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

std::string narrow(std::wstring_view text) {
  return from_utf16(std::u16string(text.begin(), text.end()));
}

// Where the last part of a path starts: after its last '\', or after a bare drive ("C:name").
size_t name_start(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  if (slash != std::wstring::npos) return slash + 1;
  return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

wchar_t ascii_upper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The names that Windows takes for a device in every folder, with or without an extension
// ("NUL.txt", "con .log"): reading one could block (CON, COM1) or never end, writing one reaches
// a device.
bool is_device_name(std::wstring_view name) {
  std::wstring base(name.substr(0, name.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), ascii_upper);
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (base == device) return true;
  if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0))
    return false;
  const wchar_t n = base[3];
  return (n >= L'0' && n <= L'9') || n == L'\u00B9' || n == L'\u00B2' || n == L'\u00B3';
}

// An alternate data stream of a file ("ust.txt:stream", "ust.txt::$DATA"): only a drive letter
// may be followed by a colon.
bool names_stream(const std::wstring& path) {
  const size_t after_drive = path.size() >= 2 && path[1] == L':' ? 2 : 0;
  return path.find(L':', after_drive) != std::wstring::npos;
}

// Whether a path can name a plain file of a folder: not a device (by its name, or through the
// device namespaces "\\.\" and "\\?\"), and not a stream.
bool names_plain_file(const std::wstring& path) {
  if (path.empty() || path.compare(0, 4, L"\\\\.\\") == 0 || path.compare(0, 4, L"\\\\?\\") == 0 ||
      path.compare(0, 4, L"\\??\\") == 0 || names_stream(path))
    return false;
  return !is_device_name(std::wstring_view(path).substr(name_start(path)));
}

// FILETIME counts 100 ns steps since 1601; the program counts from 1970.
constexpr int64_t kFiletimeOf1970 = 116444736000000000;

// Nanoseconds since 1970 hold until 2262; a file's time may say anything up to the year 30828,
// and is held at the ends.
int64_t filetime_to_ns(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr int64_t kMaxTicks = std::numeric_limits<int64_t>::max() / 100;
  const int64_t since_1970 =
      ticks > static_cast<uint64_t>(kMaxTicks + kFiletimeOf1970)
          ? kMaxTicks
          : static_cast<int64_t>(ticks) - kFiletimeOf1970;  // 1601 at the least
  return since_1970 * 100;
}

int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A time in seconds since 1970, held between 1601 and the 30828 that FILETIME ends in.
FILETIME seconds_to_filetime(int64_t seconds) {
  constexpr int64_t kMaxSeconds =
      (std::numeric_limits<int64_t>::max() - kFiletimeOf1970) / 10000000;
  seconds = std::clamp(seconds, -kFiletimeOf1970 / 10000000, kMaxSeconds);
  const uint64_t ticks = static_cast<uint64_t>(seconds * 10000000 + kFiletimeOf1970);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

// A handle that closes itself.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Others may go on reading, writing, renaming and removing a file this layer has open, as on
// Linux: a read never locks the user's file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Handle open_path(const std::wstring& path, DWORD access, DWORD flags) {
  return Handle(
      ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

// A reparse point that stands for another name (a symbolic link, a junction), as opposed to one
// that is the file itself in another form (a cloud file, a deduplicated file).
bool is_link(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag);
}

struct HandleLook {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t file_id = 0;
  DWORD volume = 0;
};

std::optional<HandleLook> look_at(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  HandleLook look;
  look.attributes = info.dwFileAttributes;
  look.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  look.mtime_ns = filetime_to_ns(info.ftLastWriteTime);
  look.file_id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  look.volume = info.dwVolumeSerialNumber;
  if (look.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    // Unknown, it counts as a link: refused where links are.
    look.reparse_tag =
        ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)
            ? tag.ReparseTag
            : IO_REPARSE_TAG_SYMLINK;
  }
  return look;
}

// Opens an existing path. With LinkPolicy::Refuse a link is opened as itself (and then refused
// by regular_file); a reparse point that is the file itself in another form is opened through its
// filter, as every program reads it, once it is known to be the same file.
Handle open_existing(const std::wstring& path, DWORD access, LinkPolicy links) {
  if (links == LinkPolicy::Follow) return open_path(path, access, FILE_ATTRIBUTE_NORMAL);
  Handle handle = open_path(path, access, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!handle) return handle;
  const std::optional<HandleLook> look = look_at(handle.get());
  if (!look || (look->attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      is_link(look->attributes, look->reparse_tag))
    return handle;
  Handle followed = open_path(path, access, FILE_ATTRIBUTE_NORMAL);
  const std::optional<HandleLook> again = followed ? look_at(followed.get()) : std::nullopt;
  if (again && again->file_id == look->file_id && again->volume == look->volume) return followed;
  ::SetLastError(ERROR_ACCESS_DENIED);
  return Handle();
}

// Whether an open handle is a regular file of a disk, looked at through the handle so that what is
// checked is what is read: no device, pipe or console, no folder, no link opened as itself.
std::optional<HandleLook> regular_file(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  const std::optional<HandleLook> look = look_at(handle);
  if (!look || (look->attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      is_link(look->attributes, look->reparse_tag))
    return std::nullopt;
  return look;
}

// A regular file of at most max_bytes opened for reading, and its size.
struct RegularFile {
  Handle handle;
  uint64_t size = 0;
};

RegularFile open_regular(const std::wstring& path, uint64_t max_bytes, LinkPolicy links,
                         OpenFailure* failure = nullptr) {
  const auto fail = [failure](OpenFailure why) {
    if (failure != nullptr) *failure = why;
    return RegularFile{};
  };
  if (!names_plain_file(path)) return fail(OpenFailure::Other);
  Handle handle = open_existing(path, GENERIC_READ, links);
  if (!handle) {
    const DWORD error = ::GetLastError();
    return fail(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                    ? OpenFailure::Absent
                    : OpenFailure::Other);
  }
  const std::optional<HandleLook> look = regular_file(handle.get());
  if (!look || look->size > max_bytes) return fail(OpenFailure::Other);
  if (failure != nullptr) *failure = OpenFailure::None;
  return {std::move(handle), look->size};
}

// ReadFile and WriteFile take at most a DWORD of bytes a call.
constexpr size_t kMaxChunk = size_t{1} << 30;

// Reads into buffer; nullopt on an error.
std::optional<size_t> read_some(HANDLE handle, char* buffer, size_t size) {
  DWORD got = 0;
  if (!::ReadFile(handle, buffer, static_cast<DWORD>(std::min(size, kMaxChunk)), &got, nullptr))
    return std::nullopt;
  return got;
}

bool write_all(HANDLE handle, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
    if (!::WriteFile(handle, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0)
      return false;
    done += wrote;
  }
  return true;
}

// The same at an offset of the file, whatever its position.
bool write_all_at(HANDLE handle, std::string_view bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED at{};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
    if (!::WriteFile(handle, bytes.data() + done, chunk, &wrote, &at) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

bool set_size(HANDLE handle, uint64_t size) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
}

// Adds attributes to an open file (the times stay: zero means unchanged).
bool add_attributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  if ((basic.FileAttributes & attributes) == attributes) return true;
  basic.FileAttributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | attributes;
  basic.CreationTime.QuadPart = 0;
  basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = 0;
  basic.ChangeTime.QuadPart = 0;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// What a mode asks of a Windows file: read-only when its owner may not write it.
DWORD attributes_of_mode(unsigned mode) {
  return (mode & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
}

bool is_read_only(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// An older version named its temporary files without its process id; no write of any version
// takes this long, so a file of that name this old was left behind.
constexpr int64_t kOldStyleLeftoverAge = 3600;
// Tries at a free temporary name before giving up (each is a new random one).
constexpr int kTempNameAttempts = 100;

// The temporary files this process has open in a writer or a ScratchFile: everything else of its
// own process id is a leftover of an earlier run that had the same id. A ScratchFile's handle is
// kept here as well: it stays open while the object lives.
struct LiveFiles {
  std::mutex mutex;
  std::set<std::wstring> paths;
  std::map<std::wstring, HANDLE> scratch_handles;
};
LiveFiles& live_files() {
  static LiveFiles live;
  return live;
}

void note_live(const std::wstring& path, bool live) {
  LiveFiles& files = live_files();
  const std::lock_guard<std::mutex> lock(files.mutex);
  if (live) {
    files.paths.insert(path);
  } else {
    files.paths.erase(path);
  }
}

bool is_live(const std::wstring& path) {
  LiveFiles& files = live_files();
  const std::lock_guard<std::mutex> lock(files.mutex);
  return files.paths.count(path) != 0;
}

bool is_running(uint64_t pid) {
  if (pid == 0 || pid > 0xFFFFFFFFu) return false;
  if (pid == ::GetCurrentProcessId()) return true;
  const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                       static_cast<DWORD>(pid));
  // No such process is ERROR_INVALID_PARAMETER; anything else (a process of another user or a
  // protected one) runs.
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended lives on as an object while anyone holds a handle to it.
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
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

// Removes a regular file, looked at through the handle that removes it: should a folder or a link
// have taken its place meanwhile, it stays. A read-only leftover loses the attribute first.
void remove_regular_file(const std::wstring& path) {
  Handle handle = open_path(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_FLAG_OPEN_REPARSE_POINT);
  if (!handle) return;
  const std::optional<HandleLook> look = regular_file(handle.get());
  if (!look) return;
  if (look->attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};  // zero times: unchanged
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  ::SetFileInformationByHandle(handle.get(), FileDispositionInfo, &remove, sizeof remove);
}

void remove_leftovers(const std::wstring& target) {
  if (!names_plain_file(target)) return;
  const size_t start = name_start(target);
  const std::wstring folder = target.substr(0, start);
  const std::string name = narrow(std::wstring_view(target).substr(start));
  WIN32_FIND_DATAW found;
  const HANDLE find =
      ::FindFirstFileExW(((folder.empty() ? L".\\" : folder) + L"*").c_str(), FindExInfoBasic,
                         &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  const uint64_t self = ::GetCurrentProcessId();
  const int64_t now = now_seconds();
  do {
    const TempName temp = temp_name_of(narrow(found.cFileName), name);
    if (temp.kind == TempName::Kind::None) continue;
    const std::wstring path = folder + found.cFileName;
    // The writer only ever makes regular files: a folder or a link of such a name is someone
    // else's. (dwReserved0 holds the reparse tag.)
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        is_link(found.dwFileAttributes, found.dwReserved0)) {
      tell_stray_temp_name(narrow(path));
      continue;
    }
    const bool leftover = temp.kind == TempName::Kind::OldStyle
                              ? now - floor_div(filetime_to_ns(found.ftLastWriteTime), 1000000000) >
                                    kOldStyleLeftoverAge
                          : temp.writer == self ? !is_live(path)
                                                : !is_running(temp.writer);
    if (leftover) remove_regular_file(path);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
}

// Six of mkstemp's letters and digits, from the system's random numbers.
std::string random_part() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string part;
  for (size_t i = 0; i < kTempRandomLength; ++i) {
    unsigned int value = 0;
    if (::rand_s(&value) != 0) value = static_cast<unsigned int>(::GetTickCount64() + i * 7919);
    part += kAlphabet[value % (sizeof kAlphabet - 1)];
  }
  return part;
}

// A new temporary file beside target, "TARGET.tmp-PID-XXXXXX", made with CREATE_NEW: a planted
// file or link of that name is never opened. share: what others may do with it while it is open.
struct NewTemp {
  Handle handle;
  std::string suffix;  // what follows the target's own name
  DWORD error = 0;     // when no file was made
};

NewTemp create_temp_beside(const std::wstring& target, DWORD access, DWORD share) {
  NewTemp temp;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    // What temp_names.h puts after the target's own name.
    const std::string suffix =
        temp_name_prefix(std::string_view(), ::GetCurrentProcessId()) + random_part();
    const std::wstring path = target + wide(suffix);
    temp.handle = Handle(::CreateFileW(path.c_str(), access, share, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (temp.handle) {
      if (::GetFileType(temp.handle.get()) == FILE_TYPE_DISK) {
        temp.suffix = suffix;
        return temp;
      }
      temp.handle.reset();
      temp.error = ERROR_ACCESS_DENIED;
      return temp;
    }
    temp.error = ::GetLastError();
    if (temp.error != ERROR_FILE_EXISTS && temp.error != ERROR_ALREADY_EXISTS) return temp;
  }
  return temp;
}

// The path that a link finally leads to; the path itself when it is no link. nullopt for a loop,
// or a link to nothing (Windows gives no way to follow one without it).
std::optional<std::wstring> final_path(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return path;
  {
    const Handle itself = open_path(path, FILE_READ_ATTRIBUTES,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    const std::optional<HandleLook> look = itself ? look_at(itself.get()) : std::nullopt;
    if (!look) return std::nullopt;
    if (!is_link(look->attributes, look->reparse_tag)) return path;
  }
  const Handle followed = open_path(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (!followed) return std::nullopt;
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFinalPathNameByHandleW(followed.get(), final.data(), static_cast<DWORD>(final.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < final.size()) {
      final.resize(n);
      break;
    }
    final.resize(n);
  }
  // "\\?\C:\..." and "\\?\UNC\server\share\...", in the forms the other calls take.
  if (final.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + final.substr(8);
  if (final.compare(0, 4, L"\\\\?\\") == 0) return final.substr(4);
  return final;
}

// Whether path is a regular file with exactly these bytes.
bool holds_bytes(const std::wstring& path, std::string_view bytes) {
  const RegularFile opened = open_regular(path, bytes.size(), LinkPolicy::Refuse);
  if (!opened.handle || opened.size != bytes.size()) return false;
  // One byte more than expected, so that a file that grew meanwhile shows in the first read.
  std::string buffer(std::min<size_t>(bytes.size() + 1, 65536), '\0');
  size_t offset = 0;
  for (;;) {
    const std::optional<size_t> got = read_some(opened.handle.get(), buffer.data(), buffer.size());
    if (!got) return false;
    if (*got == 0) return offset == bytes.size();
    if (offset + *got > bytes.size() || bytes.compare(offset, *got, buffer.data(), *got) != 0)
      return false;
    offset += *got;
  }
}

// The SID of this process's user.
std::optional<std::string> user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  std::optional<std::string> sid;
  if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid = std::string(static_cast<const char*>(user), ::GetLengthSid(user));
  }
  ::CloseHandle(token);
  return sid;
}

// Whether a file's owner is this process's user. A file system without owners (FAT) has none to
// keep, and a file that cannot tell is taken as one's own: it is only ever replaced through the
// system's own checks.
bool owned_by_user(const std::wstring& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return true;
  static const std::optional<std::string> user = user_sid();
  const bool own =
      owner == nullptr || !user || ::EqualSid(owner, const_cast<char*>(user->data())) != 0;
  ::LocalFree(descriptor);
  return own;
}

// Gives a new file the access control list of the one it replaces (its own entries; the
// inherited ones come from the folder, as the old file's did). Nothing to do on a file system
// without lists.
bool copy_access_list(const std::wstring& from, HANDLE to) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  bool ok = true;
  if (list != nullptr) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION inheritance = (control & SE_DACL_PROTECTED)
                                                 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION;
    ok = ::SetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inheritance, nullptr,
                           nullptr, list, nullptr) == ERROR_SUCCESS;
  }
  ::LocalFree(descriptor);
  return ok;
}

// The attributes a user sets on a file that a replacement keeps.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Virus scanners and Windows' indexing service open a new file for a moment without letting it be
// renamed: a refused rename is tried again a few times, for about 150 ms in all.
constexpr int kRenameAttempts = 5;

// Renames a temporary file over its target, which it replaces. The target's read-only attribute
// refuses it (ERROR_ACCESS_DENIED): Windows itself refuses, Wine does not, so it is asked first.
bool move_over(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 1;; ++attempt) {
    if (is_read_only(to)) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        attempt == kRenameAttempts) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(10u << (attempt - 1));
  }
}

// What a replacement through a temporary file came to.
enum class Replaced {
  Yes,
  No,      // failed; the target is as it was
  Denied,  // the system refused a new file there or the rename: a rewrite in place may do
};

// A new file of these bytes, with these attributes, through a temporary file and MoveFileExW.
// keep_access_list: the new file takes the old one's access control list (else the one its
// folder gives new files).
Replaced replace_through_temp_file(const std::wstring& target, std::string_view bytes,
                                   AtomicFileWriter::Durability durability, DWORD attributes,
                                   bool keep_access_list) {
  remove_leftovers(target);
  NewTemp temp = create_temp_beside(target, GENERIC_READ | GENERIC_WRITE | WRITE_DAC, 0);
  if (!temp.handle) return temp.error == ERROR_ACCESS_DENIED ? Replaced::Denied : Replaced::No;
  const std::wstring temp_path = target + wide(temp.suffix);
  note_live(temp_path, true);
  Replaced result = Replaced::No;
  if (keep_access_list && !copy_access_list(target, temp.handle.get())) result = Replaced::Denied;
  bool ok = result == Replaced::No && write_all(temp.handle.get(), bytes) &&
            (durability == AtomicFileWriter::Durability::Unsynced ||
             ::FlushFileBuffers(temp.handle.get())) &&
            add_attributes(temp.handle.get(), attributes);
  temp.handle.reset();
  if (ok) {
    ok = move_over(temp_path, target);
    // The rename is refused where this user may write the file but not remove it, or another
    // program holds it open for others to write but not to remove.
    const DWORD error = ok ? 0 : ::GetLastError();
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && !is_read_only(target))
      result = Replaced::Denied;
  }
  if (!ok) ::DeleteFileW(temp_path.c_str());
  note_live(temp_path, false);
  return ok ? Replaced::Yes : result;
}

// Makes room for the new bytes of a file of old_size bytes before any old byte is overwritten,
// so that a full disk fails here and not halfway through the new text: NTFS reserves the clusters
// at once; elsewhere the part beyond the old end, the part that needs new room, is written first.
// On failure the file keeps its old size and bytes.
bool reserve_room(HANDLE handle, std::string_view bytes, uint64_t old_size) {
  if (bytes.size() <= old_size) return true;
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes.size());
  bool ok =
      ::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation) ||
      ::GetLastError() != ERROR_DISK_FULL;
  ok = ok && write_all_at(handle, bytes.substr(static_cast<size_t>(old_size)), old_size);
  // What a failed reservation added goes again; the old bytes were never touched.
  if (!ok) set_size(handle, old_size);
  return ok;
}

// The last way to save where no new file can take the old one's place: the file's own bytes are
// overwritten. Its owner, access control list and links stay. The room is reserved first; only a
// failure while the reserved room is written (an I/O error) can still leave it damaged, which is
// why this is only the fallback.
bool rewrite_in_place(const std::wstring& target, std::string_view bytes,
                      AtomicFileWriter::Durability durability, DWORD attributes) {
  const Handle handle =
      open_path(target, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!handle) return false;
  const std::optional<HandleLook> look = regular_file(handle.get());
  return look && !(look->attributes & FILE_ATTRIBUTE_READONLY) &&
         reserve_room(handle.get(), bytes, look->size) && write_all_at(handle.get(), bytes, 0) &&
         set_size(handle.get(), bytes.size()) &&
         (durability == AtomicFileWriter::Durability::Unsynced ||
          ::FlushFileBuffers(handle.get())) &&
         add_attributes(handle.get(), attributes);
}

}  // namespace

bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

char path_separator() {
  return '\\';
}

std::string working_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return ".";
    if (n < buffer.size()) {
      buffer.resize(n);
      return narrow(buffer);
    }
    buffer.resize(n);
  }
}

namespace {

// A listed name in the bytes the program's other texts of this system are in: Windows-1250, the
// code page of the Polish Windows on which older copies wrote their settings, wherever the name
// has such bytes and they read back as this name (bytes that are valid UTF-8 would be read as
// UTF-8); UTF-8 otherwise. A settings file of an older copy names its background so, and is
// written back byte for byte.
std::string listed_name(const wchar_t* name) {
  const std::u16string_view text(reinterpret_cast<const char16_t*>(name));
  const std::optional<std::string> windows1250 = encode_windows1250(text);
  if (windows1250 && !is_valid_utf8(*windows1250)) return *windows1250;
  return from_utf16(text);
}

}  // namespace

std::optional<std::vector<DirEntry>> list_directory(const std::string& path) {
  std::wstring pattern = wide(path);
  if (pattern.empty()) pattern = L".";
  pattern += pattern.back() == L'\\' ? L"*" : L"\\*";
  std::vector<DirEntry> entries;
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // A folder with nothing in it, not even "." and "..": the root of a drive.
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(wide(path.empty() ? "." : path).c_str());
    if (error != ERROR_FILE_NOT_FOUND || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return std::nullopt;
  } else {
    do {
      entries.push_back(
          {listed_name(found.cFileName), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  // The root of a drive lists neither; every folder has them.
  std::vector<DirEntry> listed;
  for (const char* dots : {".", ".."}) {
    if (std::none_of(entries.begin(), entries.end(),
                     [dots](const DirEntry& e) { return e.name == dots; }))
      listed.push_back(DirEntry{dots, true});
  }
  listed.insert(listed.end(), std::make_move_iterator(entries.begin()),
                std::make_move_iterator(entries.end()));
  return listed;
}

bool file_exists(const std::string& path) {
  return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool remove_file(const std::string& path) {
  return ::DeleteFileW(wide(path).c_str()) != 0;
}

bool make_directory(const std::string& path) {
  return ::CreateDirectoryW(wide(path).c_str(), nullptr) ||
         ::GetLastError() == ERROR_ALREADY_EXISTS;
}

int64_t file_mtime(const std::string& path) {
  const std::optional<PathInfo> info = path_info(path);
  return info && info->exists ? floor_div(info->mtime_ns, 1000000000) : 0;
}

bool set_file_mtime(const std::string& path, int64_t seconds) {
  const Handle handle = open_path(wide(path), FILE_WRITE_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  const FILETIME time = seconds_to_filetime(seconds);
  return handle && ::SetFileTime(handle.get(), nullptr, &time, &time);
}

int64_t now_seconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

void sleep_ms(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::optional<PathInfo> path_info(const std::string& path) {
  const std::wstring name = wide(path);
  PathInfo info;
  // A device is there, and no regular file; it is not opened to be looked at.
  if (!names_plain_file(name)) {
    if (names_stream(name)) return std::nullopt;
    info.exists = true;
    return info;
  }
  // FILE_READ_ATTRIBUTES alone: not even a file that another program holds locked refuses it.
  const Handle handle = open_path(name, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (!handle) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return info;
    return std::nullopt;
  }
  const std::optional<HandleLook> look = look_at(handle.get());
  if (!look) return std::nullopt;
  info.exists = true;
  info.is_directory = (look->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !info.is_directory && ::GetFileType(handle.get()) == FILE_TYPE_DISK;
  info.mtime_ns = look->mtime_ns;
  info.size = look->size;
  return info;
}

std::optional<std::string> read_file(const std::string& path, size_t max_bytes) {
  const RegularFile opened = open_regular(wide(path), max_bytes, LinkPolicy::Follow);
  if (!opened.handle) return std::nullopt;
  std::string data(static_cast<size_t>(opened.size), '\0');
  size_t got = 0;
  // A file that grows while it is read is cut at the limit and refused, one that shrinks is
  // taken as it ends.
  for (;;) {
    if (got == data.size()) {
      if (data.size() > max_bytes) return std::nullopt;
      // Room for more, or for one byte past the limit, which shows a file over it.
      const size_t room = max_bytes - data.size();
      data.resize(data.size() + (room == 0 ? 1 : std::min<size_t>(room, 65536)));
    }
    const std::optional<size_t> n =
        read_some(opened.handle.get(), data.data() + got, data.size() - got);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    got += *n;
  }
  if (got > max_bytes) return std::nullopt;
  data.resize(got);
  return data;
}

std::FILE* open_regular_file(const std::string& path, size_t max_bytes, LinkPolicy links,
                             OpenFailure* failure) {
  RegularFile opened = open_regular(wide(path), max_bytes, links, failure);
  if (!opened.handle) return nullptr;
  const HANDLE handle = opened.handle.release();
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  std::FILE* file = nullptr;
  if (fd < 0) {
    ::CloseHandle(handle);
  } else if ((file = ::_fdopen(fd, "rb")) == nullptr) {
    ::_close(fd);
  }
  if (file == nullptr && failure != nullptr) *failure = OpenFailure::Other;
  return file;
}

void remove_leftover_temp_files(const std::string& target) {
  remove_leftovers(wide(target));
}

void set_stray_temp_name_notice(std::function<void(const std::string& path)> notice) {
  StrayNotice& stray = stray_notice();
  const std::lock_guard<std::mutex> lock(stray.mutex);
  stray.notice = std::move(notice);
}

AtomicFileWriter::AtomicFileWriter(std::string target, unsigned mode, Durability durability)
    : target_(std::move(target)), mode_(mode & 07777), durability_(durability) {
  const std::wstring target_path = wide(target_);
  if (!names_plain_file(target_path)) return;
  remove_leftovers(target_path);
  // While it is written, others may read it (a check of a downloaded page opens it by name
  // before it replaces the target: http_get_to_file's BodyCheck) but neither write nor remove it,
  // so no other run's clean-up can take it meanwhile. Other users are kept out by the folder's
  // inherited ACL, as from the target itself (it may hold a password).
  NewTemp temp = create_temp_beside(target_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  if (!temp.handle) return;
  const std::wstring temp_path = target_path + wide(temp.suffix);
  note_live(temp_path, true);
  const HANDLE handle = temp.handle.release();
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  file_ = fd < 0 ? nullptr : ::_fdopen(fd, "w+b");
  if (file_ == nullptr) {
    if (fd >= 0) ::_close(fd);
    ::DeleteFileW(temp_path.c_str());
    note_live(temp_path, false);
    return;
  }
  temp_path_ = target_ + temp.suffix;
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
    const std::wstring temp = wide(temp_path_);
    ::DeleteFileW(temp.c_str());
    note_live(temp, false);
    temp_path_.clear();
  }
}

bool AtomicFileWriter::commit() {
  if (file_ == nullptr) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file_)));
  bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0 &&
            (durability_ == Durability::Unsynced || ::FlushFileBuffers(handle)) &&
            add_attributes(handle, attributes_of_mode(mode_));
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  const std::wstring temp = wide(temp_path_);
  const std::wstring target = wide(target_);
  if (ok) ok = move_over(temp, target);
  if (!ok) ::DeleteFileW(temp.c_str());
  note_live(temp, false);
  temp_path_.clear();
  return ok;
}

std::string temp_directory() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return ".";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  // "C:\Temp\" loses its separator; the root of a drive keeps it ("C:" alone is another folder).
  while (buffer.size() > 3 && buffer.back() == L'\\') buffer.pop_back();
  return narrow(buffer);
}

ScratchFile::ScratchFile(const std::string& name, std::string_view bytes) {
  std::wstring folder = wide(temp_directory());
  if (folder.back() != L'\\') folder += L'\\';
  const std::wstring target = folder + wide(name);
  if (!names_plain_file(target)) return;
  remove_leftovers(target);
  // Kept open while the object lives, others allowed to read it only: a library opens it by
  // name, and nobody changes or removes it meanwhile.
  NewTemp temp = create_temp_beside(target, GENERIC_WRITE, FILE_SHARE_READ);
  if (!temp.handle) return;
  const std::wstring path = target + wide(temp.suffix);
  // Live before anything is written: another session's clean-up must not take it meanwhile.
  note_live(path, true);
  if (!write_all(temp.handle.get(), bytes)) {
    temp.handle.reset();
    ::DeleteFileW(path.c_str());
    note_live(path, false);
    return;
  }
  {
    LiveFiles& files = live_files();
    const std::lock_guard<std::mutex> lock(files.mutex);
    files.scratch_handles[path] = temp.handle.release();
  }
  path_ = narrow(path);
}

ScratchFile::~ScratchFile() {
  if (path_.empty()) return;
  const std::wstring path = wide(path_);
  {
    LiveFiles& files = live_files();
    const std::lock_guard<std::mutex> lock(files.mutex);
    const auto open = files.scratch_handles.find(path);
    if (open != files.scratch_handles.end()) {
      ::CloseHandle(open->second);
      files.scratch_handles.erase(open);
    }
  }
  ::DeleteFileW(path.c_str());
  note_live(path, false);
}

bool write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode,
                           AtomicFileWriter::Durability durability, ExistingMode existing) {
  const std::wstring named = wide(path);
  if (!names_plain_file(named)) return false;
  const std::optional<std::wstring> followed = final_path(named);
  if (!followed || !names_plain_file(*followed)) return false;
  const std::wstring& target = *followed;

  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data)) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    return replace_through_temp_file(target, bytes, durability, attributes_of_mode(mode), false) ==
           Replaced::Yes;
  }
  // A folder in the file's place is never written.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  const bool read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  const DWORD wanted = existing == ExistingMode::Set ? attributes_of_mode(mode) : 0;

  if (holds_bytes(target, bytes)) {
    remove_leftovers(target);
    // Only the read-only attribute may differ; a read-only file stays as its owner left it.
    if (wanted == 0 || read_only) return true;
    const Handle handle = open_path(target, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    FILE_FLAG_OPEN_REPARSE_POINT);
    return handle && add_attributes(handle.get(), wanted);
  }
  // The read-only attribute says no to everyone, the administrators too.
  if (read_only) return false;

  // A replacement belongs to this process's user: another user's file, which this user may
  // write, keeps its owner through a rewrite in place.
  const bool own = owned_by_user(target);
  if (own) {
    const Replaced replaced = replace_through_temp_file(
        target, bytes, durability, (data.dwFileAttributes & kKeptAttributes) | wanted,
        existing == ExistingMode::Keep);
    if (replaced != Replaced::Denied) return replaced == Replaced::Yes;
  } else {
    remove_leftovers(target);
  }
  // The attribute of a file we may not change stays as its owner left it.
  return rewrite_in_place(target, bytes, durability, own ? wanted : 0);
}

}  // namespace brinkmoor
