// The installation as a user or a package build makes it: `cmake --install` of this build tree
// under a prefix that is not the configured one (with a space in it) and staged through
// DESTDIR. Every path that the installed files name must exist, the desktop entry must start
// the installed launcher, and the launcher must make a user's working folder from the installed
// example without replacing anything that is already there, then run the installed program in
// it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "brinkmoor_config.h"
#include "platform/process/process.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& work_dir, const std::vector<std::string>& env) {
  ChildProcess child;
  ProgramRun r;
  if (!child.start(program, args, work_dir, env, true)) {
    ADD_FAILURE() << "cannot start " << program;
    return r;
  }
  r.output = child.read_all(120000);
  r.exit_code = child.wait(10000);
  return r;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool contains_line(const std::string& output, const std::string& line) {
  std::istringstream in(output);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

// One installation for the whole suite.
class Installation : public ::testing::Environment {
 public:
  static Installation* instance;
  std::unique_ptr<test::TempDir> dir;
  std::string prefix;  // the prefix as the installed files name it
  fs::path staged;     // where that prefix lies under DESTDIR
  ProgramRun install;
  // The installed updater was a program that may run (before the stand-in took its place).
  bool updater_installed = false;

  void SetUp() override {
    dir = std::make_unique<test::TempDir>();
    prefix = dir->file("opt/brinkmoor test");
    const std::string destdir = dir->file("stage");
    staged = fs::path(destdir + prefix);
    install =
        run_program(BRINKMOOR_CMAKE_COMMAND, {"--install", BRINKMOOR_BUILD_DIR, "--prefix", prefix},
                    "", {"DESTDIR=" + destdir});
    // The installed program starts the updater installed beside it, which would ask the
    // configured update host, no loopback address: a stand-in that notes where it ran takes
    // its place.
    const fs::path updater = path(BRINKMOOR_BINDIR "/aktualizator");
    updater_installed = fs::is_regular_file(updater) && ::access(updater.c_str(), X_OK) == 0;
    if (updater_installed) {
      std::ofstream(updater, std::ios::trunc)
          << "#!/bin/sh\npwd -P > \"$0.ran.tmp\" && mv \"$0.ran.tmp\" \"$0.ran\"\n";
    }
  }
  void TearDown() override { dir.reset(); }

  fs::path path(const std::string& relative) const { return staged / relative; }
  std::string launcher() const { return path(BRINKMOOR_BINDIR "/brinkmoor-launch").string(); }
  // Where the stand-in updater notes the folder it last ran in.
  fs::path updater_note() const { return path(BRINKMOOR_BINDIR "/aktualizator.ran"); }
};
Installation* Installation::instance =
    static_cast<Installation*>(::testing::AddGlobalTestEnvironment(new Installation));

const Installation& installed() {
  EXPECT_EQ(Installation::instance->install.exit_code, 0) << Installation::instance->install.output;
  return *Installation::instance;
}

// A run of the launcher as the desktop would start it, but without a display and unattended, so
// that it ends by itself; HOME and the caches are the test's own.
std::vector<std::string> launcher_env(const test::TempDir& home,
                                      const std::string& data_home = "") {
  return {"-DISPLAY",
          "-WAYLAND_DISPLAY",
          "-QT_QPA_PLATFORM",
          "-BRINKMOOR_START_HIDDEN",
          "HOME=" + home.path().string(),
          "XDG_CACHE_HOME=" + home.file("cache"),
          data_home.empty() ? std::string("-XDG_DATA_HOME") : "XDG_DATA_HOME=" + data_home};
}

std::string settings_file(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

TEST(Install, PutsEveryFileInPlace) {
  const Installation& inst = installed();
  // The updater, its script and its page are there exactly when the build has the updater.
  const std::vector<std::string> updater_files = {
      BRINKMOOR_BINDIR "/aktualizator",
      BRINKMOOR_BINDIR "/wsad_aktual.sh",
      BRINKMOOR_MANDIR "/man1/aktualizator.1.gz",
  };
  for (const std::string& relative : updater_files)
    EXPECT_EQ(fs::is_regular_file(inst.path(relative)), kUpdaterBuilt) << relative;
  EXPECT_EQ(inst.updater_installed, kUpdaterBuilt);
  for (const std::string relative : {
           BRINKMOOR_BINDIR "/brinkmoor",
           BRINKMOOR_BINDIR "/brinkmoor-launch",
           BRINKMOOR_LIBDIR "/brinkmoor/libbrinkmoor_qt.so",
           BRINKMOOR_DATADIR "/applications/org.brinkmoor.brinkmoor.desktop",
           BRINKMOOR_DATADIR "/metainfo/org.brinkmoor.brinkmoor.metainfo.xml",
           BRINKMOOR_DATADIR "/icons/hicolor/64x64/apps/brinkmoor.png",
           BRINKMOOR_DATADIR "/icons/hicolor/scalable/apps/brinkmoor.svg",
           BRINKMOOR_MANDIR "/man1/brinkmoor.1.gz",
           BRINKMOOR_MANDIR "/man1/brinkmoor-launch.1.gz",
           BRINKMOOR_DATADIR "/doc/brinkmoor/copyright",
           BRINKMOOR_DATADIR "/doc/brinkmoor/changelog.gz",
           BRINKMOOR_DATADIR "/brinkmoor/example/ust.txt",
       }) {
    EXPECT_TRUE(fs::is_regular_file(inst.path(relative))) << relative;
  }
  std::vector<std::string> programs = {"brinkmoor", "brinkmoor-launch"};
  if (kUpdaterBuilt) programs.insert(programs.end(), {"aktualizator", "wsad_aktual.sh"});
  for (const std::string& program : programs)
    EXPECT_EQ(::access(inst.path(BRINKMOOR_BINDIR "/" + program).c_str(), X_OK), 0) << program;
  // The Debian package's own files stay out of a plain installation.
  EXPECT_FALSE(fs::exists(inst.path(BRINKMOOR_DATADIR "/lintian")));
}

TEST(Install, DesktopEntryStartsTheInstalledLauncher) {
  const Installation& inst = installed();
  const fs::path entry =
      inst.path(BRINKMOOR_DATADIR "/applications/org.brinkmoor.brinkmoor.desktop");
  const std::string text = read_file(entry);
  // The prefix installed to, not the configured one, and quoted for its space.
  EXPECT_TRUE(
      contains_line(text, "Exec=\"" + inst.prefix + "/" BRINKMOOR_BINDIR "/brinkmoor-launch\""))
      << text;
  EXPECT_TRUE(contains_line(text, "Icon=brinkmoor")) << text;

  ChildProcess probe;
  if (!probe.start("desktop-file-validate", {"--version"}, "", {}, true)) {
    GTEST_SKIP() << "desktop-file-validate is not installed (scripts/install-deps brings it)";
  }
  probe.read_all(10000);
  probe.wait(10000);
  const ProgramRun check = run_program("desktop-file-validate", {entry.string()}, "", {});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  EXPECT_EQ(check.output, "");
}

TEST(Install, ProgramLoadsTheInstalledWindowModule) {
  const Installation& inst = installed();
  test::TempDir work;
  test::TempDir home;
  // Qt's offscreen platform needs no display. Without a settings file the program shows a
  // message and waits for OK: the module is loaded by then.
  ChildProcess program;
  ASSERT_TRUE(program.start(inst.path(BRINKMOOR_BINDIR "/brinkmoor").string(), {}, work.dir(),
                            {"-DISPLAY", "-WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen",
                             "HOME=" + home.path().string(), "XDG_CACHE_HOME=" + home.file("c")},
                            true));
  const std::string module = inst.path(BRINKMOOR_LIBDIR "/brinkmoor/libbrinkmoor_qt.so").string();
  const std::string maps = "/proc/" + std::to_string(program.pid()) + "/maps";
  bool loaded = false;
  for (int i = 0; i < 300 && !loaded; ++i) {
    loaded = read_file(maps).find(module) != std::string::npos;
    if (!loaded) ::usleep(100000);
  }
  program.kill();
  program.wait(10000);
  EXPECT_TRUE(loaded) << module << " not mapped within 30 s";
}

TEST(Install, LauncherMakesTheWorkingFolderOnFirstUse) {
  const Installation& inst = installed();
  test::TempDir home;
  const ProgramRun r = run_program(inst.launcher(), {"-auto"}, home.dir(), launcher_env(home));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(contains_line(r.output, "Signature generation complete.")) << r.output;

  const fs::path work = home.path() / ".local/share/brinkmoor";
  const fs::path example = inst.path(BRINKMOOR_DATADIR "/brinkmoor/example");
  for (const auto& entry : fs::recursive_directory_iterator(example)) {
    const fs::path relative = fs::relative(entry.path(), example);
    if (entry.is_directory()) {
      EXPECT_TRUE(fs::is_directory(work / relative)) << relative;
    } else {
      EXPECT_EQ(read_file(work / relative), read_file(entry.path())) << relative;
    }
  }
  // The program ran there: the demo signature over the copied cache pages.
  EXPECT_TRUE(fs::is_regular_file(work / "grafika/brinkmoortest.jpg"));
  // The settings will hold the FTP password.
  struct stat st {};
  ASSERT_EQ(::stat((work / "ust.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The installed program starts the updater installed beside it (not one of the working folder),
// in the working folder.
TEST(Install, ProgramStartsTheUpdaterBesideIt) {
  const Installation& inst = installed();
  if (!kUpdaterBuilt) GTEST_SKIP() << "this build has no updater";
  test::TempDir home;
  fs::remove(inst.updater_note());
  const ProgramRun r = run_program(inst.launcher(), {"-auto"}, home.dir(), launcher_env(home));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // It runs on its own; give it time to leave its note.
  for (int i = 0; i < 300 && !fs::exists(inst.updater_note()); ++i) ::usleep(100000);
  EXPECT_EQ(read_file(inst.updater_note()),
            fs::canonical(home.path() / ".local/share/brinkmoor").string() + "\n");
}

TEST(Install, LauncherNeverReplacesTheUsersFiles) {
  const Installation& inst = installed();
  test::TempDir home;
  const fs::path example = inst.path(BRINKMOOR_DATADIR "/brinkmoor/example");
  const std::string data_home = home.file("data");
  const fs::path work = fs::path(data_home) / "brinkmoor";

  // A folder the user began without a settings file: what is missing comes from the example,
  // the user's own picture under an example's name stays.
  const std::string own_picture = read_file(example / "grafika/stal.png");
  home.write("data/brinkmoor/grafika/noc.png", own_picture);
  ProgramRun r = run_program(inst.launcher(), {"-auto"}, home.dir(), launcher_env(home, data_home));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(work / "grafika/noc.png"), own_picture);
  EXPECT_EQ(read_file(work / "grafika/krew.jpg"), read_file(example / "grafika/krew.jpg"));
  EXPECT_TRUE(fs::is_regular_file(work / "ust.txt"));

  // A folder in use: the settings stay the user's, a removed picture stays removed, and only
  // the folders the program needs come back. The script fetches nothing.
  const std::string own_settings =
      settings_file({"en", "", "", "", "stal.png", "0", "5", "0", "2", "kept by the user"});
  home.write("data/brinkmoor/ust.txt", own_settings);
  fs::remove(work / "grafika/krew.jpg");
  fs::remove_all(work / "dane");
  fs::remove_all(work / "temp");
  r = run_program(inst.launcher(), {"-auto"}, home.dir(), launcher_env(home, data_home));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(work / "ust.txt"), own_settings);
  EXPECT_FALSE(fs::exists(work / "grafika/krew.jpg"));
  EXPECT_TRUE(fs::is_directory(work / "dane"));
  EXPECT_TRUE(fs::is_directory(work / "temp"));
  EXPECT_FALSE(fs::exists(work / "dane/bw_r7_123456.html"));
}

TEST(Install, LauncherPassesOverARelativeDataHome) {
  const Installation& inst = installed();
  test::TempDir home;
  // Not an absolute path: invalid by the XDG rules, so the default folder is used.
  const ProgramRun r =
      run_program(inst.launcher(), {"-auto"}, home.dir(), launcher_env(home, "relative/data"));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(fs::is_regular_file(home.path() / ".local/share/brinkmoor/ust.txt"));
  EXPECT_FALSE(fs::exists(home.path() / "relative"));
}

TEST(Install, LauncherFoundThroughASymbolicLink) {
  const Installation& inst = installed();
  test::TempDir home;
  // As when an administrator links the launcher into a folder on PATH.
  const fs::path link = home.path() / "bin/brinkmoor-launch";
  fs::create_directories(link.parent_path());
  fs::create_symlink(inst.launcher(), link);
  const ProgramRun r = run_program(link.string(), {"-auto"}, home.dir(), launcher_env(home));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(contains_line(r.output, "Signature generation complete.")) << r.output;
  EXPECT_TRUE(fs::is_regular_file(home.path() / ".local/share/brinkmoor/grafika/noc.png"));
}

}  // namespace
}  // namespace brinkmoor
