// The real programs, run as a user or a scheduler runs them: in a working folder of their own,
// without a display, with real servers on the loopback interface.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brinkmoor_config.h"
#include "e2e/program_runs.h"
#include "platform/images/image.h"
#include "platform/process/process.h"
#include "platform/ui/memory_ui.h"
#include "platform/ui/run_log.h"
#include "render/script.h"
#include "settings/background_list.h"
#include "settings/settings.h"
#include "shell/app/actions.h"
#include "shell/app/context.h"
#include "shell/app/main_window.h"
#include "support/demo_signature.h"
#include "support/fifo.h"
#include "support/file_identity.h"
#include "support/host_system.h"
#include "support/program_copy.h"
#include "support/secure_transfer.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/users_known_hosts.h"
#include "updater/launcher.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

// The main program, in a folder of its own: it starts the updater beside its own file, and the
// build's updater would ask the configured update host, which is no loopback address.
const std::string& brinkmoor() {
  static const test::ProgramCopy copy(std::string(BRINKMOOR_PROGRAM_DIR "/") + kMainProgramName);
  return copy.program();
}
const std::string kUpdaterLoopback = BRINKMOOR_LOOPBACK_UPDATER;
const std::string kUpdateHost = BRINKMOOR_LOOPBACK_UPDATE_HOST;
constexpr int kUpdatePort = BRINKMOOR_LOOPBACK_UPDATE_PORT;

using test::contains_line;
using test::copy_example;
using test::ProgramRun;
using test::run_headless;
using test::sign_release;
using test::Streams;

std::string settings_file(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

Image decode(const std::string& path) {
  Image img;
  EXPECT_EQ(load_image(path, 4096, 4096, &img), LoadStatus::Ok) << path;
  return img;
}

// A 24-bit BMP of the given size, every pixel the same colour.
std::string plain_bmp(int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  const uint32_t size = 54 + static_cast<uint32_t>(stride * height);
  std::string b(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = 24;
  for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<char>(0x40);
  return b;
}

TEST(EndToEnd, FirstRunWithoutSettingsFile) {
  test::TempDir dir;
  dir.mkdir("grafika");
  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains_line(run.output, "[Error!] Unable to open config file!")) << run.output;
  EXPECT_TRUE(contains_line(run.output, "Signature generation complete.")) << run.output;
  // No FTP login is set, so the upload's login fails and says so.
  EXPECT_TRUE(contains_line(run.output, "[Brinkmoor.] Nie można się połączyć z serwerem."))
      << run.output;
  // The settings file is written at the end, with the defaults.
  EXPECT_EQ(dir.read("ust.txt"), settings_file({"en", "", "", "", "", "0", "1", "0", "2"}));
  // Nothing was selected and no Canvas existed yet: the grey stand-in picture is saved.
  const Image out = decode(dir.file("grafika/brinkmoortest.jpg"));
  EXPECT_EQ(out.width, 300);
  EXPECT_EQ(out.height, 100);
}

TEST(EndToEnd, DemoRunDrawsTheSamplePagesFigures) {
  test::TempDir dir;
  copy_example(dir);
  const std::string settings_before = dir.read("ust.txt");
  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains_line(run.output, "Stats file downloaded correctly.")) << run.output;
  EXPECT_TRUE(contains_line(run.output, "Signature generation complete.")) << run.output;
  EXPECT_FALSE(contains_line(run.output, "Unable to read stats file.")) << run.output;
  const std::string picture = dir.read("grafika/brinkmoortest.jpg");
  const Image out = decode(dir.file("grafika/brinkmoortest.jpg"));
  EXPECT_EQ(out.width, 350);
  EXPECT_EQ(out.height, 100);
  // The run ends by writing the settings back unchanged.
  EXPECT_EQ(dir.read("ust.txt"), settings_before);

  // The same working folder, driven in-process: the figures are those of the sample pages, and
  // the program without a display drew exactly what the library draws.
  MemoryUi ui;
  AppContext ctx;
  ctx.ui = &ui;
  ctx.folder = WorkFolder(dir.dir());
  ASSERT_TRUE(open_main_window(ctx, true));
  ctx.window_open = true;
  fill_background_list(ctx);
  load_settings(ctx);
  generate_signature(ctx);
  EXPECT_EQ(ctx.stats.nick, "Demon");  // the last getstat of the script is the StarCraft II one
  EXPECT_EQ(ctx.stats.points, 2745);
  EXPECT_EQ(ctx.stats.race, "Zerg");
  EXPECT_EQ(ctx.stats.ranking, 137);  // Bloodwars figures stay
  EXPECT_EQ(ctx.stats.clan, "Nocne Łowy");
  EXPECT_EQ(ctx.stats.arena[0], 812);
  EXPECT_EQ(ctx.stats.arena[6], 23);
  EXPECT_EQ(ctx.stats.fights[0], 386);
  EXPECT_EQ(ctx.stats.fights[5], 1022);
  EXPECT_EQ(dir.read("grafika/brinkmoortest.jpg"), picture);
}

// A typo on line 3 of the script: the unattended run says so on standard error before it draws,
// and draws exactly what it always drew (an unknown tag draws nothing).
TEST(EndToEnd, UnattendedRunWarnsOfAnUnknownTagAndDrawsAsBefore) {
  test::TempDir typo;
  test::TempDir plain;
  copy_example(typo);
  copy_example(plain);
  const std::vector<std::string> settings = {"en", "", "", "", "noc.png", "0", "9", "0", "2"};
  std::vector<std::string> with_typo = settings;
  std::vector<std::string> without = settings;
  const std::vector<std::string> script = {
      "[getstat-bw-r7-123456-Drakula][posx-8][posy-5][b][fcolor-$FFFFFF][nick][/b]",
      "[size-8]Ranking: [ranking]",
  };
  with_typo.insert(with_typo.end(), script.begin(), script.end());
  without.insert(without.end(), script.begin(), script.end());
  with_typo.push_back("Punkty: [pointz]");
  without.push_back("Punkty: ");
  typo.write("ust.txt", settings_file(with_typo));
  plain.write("ust.txt", settings_file(without));

  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, typo.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains_line(run.output, "script line 3: unknown tag [pointz]")) << run.output;
  // Before the run: before the profile is read and the picture saved.
  ASSERT_TRUE(contains_line(run.output, "Stats file downloaded correctly.")) << run.output;
  EXPECT_LT(run.output.find("script line 3:"), run.output.find("Stats file downloaded correctly."))
      << run.output;
  EXPECT_TRUE(contains_line(run.output, "Signature generation complete.")) << run.output;
  const ProgramRun plain_run = run_headless(brinkmoor(), {"-auto"}, plain.dir());
  EXPECT_EQ(plain_run.output.find("script line"), std::string::npos) << plain_run.output;
  EXPECT_EQ(typo.read("grafika/brinkmoortest.jpg"), plain.read("grafika/brinkmoortest.jpg"));
  // The settings are written back as they were, typo and all.
  EXPECT_EQ(typo.read("ust.txt"), settings_file(with_typo));
}

TEST(EndToEnd, OversizedBackgroundGivesTheSizeMessage) {
  test::TempDir dir;
  copy_example(dir);
  dir.write("grafika/big.bmp", plain_bmp(351, 100));
  dir.write("ust.txt", settings_file({"en", "", "", "", "big.bmp", "0", "5", "0", "2", "Hi"}));
  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(
      contains_line(run.output, "[Brinkmoor.] Maximal size for signature is 350x100 pixels."))
      << run.output;
  const Image out = decode(dir.file("grafika/brinkmoortest.jpg"));
  EXPECT_EQ(out.width, 300);
  EXPECT_EQ(out.height, 100);
}

// FIFOs in place of the settings file, the background and a cached page: each counts as a file
// that cannot be opened, and the run ends as usual instead of waiting for a writer.
TEST(EndToEnd, FifosInPlaceOfTheFilesDoNotHoldTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in folders, and no file listed in a folder is a device; "
                  "device names and streams in a file's place are platform_files_test's "
                  "DeviceNamesAndStreamsAreNeverReadNorWritten";
#endif
  {
    SCOPED_TRACE("settings file");
    test::TempDir dir;
    copy_example(dir);
    fs::remove(dir.file("ust.txt"));
    const test::Fifo settings(dir.file("ust.txt"));
    ASSERT_TRUE(settings.made());
    const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains_line(run.output, "[Error!] Unable to open config file!")) << run.output;
    EXPECT_TRUE(contains_line(run.output, "Signature generation complete.")) << run.output;
    EXPECT_FALSE(settings.released_a_reader()) << "the run waited for a writer to ust.txt";
  }
  {
    SCOPED_TRACE("background and cached page");
    test::TempDir dir;
    copy_example(dir);
    const test::Fifo background(dir.file("grafika/fifo.png"));
    const test::Fifo page(dir.file("dane/bw_r7_12.html"));
    ASSERT_TRUE(background.made() && page.made());
    dir.write("ust.txt", settings_file({"en", "", "", "", "fifo.png", "0", "5", "0", "2",
                                        "[getstat-bw-r7-12]Hi"}));
    const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains_line(run.output, "Unable to read stats file.")) << run.output;
    EXPECT_TRUE(contains_line(run.output, "Signature generation complete.")) << run.output;
    EXPECT_FALSE(background.released_a_reader()) << "the run waited for the background";
    EXPECT_FALSE(page.released_a_reader()) << "the run waited for the cached page";
    const Image out = decode(dir.file("grafika/brinkmoortest.jpg"));
    EXPECT_EQ(out.width, 300);  // the grey stand-in
  }
}

// A settings file that is there but cannot be read keeps the script, the server and the password
// the run could not see: the unattended run says so and leaves it exactly as it was (bytes, mode
// and owner). A user reads any file of their own unless its mode says no; the superuser, who
// reads anything, runs the program as another user for that case. A Windows user may read every
// file of their own that they may write (only an access list takes that away, which Wine does not
// enforce): there another program holds the file open for nobody else (an editor, a backup tool).
TEST(EndToEnd, UnattendedRunNeverReplacesASettingsFileItCouldNotRead) {
  const std::string stored =
      settings_file({"en", "ftp.host", "user", "secret", "noc.png", "0", "5", "0", "2", "Hi"});
  for (const bool over_limit : {true, false}) {
#ifdef _WIN32
    SCOPED_TRACE(over_limit ? "over the limit" : "held by another program");
#else
    SCOPED_TRACE(over_limit ? "over the limit" : "write-only");
#endif
    test::TempDir dir;
    copy_example(dir);
    const std::string path = dir.file("ust.txt");
    dir.write("ust.txt", stored);
    std::string expected = stored;
    std::string program = brinkmoor();
    std::vector<std::string> args = {"-auto"};
#ifdef _WIN32
    HANDLE lock = INVALID_HANDLE_VALUE;
#endif
    if (over_limit) {
      fs::resize_file(dir.path() / "ust.txt", kMaxSettingsFileBytes + 1);  // sparse on Linux
      expected.resize(kMaxSettingsFileBytes + 1, '\0');
    } else {
#ifdef _WIN32
      lock = ::CreateFileW(test::TempDir::name(path).c_str(), GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(lock, INVALID_HANDLE_VALUE);
#else
      fs::permissions(path, fs::perms::owner_write);
      if (::geteuid() == 0) {
        constexpr uid_t kOtherUser = 65534;  // nobody
        // The working folder is the other user's, as it would be in that user's home.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
          ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chown(dir.dir().c_str(), kOtherUser, kOtherUser), 0);
        program = "/usr/bin/setpriv";
        args = {"--reuid=" + std::to_string(kOtherUser), "--regid=" + std::to_string(kOtherUser),
                "--clear-groups", brinkmoor(), "-auto"};
        if (!fs::exists(program)) GTEST_SKIP() << "setpriv is needed to run as another user";
      }
#endif
    }
    const test::FileIdentity before = test::file_identity(path);

    const ProgramRun run = run_headless(program, args, dir.dir());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(contains_line(run.output, "[Error!] Unable to open config file!")) << run.output;
    EXPECT_TRUE(contains_line(run.output, "Config file not read: it will not be overwritten."))
        << run.output;
    EXPECT_TRUE(contains_line(run.output, "Signature generation complete.")) << run.output;
    EXPECT_FALSE(contains_line(run.output, "[Error!] Unable to write config file!")) << run.output;

#ifdef _WIN32
    if (lock != INVALID_HANDLE_VALUE) ::CloseHandle(lock);
#endif
    EXPECT_EQ(test::file_identity(path), before);
    fs::permissions(dir.path() / "ust.txt", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add);
    EXPECT_TRUE(dir.read("ust.txt") == expected) << "the file's bytes changed";
  }
}

// A process id that no process has any more.
std::string ended_process_id() {
#ifdef _WIN32
  // A program that ends at once; Windows hands out an ended process's id again only later.
  ChildProcess child;
  if (!child.start("cmd.exe", {"/d", "/c", "exit"})) return {};
  const int id = child.pid();
  child.wait(30000);
  return std::to_string(id);
#else
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  if (ended < 0) return {};
  ::waitpid(ended, nullptr, 0);
  return std::to_string(ended);
#endif
}

// A run removes the temporary files that a killed run left of the files it writes, and nothing
// else: the user's own files of similar names stay, and so does a folder, which the run names.
TEST(EndToEnd, RunRemovesOnlyItsOwnLeftoverTemporaryFiles) {
  test::TempDir dir;
  copy_example(dir);
  const std::string dead = ended_process_id();
  ASSERT_FALSE(dead.empty());
  const std::vector<std::string> users = {
      "grafika/holiday.jpg.tmp-4000001-abcdef", "notes.txt.tmp-4000002-backup",
      "grafika/ust.txt.tmp-" + dead + "-Ab3xYz",            // not where ust.txt is written
      "grafika/brinkmoortest.jpg.tmp-" + dead + "-Ab3x_z",  // not a name the program makes
  };
  const std::vector<std::string> leftovers = {
      "ust.txt.tmp-" + dead + "-Ab3xYz",
      "grafika/brinkmoortest.jpg.tmp-" + dead + "-k9K9k9",
  };
  for (const auto& name : users) dir.write(name, "the user's");
  for (const auto& name : leftovers) dir.write(name, "half written");
  const std::string folder = "ust.txt.tmp-" + dead + "-F0lder";
  dir.write(folder + "/inside.txt", "the user's");

  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains_line(run.output, "Signature generation complete.")) << run.output;
  for (const auto& name : users) EXPECT_EQ(dir.read(name), "the user's") << name;
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dir.file(name))) << name;
  EXPECT_EQ(dir.read(folder + "/inside.txt"), "the user's");
  EXPECT_TRUE(contains_line(run.output, dir.file(folder) +
                                            " is named like a temporary file of this program but "
                                            "is no plain file: left as it is"))
      << run.output;
}

TEST(EndToEnd, UnattendedRunUploadsToFtpServer) {
  test::TempDir dir;
  test::TempDir home;
  copy_example(dir);
  // The program always speaks to port 21, so the server must listen there, on an address of
  // its own (127.0.0.1:21 may be another program's); a port below 1024 may be closed to us.
  test::ServerProcess server("ftp_server.py", {test::host_path(home.path()), "sig", "p@ss:/#word"},
                             {"BRINKMOOR_TEST_PORT=21"});
  if (!server.ok()) GTEST_SKIP() << server.reason();
  std::string settings = dir.read("ust.txt");
  settings.replace(0, settings.find("noc.png"),
                   "en\r\n" + server.host() + "\r\nsig\r\np@ss:/#word\r\n");
  dir.write("ust.txt", settings);
  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(contains_line(run.output, "[Brinkmoor.] Nie można się połączyć z serwerem."))
      << run.output;
  EXPECT_EQ(home.read("brinkmoortest.jpg"), dir.read("grafika/brinkmoortest.jpg"));
  EXPECT_FALSE(fs::exists(home.path() / "brinkmoortest.jpg.part"));
}

bool has_line_starting(const std::string& output, const std::string& start) {
  size_t at = 0;
  while ((at = output.find(start, at)) != std::string::npos) {
    if (at == 0 || output[at - 1] == '\n') return true;
    ++at;
  }
  return false;
}

// The demo folder drawn by the real program without a display, as a scheduler runs it: the run
// ends by itself, and its picture is, value for value, the one the Linux build drew from the same
// folder (tests/data/render/demo_signature.jpg, which render_test's DemoSignature compares the
// library's drawing with), wherever the same font files give the faces.
TEST(EndToEnd, DemoRunEndsByItselfAndDrawsTheLinuxBuildsPicture) {
  test::TempDir dir;
  copy_example(dir);
  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
  ASSERT_EQ(run.exit_code, 0) << "the run did not end by itself within a minute:\n" << run.output;
  EXPECT_TRUE(contains_line(run.output, "Signature generation complete.")) << run.output;
  const std::string made = dir.read("grafika/brinkmoortest.jpg");

  const std::string other_faces =
      test::other_demo_faces(test::test_data("render/demo_signature_fonts.txt"));
  if (!other_faces.empty()) GTEST_SKIP() << other_faces;
  test::expect_demo_signature(made, test::test_data("render/demo_signature.jpg"));
}

// A loopback server of one of the encrypted forms of the server field, with one account, and the
// field that reaches it. An FTPS server's certificate comes from a test authority of its own.
class UploadServer {
 public:
  static constexpr const char* kUser = "sig";
  static constexpr const char* kPassword = "Pw-7q2x:kq9 secret";

  // scheme: "ftps://" or "sftp://".
  // key_types: an SFTP server's host keys, one of each type, as "ssh-keygen -t" names them.
  explicit UploadServer(const std::string& scheme,
                        const std::vector<std::string>& key_types = {"ed25519"})
      : scheme_(scheme) {
    std::vector<std::string> args = {test::host_path(home_.path()), kUser, kPassword};
    std::vector<std::string> env;
    std::string script = "ftp_server.py";
    if (scheme == "sftp://") {
      script = "sftp_server.py";
      std::string files;
      for (const std::string& type : key_types) {
        keys_.push_back(std::make_unique<test::SshHostKey>(type));
        if (!keys_.back()->ok()) {
          reason_ = keys_.back()->reason();
          return;
        }
        if (!files.empty()) files += ",";
        files += keys_.back()->private_key();
      }
      args.push_back(files);
    } else {
      authority_ = std::make_unique<test::TestAuthority>();
      if (!authority_->ok()) {
        reason_ = authority_->reason();
        return;
      }
      env.push_back("BRINKMOOR_TEST_TLS=" + authority_->dir());
    }
    server_ = std::make_unique<test::ServerProcess>(script, args, env);
    if (!server_->ok()) reason_ = server_->reason();
  }

  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  test::ServerProcess& process() { return *server_; }
  const test::TempDir& home() const { return home_; }
  std::string host() const { return server_->host(); }
  std::string port() const { return std::to_string(server_->port()); }
  // What the server field holds to reach it at host (its own address, or a relay's).
  std::string field(const std::string& at) const { return scheme_ + at + ":" + port(); }
  std::string field() const { return field(host()); }
  // How the program's log names the server it reached at host.
  std::string described(const std::string& at) const {
    const char* protocol = scheme_ == "ftps://" ? "FTPS" : "SFTP";
    return std::string(protocol) + " " + at + " port " + port();
  }
  std::string described() const { return described(host()); }
  // Its certificate authority (FTPS), and the known_hosts line of one of its keys (SFTP).
  const test::TestAuthority& authority() const { return *authority_; }
  std::string known_hosts_line(size_t key = 0) const {
    std::string line = "[" + host();
    line += "]:" + port() + " " + keys_.at(key)->public_key() + "\n";
    return line;
  }
  // Whether the password reached the server: the FTPS server prints "CMD PASS" for it, the SFTP
  // server a login line when it checked one.
  bool saw_a_password() {
    for (const std::string& line : server_->requests(200))
      if (line == "CMD PASS" || line.rfind("LOGIN", 0) == 0) return true;
    return false;
  }

 private:
  std::string scheme_;
  test::TempDir home_;
  std::unique_ptr<test::TestAuthority> authority_;
  std::vector<std::unique_ptr<test::SshHostKey>> keys_;
  std::unique_ptr<test::ServerProcess> server_;
  std::string reason_;
};

// The demo folder with the server field, user and password of an upload.
void use_server(const test::TempDir& dir, const std::string& field) {
  std::string settings = dir.read("ust.txt");
  settings.replace(
      0, settings.find("noc.png"),
      "en\r\n" + field + "\r\n" + UploadServer::kUser + "\r\n" + UploadServer::kPassword + "\r\n");
  dir.write("ust.txt", settings);
}

// The temporary folder of the programs a test starts, by the variables the system reads it from.
std::vector<std::string> temp_folder_env(const std::string& folder) {
#ifdef _WIN32
  return {"TMP=" + folder, "TEMP=" + folder};
#else
  return {"TMPDIR=" + folder};
#endif
}

// An unattended run of the demo folder that uploads to the server, with the extra environment;
// the picture must arrive whole, and the log say so.
void expect_upload(UploadServer& server, const std::vector<std::string>& env = {}) {
  test::TempDir dir;
  copy_example(dir);
  use_server(dir, server.field());
  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir(), env);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const std::string picture = dir.read("grafika/brinkmoortest.jpg");
  ASSERT_FALSE(picture.empty());
  EXPECT_TRUE(server.home().read("brinkmoortest.jpg") == picture) << run.output;
  EXPECT_FALSE(fs::exists(server.home().path() / "brinkmoortest.jpg.part"));
  EXPECT_TRUE(contains_line(run.output, "upload " + server.described() + ": " +
                                            std::to_string(picture.size()) +
                                            " bytes sent as brinkmoortest.jpg"))
      << run.output;
  EXPECT_FALSE(contains_line(run.output, "[Brinkmoor.] Nie można się połączyć z serwerem."))
      << run.output;
}

// The same unattended run uploads the picture with the trust the user's own system gives, and
// each picture arrives whole (plain FTP: UnattendedRunUploadsToFtpServer): SFTP to a server whose
// key is in the user's own known_hosts (~/.ssh, or %USERPROFILE%\.ssh on Windows). Also when the
// server holds a key of each type, as OpenSSH's does, while known_hosts lists the Ed25519 one that
// ssh records: the program names the type to ask for in a file of its temporary folder, here one
// whose name has Polish letters, which the SSH library opens by a narrow name.
TEST(EndToEnd, UnattendedRunUploadsOverSftpWithTheUsersKnownHosts) {
  const test::UsersKnownHosts known_hosts;
  if (!known_hosts.ok()) GTEST_SKIP() << known_hosts.reason();
  {
    SCOPED_TRACE("the key in the user's known_hosts");
    UploadServer server("sftp://");
    if (!server.ok()) GTEST_SKIP() << server.reason();
    known_hosts.write(server.known_hosts_line());
    expect_upload(server);
  }
  {
    SCOPED_TRACE("a key of each type, from a temporary folder in Polish");
    // The Ed25519 key second: the one ssh records with OpenSSH's defaults.
    UploadServer server("sftp://", {"ecdsa", "ed25519", "rsa"});
    if (!server.ok()) GTEST_SKIP() << server.reason();
    known_hosts.write(server.known_hosts_line(1));
    const test::TempDir temp;
    const fs::path folder = temp.path() / test::TempDir::name("Tymczasowe pliki Łódź");
    fs::create_directories(folder);
    expect_upload(server, temp_folder_env(test::TempDir::utf8(folder)));
    // Nothing of the run stays there.
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// FTPS to a server whose certificate comes from an authority of the system's store, which the
// program trusts when it is handed no authority of its own: on Windows the user's ROOT store,
// here the test's Wine prefix's. (Linux's store is the machine's, which no test changes.)
TEST(EndToEnd, UnattendedRunUploadsOverFtpsTrustingTheSystemsStore) {
  UploadServer server("ftps://");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  const test::UserStoreTrust trust(server.authority().certificate());
  if (!trust.ok()) GTEST_SKIP() << trust.reason();
  expect_upload(server);
}

// Neither does a run send the password to an SFTP server whose key is not in the user's
// known_hosts; the log says so and how to trust the key.
TEST(EndToEnd, UnattendedRunSendsNoPasswordToAnSftpServerWithAnUnknownKey) {
  const test::UsersKnownHosts known_hosts;
  if (!known_hosts.ok()) GTEST_SKIP() << known_hosts.reason();
  UploadServer server("sftp://");
  UploadServer other("sftp://");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  if (!other.ok()) GTEST_SKIP() << other.reason();
  // The other server's key, and none for this one.
  known_hosts.write(other.known_hosts_line());
  test::TempDir dir;
  copy_example(dir);
  use_server(dir, server.field());
  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(has_line_starting(run.output, "upload " + server.described() +
                                                ": the server's host key is not in " +
                                                known_hosts.path() + ", so the login was refused."))
      << run.output;
  EXPECT_FALSE(server.saw_a_password());
  EXPECT_TRUE(fs::is_empty(server.home().path()));
  EXPECT_EQ(known_hosts.read(), other.known_hosts_line());
#ifdef _WIN32
  // Without the variable that names the profile folder no key is known, and the line says which
  // variable it is. (A POSIX run without HOME finds the home folder of its account.)
  const ProgramRun unset = run_headless(brinkmoor(), {"-auto"}, dir.dir(), {"-USERPROFILE"});
  EXPECT_TRUE(contains_line(unset.output, "upload " + server.described() +
                                              ": login failed: no known_hosts file to check the "
                                              "server's key against (USERPROFILE is not set)"))
      << unset.output;
  EXPECT_FALSE(server.saw_a_password());
#endif
}

// Nor to an FTPS server whose certificate, from an authority of the system's store, names another
// address than the one the program reached it at (a relay in front of it).
TEST(EndToEnd, UnattendedRunSendsNoPasswordToAnFtpsServerCertifiedForAnotherAddress) {
  UploadServer server("ftps://");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  const test::UserStoreTrust trust(server.authority().certificate());
  if (!trust.ok()) GTEST_SKIP() << trust.reason();
  test::RecordingRelay relay(test::random_loopback_host(), server.host(),
                             {server.process().port()});
  if (!relay.ok()) GTEST_SKIP() << relay.reason();
  test::TempDir dir;
  copy_example(dir);
  use_server(dir, server.field(relay.host()));
  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(has_line_starting(run.output,
                                "upload " + server.described(relay.host()) + ": login failed: "))
      << run.output;
  EXPECT_GT(relay.connections(), 0) << "the program never reached the server";
  EXPECT_FALSE(server.saw_a_password());
  EXPECT_EQ(relay.recorded().find(UploadServer::kPassword), std::string::npos);
  EXPECT_TRUE(fs::is_empty(server.home().path()));
}

// Without a display the run tells where each page came from and how the upload went: what went
// well on standard output, what did not on standard error. Here over SFTP, with the host key
// looked up in the user's ~/.ssh/known_hosts; on Windows in %USERPROFILE%\.ssh\known_hosts, where
// Windows' OpenSSH keeps it, in a profile folder whose name has Polish letters and a blank, and
// the command that trusts a key is one for cmd.exe.
TEST(EndToEnd, UnattendedRunTellsWhatItFetchedAndWhereItUploaded) {
  test::SshHostKey key;
  if (!key.ok()) GTEST_SKIP() << key.reason();
  test::TempDir dir;
  test::TempDir home;
  test::TempDir user_home;
  copy_example(dir);
  test::ServerProcess server("sftp_server.py",
                             {test::host_path(home.path()), "sig", "p@ss word", key.private_key()});
  if (!server.ok()) GTEST_SKIP() << server.reason();
  const std::string port = std::to_string(server.port());
  std::string settings = dir.read("ust.txt");
  settings.replace(0, settings.find("noc.png"),
                   "en\r\nsftp://" + server.host() + ":" + port + "\r\nsig\r\np@ss word\r\n");
  dir.write("ust.txt", settings);
  const std::string upload = "upload SFTP " + server.host() + " port " + port + ": ";
  const std::string scan = "ssh-keyscan -p " + port + " " + server.host();
#ifdef _WIN32
  const std::string profile = "Użytkownik Łódź";
  const std::vector<std::string> env = {"USERPROFILE=" + user_home.file(profile)};
  const std::string known_hosts_file = profile + "/.ssh/known_hosts";
  const std::string known_hosts = user_home.file(profile) + "\\.ssh\\known_hosts";
  const std::string trust =
      "trust the key in cmd.exe with: " + scan + " >> \"" + known_hosts + "\"";
  user_home.mkdir(profile);
#else
  const std::vector<std::string> env = {"HOME=" + user_home.path().string()};
  const std::string known_hosts_file = ".ssh/known_hosts";
  const std::string known_hosts = user_home.file(known_hosts_file);
  const std::string trust = "trust the key with: " + scan + " >> " + known_hosts;
#endif

  // The key is not known yet: refused, with what to do about it.
  ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir(), env);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains_line(run.output, "[Brinkmoor.] Nie można się połączyć z serwerem."))
      << run.output;
  EXPECT_TRUE(has_line_starting(run.output, upload + "the server's host key is not in " +
                                                known_hosts + ", so the login was refused."))
      << run.output;
  EXPECT_NE(run.output.find("ED25519 key " + key.fingerprint()), std::string::npos);
  EXPECT_NE(run.output.find(trust + "\n"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(home.path() / "brinkmoortest.jpg"));

  user_home.write(known_hosts_file,
                  "[" + server.host() + "]:" + port + " " + key.public_key() + "\n");
  run = run_headless(brinkmoor(), {"-auto"}, dir.dir(), env, Streams::OutputOnly);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(home.read("brinkmoortest.jpg"), dir.read("grafika/brinkmoortest.jpg"));
  const std::string page = "page from the cache, ";
  EXPECT_TRUE(
      has_line_starting(run.output,
                        "getstat game bw, server r7, id 123456: "
                        "http://r7.bloodwars.interia.pl/showmsg.php?a=profile&uid=123456: " +
                            page))
      << run.output;
  EXPECT_TRUE(has_line_starting(run.output,
                                "getstat game sc2, server eu, id 2377239: "
                                "http://eu.battle.net/sc2/en/profile/2377239/1/Demon/: " +
                                    page))
      << run.output;
  EXPECT_TRUE(contains_line(run.output,
                            upload + std::to_string(dir.read("grafika/brinkmoortest.jpg").size()) +
                                " bytes sent as brinkmoortest.jpg"))
      << run.output;
  // The status texts are as they were.
  EXPECT_TRUE(contains_line(run.output, "Signature generation complete.")) << run.output;
}

// Whatever the user typed into the settings, no log line and no message of a run shows a
// password: not the password field's, not one written into the server field's address or into
// the script. A field is shown without the user part of an address, shortened, and with its
// control characters as spaces.
TEST(EndToEnd, NoLogLineOrMessageShowsASecret) {
  // No "-" in it: in the script a "-" ends a tag's argument.
  const std::string secret = "S3cr3t:Zq8w";
  const std::string long_part(100 * 1024, 'a');
  const std::string refused = "upload: the server field \"";
  struct Case {
    const char* label;
    std::string server;
    std::string script;
    std::string said;  // a line of the run that shows the field
  };
  const Case cases[] = {
      {"an FTPS address with a user", "ftps://me:" + secret + "@ftp.example.org", "",
       refused + "ftps://***@ftp.example.org\" names no server"},
      {"an SFTP address with a port and a path", "sftp://user:" + secret + "@h:22/x", "",
       refused + "sftp://***@h:22/x\" names no server"},
      {"a user without a scheme", "me:" + secret + "@ftp.example.org", "",
       refused + "***@ftp.example.org\" names no server"},
      {"a password with \"@\", \"/\" and \":\"", "ftps://me:" + secret + "/:@x@ftp.example.org", "",
       refused + "ftps://***@ftp.example.org\" names no server"},
      {"a 100 kB field", "ftps://me:" + secret + long_part + "@ftp.example.org", "",
       refused + "ftps://***@ftp.example.org\" names no server"},
      {"a 100 kB field without a user", "ftps://" + long_part, "",
       refused + "ftps://" + std::string(kMaxEchoedBytes - 10, 'a') + "...\" names no server"},
      {"control characters", "\x1b[2Jftps://me:" + secret + "\x07\t@ftp.example.org", "",
       refused + " [2Jftps://***@ftp.example.org\" names no server"},
      {"the script", "", "[getstat-me:" + secret + "@x-r7-1]\r\n[ftps://me:" + secret + "@x]",
       "getstat game ***@x, server r7, id 1: not downloaded: a game code or server label may hold "
       "only letters, digits, \".\" and \"_\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    copy_example(dir);
    std::string settings = dir.read("ust.txt");
    settings.replace(0, settings.find("noc.png"),
                     "en\r\n" + c.server + "\r\nme\r\n" + secret + "\r\n");
    if (!c.script.empty()) settings += c.script + "\r\n";
    dir.write("ust.txt", settings);

    const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.find(secret), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find_first_of("\x1b\x07"), std::string::npos) << run.output;
    EXPECT_TRUE(has_line_starting(run.output, c.said)) << run.output;
    // The picture was made, and nothing was sent anywhere.
    EXPECT_TRUE(contains_line(run.output, "Signature generation complete.")) << run.output;
    EXPECT_TRUE(contains_line(run.output, "[Brinkmoor.] Nie można się połączyć z serwerem."))
        << run.output;
    // Every line short, however long the field.
    size_t start = 0;
    while (start < run.output.size()) {
      size_t end = run.output.find('\n', start);
      if (end == std::string::npos) end = run.output.size();
      EXPECT_LE(end - start, 2 * kMaxEchoedBytes + 200) << run.output.substr(start, 200);
      start = end + 1;
    }
  }
}

// A picture that the run cannot write (here read-only): the run says so, and the upload sends
// what the file holds, the last picture that could be written.
TEST(EndToEnd, PictureThatCannotBeSavedIsReportedAndTheFileUploadedAsItIs) {
  test::TempDir dir;
  test::TempDir home;
  copy_example(dir);
  test::ServerProcess server("ftp_server.py", {test::host_path(home.path()), "sig", "haslo"},
                             {"BRINKMOOR_TEST_PORT=21"});
  if (!server.ok()) GTEST_SKIP() << server.reason();
  std::string settings = dir.read("ust.txt");
  settings.replace(0, settings.find("noc.png"), "en\r\n" + server.host() + "\r\nsig\r\nhaslo\r\n");
  dir.write("ust.txt", settings);
  const std::string previous = test::test_data("upload/signature.jpg");
  dir.write("grafika/brinkmoortest.jpg", previous);
  fs::permissions(dir.file("grafika/brinkmoortest.jpg"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const ProgramRun run = run_headless(brinkmoor(), {"-auto"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(contains_line(run.output, "Unable to save signature file!")) << run.output;
  EXPECT_FALSE(contains_line(run.output, "Signature generation complete.")) << run.output;
  EXPECT_EQ(dir.read("grafika/brinkmoortest.jpg"), previous);
  EXPECT_EQ(home.read("brinkmoortest.jpg"), previous);
}

TEST(EndToEnd, UpdaterChecksTheServerAndCleansUp) {
  test::TempDir site;
  site.write("brinkmoor/aktual/nwkchange.txt", "New fonts\r\n\r\nFaster\r\n");
  site.write("brinkmoor/aktual/brinkmoor", "#!/bin/sh\necho new\n");
  site.write("brinkmoor/aktual/aktualizator", "#!/bin/sh\necho new\n");
  sign_release(site, "0.51");
  test::ServerProcess server(
      "http_server.py", {test::host_path(site.path())},
      {"BRINKMOOR_TEST_HOST=" + kUpdateHost, "BRINKMOOR_TEST_PORT=" + std::to_string(kUpdatePort)});
  if (!server.ok()) GTEST_SKIP() << server.reason();

  test::TempDir dir;
  dir.mkdir("temp");
  dir.write(kMainProgramName, "old main program");
  dir.write(kUpdaterProgramName, "old updater");
  fs::copy_file(BRINKMOOR_HAND_OVER_SCRIPT, dir.path() / kHandOverScriptName);

  // Without a display the update cannot be offered: the check is made, nothing is installed.
  const ProgramRun run = run_headless(kUpdaterLoopback, {"0.50"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.front(), "GET /brinkmoor/aktual/nwkd.txt");
  EXPECT_EQ(requests[1], "GET /brinkmoor/aktual/nwkd.txt.sig");
  for (const auto& r : requests) EXPECT_EQ(r.find("GET /brinkmoor/aktual/brinkmoor"), r.npos);
  EXPECT_FALSE(fs::exists(dir.path() / "temp/new_version.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "temp/new_version.txt.sig"));
  EXPECT_FALSE(fs::exists(dir.path() / "temp/zmiany.txt"));
  EXPECT_EQ(dir.read(kMainProgramName), "old main program");

  // An up-to-date program asks once and ends quietly too.
  const ProgramRun current = run_headless(kUpdaterLoopback, {"0.51"}, dir.dir());
  EXPECT_EQ(current.exit_code, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "temp/new_version.txt"));
}

// A hand-over killed between its two renames left the new main program beside the old updater.
// The next start of the updater, before its check, brings both to one version.
TEST(EndToEnd, UpdaterFinishesAnInterruptedHandOver) {
  const std::string main_program = kMainProgramName;
  const std::string updater = kUpdaterProgramName;
  test::TempDir dir;
  dir.mkdir("temp");
  fs::copy_file(BRINKMOOR_HAND_OVER_SCRIPT, dir.path() / kHandOverScriptName);
  // The main programs are told apart by their bytes; the updater runs.
  const std::string old_main = "#!/bin/sh\necho brinkmoor 0.50\n";
  const std::string new_main = "#!/bin/sh\necho brinkmoor 0.51\n";
  dir.write(main_program, old_main);
  fs::copy_file(kUpdaterLoopback, dir.path() / updater);
  dir.write("temp/" + main_program, new_main);
  // The new updater: the same program with a mark after its end, which does not change how it
  // runs.
  const std::string new_updater = dir.read(updater) + "0.51";
  dir.write("temp/" + updater, new_updater);
  for (const std::string& name : {main_program, updater, "temp/" + updater})
    fs::permissions(dir.path() / name, fs::perms(0755));

  // The hand-over (the script starts the new updater's step) is killed when it is about to
  // rename the updater into place: its test hook ends it there as a kill would. The updater
  // starts a batch file through cmd.exe.
  const std::vector<std::string> fault = {"BRINKMOOR_HAND_OVER_FAULT=kill:" + updater};
#ifdef _WIN32
  run_headless("cmd.exe", {"/c", dir.file(kHandOverScriptName)}, dir.dir(), fault);
#else
  run_headless(dir.file(kHandOverScriptName), {}, dir.dir(), fault);
#endif
  ASSERT_TRUE(dir.read(main_program) == new_main);
  ASSERT_NE(dir.read(updater), new_updater);

  // The next start of the updater, as the main program starts it: where the swap had renamed
  // the old updater away (Windows), under its second name.
  const ProgramRun run = run_headless(updater_in(dir.dir()), {"0.50"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(dir.read(main_program) == new_main);
  EXPECT_TRUE(dir.read(updater) == new_updater);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().rfind(".wsad_aktual.", 0), 0u) << entry.path();
}

TEST(EndToEnd, UpdaterWithUnreachableServerEndsQuietly) {
  test::TempDir dir;
  dir.mkdir("temp");
  // The shipped updater of an unconfigured build: it has no key, so it asks nothing (its host
  // could not exist either), and ends quietly.
  const ProgramRun run = run_headless(std::string(BRINKMOOR_PROGRAM_DIR "/") + kUpdaterProgramName,
                                      {"0.50"}, dir.dir());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(fs::is_empty(dir.path() / "temp"));
}

}  // namespace
}  // namespace brinkmoor
