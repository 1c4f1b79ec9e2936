#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

fs::perms mode_of(const std::string& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}
ino_t inode_of(const std::string& path) {
  return stat_of(path).st_ino;
}
uid_t owner_of(const std::string& path) {
  return stat_of(path).st_uid;
}
gid_t group_of(const std::string& path) {
  return stat_of(path).st_gid;
}

using Names = std::vector<std::string>;
// The names in a folder, sorted.
Names names_in(const fs::path& folder) {
  Names names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomically, ReplacesOnlyWhatDiffers) {
  test::TempDir dir;
  const std::string path = dir.file("ust.txt");
  ASSERT_TRUE(write_file_atomically(path, "a\r\nb\r\n", 0600, Durability::Synced));
  EXPECT_EQ(dir.read("ust.txt"), "a\r\nb\r\n");
  EXPECT_EQ(mode_of(path), kOwnerOnly);

  // Same bytes and mode: the file is not touched (a hard link shows it is the same file).
  const std::string alias = dir.file("alias");
  fs::create_hard_link(path, alias);
  const auto before = fs::last_write_time(path);
  ASSERT_TRUE(write_file_atomically(path, "a\r\nb\r\n", 0600, Durability::Synced));
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  EXPECT_EQ(fs::last_write_time(path), before);

  // Different bytes of the same length, a longer and a shorter text, an empty one.
  for (const std::string text : {"a\r\nc\r\n", "a\r\nb\r\nc\r\n", "a", ""}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(write_file_atomically(path, text, 0600, Durability::Synced));
    EXPECT_EQ(dir.read("ust.txt"), text);
  }
  EXPECT_EQ(fs::hard_link_count(path), 1u);  // replaced, the alias keeps the old bytes
  EXPECT_EQ(dir.read("alias"), "a\r\nb\r\n");
}

TEST(WriteFileAtomically, SameBytesUnderAWiderModeAreNarrowed) {
  test::TempDir dir;
  const std::string path = dir.file("ust.txt");
  dir.write("ust.txt", "haslo\r\n");
  fs::permissions(path, kOwnerOnly | fs::perms::group_read | fs::perms::others_read);
  const auto inode = inode_of(path);
  ASSERT_TRUE(write_file_atomically(path, "haslo\r\n", 0600, Durability::Synced));
  EXPECT_EQ(mode_of(path), kOwnerOnly);
  EXPECT_EQ(dir.read("ust.txt"), "haslo\r\n");
  EXPECT_EQ(inode_of(path), inode);
}

TEST(WriteFileAtomically, FailureKeepsTheOldFileAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  EXPECT_FALSE(write_file_atomically(dir.file("missing/out.jpg"), "x", 0644, Durability::Unsynced));
  // A folder in the file's place is never replaced.
  dir.mkdir("out.jpg");
  EXPECT_FALSE(write_file_atomically(dir.file("out.jpg"), "x", 0644, Durability::Unsynced));
  EXPECT_TRUE(fs::is_directory(dir.file("out.jpg")));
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
}

// A file the user may not write stays as it is, even for the superuser, who could.
TEST(WriteFileAtomically, ReadOnlyFileIsLeftUntouched) {
  test::TempDir dir;
  const std::string path = dir.file("ust.txt");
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
    const auto inode = inode_of(path);
    for (const ExistingMode existing : {ExistingMode::Set, ExistingMode::Keep}) {
      EXPECT_FALSE(write_file_atomically(path, "new\r\n", 0600, Durability::Synced, existing));
      EXPECT_EQ(dir.read("ust.txt"), "old\r\n");
      EXPECT_EQ(mode_of(path), mode);
      EXPECT_EQ(inode_of(path), inode);
    }
    // What it already holds needs no writing: no failure, and the mode stays as its owner set it.
    EXPECT_TRUE(write_file_atomically(path, "old\r\n", 0600, Durability::Synced));
    EXPECT_EQ(mode_of(path), mode);
    fs::permissions(path, fs::perms::owner_all);
  }
  EXPECT_EQ(names_in(dir.path()), Names({"ust.txt"}));
}

TEST(WriteFileAtomically, FolderWithoutNewFilesGetsTheFileRewrittenInPlace) {
  test::TempDir dir;
  dir.mkdir("managed");
  const std::string path = dir.file("managed/ust.txt");
  dir.write("managed/ust.txt", "line one\r\nline two\r\n");
  fs::permissions(path, kOwnerOnly | fs::perms::group_read | fs::perms::others_read);
  // The folder's bits say that this user makes no files there: no temporary file can be made.
  fs::permissions(dir.file("managed"), fs::perms::owner_read | fs::perms::owner_exec);
  const auto inode = inode_of(path);
  for (const std::string& text :
       {std::string("a longer text than before\r\n\r\n"), std::string("x"), std::string()}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(write_file_atomically(path, text, 0600, Durability::Synced));
    EXPECT_EQ(dir.read("managed/ust.txt"), text);
    EXPECT_EQ(inode_of(path), inode);  // the same file, rewritten
    EXPECT_EQ(mode_of(path), kOwnerOnly);
  }
  // Without a file to rewrite nothing can be saved there.
  EXPECT_FALSE(write_file_atomically(dir.file("managed/new.txt"), "x", 0600, Durability::Synced));
  fs::permissions(dir.file("managed"), fs::perms::owner_all);
  EXPECT_EQ(names_in(dir.path() / "managed"), Names({"ust.txt"}));
}

// On a full disk the in-place rewrite fails before it changes a byte: the room for the new text
// is taken first, and the file is cut only once the new text is in. A child process whose file
// size limit ends inside the new text stands in for the full disk: writing or reserving beyond
// the limit fails (EFBIG) as it would with ENOSPC.
TEST(WriteFileAtomically, InPlaceRewriteWithoutRoomLeavesTheOldFileWhole) {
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
    const auto inode = inode_of(path);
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
    EXPECT_EQ(inode_of(path), inode);
    EXPECT_EQ(names_in(dir.path() / "managed"), Names({"ust.txt"}));
  }
}

TEST(WriteFileAtomically, ReplacementKeepsTheModeWhereAsked) {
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
}

// Only the superuser can give files to other owners and groups, so these cases need one.
TEST(WriteFileAtomically, FileOfAnotherUserOrGroupKeepsItsOwnerAndGroup) {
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
}

TEST(AtomicFileWriter, TemporaryFileIsPrivateAndNamedForItsWriter) {
  test::TempDir dir;
  const std::string target = dir.file("brinkmoortest.jpg");
  AtomicFileWriter writer(target, 0644, Durability::Unsynced);
  ASSERT_NE(writer.file(), nullptr);
  const std::string prefix = target + ".tmp-" + std::to_string(::getpid()) + "-";
  ASSERT_EQ(writer.temp_path().rfind(prefix, 0), 0u) << writer.temp_path();
  EXPECT_EQ(writer.temp_path().size(), prefix.size() + 6);
  // While it is written only its owner may read it; it gets its own mode with the rename.
  EXPECT_EQ(mode_of(writer.temp_path()), kOwnerOnly);
  std::fputs("picture", writer.file());
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(mode_of(target), kOwnerOnly | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(names_in(dir.path()), Names({"brinkmoortest.jpg"}));
}

// A process id that no process has any more.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(AtomicFileWriter, LeftoversOfWritersThatEndedAreRemovedBeforeTheNextWrite) {
  test::TempDir dir;
  const std::string dead = std::to_string(ended_process());
  const std::string running = std::to_string(::getppid());  // whoever started the tests
  const std::string self = std::to_string(::getpid());
  // A writer of this process that is still open keeps its file.
  AtomicFileWriter open_writer(dir.file("dane.html"), 0644, Durability::Unsynced);
  ASSERT_NE(open_writer.file(), nullptr);
  const std::string open_temp = fs::path(open_writer.temp_path()).filename().string();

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
  fs::create_symlink("ust.txt", dir.file("ust.txt.tmp-" + dead + "-L1nk00"));

  // What is left in the way is told, once.
  Names told;
  set_stray_temp_name_notice([&told](const std::string& path) { told.push_back(path); });
  ASSERT_TRUE(write_file_atomically(dir.file("ust.txt"), "en\r\n", 0600, Durability::Synced));

  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.file(c.name)), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(dir.file(open_temp)));
  EXPECT_TRUE(fs::is_directory(dir.file("folder.tmp-" + dead + "-Ab3xYz")));
  EXPECT_EQ(dir.read("ust.txt.tmp-" + dead + "-F0lder/inside"), "the user's");
  EXPECT_TRUE(fs::is_symlink(dir.file("ust.txt.tmp-" + dead + "-L1nk00")));
  EXPECT_EQ(dir.read("ust.txt"), "en\r\n");

  // Writing what the file already holds clears the leftovers all the same.
  dir.write("ust.txt.tmp-" + dead + "-Zz9Zz9", "haslo");
  ASSERT_TRUE(write_file_atomically(dir.file("ust.txt"), "en\r\n", 0600, Durability::Synced));
  EXPECT_FALSE(fs::exists(dir.file("ust.txt.tmp-" + dead + "-Zz9Zz9")));
  set_stray_temp_name_notice(nullptr);
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, Names({dir.file("ust.txt.tmp-" + dead + "-F0lder"),
                         dir.file("ust.txt.tmp-" + dead + "-L1nk00")}));
}

TEST(AtomicFileWriter, KilledWriterLeavesAFileThatTheNextRunRemoves) {
  test::TempDir dir;
  const std::string target = dir.file("ust.txt");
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
  const Names left = names_in(dir.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("ust.txt.tmp-" + std::to_string(child) + "-", 0), 0u) << left[0];
  EXPECT_EQ(mode_of(dir.file(left[0])), kOwnerOnly) << "it holds the password";

  ASSERT_TRUE(write_file_atomically(target, "en\r\n", 0600, Durability::Synced));
  EXPECT_EQ(names_in(dir.path()), Names({"ust.txt"}));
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
}

}  // namespace
}  // namespace brinkmoor
