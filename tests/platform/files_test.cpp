#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;
using Durability = AtomicFileWriter::Durability;

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

fs::perms mode_of(const std::string& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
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

TEST(WriteFileAtomically, SameBytesUnderAWiderModeOrALinkAreReplaced) {
  test::TempDir dir;
  const std::string path = dir.file("ust.txt");
  dir.write("ust.txt", "haslo\r\n");
  fs::permissions(path, kOwnerOnly | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(write_file_atomically(path, "haslo\r\n", 0600, Durability::Synced));
  EXPECT_EQ(mode_of(path), kOwnerOnly);
  EXPECT_EQ(dir.read("ust.txt"), "haslo\r\n");

  // A link to a file with the same bytes becomes a file of its own, as any save makes it.
  dir.write("elsewhere.txt", "haslo\r\n");
  fs::permissions(dir.file("elsewhere.txt"), kOwnerOnly);
  fs::remove(path);
  fs::create_symlink(dir.file("elsewhere.txt"), path);
  ASSERT_TRUE(write_file_atomically(path, "haslo\r\n", 0600, Durability::Synced));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_EQ(dir.read("ust.txt"), "haslo\r\n");
}

TEST(WriteFileAtomically, FailureKeepsTheOldFile) {
  test::TempDir dir;
  EXPECT_FALSE(write_file_atomically(dir.file("missing/out.jpg"), "x", 0644, Durability::Unsynced));
  // A folder in the file's place is never replaced.
  dir.mkdir("out.jpg");
  EXPECT_FALSE(write_file_atomically(dir.file("out.jpg"), "x", 0644, Durability::Unsynced));
  EXPECT_TRUE(fs::is_directory(dir.file("out.jpg")));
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
