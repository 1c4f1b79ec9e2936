#include "platform/files/files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/temp_names.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;
using Durability = AtomicFileWriter::Durability;

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

fs::path path_of(const std::string& utf8) {
  return test::TempDir::name(utf8);
}

#ifndef _WIN32
fs::perms mode_of(const std::string& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
}
#endif

// The mode bits of a file, where files have them; Windows says who may read a file by its access
// control list instead (see NewFileGetsTheAccessListItsFolderGivesNewFiles).
void expect_mode([[maybe_unused]] const std::string& path, [[maybe_unused]] fs::perms mode) {
#ifndef _WIN32
  EXPECT_EQ(mode_of(path), mode) << path;
#endif
}

uint64_t process_id() {
#ifdef _WIN32
  return ::GetCurrentProcessId();
#else
  return static_cast<uint64_t>(::getpid());
#endif
}

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
  return path_of(utf8).wstring();
}

BY_HANDLE_FILE_INFORMATION info_of(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  const HANDLE handle = ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path;
  if (handle != INVALID_HANDLE_VALUE) {
    EXPECT_TRUE(::GetFileInformationByHandle(handle, &info)) << path;
    ::CloseHandle(handle);
  }
  return info;
}

// Which file a name stands for: replaced or rewritten in place shows here.
uint64_t file_id(const std::string& path) {
  const BY_HANDLE_FILE_INFORMATION info = info_of(path);
  return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}
uintmax_t link_count(const std::string& path) {
  return info_of(path).nNumberOfLinks;
}
// The attributes a user sets (the system adds others, such as "archive").
DWORD attributes_of(const std::string& path) {
  return ::GetFileAttributesW(wide(path).c_str()) &
         (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}
#else
struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}
uint64_t file_id(const std::string& path) {
  return stat_of(path).st_ino;
}
uintmax_t link_count(const std::string& path) {
  return fs::hard_link_count(path);
}
uid_t owner_of(const std::string& path) {
  return stat_of(path).st_uid;
}
gid_t group_of(const std::string& path) {
  return stat_of(path).st_gid;
}
#endif

using Names = std::vector<std::string>;
// The names in a folder, sorted.
Names names_in(const fs::path& folder) {
  Names names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(test::TempDir::utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
// This test program, started again by a test: suspended (it never runs a line, and stands for a
// running process, or for an ended one once killed), or as the writer that a test kills (see
// kIsKilledWriter). Its handle stays open while the object lives, so that the id of a process
// that has ended is not given to another meanwhile.
constexpr wchar_t kKilledWriterArgument[] = L"--killed-writer=";

class SelfProcess {
 public:
  SelfProcess(const std::wstring& arguments, bool suspended) {
    std::wstring program(MAX_PATH, L'\0');
    program.resize(::GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          suspended ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &started))
      return;
    ::CloseHandle(started.hThread);
    process_ = started.hProcess;
    pid_ = started.dwProcessId;
  }
  ~SelfProcess() {
    if (process_ == nullptr) return;
    kill();
    ::CloseHandle(process_);
  }
  SelfProcess(const SelfProcess&) = delete;
  SelfProcess& operator=(const SelfProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  uint64_t pid() const { return pid_; }
  // Ends it as Task Manager does: no line of it runs any more, no destructor.
  bool kill() {
    ::TerminateProcess(process_, 1);
    return ::WaitForSingleObject(process_, 10000) == WAIT_OBJECT_0;
  }

 private:
  HANDLE process_ = nullptr;
  uint64_t pid_ = 0;
};

// This program started with kKilledWriterArgument and a target: it writes the target through an
// AtomicFileWriter, leaves the bytes unfinished in the temporary file, and waits to be killed.
// It runs before any test, as the program starts.
[[maybe_unused]] const bool kIsKilledWriter = [] {
  const std::wstring line = ::GetCommandLineW();
  const size_t at = line.find(kKilledWriterArgument);
  if (at == std::wstring::npos) return false;
  const std::string target =
      test::TempDir::utf8(line.substr(at + std::wcslen(kKilledWriterArgument)));
  AtomicFileWriter writer(target, 0600, Durability::Synced);
  if (writer.file() != nullptr) {
    std::fputs("en\r\nftp.host\r\nuser\r\nhaslo\r\n", writer.file());
    std::fflush(writer.file());
  }
  // The test kills it long before; should it not, no destructor runs either.
  ::Sleep(60000);
  ::ExitProcess(1);
}();
#endif

TEST(WriteFileAtomically, ReplacesOnlyWhatDiffers) {
  test::TempDir dir;
  const std::string path = dir.file("ust.txt");
  ASSERT_TRUE(write_file_atomically(path, "a\r\nb\r\n", 0600, Durability::Synced));
  EXPECT_EQ(dir.read("ust.txt"), "a\r\nb\r\n");
  expect_mode(path, kOwnerOnly);

  // Same bytes and mode: the file is not touched (a hard link shows it is the same file).
  const std::string alias = dir.file("alias");
  fs::create_hard_link(path_of(path), path_of(alias));
  const auto before = fs::last_write_time(path_of(path));
  ASSERT_TRUE(write_file_atomically(path, "a\r\nb\r\n", 0600, Durability::Synced));
  EXPECT_EQ(link_count(path), 2u);
  EXPECT_EQ(fs::last_write_time(path_of(path)), before);

  // Different bytes of the same length, a longer and a shorter text, an empty one.
  for (const std::string text : {"a\r\nc\r\n", "a\r\nb\r\nc\r\n", "a", ""}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(write_file_atomically(path, text, 0600, Durability::Synced));
    EXPECT_EQ(dir.read("ust.txt"), text);
  }
  EXPECT_EQ(link_count(path), 1u);  // replaced, the alias keeps the old bytes
  EXPECT_EQ(dir.read("alias"), "a\r\nb\r\n");
}

TEST(WriteFileAtomically, SameBytesUnderAWiderModeAreNarrowed) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no mode bits to narrow";
#else
  test::TempDir dir;
  const std::string path = dir.file("ust.txt");
  dir.write("ust.txt", "haslo\r\n");
  fs::permissions(path, kOwnerOnly | fs::perms::group_read | fs::perms::others_read);
  const auto inode = file_id(path);
  ASSERT_TRUE(write_file_atomically(path, "haslo\r\n", 0600, Durability::Synced));
  EXPECT_EQ(mode_of(path), kOwnerOnly);
  EXPECT_EQ(dir.read("ust.txt"), "haslo\r\n");
  EXPECT_EQ(file_id(path), inode);
#endif
}

TEST(WriteFileAtomically, FailureKeepsTheOldFileAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  EXPECT_FALSE(write_file_atomically(dir.file("missing/out.jpg"), "x", 0644, Durability::Unsynced));
  // A folder in the file's place is never replaced.
  dir.mkdir("out.jpg");
  EXPECT_FALSE(write_file_atomically(dir.file("out.jpg"), "x", 0644, Durability::Unsynced));
  EXPECT_TRUE(fs::is_directory(path_of(dir.file("out.jpg"))));
  // A writer whose rename fails removes its temporary file.
  {
    AtomicFileWriter writer(dir.file("out.jpg"), 0644, Durability::Unsynced);
    ASSERT_NE(writer.file(), nullptr);
    std::fputs("half a picture", writer.file());
    EXPECT_FALSE(writer.commit());
  }
  // So does one that is given up.
  {
    AtomicFileWriter writer(dir.file("other.jpg"), 0644, Durability::Unsynced);
    ASSERT_NE(writer.file(), nullptr);
  }
  EXPECT_EQ(names_in(dir.path()), Names({"out.jpg"}));
}

// A symbolic link in the file's place is saved through, as editors do: the link stays and its
// final target gets the bytes, replaced in its own folder.
TEST(WriteFileAtomically, LinkIsSavedThroughIntoItsTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that programs of its users lack";
#else
  test::TempDir dir;
  dir.mkdir("work");
  dir.mkdir("shared");
  dir.write("shared/ust.txt", "old\r\n");
  struct Case {
    const char* what;
    std::string link_to;  // what work/ust.txt points to
    std::string target;   // the file that must get the bytes, below dir
  };
  const Case cases[] = {
      {"absolute link", dir.file("shared/ust.txt"), "shared/ust.txt"},
      {"relative link into another folder", "../shared/ust.txt", "shared/ust.txt"},
      {"link to a link", "chain", "shared/ust.txt"},
      {"link to a file not made yet", "../shared/new.txt", "shared/new.txt"},
  };
  fs::create_symlink("../shared/ust.txt", dir.file("work/chain"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir.file("work/ust.txt"));
    fs::create_symlink(c.link_to, dir.file("work/ust.txt"));
    const std::string text = std::string("saved through ") + c.what + "\r\n";
    ASSERT_TRUE(write_file_atomically(dir.file("work/ust.txt"), text, 0600, Durability::Synced));
    EXPECT_TRUE(fs::is_symlink(dir.file("work/ust.txt")));
    EXPECT_EQ(fs::read_symlink(dir.file("work/ust.txt")), c.link_to);
    EXPECT_EQ(dir.read(c.target), text);
    EXPECT_EQ(mode_of(dir.file(c.target)), kOwnerOnly);
    // The same bytes again: nothing to do, and the link still stays.
    ASSERT_TRUE(write_file_atomically(dir.file("work/ust.txt"), text, 0600, Durability::Synced));
    EXPECT_TRUE(fs::is_symlink(dir.file("work/ust.txt")));
  }
  EXPECT_EQ(names_in(dir.path() / "work"), Names({"chain", "ust.txt"}));
  EXPECT_EQ(names_in(dir.path() / "shared"), Names({"new.txt", "ust.txt"}));

  // A loop of links names no file.
  fs::remove(dir.file("work/ust.txt"));
  fs::create_symlink("loop", dir.file("work/ust.txt"));
  fs::create_symlink("ust.txt", dir.file("work/loop"));
  EXPECT_FALSE(write_file_atomically(dir.file("work/ust.txt"), "x", 0600, Durability::Synced));
  EXPECT_TRUE(fs::is_symlink(dir.file("work/ust.txt")));
#endif
}

// A file the user may not write stays as it is, even for the superuser (an administrator on
// Windows), who could.
TEST(WriteFileAtomically, ReadOnlyFileIsLeftUntouched) {
  test::TempDir dir;
  const std::string path = dir.file("ust.txt");
#ifdef _WIN32
  // The read-only attribute: Windows refuses to replace such a file, and this layer never writes
  // into it.
  for (const DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}) {
    SCOPED_TRACE(attributes);
    dir.write("ust.txt", "old\r\n");
    ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), attributes));
    const auto id = file_id(path);
    for (const ExistingMode existing : {ExistingMode::Set, ExistingMode::Keep}) {
      EXPECT_FALSE(write_file_atomically(path, "new\r\n", 0600, Durability::Synced, existing));
      EXPECT_EQ(dir.read("ust.txt"), "old\r\n");
      EXPECT_EQ(attributes_of(path), attributes);
      EXPECT_EQ(file_id(path), id);
    }
    // Nor does a writer's rename replace it.
    {
      AtomicFileWriter writer(path, 0600, Durability::Unsynced);
      ASSERT_NE(writer.file(), nullptr);
      std::fputs("new\r\n", writer.file());
      EXPECT_FALSE(writer.commit());
    }
    EXPECT_EQ(dir.read("ust.txt"), "old\r\n");
    // What it already holds needs no writing: no failure, and the attribute stays.
    EXPECT_TRUE(write_file_atomically(path, "old\r\n", 0600, Durability::Synced));
    EXPECT_EQ(attributes_of(path), attributes);
    ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL));
  }
#else
  const fs::perms modes[] = {
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
      fs::perms::owner_read,
      // Others may write it, but the bits of its owner, this user, say no.
      fs::perms::owner_read | fs::perms::group_write | fs::perms::others_write,
  };
  for (const fs::perms mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    dir.write("ust.txt", "old\r\n");
    fs::permissions(path, mode);
    const auto inode = file_id(path);
    for (const ExistingMode existing : {ExistingMode::Set, ExistingMode::Keep}) {
      EXPECT_FALSE(write_file_atomically(path, "new\r\n", 0600, Durability::Synced, existing));
      EXPECT_EQ(dir.read("ust.txt"), "old\r\n");
      EXPECT_EQ(mode_of(path), mode);
      EXPECT_EQ(file_id(path), inode);
    }
    // What it already holds needs no writing: no failure, and the mode stays as its owner set it.
    EXPECT_TRUE(write_file_atomically(path, "old\r\n", 0600, Durability::Synced));
    EXPECT_EQ(mode_of(path), mode);
    fs::permissions(path, fs::perms::owner_all);
  }
#endif
  EXPECT_EQ(names_in(dir.path()), Names({"ust.txt"}));
}

#ifdef _WIN32
// The SID of this process's user, as SDDL writes it.
std::wstring user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  char buffer[256];
  DWORD size = 0;
  std::wstring sid;
  LPWSTR text = nullptr;
  if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return sid;
}

// A file's or folder's access control list, in SDDL.
std::wstring access_list_of(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return {};
  LPWSTR text = nullptr;
  std::wstring list;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    list = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return list;
}

// Gives a file or folder the access control list written in SDDL ("D:P(...)": protected, nothing
// inherited from above).
bool set_access_list(const std::string& path, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
  std::wstring name = wide(path);
  const bool ok =
      ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, list, nullptr) == ERROR_SUCCESS;
  ::LocalFree(descriptor);
  return ok;
}

// Whether a file could be made in a folder.
bool can_make_file_in(const std::string& folder) {
  const std::string probe = folder + "/probe";
  const HANDLE handle = ::CreateFileW(wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(handle);
  ::DeleteFileW(wide(probe).c_str());
  return true;
}
#endif

TEST(WriteFileAtomically, FolderWithoutNewFilesGetsTheFileRewrittenInPlace) {
  test::TempDir dir;
  dir.mkdir("managed");
  const std::string path = dir.file("managed/ust.txt");
  dir.write("managed/ust.txt", "line one\r\nline two\r\n");
#ifdef _WIN32
  // The folder's access control list lets this user read it and write its files, but make no
  // file there: no temporary file can be made. (0x1200a9: read, list and traverse.)
  const std::wstring user = user_sid();
  struct Restore {
    std::string folder;
    std::wstring user;
    ~Restore() { set_access_list(folder, L"D:P(A;OICI;FA;;;" + user + L")"); }
  } restore{dir.file("managed"), user};
  ASSERT_TRUE(set_access_list(dir.file("managed"),
                              L"D:P(A;;0x1200a9;;;" + user + L")(A;OICIIO;FA;;;" + user + L")"));
  if (can_make_file_in(dir.file("managed")))
    GTEST_SKIP() << "this system lets this user make files in a folder whose access control "
                    "list forbids it (Wine turns the list into Unix mode bits, which the "
                    "superuser passes)";
#else
  fs::permissions(path, kOwnerOnly | fs::perms::group_read | fs::perms::others_read);
  // The folder's bits say that this user makes no files there: no temporary file can be made.
  fs::permissions(dir.file("managed"), fs::perms::owner_read | fs::perms::owner_exec);
#endif
  const auto inode = file_id(path);
  for (const std::string& text :
       {std::string("a longer text than before\r\n\r\n"), std::string("x"), std::string()}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(write_file_atomically(path, text, 0600, Durability::Synced));
    EXPECT_EQ(dir.read("managed/ust.txt"), text);
    EXPECT_EQ(file_id(path), inode);  // the same file, rewritten
    expect_mode(path, kOwnerOnly);
  }
  // Without a file to rewrite nothing can be saved there.
  EXPECT_FALSE(write_file_atomically(dir.file("managed/new.txt"), "x", 0600, Durability::Synced));
#ifndef _WIN32
  fs::permissions(dir.file("managed"), fs::perms::owner_all);
#endif
  EXPECT_EQ(names_in(dir.path() / "managed"), Names({"ust.txt"}));
}

// On a full disk the in-place rewrite fails before it changes a byte: the room for the new text
// is taken first, and the file is cut only once the new text is in. A child process whose file
// size limit ends inside the new text stands in for the full disk: writing or reserving beyond
// the limit fails (EFBIG) as it would with ENOSPC.
TEST(WriteFileAtomically, InPlaceRewriteWithoutRoomLeavesTheOldFileWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit of a process to stand in for a full disk";
#else
  test::TempDir dir;
  dir.mkdir("managed");
  const std::string path = dir.file("managed/ust.txt");
  std::string old_text;
  for (int i = 0; i < 200; ++i) old_text += "line " + std::to_string(i) + " of the old file\r\n";
  const struct {
    const char* what;
    size_t new_size;
    size_t limit;
    bool saved;
  } cases[] = {
      {"longer text that runs past the room", old_text.size() * 2, old_text.size() + 100, false},
      {"longer text that fits", old_text.size() + 50, old_text.size() + 100, true},
      {"shorter text", old_text.size() / 2, old_text.size() / 2 + 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("managed/ust.txt", old_text);
    std::string new_text(c.new_size, 'n');
    fs::permissions(dir.file("managed"), fs::perms::owner_read | fs::perms::owner_exec);
    const auto inode = file_id(path);
    const pid_t child = ::fork();
    if (child == 0) {
      const struct rlimit limit = {c.limit, c.limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
      ::_exit(write_file_atomically(path, new_text, 0600, Durability::Synced) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(dir.file("managed"), fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.saved ? 0 : 1);
    EXPECT_TRUE(dir.read("managed/ust.txt") == (c.saved ? new_text : old_text))
        << "the file holds " << dir.read("managed/ust.txt").size() << " bytes";
    EXPECT_EQ(file_id(path), inode);
    EXPECT_EQ(names_in(dir.path() / "managed"), Names({"ust.txt"}));
  }
#endif
}

TEST(WriteFileAtomically, ReplacementKeepsTheModeWhereAsked) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no mode bits; the access control list a replacement keeps "
                  "is checked by NewFileGetsTheAccessListItsFolderGivesNewFiles";
#else
  test::TempDir dir;
  const std::string path = dir.file("brinkmoortest.jpg");
  dir.write("brinkmoortest.jpg", "old picture");
  const auto shared =
      kOwnerOnly | fs::perms::group_read | fs::perms::group_write | fs::perms::others_read;
  fs::permissions(path, shared);
  ASSERT_TRUE(
      write_file_atomically(path, "new picture", 0644, Durability::Unsynced, ExistingMode::Keep));
  EXPECT_EQ(dir.read("brinkmoortest.jpg"), "new picture");
  EXPECT_EQ(mode_of(path), shared);
  // A new file gets the mode given.
  fs::remove(path);
  ASSERT_TRUE(
      write_file_atomically(path, "new picture", 0644, Durability::Unsynced, ExistingMode::Keep));
  EXPECT_EQ(mode_of(path), kOwnerOnly | fs::perms::group_read | fs::perms::others_read);
#endif
}

// Only the superuser can give files to other owners and groups, so these cases need one.
TEST(WriteFileAtomically, FileOfAnotherUserOrGroupKeepsItsOwnerAndGroup) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program cannot give a file to another owner without a privilege "
                  "that administrators hold only elevated";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make files of other owners";
  test::TempDir dir;
  const std::string path = dir.file("ust.txt");
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;

  // Another user's file that this user may not write by its bits: left untouched.
  dir.write("ust.txt", "old\r\n");
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNoGroup), 0);
  fs::permissions(path, kOwnerOnly | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(write_file_atomically(path, "new\r\n", 0600, Durability::Synced));
  EXPECT_EQ(dir.read("ust.txt"), "old\r\n");
  EXPECT_EQ(owner_of(path), kNobody);

  // One that everybody may write: rewritten, still that user's and group's, with its mode.
  const auto everybody = kOwnerOnly | fs::perms::group_read | fs::perms::group_write |
                         fs::perms::others_read | fs::perms::others_write;
  fs::permissions(path, everybody);
  ASSERT_TRUE(write_file_atomically(path, "new\r\n", 0600, Durability::Synced));
  EXPECT_EQ(dir.read("ust.txt"), "new\r\n");
  EXPECT_EQ(owner_of(path), kNobody);
  EXPECT_EQ(group_of(path), kNoGroup);
  EXPECT_EQ(mode_of(path), everybody);

  // A file of this user in another group: the replacement gets that group.
  ASSERT_EQ(::chown(path.c_str(), ::geteuid(), kNoGroup), 0);
  fs::permissions(path, kOwnerOnly | fs::perms::group_read);
  ASSERT_TRUE(
      write_file_atomically(path, "newer\r\n", 0600, Durability::Synced, ExistingMode::Keep));
  EXPECT_EQ(dir.read("ust.txt"), "newer\r\n");
  EXPECT_EQ(owner_of(path), ::geteuid());
  EXPECT_EQ(group_of(path), kNoGroup);
  EXPECT_EQ(mode_of(path), kOwnerOnly | fs::perms::group_read);
  EXPECT_EQ(names_in(dir.path()), Names({"ust.txt"}));
#endif
}

TEST(AtomicFileWriter, TemporaryFileIsPrivateAndNamedForItsWriter) {
  test::TempDir dir;
  const std::string target = dir.file("brinkmoortest.jpg");
  AtomicFileWriter writer(target, 0644, Durability::Unsynced);
  ASSERT_NE(writer.file(), nullptr);
  const std::string prefix = target + ".tmp-" + std::to_string(process_id()) + "-";
  ASSERT_EQ(writer.temp_path().rfind(prefix, 0), 0u) << writer.temp_path();
  EXPECT_EQ(writer.temp_path().size(), prefix.size() + 6);
#ifdef _WIN32
  // While it is written this user's other programs may read it (a downloaded page is checked
  // by name before it replaces the target), but none may write or remove it.
  const auto open_for = [&](DWORD access) {
    return ::CreateFileW(wide(writer.temp_path()).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE reader = open_for(GENERIC_READ);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);
  for (const DWORD access : {DWORD{GENERIC_WRITE}, DWORD{DELETE}}) {
    const HANDLE other = open_for(access);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << access;
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_SHARING_VIOLATION}) << access;
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
  }
#else
  // While it is written only its owner may read it; it gets its own mode with the rename.
  EXPECT_EQ(mode_of(writer.temp_path()), kOwnerOnly);
#endif
  std::fputs("picture", writer.file());
  ASSERT_TRUE(writer.commit());
  expect_mode(target, kOwnerOnly | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(names_in(dir.path()), Names({"brinkmoortest.jpg"}));
}

#ifndef _WIN32
// A process id that no process has any more.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}
#endif

TEST(AtomicFileWriter, LeftoversOfWritersThatEndedAreRemovedBeforeTheNextWrite) {
  test::TempDir dir;
#ifdef _WIN32
  SelfProcess ended(L"", /*suspended=*/true);
  SelfProcess alive(L"", /*suspended=*/true);
  ASSERT_TRUE(ended.started() && alive.started());
  ASSERT_TRUE(ended.kill());
  const std::string dead = std::to_string(ended.pid());
  const std::string running = std::to_string(alive.pid());
#else
  const std::string dead = std::to_string(ended_process());
  const std::string running = std::to_string(::getppid());  // whoever started the tests
#endif
  const std::string self = std::to_string(process_id());
  // A writer of this process that is still open keeps its file.
  AtomicFileWriter open_writer(dir.file("dane.html"), 0644, Durability::Unsynced);
  ASSERT_NE(open_writer.file(), nullptr);
  const std::string open_temp = test::TempDir::utf8(path_of(open_writer.temp_path()).filename());

  struct Case {
    std::string name;
    bool removed;
    int64_t age = 0;  // seconds since its last change
  };
  const std::vector<Case> cases = {
      {"ust.txt.tmp-" + dead + "-Ab3xYz", true},
      // Another file's: its own writer clears it. A user's file of such a name is left too.
      {"brinkmoortest.jpg.tmp-" + dead + "-000000", false},
      {"holiday.jpg.tmp-4000001-abcdef", false},
      {"notes.txt.tmp-4000002-backup", false},
      {"xust.txt.tmp-" + dead + "-Ab3xYz", false},
      {"ust.txt.tmp-" + dead + "-Ab3-Yz", false},   // mkstemp makes letters and digits only
      {"ust.txt.tmp-0" + dead + "-Ab3xYz", false},  // nor does a process id start with 0
      {"ust.txt.tmp-" + self + "-k9k9k9", true},    // an earlier run that had this process's id
      {"ust.txt.tmp-" + running + "-Ab3xYz", false},
      {"ust.txt.tmp-QwErTy", true, 7200},  // an older version's, long done
      {"ust.txt.tmp-QwErTz", false, 60},   // an older version's, maybe still being written
      {"other.txt.tmp-QwErTy", false, 7200},
      {"notes.tmp-backup", false, 7200},
      {"ust.txt.tmp-" + dead + "-Ab3xY", false},
      {"ust.txt.tmp-" + dead + "-Ab3xYz.bak", false},
      {"ust.txt.tmp--Ab3xYz", false},
      {".tmp-" + dead + "-Ab3xYz", false},
  };
  for (const Case& c : cases) {
    dir.write(c.name, "haslo");
    ASSERT_TRUE(set_file_mtime(dir.file(c.name), now_seconds() - c.age));
  }
  dir.mkdir("folder.tmp-" + dead + "-Ab3xYz");  // not a file: not ours
  // Not even under the target's own name: a folder, or a link, is never removed.
  dir.write("ust.txt.tmp-" + dead + "-F0lder/inside", "the user's");
#ifndef _WIN32
  // (Windows programs make no links without a privilege.)
  fs::create_symlink("ust.txt", dir.file("ust.txt.tmp-" + dead + "-L1nk00"));
#endif

  // What is left in the way is told, once.
  Names told;
  set_stray_temp_name_notice([&told](const std::string& path) { told.push_back(path); });
  ASSERT_TRUE(write_file_atomically(dir.file("ust.txt"), "en\r\n", 0600, Durability::Synced));

  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(path_of(dir.file(c.name))), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(path_of(dir.file(open_temp))));
  EXPECT_TRUE(fs::is_directory(path_of(dir.file("folder.tmp-" + dead + "-Ab3xYz"))));
  EXPECT_EQ(dir.read("ust.txt.tmp-" + dead + "-F0lder/inside"), "the user's");
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(dir.file("ust.txt.tmp-" + dead + "-L1nk00")));
#endif
  EXPECT_EQ(dir.read("ust.txt"), "en\r\n");

  // Writing what the file already holds clears the leftovers all the same.
  dir.write("ust.txt.tmp-" + dead + "-Zz9Zz9", "haslo");
  ASSERT_TRUE(write_file_atomically(dir.file("ust.txt"), "en\r\n", 0600, Durability::Synced));
  EXPECT_FALSE(fs::exists(path_of(dir.file("ust.txt.tmp-" + dead + "-Zz9Zz9"))));
  set_stray_temp_name_notice(nullptr);
  std::sort(told.begin(), told.end());
#ifdef _WIN32
  EXPECT_EQ(told, Names({dir.file("ust.txt.tmp-" + dead + "-F0lder")}));
#else
  EXPECT_EQ(told, Names({dir.file("ust.txt.tmp-" + dead + "-F0lder"),
                         dir.file("ust.txt.tmp-" + dead + "-L1nk00")}));
#endif
}

TEST(AtomicFileWriter, KilledWriterLeavesAFileThatTheNextRunRemoves) {
  test::TempDir dir;
  const std::string target = dir.file("ust.txt");
#ifdef _WIN32
  // Another run of this program writes the file, and is killed halfway (see kIsKilledWriter).
  SelfProcess writer(kKilledWriterArgument + wide(target), /*suspended=*/false);
  ASSERT_TRUE(writer.started());
  const uint64_t child = writer.pid();
  const std::string prefix = "ust.txt.tmp-" + std::to_string(child) + "-";
  const auto has_written = [&dir, &prefix] {
    for (const auto& e : fs::directory_iterator(dir.path())) {
      std::error_code ec;
      if (test::TempDir::utf8(e.path().filename()).rfind(prefix, 0) == 0 && e.file_size(ec) > 0)
        return true;
    }
    return false;
  };
  for (int wait = 0; wait < 300 && !has_written(); ++wait) sleep_ms(100);
  ASSERT_TRUE(has_written()) << "the writer wrote nothing within 30 s";
  ASSERT_TRUE(writer.kill());
#else
  const pid_t child = ::fork();
  if (child == 0) {
    AtomicFileWriter writer(target, 0600, Durability::Synced);
    if (writer.file() != nullptr) {
      std::fputs("en\r\nftp.host\r\nuser\r\nhaslo\r\n", writer.file());
      std::fflush(writer.file());
    }
    ::raise(SIGKILL);  // no destructor runs, as when the run is killed
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
#endif
  const Names left = names_in(dir.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("ust.txt.tmp-" + std::to_string(child) + "-", 0), 0u) << left[0];
  expect_mode(dir.file(left[0]), kOwnerOnly);  // it holds the password

  // A user's files of similar names stay.
  const Names similar = {"ust.txt.tmp-" + std::to_string(child) + "-my-copy",
                         "ust.txt.tmp-" + std::to_string(child) + "-Ab3xYz.bak", "UST.TXT.bak"};
  for (const std::string& name : similar) dir.write(name, "the user's");
  ASSERT_TRUE(write_file_atomically(target, "en\r\n", 0600, Durability::Synced));
  Names expected = similar;
  expected.push_back("ust.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
}

// Which names are the temporary files of a target: the exact form the writer makes, of that
// target's own name, and nothing else.
TEST(TempNames, OnlyTheExactNamesOfTheTargetAreItsTemporaryFiles) {
  using Kind = TempName::Kind;
  EXPECT_EQ(temp_name_prefix("ust.txt", 4242), "ust.txt.tmp-4242-");
  const struct {
    const char* entry;
    Kind kind;
    uint64_t writer;
  } cases[] = {
      {"ust.txt.tmp-4242-Ab3xYz", Kind::Writer, 4242},
      {"ust.txt.tmp-1-000000", Kind::Writer, 1},
      {"ust.txt.tmp-4294967295-zzzzzz", Kind::Writer, 4294967295},
      {"ust.txt.tmp-Ab3xYz", Kind::OldStyle, 0},
      {"ust.txt.tmp-123456", Kind::OldStyle, 0},
      {"ust.txt", Kind::None, 0},
      {"ust.txt.tmp-", Kind::None, 0},
      {"ust.txt.tmp-4242-", Kind::None, 0},
      {"ust.txt.tmp-4242-Ab3xY", Kind::None, 0},       // five random characters
      {"ust.txt.tmp-4242-Ab3xYzz", Kind::None, 0},     // seven
      {"ust.txt.tmp-4242-Ab3xYz.bak", Kind::None, 0},  // something after them
      {"ust.txt.tmp-4242-Ab3-Yz", Kind::None, 0},      // not mkstemp's alphabet
      {"ust.txt.tmp-4242-Ab3\xc4\x85Y", Kind::None, 0},
      {"ust.txt.tmp--Ab3xYz", Kind::None, 0},       // no process id
      {"ust.txt.tmp-04242-Ab3xYz", Kind::None, 0},  // not as a number is written
      {"ust.txt.tmp-+4242-Ab3xYz", Kind::None, 0},
      {"ust.txt.tmp-42x42-Ab3xYz", Kind::None, 0},
      {"ust.txt.tmp-12345678901-Ab3xYz", Kind::None, 0},  // no process has such an id
      {"ust.txt.tmp_4242-Ab3xYz", Kind::None, 0},
      {"UST.TXT.tmp-4242-Ab3xYz", Kind::None, 0},  // another file, where case counts
      {"xust.txt.tmp-4242-Ab3xYz", Kind::None, 0},
      {"st.txt.tmp-4242-Ab3xYz", Kind::None, 0},
      {"ust.txt.tmp-4242-Ab3xYz.tmp-4242-Ab3xYz", Kind::None, 0},
      {"notes.txt.tmp-4000002-backup", Kind::None, 0},
      {"holiday.jpg.tmp-4000001-abcdef", Kind::None, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const TempName name = temp_name_of(c.entry, "ust.txt");
    EXPECT_EQ(name.kind, c.kind);
    EXPECT_EQ(name.writer, c.writer);
  }
  // Each target has its own.
  EXPECT_EQ(temp_name_of("notes.txt.tmp-4000002-backup", "notes.txt").kind, Kind::Writer);
  EXPECT_EQ(temp_name_of("holiday.jpg.tmp-4000001-abcdef", "holiday.jpg").writer, 4000001u);
  EXPECT_EQ(temp_name_of(".tmp-4242-Ab3xYz", "").kind, Kind::None);
}

TEST(PathInfo, OneLookTellsKindSizeAndTime) {
  test::TempDir dir;
  dir.write("a.txt", "12345");
  const auto file = path_info(dir.file("a.txt"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->exists && file->is_regular && !file->is_directory);
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(file->mtime_ns / 1000000000, file_mtime(dir.file("a.txt")));
  const auto folder = path_info(dir.dir());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->exists && folder->is_directory && !folder->is_regular);
  const auto missing = path_info(dir.file("none/x"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->exists);
  EXPECT_EQ(file_mtime(dir.file("none/x")), 0);

  // Times before and after 2038, and before 1970.
  for (const int64_t seconds : {int64_t{1000000000}, int64_t{4102444800}, int64_t{-86400}}) {
    ASSERT_TRUE(set_file_mtime(dir.file("a.txt"), seconds));
    EXPECT_EQ(file_mtime(dir.file("a.txt")), seconds);
    EXPECT_EQ(path_info(dir.file("a.txt"))->mtime_ns, seconds * 1000000000);
  }
}

// Windows takes some names for devices in every folder, with or without an extension, and a colon
// after a file's name for one of its alternate data streams. Neither is ever read (CON waits for
// the keyboard, COM1 for a modem), written, or made a temporary file beside; nor is anything
// reached through the device namespaces.
TEST(Files, DeviceNamesAndStreamsAreNeverReadNorWritten) {
#ifndef _WIN32
  GTEST_SKIP() << "Linux has no device names in every folder and no alternate data streams";
#else
  test::TempDir dir;
  dir.write("ust.txt", "old\r\n");
  dir.mkdir("sub");
  const std::string names[] = {
      "CON",
      "NUL",
      "nul.txt",
      "Con .log",
      "AUX",
      "PRN.txt",
      "COM1",
      "com9.ini",
      "LPT1",
      "lpt3.txt.bak",
      "CONIN$",
      "COM\xc2\xb9",  // COM¹
      dir.file("sub/NUL"),
      dir.file("sub/COM1.txt"),
      dir.file("sub") + "\\aux",
      "\\\\.\\NUL",
      "//./CON",
      "\\\\?\\" + dir.file("ust.txt"),
      dir.file("ust.txt:stream"),
      dir.file("ust.txt::$DATA"),
      dir.file("ust.txt:stream:$DATA"),
      dir.file("sub:stream"),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read_file(name, 1024));
    OpenFailure failure = OpenFailure::None;
    std::FILE* file = open_regular_file(name, 1024, LinkPolicy::Follow, &failure);
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) std::fclose(file);
    EXPECT_EQ(failure, OpenFailure::Other);
    const std::optional<PathInfo> info = path_info(name);
    EXPECT_FALSE(info && info->is_regular);
    for (const ExistingMode existing : {ExistingMode::Set, ExistingMode::Keep})
      EXPECT_FALSE(write_file_atomically(name, "new\r\n", 0644, Durability::Unsynced, existing));
    AtomicFileWriter writer(name, 0644, Durability::Unsynced);
    EXPECT_EQ(writer.file(), nullptr);
    EXPECT_FALSE(writer.commit());
  }
  EXPECT_EQ(dir.read("ust.txt"), "old\r\n");
  EXPECT_EQ(names_in(dir.path()), Names({"sub", "ust.txt"}));
  EXPECT_EQ(names_in(dir.path() / "sub"), Names());
#endif
}

// A file that another program holds open without letting others in (an editor, a backup tool)
// is neither read nor replaced: it is there, and it keeps its bytes. One that others may read
// but not change is read, and still not replaced.
TEST(Files, FileLockedByAnotherHandleIsNotReplaced) {
#ifndef _WIN32
  GTEST_SKIP() << "a Linux program's open file locks nobody out";
#else
  test::TempDir dir;
  const std::string path = dir.file("ust.txt");
  dir.write("ust.txt", "old\r\n");
  const struct {
    const char* what;
    DWORD share;
    bool readable;
  } cases[] = {
      {"held for nobody else", 0, false},
      {"held for others to read", FILE_SHARE_READ, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HANDLE lock = ::CreateFileW(wide(path).c_str(), GENERIC_READ, c.share, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_file(path, 1024).has_value(), c.readable);
    OpenFailure failure = OpenFailure::None;
    std::FILE* file = open_regular_file(path, 1024, LinkPolicy::Follow, &failure);
    EXPECT_EQ(file != nullptr, c.readable);
    if (file != nullptr) std::fclose(file);
    EXPECT_EQ(failure, c.readable ? OpenFailure::None : OpenFailure::Other);
    for (const ExistingMode existing : {ExistingMode::Set, ExistingMode::Keep})
      EXPECT_FALSE(write_file_atomically(path, "new\r\n", 0600, Durability::Synced, existing));
    ::CloseHandle(lock);
    EXPECT_EQ(dir.read("ust.txt"), "old\r\n");
    EXPECT_EQ(names_in(dir.path()), Names({"ust.txt"}));
  }
#endif
}

// ust.txt holds a password. On Windows who may read a file is its access control list: a new
// file gets what its folder gives new files, which in the user's own folders names only the user
// (and the system). A settings file replaced with ExistingMode::Set gets that list as well, a
// picture replaced with ExistingMode::Keep keeps its own.
TEST(Files, NewFileGetsTheAccessListItsFolderGivesNewFiles) {
#ifndef _WIN32
  GTEST_SKIP() << "Linux says who may read a file by its mode (SavedFileIsReadableByItsOwnerOnly)";
#else
  test::TempDir dir;
  dir.mkdir("profile");
  const std::string folder = dir.file("profile");
  const std::wstring user = user_sid();
  ASSERT_FALSE(user.empty());
  // As a folder of the user's profile: the user and SYSTEM, passed on to files and folders.
  const std::wstring own_folder = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + user + L")";
  ASSERT_TRUE(set_access_list(folder, own_folder));
  if (access_list_of(folder) != own_folder)
    GTEST_SKIP() << "this system keeps no access control lists of its own (Wine makes them "
                    "from the Unix mode bits): got "
                 << test::TempDir::utf8(access_list_of(folder));
  const std::wstring inherited = L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;" + user + L")";

  const std::string settings = dir.file("profile/ust.txt");
  ASSERT_TRUE(write_file_atomically(settings, "haslo\r\n", 0600, Durability::Synced));
  EXPECT_EQ(access_list_of(settings), inherited);

  // Shared with everybody by hand: replaced, narrowed again.
  const std::wstring shared = L"D:P(A;;FA;;;" + user + L")(A;;FR;;;WD)";
  ASSERT_TRUE(set_access_list(settings, shared));
  ASSERT_TRUE(write_file_atomically(settings, "nowe\r\n", 0600, Durability::Synced));
  EXPECT_EQ(access_list_of(settings), inherited);
  EXPECT_EQ(dir.read("profile/ust.txt"), "nowe\r\n");

  // A picture shared the same way keeps its list.
  const std::string picture = dir.file("profile/brinkmoortest.jpg");
  dir.write("profile/brinkmoortest.jpg", "old picture");
  ASSERT_TRUE(set_access_list(picture, shared));
  ASSERT_TRUE(write_file_atomically(picture, "new picture", 0644, Durability::Unsynced,
                                    ExistingMode::Keep));
  EXPECT_EQ(access_list_of(picture), shared);
  EXPECT_EQ(dir.read("profile/brinkmoortest.jpg"), "new picture");
  EXPECT_EQ(names_in(dir.path() / "profile"), Names({"brinkmoortest.jpg", "ust.txt"}));
#endif
}

// File names with Polish letters, in UTF-8 and in Windows-1250 (an older copy's), are written,
// read and listed. Linux keeps a name's bytes; Windows keeps names as UTF-16, where a
// Windows-1250 name is read as such, both forms name the same file, and a name lists in
// Windows-1250 where the code page has its letters (as older copies wrote names), else in UTF-8.
TEST(Files, PolishFileNamesRoundTrip) {
  test::TempDir dir;
  const std::string utf8_name = "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85.txt";
  const std::string cp1250_name = "t\xb3o \xbf\xf3\xb3w.txt";
  const std::string cp1250_as_utf8 = "t\xc5\x82o \xc5\xbc\xc3\xb3\xc5\x82w.txt";
  ASSERT_TRUE(write_file_atomically(dir.dir() + utf8_name, "utf-8\r\n", 0600, Durability::Synced));
  ASSERT_TRUE(write_file_atomically(dir.dir() + cp1250_name, "1250\r\n", 0600, Durability::Synced));
  EXPECT_EQ(read_file(dir.dir() + utf8_name, 1024), "utf-8\r\n");
  EXPECT_EQ(read_file(dir.dir() + cp1250_name, 1024), "1250\r\n");
  // Written again with the same bytes: nothing to do, found under the same name.
  ASSERT_TRUE(write_file_atomically(dir.dir() + cp1250_name, "1250\r\n", 0600, Durability::Synced));

  const auto listing = list_directory(dir.dir());
  ASSERT_TRUE(listing);
  Names listed;
  for (const DirEntry& e : *listing) {
    if (e.name == "." || e.name == "..") {
      EXPECT_TRUE(e.is_directory);
      continue;
    }
    EXPECT_FALSE(e.is_directory) << e.name;
    listed.push_back(e.name);
    // What the listing names opens.
    EXPECT_TRUE(read_file(dir.dir() + e.name, 1024)) << e.name;
  }
  std::sort(listed.begin(), listed.end());
#ifdef _WIN32
  const std::string utf8_name_in_cp1250 = "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9.txt";
  Names expected = {utf8_name_in_cp1250, cp1250_name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(read_file(dir.dir() + cp1250_as_utf8, 1024), "1250\r\n");
  // The system sees the letters themselves.
  EXPECT_TRUE(fs::exists(dir.path() / L"t\u0142o \u017c\u00f3\u0142w.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / L"Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105.txt"));
#else
  Names expected = {utf8_name, cp1250_name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
#endif
}

// Windows takes '/' and '\' alike; names are split at both.
TEST(Files, BothSeparatorsName) {
#ifndef _WIN32
  GTEST_SKIP() << "on Linux '\\' is a character of a name";
#else
  test::TempDir dir;
  dir.mkdir("a/b");
  const std::string root = test::TempDir::utf8(dir.path());
  ASSERT_TRUE(write_file_atomically(root + "/a\\b/ust.txt", "en\r\n", 0600, Durability::Synced));
  EXPECT_EQ(dir.read("a/b/ust.txt"), "en\r\n");
  for (const std::string& path : {root + "\\a\\b\\ust.txt", root + "/a/b/ust.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(read_file(path, 1024), "en\r\n");
    EXPECT_TRUE(path_info(path)->is_regular);
    // A writer's temporary file lies beside it, whichever separator came last.
    AtomicFileWriter writer(path, 0600, Durability::Unsynced);
    ASSERT_NE(writer.file(), nullptr);
    EXPECT_EQ(path_of(writer.temp_path()).parent_path(), dir.path() / "a" / "b");
  }
  for (const std::string& folder : {root + "/a/b", root + "\\a\\b\\", root + "/a\\b/"}) {
    SCOPED_TRACE(folder);
    const auto listing = list_directory(folder);
    ASSERT_TRUE(listing);
    EXPECT_TRUE(std::any_of(listing->begin(), listing->end(),
                            [](const DirEntry& e) { return e.name == "ust.txt"; }));
  }
  EXPECT_EQ(names_in(dir.path() / "a" / "b"), Names({"ust.txt"}));
#endif
}

// A file for a library that reads only named files: the bytes, under the writers' naming rule
// in the temporary folder, readable through the C library, gone with the object.
TEST(ScratchFile, HoldsTheBytesWhileItLives) {
  std::string path;
  {
    const ScratchFile scratch("brinkmoor-files-test", "ssh-ed25519\n");
    path = scratch.path();
    ASSERT_FALSE(path.empty());
    const fs::path file = path_of(path);
    EXPECT_EQ(file.parent_path(), path_of(temp_directory()));
    const std::string prefix = "brinkmoor-files-test.tmp-" + std::to_string(process_id()) + "-";
    const std::string name = test::TempDir::utf8(file.filename());
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.size(), prefix.size() + 6);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char bytes[64] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, in), 12u);
    std::fclose(in);
    EXPECT_STREQ(bytes, "ssh-ed25519\n");
#ifdef _WIN32
    // Nobody changes or removes it meanwhile.
    EXPECT_FALSE(::DeleteFileW(file.c_str()));
    const HANDLE writer = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
#else
    EXPECT_EQ(mode_of(path), kOwnerOnly);
#endif
  }
  EXPECT_FALSE(fs::exists(path_of(path)));
}

}  // namespace
}  // namespace brinkmoor
