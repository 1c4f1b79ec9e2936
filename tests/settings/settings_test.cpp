#include "settings/settings.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/encoding.h"
#include "platform/ui/memory_ui.h"
#include "settings/background_list.h"
#include "shell/app/actions.h"
#include "shell/app/context.h"
#include "shell/app/main_window.h"
#include "support/fifo.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

// What the system tells of a file itself, a link not followed: which file it is (its inode; on
// Windows its index on the volume), its owner (Windows owners are not compared here) and size.
struct FileIdentity {
  uint64_t id = 0;
  uint64_t owner = 0;
  uintmax_t size = 0;
};

FileIdentity identity_of(const std::string& path) {
  FileIdentity identity;
#ifdef _WIN32
  const HANDLE handle =
      ::CreateFileW(test::TempDir::name(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_TRUE(handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info))
      << path;
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  identity.id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = (static_cast<uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
#else
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  identity.id = st.st_ino;
  identity.owner = st.st_uid;
  identity.size = static_cast<uintmax_t>(st.st_size);
#endif
  return identity;
}

// MainWindow as start-up leaves it just before load_settings: open, with the background list
// filled from the graphics folder.
class SettingsTest : public ::testing::Test {
 protected:
  void open(std::unique_ptr<MemoryUi> ui = std::make_unique<MemoryUi>(),
            const std::vector<std::string>& backgrounds = {}) {
    ui_ = std::move(ui);
    ctx_.ui = ui_.get();
    ctx_.folder = WorkFolder(dir_.dir());
    ASSERT_TRUE(open_main_window(ctx_, /*hidden=*/true));
    ctx_.window_open = true;
    for (const auto& name : backgrounds) ui_->append(BackgroundList, name);
  }
  void write_settings(const std::string& bytes) { dir_.write("ust.txt", bytes); }
  std::string stored() const { return dir_.read("ust.txt"); }
  std::vector<std::string> script() const {
    std::vector<std::string> lines;
    for (int i = 0; i < ui_->count(ScriptEditor); ++i) lines.push_back(ui_->item(ScriptEditor, i));
    return lines;
  }
  fs::perms mode() const {
    return fs::status(dir_.path() / "ust.txt").permissions() & fs::perms::all;
  }
  static uint64_t inode_of(const std::string& path) { return identity_of(path).id; }

  test::TempDir dir_;
  std::unique_ptr<MemoryUi> ui_;
  AppContext ctx_;
};

std::string read_bytes(const std::string& path) {
  std::ifstream in(test::TempDir::name(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const std::vector<std::string> kPictures = {"las.png", "zamek.jpg", "brinkmoortest.jpg"};

// The file that the defaults of a fresh start write.
const std::string kDefaultFile = "en\r\n\r\n\r\n\r\n\r\n0\r\n1\r\n0\r\n2\r\n";

TEST_F(SettingsTest, FreshStartWithoutFileReportsAndKeepsDefaults) {
  open(std::make_unique<MemoryUi>(), kPictures);
  load_settings(ctx_);

  ASSERT_EQ(ui_->messages().size(), 1u);
  EXPECT_EQ(ui_->messages()[0].title, "Error!");
  EXPECT_EQ(ui_->messages()[0].text, "Unable to open config file!");
  EXPECT_EQ(ui_->count(FileTypeCombo), 1);
  EXPECT_EQ(ui_->item(FileTypeCombo, 0), "jpg file - lossy compression.");
  EXPECT_EQ(ui_->state(FileTypeCombo), 0);
  EXPECT_EQ(ui_->count(UploadMethodCombo), 1);
  EXPECT_EQ(ui_->item(UploadMethodCombo, 0), "through ftp protocol");
  EXPECT_EQ(ui_->state(UploadMethodCombo), 0);
  EXPECT_EQ(ui_->count(ColorsCombo), 3);
  EXPECT_EQ(ui_->item(ColorsCombo, 0), "8 bits - 256 colors");
  EXPECT_EQ(ui_->item(ColorsCombo, 1), "16 bits - 65536 colors");
  EXPECT_EQ(ui_->item(ColorsCombo, 2), "24 bits - 16m colors");
  EXPECT_EQ(ui_->state(ColorsCombo), 2);
  EXPECT_EQ(ui_->text(ColorsCombo), "24 bits - 16m colors");
  EXPECT_EQ(ui_->state(BackgroundList), -1);
  EXPECT_EQ(ui_->state(QualitySlider), 1);
  EXPECT_EQ(ui_->count(ScriptEditor), 0);
  EXPECT_EQ(ui_->text(StatusText), "Status.");

  // No file was there to lose: the defaults make the first one.
  save_settings(ctx_);
  EXPECT_EQ(stored(), kDefaultFile);
  EXPECT_EQ(ui_->messages().size(), 1u);
}

TEST_F(SettingsTest, FileWithOnlyEnChangesNoGadget) {
  write_settings("en\r\n");
  open(std::make_unique<MemoryUi>(), kPictures);
  load_settings(ctx_);
  EXPECT_TRUE(ui_->messages().empty());
  for (int field : {ServerField, UserField, PasswordField}) EXPECT_EQ(ui_->text(field), "");
  EXPECT_EQ(ui_->state(BackgroundList), -1);
  EXPECT_EQ(ui_->state(FileTypeCombo), 0);
  EXPECT_EQ(ui_->state(QualitySlider), 1);
  EXPECT_EQ(ui_->state(UploadMethodCombo), 0);
  EXPECT_EQ(ui_->state(ColorsCombo), 2);
  EXPECT_EQ(ui_->count(ScriptEditor), 0);
}

// Load, then save with nothing changed in between.
struct RoundTrip {
  const char* what;
  std::string file;
  std::string saved;  // empty: the same bytes as file
};

TEST_F(SettingsTest, LoadThenSaveWritesTheSameLinesAgain) {
  const std::string head = "en\r\nftp.host.pl\r\n jan kowalski \r\np@ss word\r\nzamek.jpg\r\n";
  const RoundTrip cases[] = {
      {"every line in use", head + "0\r\n7\r\n0\r\n1\r\n[getstat bw r3 1]\r\nNick: [nick]\r\n", ""},
      {"no script", head + "0\r\n10\r\n0\r\n0\r\n", ""},
      {"script with spaces and empty lines, an empty first line too",
       head + "0\r\n5\r\n0\r\n2\r\n\r\n  leading\r\ntrailing  \r\n\r\n\r\n  \r\nlast\r\n", ""},
      {"script ending in empty lines", head + "0\r\n5\r\n0\r\n2\r\nx\r\n\r\n\r\n", ""},
      {"a background that matches no entry comes back empty",
       "en\r\na\r\nb\r\nc\r\ngone.png\r\n0\r\n3\r\n0\r\n2\r\n",
       "en\r\na\r\nb\r\nc\r\n\r\n0\r\n3\r\n0\r\n2\r\n"},
      {"a background differing in case matches nothing",
       "en\r\n\r\n\r\n\r\nZAMEK.JPG\r\n0\r\n3\r\n0\r\n2\r\n",
       "en\r\n\r\n\r\n\r\n\r\n0\r\n3\r\n0\r\n2\r\n"},
      {"numbers come back as format_int writes them",
       "en\r\n\r\n\r\n\r\n\r\n+0\r\n  $A\r\n00\r\n1x\r\n",
       "en\r\n\r\n\r\n\r\n\r\n0\r\n10\r\n0\r\n1\r\n"},
      {"text that is no number reads 0", "en\r\n\r\n\r\n\r\n\r\nx\r\n4\r\n\r\nabc\r\n",
       "en\r\n\r\n\r\n\r\n\r\n0\r\n4\r\n0\r\n0\r\n"},
      {"drop-down indexes that are no entry come back as -1",
       "en\r\n\r\n\r\n\r\n\r\n5\r\n4\r\n1\r\n3\r\n",
       "en\r\n\r\n\r\n\r\n\r\n-1\r\n4\r\n-1\r\n-1\r\n"},
      {"no selection is kept", "en\r\n\r\n\r\n\r\n\r\n-1\r\n4\r\n-1\r\n-1\r\n", ""},
      {"slider 0 comes back as 1", "en\r\n\r\n\r\n\r\n\r\n0\r\n0\r\n0\r\n2\r\n",
       "en\r\n\r\n\r\n\r\n\r\n0\r\n1\r\n0\r\n2\r\n"},
      {"slider outside 1 to 10 comes back at the nearer end",
       "en\r\n\r\n\r\n\r\n\r\n0\r\n15\r\n0\r\n2\r\n",
       "en\r\n\r\n\r\n\r\n\r\n0\r\n10\r\n0\r\n2\r\n"},
      {"negative slider", "en\r\n\r\n\r\n\r\n\r\n0\r\n-7\r\n0\r\n2\r\n",
       "en\r\n\r\n\r\n\r\n\r\n0\r\n1\r\n0\r\n2\r\n"},
      {"numbers are taken in their low 32 bits",
       "en\r\n\r\n\r\n\r\n\r\n4294967296\r\n4294967301\r\n0\r\n8589934594\r\n",
       "en\r\n\r\n\r\n\r\n\r\n0\r\n5\r\n0\r\n2\r\n"},
      {"a file shorter than nine lines comes back with all nine", "en\r\nhost\r\nuser\r\n",
       "en\r\nhost\r\nuser\r\n\r\n\r\n0\r\n1\r\n0\r\n2\r\n"},
      {"a last line without a line break", "en\r\nhost\r\nuser\r\npass",
       "en\r\nhost\r\nuser\r\npass\r\n\r\n0\r\n1\r\n0\r\n2\r\n"},
      {"LF-only line ends", "en\nh\nu\np\nlas.png\n0\n9\n0\n1\nA\n\n  B\n",
       "en\r\nh\r\nu\r\np\r\nlas.png\r\n0\r\n9\r\n0\r\n1\r\nA\r\n\r\n  B\r\n"},
      {"CR-only line ends", "en\rh\ru\rp\rlas.png\r0\r9\r0\r1\rA\r\r  B\r",
       "en\r\nh\r\nu\r\np\r\nlas.png\r\n0\r\n9\r\n0\r\n1\r\nA\r\n\r\n  B\r\n"},
      {"mixed line ends", "en\nh\r\nu\rp\n\r\n0\r9\n0\r\n1\rA\n",
       "en\r\nh\r\nu\r\np\r\n\r\n0\r\n9\r\n0\r\n1\r\nA\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    dir.write("ust.txt", c.file);
    MemoryUi ui;
    AppContext ctx;
    ctx.ui = &ui;
    ctx.folder = WorkFolder(dir.dir());
    ASSERT_TRUE(open_main_window(ctx, true));
    ctx.window_open = true;
    for (const auto& name : kPictures) ui.append(BackgroundList, name);
    load_settings(ctx);
    save_settings(ctx);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(dir.read("ust.txt"), c.saved.empty() ? c.file : c.saved);
  }
}

TEST_F(SettingsTest, LinesGoIntoTheirGadgets) {
  write_settings(
      "en\r\nftp.host.pl\r\njan\r\ntajne\r\nzamek.jpg\r\n0\r\n8\r\n0\r\n1\r\n\r\n  [nick]  \r\n");
  open(std::make_unique<MemoryUi>(), kPictures);
  load_settings(ctx_);
  EXPECT_EQ(ui_->text(ServerField), "ftp.host.pl");
  EXPECT_EQ(ui_->text(UserField), "jan");
  EXPECT_EQ(ui_->text(PasswordField), "tajne");
  EXPECT_EQ(ui_->state(BackgroundList), 1);
  EXPECT_EQ(ui_->text(BackgroundList), "zamek.jpg");
  EXPECT_EQ(ui_->state(FileTypeCombo), 0);
  EXPECT_EQ(ui_->state(QualitySlider), 8);
  EXPECT_EQ(ui_->state(UploadMethodCombo), 0);
  EXPECT_EQ(ui_->state(ColorsCombo), 1);
  EXPECT_EQ(script(), (std::vector<std::string>{"", "  [nick]  "}));
}

TEST_F(SettingsTest, DropDownIndexOutsideItsEntriesLeavesNoSelection) {
  write_settings("en\r\n\r\n\r\n\r\n\r\n5\r\n0\r\n0\r\n2\r\n");
  open();
  load_settings(ctx_);
  EXPECT_EQ(ui_->state(FileTypeCombo), -1);
  EXPECT_EQ(ui_->text(FileTypeCombo), "");
  EXPECT_EQ(ui_->state(QualitySlider), 1);
}

TEST_F(SettingsTest, LaterOfTwoEqualBackgroundEntriesIsSelected) {
  write_settings("en\r\n\r\n\r\n\r\nlas.png\r\n");
  open(std::make_unique<MemoryUi>(), {"las.png", "inne.bmp", "las.png", "x.jpg"});
  load_settings(ctx_);
  EXPECT_EQ(ui_->state(BackgroundList), 2);
}

TEST_F(SettingsTest, EmptyBackgroundLineSelectsNothing) {
  write_settings("en\r\n\r\n\r\n\r\n\r\n");
  open(std::make_unique<MemoryUi>(), kPictures);
  load_settings(ctx_);
  EXPECT_EQ(ui_->state(BackgroundList), -1);
}

// A file written by the Windows version of the program: Windows-1250 bytes and CR LF.
TEST_F(SettingsTest, OlderWindowsFileLoadsIntact) {
  const std::string file = test::test_data("settings/windows1250_crlf.txt");
  write_settings(file);
  const std::string background = "t\xB3o.png";  // "tło.png" in Windows-1250
  open(std::make_unique<MemoryUi>(), {"las.png", background});
  load_settings(ctx_);

  EXPECT_TRUE(ui_->messages().empty());
  EXPECT_EQ(ui_->text(ServerField), "ftp.example.pl");
  EXPECT_EQ(to_utf8(ui_->text(UserField)), "Łukasz");
  EXPECT_EQ(to_utf8(ui_->text(PasswordField)), "hasło żółw 1");
  EXPECT_EQ(ui_->state(BackgroundList), 1);
  EXPECT_EQ(ui_->state(QualitySlider), 7);
  const auto lines = script();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[getstat bw r3 123]");
  EXPECT_EQ(to_utf8(lines[1]), "Gracz: [nick] – ranking [ranking]");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(to_utf8(lines[3]), "  Zażółć gęślą jaźń  ");

  // The bytes go back unchanged: nothing is converted on the way.
  save_settings(ctx_);
  EXPECT_EQ(stored(), file);
}

// The picture that an older Windows copy named in Windows-1250 is found in the real graphics
// folder, and so is the same name in UTF-8, as an editor of today writes it. On Windows the
// folder lists such a name in Windows-1250, so the older file goes back byte for byte; Linux
// lists the name's own bytes (UTF-8), which the next save writes.
TEST_F(SettingsTest, BackgroundNamedInEitherEncodingFindsThePicture) {
  const std::string file = test::test_data("settings/windows1250_crlf.txt");
  const std::string windows1250 = "t\xB3o.png";
  const std::string utf8 = "t\xC5\x82o.png";
  ASSERT_NE(file.find("\r\n" + windows1250 + "\r\n"), std::string::npos);
  dir_.mkdir("grafika");
  dir_.write("grafika/las.png", "");
  dir_.write("grafika/" + utf8, "");
  for (const std::string& line : {windows1250, utf8}) {
    SCOPED_TRACE(line);
    std::string stored_file = file;
    stored_file.replace(stored_file.find(windows1250), windows1250.size(), line);
    write_settings(stored_file);
    open();
    fill_background_list(*ui_, ctx_.folder);
    load_settings(ctx_);
    EXPECT_EQ(to_utf8(ui_->text(BackgroundList)), utf8);
    save_settings(ctx_);
#ifdef _WIN32
    const std::string listed = windows1250;
#else
    const std::string listed = utf8;
#endif
    std::string expected = file;
    expected.replace(expected.find(windows1250), windows1250.size(), listed);
    EXPECT_EQ(stored(), expected);
  }
}

TEST_F(SettingsTest, SavedFileIsReadableByItsOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no mode bits: who may read a file is its access control "
                  "list (platform_files_test's NewFileGetsTheAccessListItsFolderGivesNewFiles)";
#endif
  open();
  load_settings(ctx_);
  save_settings(ctx_);
  EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write);

  // A file from elsewhere with a wider mode is narrowed by the next save, and stays so.
  fs::permissions(dir_.path() / "ust.txt", fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
  ui_->set_text(PasswordField, "nowe");
  save_settings(ctx_);
  EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write);
  save_settings(ctx_);
  EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(stored().find("nowe\r\n"), std::string::npos);
}

TEST_F(SettingsTest, SaveWithoutMainWindowKeepsTheStoredValues) {
  const std::string file =
      "en\r\nhost\r\nuser\r\npass\r\nlas.png\r\n0\r\n4\r\n0\r\n2\r\nscript\r\n";
  write_settings(file);
  MemoryUi ui;
  ui.set_fail_open(true);
  ctx_.ui = &ui;
  ctx_.folder = WorkFolder(dir_.dir());
  EXPECT_FALSE(open_main_window(ctx_, false));
  ctx_.window_open = false;
  save_settings(ctx_);
  EXPECT_EQ(stored(), file);
  EXPECT_TRUE(ui.messages().empty());

  test::TempDir empty;
  ctx_.folder = WorkFolder(empty.dir());
  save_settings(ctx_);
  EXPECT_FALSE(fs::exists(empty.path() / "ust.txt"));
}

// What a file that is there but cannot be read holds is unknown: the window's values (the
// defaults) never replace it, and the status line says so. The whole file stays as it was.
constexpr const char* kNotOverwritten = "Config file not read: it will not be overwritten.";

struct FileState {
  fs::file_type type = fs::file_type::none;
  fs::perms mode = fs::perms::none;
  uint64_t owner = 0;
  uint64_t inode = 0;
  uintmax_t size = 0;
  std::string link_target;  // for a link: where it points
  std::string bytes;        // for a small regular file: what it holds
  bool operator==(const FileState&) const = default;
};

FileState state_of(const std::string& path) {
  FileState s;
  const fs::path name = test::TempDir::name(path);
  s.type = fs::symlink_status(name).type();
  s.mode = fs::symlink_status(name).permissions();
  const FileIdentity identity = identity_of(path);
  s.owner = identity.owner;
  s.inode = identity.id;
  s.size = identity.size;
  if (s.type == fs::file_type::symlink) s.link_target = fs::read_symlink(name).string();
  // A file over the limit is known by its size and inode: it is sparse, and reading it all would
  // show no more.
  if (s.type == fs::file_type::regular && s.size <= 4096) s.bytes = read_bytes(path);
  return s;
}

#ifdef _WIN32
// Another program holding a file open for nobody else (an editor, a backup tool).
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : handle_(::CreateFileW(test::TempDir::name(path).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~FileLock() {
    if (held()) ::CloseHandle(handle_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};
#endif

// A FIFO, a device, a folder, a file over the limit, one that fails while it is read, or (on
// Windows) one that another program holds open for nobody else, in place of the settings file:
// reported as a file that cannot be opened, the defaults kept, and the run goes on (a FIFO is
// never waited on, a device never read without end). What is there is never replaced when the
// run ends.
TEST_F(SettingsTest, OnlyARegularFileWithinTheLimitIsReadAndNoOtherIsReplaced) {
  const struct {
    const char* what;
    std::function<void(const test::TempDir& dir)> make;
    bool locked = false;  // held open by another program while the run reads and saves
  } cases[] = {
#ifdef _WIN32
      {"folder", [](const test::TempDir& d) { d.write("ust.txt/inside", "kept"); }},
      {"file over the limit",
       [](const test::TempDir& d) {
         d.write("ust.txt", "en\r\nserver\r\nuser\r\npassword\r\n");
         fs::resize_file(d.path() / "ust.txt", kMaxSettingsFileBytes + 1);
       }},
      {"file held by another program",
       [](const test::TempDir& d) { d.write("ust.txt", "en\r\nserver\r\nuser\r\npassword\r\n"); },
       true},
#else
      {"FIFO", nullptr},
      {"link to /dev/zero",
       [](const test::TempDir& d) { fs::create_symlink("/dev/zero", d.file("ust.txt")); }},
      {"link to /dev/null",
       [](const test::TempDir& d) { fs::create_symlink("/dev/null", d.file("ust.txt")); }},
      {"folder", [](const test::TempDir& d) { d.write("ust.txt/inside", "kept"); }},
      {"file over the limit",
       [](const test::TempDir& d) {
         d.write("ust.txt", "en\r\nserver\r\nuser\r\npassword\r\n");
         fs::resize_file(d.file("ust.txt"), kMaxSettingsFileBytes + 1);  // sparse: costs no disk
       }},
      // The memory of a process looks like an empty regular file, and a read of its first page
      // fails with an I/O error.
      {"read error",
       [](const test::TempDir& d) { fs::create_symlink("/proc/self/mem", d.file("ust.txt")); }},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    std::unique_ptr<test::Fifo> fifo;
    if (c.make) {
      c.make(dir);
    } else {
      fifo = std::make_unique<test::Fifo>(dir.file("ust.txt"));
      ASSERT_TRUE(fifo->made());
    }
    const FileState before = state_of(dir.file("ust.txt"));
#ifdef _WIN32
    std::unique_ptr<FileLock> lock;
    if (c.locked) {
      lock = std::make_unique<FileLock>(dir.file("ust.txt"));
      ASSERT_TRUE(lock->held());
    }
#endif
    open();
    ctx_.folder = WorkFolder(dir.dir());
    load_settings(ctx_);
    if (fifo) {
      EXPECT_FALSE(fifo->released_a_reader()) << "the load waited for a writer";
    }
    ASSERT_EQ(ui_->messages().size(), 1u);
    EXPECT_EQ(ui_->messages()[0].title, "Error!");
    EXPECT_EQ(ui_->messages()[0].text, "Unable to open config file!");
    EXPECT_EQ(ui_->text(StatusText), kNotOverwritten);
    EXPECT_EQ(ui_->text(ServerField), "");
    EXPECT_EQ(ui_->count(ScriptEditor), 0);
    EXPECT_EQ(ui_->state(ColorsCombo), 2);

    // The user types into the fields and closes the window: nothing is written, nothing more is
    // reported, and no temporary file is left.
    ui_->set_text(ServerField, "typed.host");
    save_settings(ctx_);
    EXPECT_EQ(ui_->messages().size(), 1u);
#ifdef _WIN32
    lock.reset();
#endif
    EXPECT_TRUE(state_of(dir.file("ust.txt")) == before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

TEST_F(SettingsTest, MissingWorkingFolderIsReportedOnSave) {
  open();
  ctx_.folder = WorkFolder(dir_.dir() + "gone/");
  save_settings(ctx_);
  ASSERT_EQ(ui_->messages().size(), 1u);
  EXPECT_EQ(ui_->messages()[0].text, "Unable to write config file!");
}

TEST_F(SettingsTest, FolderWithoutNewFilesGetsTheFileRewrittenInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder forbids new files by its access control list: "
                  "platform_files_test's FolderWithoutNewFilesGetsTheFileRewrittenInPlace sets "
                  "one where the system keeps it";
#endif
  // A shared or managed folder: the file may be written, but no new file may be made beside it.
  write_settings("en\r\nold\r\n\r\n\r\n\r\n0\r\n1\r\n0\r\n2\r\n");
  open();
  load_settings(ctx_);
  ui_->set_text(ServerField, "new");
  const auto inode = inode_of(dir_.file("ust.txt"));
  fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  save_settings(ctx_);
  fs::permissions(dir_.path(), fs::perms::owner_all);
  EXPECT_TRUE(ui_->messages().empty());
  EXPECT_EQ(stored(), "en\r\nnew\r\n\r\n\r\n\r\n0\r\n1\r\n0\r\n2\r\n");
  EXPECT_EQ(inode_of(dir_.file("ust.txt")), inode) << "rewritten in place";
  EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsTest, LinkedSettingsFileIsSavedIntoItsTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that programs of its users lack";
#endif
  // The settings kept elsewhere (a dotfiles folder) and linked into the working folder.
  test::TempDir dotfiles;
  dotfiles.write("brinkmoor/ust.txt", "en\r\nold.host\r\n\r\n\r\n\r\n0\r\n1\r\n0\r\n2\r\n");
  fs::create_symlink(dotfiles.file("brinkmoor/ust.txt"), dir_.file("ust.txt"));
  open();
  load_settings(ctx_);
  EXPECT_EQ(ui_->text(ServerField), "old.host");
  ui_->set_text(ServerField, "new.host");
  save_settings(ctx_);
  EXPECT_TRUE(ui_->messages().empty());
  EXPECT_TRUE(fs::is_symlink(dir_.file("ust.txt")));
  EXPECT_EQ(dotfiles.read("brinkmoor/ust.txt"),
            "en\r\nnew.host\r\n\r\n\r\n\r\n0\r\n1\r\n0\r\n2\r\n");
  EXPECT_EQ(fs::status(dotfiles.file("brinkmoor/ust.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles.path() / "brinkmoor"),
                          fs::directory_iterator()),
            1);
}

TEST_F(SettingsTest, ReadOnlySettingsFileIsReportedAndLeftUntouched) {
  const std::string file = "en\r\nkept.host\r\n\r\n\r\n\r\n0\r\n1\r\n0\r\n2\r\n";
  write_settings(file);
  // (On Windows: the read-only attribute, which is what these bits set there.)
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dir_.path() / "ust.txt", read_only);
  const auto inode = inode_of(dir_.file("ust.txt"));
  open();
  load_settings(ctx_);
  ui_->set_text(ServerField, "changed.host");
  save_settings(ctx_);
  ASSERT_EQ(ui_->messages().size(), 1u);
  EXPECT_EQ(ui_->messages()[0].title, "Error!");
  EXPECT_EQ(ui_->messages()[0].text, "Unable to write config file!");
  EXPECT_EQ(stored(), file);
  EXPECT_EQ(mode(), read_only);
  EXPECT_EQ(inode_of(dir_.file("ust.txt")), inode);

  // Nothing changed since it was loaded: there is nothing to write and nothing to report.
  ui_->set_text(ServerField, "kept.host");
  save_settings(ctx_);
  EXPECT_EQ(ui_->messages().size(), 1u);
}

// A window layer whose fields and list hand over line breaks, as a pasted text or a file name
// with a line break in it would.
class BreakingUi : public MemoryUi {
 public:
  std::string text(int gadget) const override {
    switch (gadget) {
      case ServerField:
        return "ftp.\r\nhost.pl";
      case UserField:
        return "jan\n";
      case PasswordField:
        return std::string("ha\rs\0lo", 7);
      default:
        return MemoryUi::text(gadget);
    }
  }
};

TEST_F(SettingsTest, LineBreaksInsideValuesNeverShiftTheLines) {
  open(std::make_unique<BreakingUi>(), {"las.png", "two\nlines.png"});
  load_settings(ctx_);
  ui_->set_state(BackgroundList, 1);
  ui_->set_state(QualitySlider, 7);
  ui_->append(ScriptEditor, "[nick]");
  save_settings(ctx_);
  EXPECT_EQ(stored(),
            "en\r\nftp.host.pl\r\njan\r\nhaslo\r\ntwolines.png\r\n0\r\n7\r\n0\r\n2\r\n[nick]\r\n");

  // The next start finds every value on its line.
  MemoryUi next;
  AppContext ctx;
  ctx.ui = &next;
  ctx.folder = WorkFolder(dir_.dir());
  ASSERT_TRUE(open_main_window(ctx, true));
  load_settings(ctx);
  EXPECT_EQ(next.text(ServerField), "ftp.host.pl");
  EXPECT_EQ(next.state(QualitySlider), 7);
  EXPECT_EQ(next.count(ScriptEditor), 1);
  EXPECT_EQ(next.item(ScriptEditor, 0), "[nick]");
}

// A window layer that ends the process while save_settings is reading the script, as a kill or
// a power cut in the middle of a save would.
class DyingUi : public MemoryUi {
 public:
  explicit DyingUi(int fatal_line) : fatal_line_(fatal_line) {}
  std::string item(int gadget, int index) const override {
    if (gadget == ScriptEditor && index == fatal_line_) std::abort();
    return MemoryUi::item(gadget, index);
  }

 private:
  int fatal_line_;
};

using SettingsDeathTest = SettingsTest;

TEST_F(SettingsDeathTest, WriterKilledInTheMiddleLeavesThePreviousFile) {
  const std::string file =
      "en\r\nold.host\r\nuser\r\npass\r\n\r\n0\r\n6\r\n0\r\n2\r\nold script\r\n";
  write_settings(file);
  open(std::make_unique<DyingUi>(400));
  load_settings(ctx_);
  ui_->set_text(ServerField, "new.host");
  // Far more than one buffer of script before the end comes.
  for (int i = 0; i < 500; ++i) ui_->append(ScriptEditor, "[text line " + std::to_string(i) + "]");

  // The child must share this folder, so it is forked rather than started afresh.
  GTEST_FLAG_SET(death_test_style, "fast");
#ifdef _WIN32
  // Windows starts the child afresh, and it runs this test from its start in a folder of its own:
  // it is told this one through the environment, and saves here. Its own folder goes at once, as
  // the child never ends the test.
  if (const char* parent_folder = std::getenv("BRINKMOOR_DEATH_TEST_FOLDER")) {
    ctx_.folder = WorkFolder(parent_folder);
    std::error_code ec;
    fs::remove_all(dir_.path(), ec);
  }
  const test::ScopedEnv folder_for_child("BRINKMOOR_DEATH_TEST_FOLDER", dir_.dir());
#endif
  EXPECT_DEATH(save_settings(ctx_), "");

  EXPECT_EQ(stored(), file);
  // The lines are gathered before anything is written: no half copy is left anywhere.
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename(), "ust.txt");

  // The next load still finds the old values.
  MemoryUi fresh;
  AppContext ctx;
  ctx.ui = &fresh;
  ctx.folder = WorkFolder(dir_.dir());
  ASSERT_TRUE(open_main_window(ctx, true));
  load_settings(ctx);
  EXPECT_EQ(fresh.text(ServerField), "old.host");
  EXPECT_EQ(fresh.state(QualitySlider), 6);
}

}  // namespace
}  // namespace brinkmoor
