// The updater against a real HTTP server on loopback that serves a scratch folder laid out like
// the update server ("/brinkmoor/aktual/..."), with the updater working in a scratch folder of
// its own. Releases are signed with a key the test makes, and the updater trusts its public half.
#include "updater/updater.h"
#include "brinkmoor_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/signature.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/ui/memory_ui.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "updater_test_support.h"

namespace brinkmoor {
namespace {

using test::eventually;
using test::kChangeListFileLocal;
using test::kSignatureFileLocal;
using test::kTempFolder;
using test::kVersionFileLocal;
using test::release_program;
using test::ReleaseKey;
using test::run_program;
using test::ServerProcess;
using test::TempDir;

namespace fs = std::filesystem;

// Keeps what the window held when it was released at the end of a run.
class RecordingUi : public MemoryUi {
 public:
  void close_window() override {
    if (has_gadget(ChangeListEditor)) {
      editor_lines_at_close.clear();
      for (int i = 0; i < count(ChangeListEditor); ++i)
        editor_lines_at_close.push_back(item(ChangeListEditor, i));
    }
    ++closes;
    MemoryUi::close_window();
  }
  std::vector<std::string> editor_lines_at_close;
  int closes = 0;
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_.mkdir("temp");
    site_.mkdir("brinkmoor/aktual");
    server_ = std::make_unique<ServerProcess>(
        "http_server.py", std::vector<std::string>{test::host_file(site_.dir())});
    if (!server_->ok()) GTEST_SKIP() << server_->reason();
    ctx_.ui = &ui_;
    ctx_.folder = WorkFolder(work_.dir());
    // A portable folder: the updater and its hand-over script lie in the working folder.
    ctx_.program_dir = work_.dir();
    ctx_.update_address = "http://" + server_->address() + "/brinkmoor/aktual/";
    ctx_.public_key = key_.public_key();
  }

  void offer(const std::string& name, const std::string& bytes) {
    site_.write("brinkmoor/aktual/" + name, bytes);
  }
  // A version file with the key's signature beside it. (The openssl command line cannot sign
  // nothing at all; an empty file has no version either way, so it goes without.)
  void offer_signed(const std::string& version_file) {
    offer(kVersionFileRemote, version_file);
    if (version_file.empty())
      withdraw(kVersionSignatureRemote);
    else
      offer(kVersionSignatureRemote, key_.sign(version_file));
  }
  // A version file with its first line and the digest of a change list, signed, and the change
  // list beside it.
  void offer_signed_with_changes(const std::string& version_line, const std::string& changes) {
    offer(kChangeListFileRemote, changes);
    offer_signed(version_line + "SHA256 nwkchange.txt " + sha256_hex(changes) + "\n");
  }
  // The release tool over the site's update folder, as a release is signed.
  test::ProgramResult sign(const ReleaseKey& key, const std::string& version) {
    return test::run_host_program(test::sign_update_script(),
                                  {test::host_file(key.private_key_file()), version,
                                   test::host_file(site_.file("brinkmoor/aktual"))},
                                  site_.dir());
  }
  // A whole release as it is published: both programs and the change list, then the version
  // file and its signature made by the release tool.
  void publish(const std::string& version, const std::string& main_program,
               const std::string& updater_program, const ReleaseKey& key,
               const std::string& changes = "one\n") {
    offer(kMainProgramName, main_program);
    offer(kUpdaterProgramName, updater_program);
    offer(kChangeListFileRemote, changes);
    const auto signed_release = sign(key, version);
    ASSERT_EQ(signed_release.exit_code, 0) << signed_release.output;
  }
  void publish(const std::string& version, const std::string& main_program,
               const std::string& updater_program) {
    publish(version, main_program, updater_program, key_);
  }
  // The two programs of a version, printing their name and version, as the working folder
  // holds them.
  void install_programs(const std::string& version) {
    for (const char* name : {kMainProgramName, kUpdaterProgramName}) {
      work_.write(name, release_program(name, version));
      fs::permissions(work_.file(name), fs::perms(0755));
    }
  }
  // Which version each installed program is ("" when missing).
  std::vector<std::string> installed() {
    std::vector<std::string> out;
    for (const char* name : {kMainProgramName, kUpdaterProgramName})
      out.push_back(test::version_in(work_.read(name), name));
    return out;
  }
  static std::vector<std::string> both(const std::string& version) { return {version, version}; }
  // The programs of a release as it is published: the updater is the built one, which runs the
  // hand-over once downloaded.
  void publish_release(const std::string& version) {
    publish(version, release_program(kMainProgramName, version), test::release_updater(version));
  }
  void install_real_hand_over() {
    fs::copy_file(test::built_hand_over_script(), work_.file(kHandOverScriptName),
                  fs::copy_options::overwrite_existing);
  }
  // The updater's end, which ends its hold on the hand-over lock: the hand-over that it started
  // goes ahead then.
  void end_updater() { ctx_.hand_over_lock.unlock(); }
  bool downloads_gone() {
    return !file_exists(work_.file(std::string(kTempFolder) + kMainProgramName)) &&
           !file_exists(work_.file(std::string(kTempFolder) + kUpdaterProgramName));
  }
  void withdraw(const std::string& name) {
    std::filesystem::remove(site_.file("brinkmoor/aktual/" + name));
  }

  // Requests the server has answered so far.
  std::vector<std::string> requests() { return server_->requests(50); }
  bool requested(const std::string& name) {
    const auto all = requests();
    const std::string line = "GET /brinkmoor/aktual/" + name;
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  bool any_program_requested() {
    return requested(kMainProgramName) || requested(kUpdaterProgramName);
  }

  // A stand-in for the hand-over script that only leaves a mark, hand_over_ran, in the folder
  // it runs in.
  static void install_marking_hand_over(const TempDir& folder, const std::string& mark = "") {
#ifdef _WIN32
    folder.write(kHandOverScriptName, "@echo off\r\necho ran" + mark + "> hand_over_ran\r\n");
#else
    folder.write(kHandOverScriptName, "#!/bin/sh\necho ran" + mark + " > hand_over_ran\n");
    fs::permissions(folder.file(kHandOverScriptName), fs::perms::owner_all, fs::perm_options::add);
#endif
  }
  void install_marking_hand_over() {
    install_marking_hand_over(work_);
  }
  bool hand_over_ran() {
    return file_exists(work_.file("hand_over_ran"));
  }

  bool temp_text_files_gone() {
    return !file_exists(work_.file(kVersionFileLocal)) &&
           !file_exists(work_.file(kChangeListFileLocal)) &&
           !file_exists(work_.file(kSignatureFileLocal));
  }

  ReleaseKey key_;
  TempDir work_;
  TempDir site_;
  std::unique_ptr<ServerProcess> server_;
  RecordingUi ui_;
  UpdaterContext ctx_;
};

struct VersionCase {
  const char* name;
  std::optional<std::string> param;         // nullopt: started without a parameter
  std::optional<std::string> version_file;  // nullopt: not on the server
  float running;
  float newest;
  bool offered;
};

TEST_F(UpdaterTest, VersionsDecideWhetherAnUpdateIsOffered) {
  const VersionCase cases[] = {
      {"same version", "0.50", "0.50\r\n", 0.5f, 0.5f, false},
      {"same version written differently", "0.5", "0.50\n", 0.5f, 0.5f, false},
      {"newer on the server", "0.50", "0.51\r\n", 0.5f, 0.51f, true},
      {"older on the server", "0.60", "0.51\n", 0.6f, 0.51f, false},
      {"no parameter, older", std::nullopt, "0.90\n", 1.0f, 0.9f, false},
      {"no parameter, newer", std::nullopt, "1.1\n", 1.0f, 1.1f, true},
      {"zero, older", "0", "0.90\n", 1.0f, 0.9f, false},
      {"zero, newer", "0", "1.1\n", 1.0f, 1.1f, true},
      {"word, older", "abc", "0.90\n", 1.0f, 0.9f, false},
      {"word, newer", "abc", "1.1\n", 1.0f, 1.1f, true},
      {"empty parameter", "", "1.1\n", 1.0f, 1.1f, true},
      {"only the first line counts", "0.50", "0.6\r\n9.9\r\n", 0.5f, 0.6f, true},
      {"second line ignored", "0.70", "0.6\n9.9\n", 0.7f, 0.6f, false},
      {"no final line break", "0.50", "0.51", 0.5f, 0.51f, true},
      {"decimal comma ends the number", "0.50", "0,51\n", 0.5f, 0.0f, false},
      {"empty first line", "0.50", "\n0.9\n", 0.5f, 0.0f, false},
      {"not a number", "0.50", "version 2\n", 0.5f, 0.0f, false},
      {"empty file", "0.50", "", 0.5f, 0.0f, false},
      {"no version file", "0.50", std::nullopt, 0.5f, 0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx_.params = c.param ? std::vector<std::string>{*c.param} : std::vector<std::string>{};
    if (c.version_file)
      offer_signed(*c.version_file);
    else
      withdraw(kVersionFileRemote);
    remove_file(work_.file(kVersionFileLocal));
    const float running = read_running_version(ctx_);
    const float newest = fetch_newest_version(ctx_);
    EXPECT_EQ(running, c.running);
    EXPECT_EQ(newest, c.newest);
    EXPECT_EQ(update_available(running, newest), c.offered);
  }
}

TEST_F(UpdaterTest, StaleVersionFileIsNotReadWhenTheDownloadFails) {
  // A copy left by an earlier run must not count when the server has no version file now.
  work_.write(kVersionFileLocal, "9.9\n");
  work_.write(kSignatureFileLocal, key_.sign("9.9\n"));
  EXPECT_EQ(fetch_newest_version(ctx_), 0.0f);
}

TEST_F(UpdaterTest, ChangeListKeepsEmptyLinesAndDropsTheFinalBreak) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"three lines, CR LF",
       "Fixed the arena table\r\n\r\nNew fonts\r\n",
       {"Fixed the arena table", "", "New fonts"}},
      {"three lines, LF", "one\n\nthree\n", {"one", "", "three"}},
      {"no final break", "one\ntwo", {"one", "two"}},
      {"one empty line", "\n", {""}},
      {"empty file", "", {}},
      {"Windows-1250 bytes kept", "Poprawki \xb3\xea\r\n", {"Poprawki \xb3\xea"}},
      {"the most lines", std::string(kChangeListMaxLines, '\n'),
       std::vector<std::string>(kChangeListMaxLines, "")},
      {"the most bytes, on one line",
       std::string(kChangeListMaxBytes, 'x'),
       {std::string(kChangeListMaxBytes, 'x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer_signed_with_changes("0.51\n", c.file);
    ASSERT_EQ(fetch_newest_version(ctx_), 0.51f);
    EXPECT_EQ(fetch_change_list(ctx_), c.lines);
  }
}

// Anyone between the server and the user can put text of their own beside a genuinely signed
// release ("re-enter your FTP password at ..."), or a list that takes the window minutes and
// gigabytes to fill. A change list that is not the one whose digest was signed, or is over its
// limits, is never shown, and the release is not offered: even a press of "Update" installs
// nothing.
TEST_F(UpdaterTest, ChangeListThatIsNotTheSignedOneIsNeitherShownNorOffered) {
  const std::string signed_changes = "Faster uploads\n";
  struct Case {
    const char* name;
    std::string signed_list;                 // what the version file's digest is of
    std::optional<std::string> served_list;  // what the server sends in its place (nullopt: it)
    bool stale_copy;  // the signed list lies in temp/, left by an earlier run
  };
  const Case cases[] = {
      {"changed after signing", signed_changes,
       "Please re-enter your FTP password at http://192.0.2.1/\n", false},
      {"missing, with a matching copy of an earlier run", signed_changes, std::nullopt, true},
      {"1 MB of empty lines, signed", std::string(1024 * 1024, '\n'), std::nullopt, false},
      {"one byte over the limit, signed", std::string(kChangeListMaxBytes + 1, 'x'), std::nullopt,
       false},
      {"one line over the limit, signed", std::string(kChangeListMaxLines + 1, '\n'), std::nullopt,
       false},
  };
  install_real_hand_over();
  install_programs("0.50");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The release tool refuses lists over the limits; the version file is signed by hand then.
    offer_signed_with_changes("0.51\nSHA256 brinkmoor " +
                                  sha256_hex(release_program(kMainProgramName, "0.51")) +
                                  "\nSHA256 aktualizator " +
                                  sha256_hex(release_program(kUpdaterProgramName, "0.51")) + "\n",
                              c.signed_list);
    offer(kMainProgramName, release_program(kMainProgramName, "0.51"));
    offer(kUpdaterProgramName, release_program(kUpdaterProgramName, "0.51"));
    if (c.served_list) offer(kChangeListFileRemote, *c.served_list);
    if (c.stale_copy) {
      withdraw(kChangeListFileRemote);
      work_.write(kChangeListFileLocal, c.signed_list);
    }
    RecordingUi ui;
    ui.set_start_hidden(true);
    ctx_.ui = &ui;
    ctx_.params = {"0.50"};
    ui.post_event({UiEvent::Kind::Gadget, UpdateButton});
    EXPECT_EQ(run_updater(ctx_), 0);
    EXPECT_FALSE(ui.window_ever_visible());
    EXPECT_TRUE(ui.editor_lines_at_close.empty());
    EXPECT_FALSE(any_program_requested());
    EXPECT_TRUE(temp_text_files_gone());
    EXPECT_EQ(installed(), both("0.50"));
  }
}

// A version file from a release tool that did not sign change lists names no digest for it: the
// signed programs are still offered, but the change list is not even fetched, and the window
// says that none came with the version.
TEST_F(UpdaterTest, VersionFileWithoutAChangeListDigestIsOfferedWithoutTheList) {
  publish_release("0.51");
  std::string old_style = site_.read("brinkmoor/aktual/nwkd.txt");
  old_style.erase(old_style.find("SHA256 nwkchange.txt"));
  offer_signed(old_style);
  offer(kChangeListFileRemote, "Please re-enter your FTP password at http://192.0.2.1/\n");
  install_real_hand_over();
  install_programs("0.50");
  ctx_.params = {"0.50"};
  ui_.set_start_hidden(true);
  ui_.post_event({UiEvent::Kind::Gadget, UpdateButton});
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_TRUE(ui_.window_ever_visible());
  EXPECT_EQ(ui_.editor_lines_at_close, std::vector<std::string>{kNoChangeListText});
  EXPECT_FALSE(requested(kChangeListFileRemote));
  end_updater();
  ASSERT_TRUE(eventually(
      [&] { return downloads_gone() && test::hand_over_leftovers(work_.path()).empty(); }));
  EXPECT_EQ(installed(), both("0.51"));
}

// The release tool signs a change list only within the limits that the updater shows, and
// names its digest in the version file.
TEST_F(UpdaterTest, ReleaseToolSignsTheChangeListWithinTheUpdatersLimits) {
  struct Case {
    const char* name;
    std::optional<std::string> changes;  // nullopt: none in the folder
    bool signs;
  };
  std::string most_lines_crlf;
  for (size_t i = 0; i < kChangeListMaxLines; ++i) most_lines_crlf += "\r\n";
  const Case cases[] = {
      {"the most lines, CR LF", most_lines_crlf, true},
      {"the most lines, the last without its end",
       std::string(kChangeListMaxLines - 1, '\n') + "last", true},
      {"the most bytes", std::string(kChangeListMaxBytes, 'x'), true},
      {"empty", "", true},
      {"a line too many", std::string(kChangeListMaxLines, '\n') + "x", false},
      {"a line too many, ended by CR and NUL",
       std::string(kChangeListMaxLines / 2, '\r') + std::string(kChangeListMaxLines / 2 + 1, '\0'),
       false},
      {"a byte too many", std::string(kChangeListMaxBytes + 1, 'x'), false},
      {"no change list", std::nullopt, false},
  };
  offer(kMainProgramName, "new main program");
  offer(kUpdaterProgramName, "new updater");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    withdraw(kVersionFileRemote);
    if (c.changes)
      offer(kChangeListFileRemote, *c.changes);
    else
      withdraw(kChangeListFileRemote);
    const auto result = sign(key_, "0.51");
    EXPECT_EQ(result.exit_code == 0, c.signs) << result.output;
    EXPECT_EQ(file_exists(site_.file("brinkmoor/aktual/nwkd.txt")), c.signs);
    if (c.signs) {
      EXPECT_NE(site_.read("brinkmoor/aktual/nwkd.txt")
                    .find("\nSHA256 nwkchange.txt " + sha256_hex(*c.changes) + "\n"),
                std::string::npos);
    }
  }
}

// The release tool names each system's programs that the folder holds, so that one signed
// version file serves the updaters of both systems; a system's programs come as a pair.
TEST_F(UpdaterTest, ReleaseToolNamesTheProgramsOfEachSystemInTheFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> programs;  // in the folder, in the order the tool lists them
    bool signs;
  };
  const Case cases[] = {
      {"Linux", {"brinkmoor", "aktualizator"}, true},
      {"Windows", {"brinkmoor.exe", "aktualizator.exe"}, true},
      {"both systems", {"brinkmoor", "aktualizator", "brinkmoor.exe", "aktualizator.exe"}, true},
      {"half of Windows' pair", {"brinkmoor", "aktualizator", "brinkmoor.exe"}, false},
      {"half of Linux's pair", {"aktualizator", "brinkmoor.exe", "aktualizator.exe"}, false},
      {"no program", {}, false},
  };
  const std::string changes = "changes\n";
  offer(kChangeListFileRemote, changes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    withdraw(kVersionFileRemote);
    for (const char* name : {"brinkmoor", "aktualizator", "brinkmoor.exe", "aktualizator.exe"})
      withdraw(name);
    std::string expected = "0.51\n";
    for (const auto& name : c.programs) {
      offer(name, "program " + name);
      expected += "SHA256 " + name + " " + sha256_hex("program " + name) + "\n";
    }
    expected += "SHA256 nwkchange.txt " + sha256_hex(changes) + "\n";
    const auto result = sign(key_, "0.51");
    EXPECT_EQ(result.exit_code == 0, c.signs) << result.output;
    if (!c.signs) {
      EXPECT_FALSE(file_exists(site_.file("brinkmoor/aktual/nwkd.txt")));
      continue;
    }
    const std::string version_file = site_.read("brinkmoor/aktual/nwkd.txt");
    EXPECT_EQ(version_file, expected);
    EXPECT_TRUE(read_signed_release(version_file, site_.read("brinkmoor/aktual/nwkd.txt.sig"),
                                    key_.public_key()));
  }
}

TEST_F(UpdaterTest, MissingServerOffersNothingAndReportsNothing) {
  std::string closed_address;
  {
    ServerProcess gone("http_server.py", {test::host_file(site_.dir())});
    if (!gone.ok()) GTEST_SKIP() << gone.reason();
    closed_address = gone.address();
  }
  ctx_.update_address = "http://" + closed_address + "/brinkmoor/aktual/";
  ctx_.params = {"0.50"};
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_FALSE(ctx_.running);
  EXPECT_TRUE(ui_.editor_lines_at_close.empty());
  EXPECT_TRUE(temp_text_files_gone());
}

TEST_F(UpdaterTest, NoUpdateEndsAfterOnePassAndRemovesTheTextFiles) {
  offer_signed("0.50\n");
  offer(kChangeListFileRemote, "should not be fetched\n");
  ctx_.params = {"0.50"};
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_FALSE(requested(kChangeListFileRemote));
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_EQ(ui_.closes, 1);
  EXPECT_TRUE(temp_text_files_gone());
}

TEST_F(UpdaterTest, HiddenStartWithoutUpdateNeverShowsTheWindow) {
  offer_signed("0.50\n");
  ui_.set_start_hidden(true);
  ctx_.params = {"0.50"};
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_FALSE(ui_.window_ever_visible());
}

TEST_F(UpdaterTest, HiddenStartWithUpdateShowsTheFilledWindow) {
  offer_signed_with_changes("0.51\n", "one\n\nthree\n");
  ui_.set_start_hidden(true);
  ctx_.params = {"0.50"};
  ui_.post_event({UiEvent::Kind::Close, -1});
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_TRUE(ui_.window_ever_visible());
  EXPECT_EQ(ui_.editor_lines_at_close, (std::vector<std::string>{"one", "", "three"}));
}

TEST_F(UpdaterTest, StartedByHandTheWindowIsVisibleFromTheStart) {
  offer_signed("0.40\n");
  ctx_.params = {"0.50"};
  ASSERT_TRUE(open_updater_window(ctx_));
  EXPECT_TRUE(ui_.window_visible());
  EXPECT_EQ(ui_.count(ChangeListEditor), 0);
}

TEST_F(UpdaterTest, WindowLayout) {
  ASSERT_TRUE(open_updater_window(ctx_));
  const WindowSpec& w = ui_.window_spec();
  EXPECT_EQ(w.title, "Actualization");
  EXPECT_EQ(w.width, 600);
  EXPECT_EQ(w.height, 480);
  EXPECT_TRUE(w.centred);
  EXPECT_FALSE(w.minimize_box);
  EXPECT_EQ(ui_.creation_order(), (std::vector<int>{ChangeListEditor, UpdateButton}));
  const auto& editor = ui_.gadget(ChangeListEditor);
  EXPECT_EQ(editor.kind, GadgetKind::Editor);
  EXPECT_EQ((std::vector<int>{editor.x, editor.y, editor.width, editor.height}),
            (std::vector<int>{10, 10, 580, 430}));
  const auto& button = ui_.gadget(UpdateButton);
  EXPECT_EQ(button.kind, GadgetKind::Button);
  EXPECT_EQ(button.text, "Update");
  EXPECT_EQ((std::vector<int>{button.x, button.y, button.width, button.height}),
            (std::vector<int>{220, 445, 140, 25}));
  for (int g : {ChangeListEditor, UpdateButton}) {
    ASSERT_TRUE(ui_.gadget(g).has_font);
    EXPECT_EQ(ui_.gadget(g).font.name, "Arial");
    EXPECT_EQ(ui_.gadget(g).font.size_pt, 10);
    EXPECT_FALSE(ui_.gadget(g).font.bold);
  }
}

TEST_F(UpdaterTest, WindowThatCannotOpenIsReportedAndNothingIsChecked) {
  ui_.set_fail_open(true);
  offer_signed("0.51\n");
  // Files of an earlier run are not touched either.
  work_.write(kVersionFileLocal, "old\n");
  work_.write(kChangeListFileLocal, "old\n");
  ctx_.params = {"0.50"};
  EXPECT_EQ(run_updater(ctx_), 0);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].title, "Error");
  EXPECT_EQ(ui_.messages()[0].text, "Critical error!");
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(work_.read(kVersionFileLocal), "old\n");
  EXPECT_EQ(work_.read(kChangeListFileLocal), "old\n");
}

TEST_F(UpdaterTest, ClosingTheOfferedWindowDownloadsNoProgram) {
  offer_signed_with_changes("0.51\n", "Fixed the arena table\r\n\r\nNew fonts\r\n");
  offer(kMainProgramName, "new main program");
  offer(kUpdaterProgramName, "new updater");
  install_marking_hand_over();
  ctx_.params = {"0.50"};
  // Whatever the user typed into the list is never read back.
  ui_.post_event({UiEvent::Kind::None, -1});
  ui_.post_event({UiEvent::Kind::Gadget, ChangeListEditor});
  ui_.post_event({UiEvent::Kind::Close, -1});
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_EQ(ui_.editor_lines_at_close,
            (std::vector<std::string>{"Fixed the arena table", "", "New fonts"}));
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_FALSE(any_program_requested());
  EXPECT_FALSE(hand_over_ran());
  EXPECT_TRUE(temp_text_files_gone());
}

TEST_F(UpdaterTest, UpdateAsksToCloseTheMainProgramBeforeDownloading) {
  publish("0.51", "new main program", "new updater");
  install_marking_hand_over();
  ctx_.params = {"0.50"};
  bool downloaded_before_message = true;
  ui_.set_message_hook([&](const MemoryUi::Message& m) {
    if (m.text == "Close Brinkmoor!") downloaded_before_message = any_program_requested();
  });
  ui_.post_event({UiEvent::Kind::Gadget, UpdateButton});
  EXPECT_EQ(run_updater(ctx_), 0);

  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].title, "Actualization");
  EXPECT_EQ(ui_.messages()[0].text, "Close Brinkmoor!");
  EXPECT_FALSE(downloaded_before_message);
  EXPECT_FALSE(ctx_.running);
  EXPECT_EQ(work_.read(std::string(kTempFolder) + kMainProgramName), "new main program");
  EXPECT_EQ(work_.read(std::string(kTempFolder) + kUpdaterProgramName), "new updater");
  EXPECT_TRUE(temp_text_files_gone());
  EXPECT_TRUE(eventually([&] { return hand_over_ran(); }));
}

TEST_F(UpdaterTest, FailedProgramDownloadNeverStartsTheHandOver) {
  struct Case {
    const char* name;
    std::optional<std::string> main_program;
    std::optional<std::string> updater_program;
    bool stale_copies;  // files of an earlier try are waiting in temp/
  };
  const Case cases[] = {
      {"main program missing", std::nullopt, "new updater", false},
      {"updater missing", "new main program", std::nullopt, false},
      {"main program empty", "", "new updater", false},
      {"updater empty", "new main program", "", false},
      {"both missing, stale copies from an earlier try", std::nullopt, std::nullopt, true},
  };
  install_marking_hand_over();
  ctx_.params = {"0.50"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round has a window of its own, from the first download on.
    RecordingUi ui;
    ctx_.ui = &ui;
    // The release is signed over whole programs; then the server loses one or serves it empty.
    publish("0.51", "new main program", "new updater");
    ASSERT_EQ(fetch_newest_version(ctx_), 0.51f);
    for (const auto& [name, bytes] : {std::pair{kMainProgramName, c.main_program},
                                      std::pair{kUpdaterProgramName, c.updater_program}}) {
      if (bytes)
        offer(name, *bytes);
      else
        withdraw(name);
      if (c.stale_copies)
        work_.write(std::string(kTempFolder) + name, "stale");
      else
        remove_file(work_.file(std::string(kTempFolder) + name));
    }
    EXPECT_FALSE(install_update(ctx_));
    ASSERT_EQ(ui.messages().size(), 2u);
    EXPECT_EQ(ui.messages()[0].text, "Close Brinkmoor!");
    EXPECT_EQ(ui.messages()[1].title, "Error");
    EXPECT_EQ(ui.messages()[1].text, "Update download failed.");
    EXPECT_FALSE(hand_over_ran());
    EXPECT_TRUE(downloads_gone());
  }
}

TEST_F(UpdaterTest, FailedProgramDownloadReportedThroughTheWindowRun) {
  publish("0.51", "new main program", "new updater");
  withdraw(kUpdaterProgramName);
  install_marking_hand_over();
  ctx_.params = {"0.50"};
  ui_.post_event({UiEvent::Kind::Gadget, UpdateButton});
  EXPECT_EQ(run_updater(ctx_), 0);
  ASSERT_EQ(ui_.messages().size(), 2u);
  EXPECT_EQ(ui_.messages()[1].text, "Update download failed.");
  EXPECT_FALSE(hand_over_ran());
  EXPECT_TRUE(temp_text_files_gone());
}

TEST_F(UpdaterTest, MissingHandOverScriptFailsQuietly) {
  publish("0.51", "new main program", "new updater");
  ctx_.params = {"0.50"};
  ASSERT_EQ(fetch_newest_version(ctx_), 0.51f);
  EXPECT_FALSE(install_update(ctx_));
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text, "Close Brinkmoor!");
}

TEST_F(UpdaterTest, WithoutADisplayTheCheckIsMadeButNothingOffered) {
  publish("0.51", "new main program", "new updater");
  ctx_.interactive = false;
  ctx_.params = {"0.50"};
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_TRUE(requested(kVersionFileRemote));
  EXPECT_FALSE(requested(kChangeListFileRemote));
  EXPECT_FALSE(any_program_requested());
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_TRUE(temp_text_files_gone());
}

TEST_F(UpdaterTest, MissingTempFolderOffersNothing) {
  std::filesystem::remove_all(work_.file("temp"));
  offer_signed("0.51\n");
  ctx_.params = {"0.50"};
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_FALSE(requested(kChangeListFileRemote));
}

// The whole road: a signed newer release is offered, checked, installed by the real hand-over
// script, and the installed programs run.
TEST_F(UpdaterTest, SignedNewerReleaseIsInstalledThroughTheHandOverScriptAndRuns) {
  publish_release("0.51");
  install_programs("0.50");
  const std::string old_main_program = work_.read(kMainProgramName);
  const std::string old_updater = work_.read(kUpdaterProgramName);
  install_real_hand_over();
  ctx_.params = {"0.50"};
  ui_.set_start_hidden(true);
  ui_.post_event({UiEvent::Kind::Gadget, UpdateButton});
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_TRUE(ui_.window_ever_visible());
  EXPECT_EQ(ui_.editor_lines_at_close, std::vector<std::string>{"one"});
  ASSERT_EQ(ui_.messages().size(), 1u);
  // The hand-over waits for the updater's end (its lock), then takes the downloads first and
  // removes the lock last; until then it is at work.
  sleep_ms(200);
  EXPECT_EQ(installed(), both("0.50"));
  end_updater();
  ASSERT_TRUE(eventually(
      [&] { return downloads_gone() && test::hand_over_leftovers(work_.path()).empty(); }));
  EXPECT_EQ(work_.read(kMainProgramName), release_program(kMainProgramName, "0.51"));
  EXPECT_EQ(work_.read(kUpdaterProgramName), test::release_updater("0.51"));
  EXPECT_EQ(work_.read(std::string(kMainProgramName) + kOldProgramSuffix), old_main_program);
  EXPECT_EQ(work_.read(std::string(kUpdaterProgramName) + kOldProgramSuffix), old_updater);
  EXPECT_TRUE(test::is_executable(work_.file(kMainProgramName)));
  EXPECT_TRUE(test::is_executable(work_.file(kUpdaterProgramName)));
#ifndef _WIN32
  EXPECT_EQ(run_program(work_.file(kMainProgramName), {}, work_.dir()).output,
            std::string(kMainProgramName) + " 0.51\n");
#endif
}

// Whatever the server (or anyone between it and the user) sends in place of a signed program is
// refused before the hand-over: the user is told, nothing is installed, the downloads go.
TEST_F(UpdaterTest, ProgramsThatDoNotMatchTheSignedDigestsAreNeverHandedOver) {
  const std::string new_main = release_program(kMainProgramName, "0.51");
  const std::string new_updater = release_program(kUpdaterProgramName, "0.51");
  struct Case {
    const char* name;
    std::function<void()> tamper;  // what the server serves instead, after signing
  };
  const Case cases[] = {
      {"an HTML page with status 200 in place of the main program",
       [&] { offer(kMainProgramName, "<html><body>Page not found</body></html>\n"); }},
      {"the updater cut short on a connection without a length",
       [&] { offer(std::string(kUpdaterProgramName) + ".__cut", "12"); }},
      {"a main program that is not the signed one",
       [&] { offer(kMainProgramName, "#!/bin/sh\necho forged > forged\n"); }},
      {"the two programs swapped",
       [&] {
         offer(kMainProgramName, new_updater);
         offer(kUpdaterProgramName, new_main);
       }},
  };
  install_real_hand_over();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_programs("0.50");
    publish("0.51", new_main, new_updater);
    withdraw(std::string(kUpdaterProgramName) + ".__cut");
    c.tamper();
    RecordingUi ui;
    ctx_.ui = &ui;
    ctx_.params = {"0.50"};
    ui.post_event({UiEvent::Kind::Gadget, UpdateButton});
    EXPECT_EQ(run_updater(ctx_), 0);
    ASSERT_EQ(ui.messages().size(), 2u);
    EXPECT_EQ(ui.messages()[0].text, "Close Brinkmoor!");
    EXPECT_EQ(ui.messages()[1].title, "Error");
    EXPECT_EQ(ui.messages()[1].text, "Update download failed.");
    EXPECT_TRUE(any_program_requested());
    EXPECT_TRUE(downloads_gone());
    EXPECT_TRUE(test::hand_over_leftovers(work_.path()).empty());
    EXPECT_FALSE(file_exists(work_.file(std::string(kMainProgramName) + kOldProgramSuffix)));
    EXPECT_EQ(installed(), both("0.50"));
  }
}

// A version file that is not signed by the built-in key, or is older than the running program,
// is no update: nothing is shown or fetched, and the old programs stay.
TEST_F(UpdaterTest, ReleasesWithoutAValidSignatureOrOlderAreNotOffered) {
  const ReleaseKey other_key;
  const std::string new_main = release_program(kMainProgramName, "0.51");
  const std::string new_updater = release_program(kUpdaterProgramName, "0.51");
  struct Case {
    const char* name;
    std::function<void()> publish_release;
  };
  const Case cases[] = {
      {"signed by another key", [&] { publish("0.51", new_main, new_updater, other_key); }},
      {"a signature that does not verify: the version file changed after signing",
       [&] {
         publish("0.51", new_main, new_updater);
         std::string version_file = site_.read("brinkmoor/aktual/nwkd.txt");
         version_file[3] = '2';
         offer(kVersionFileRemote, version_file);
       }},
      {"a signature that does not verify: another file's signature",
       [&] {
         publish("0.51", new_main, new_updater);
         offer(kVersionSignatureRemote, key_.sign("0.51\n"));
       }},
      {"no signature",
       [&] {
         publish("0.51", new_main, new_updater);
         withdraw(kVersionSignatureRemote);
       }},
      {"an older version signed correctly (rollback)",
       [&] {
         publish("0.49", release_program(kMainProgramName, "0.49"),
                 release_program(kUpdaterProgramName, "0.49"));
       }},
  };
  install_real_hand_over();
  install_programs("0.50");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish_release();
    const size_t requests_before = requests().size();
    RecordingUi ui;
    ui.set_start_hidden(true);
    ctx_.ui = &ui;
    ctx_.params = {"0.50"};
    EXPECT_EQ(run_updater(ctx_), 0);
    EXPECT_FALSE(ui.window_ever_visible());
    EXPECT_TRUE(ui.messages().empty());
    const auto all = requests();
    EXPECT_EQ(std::vector<std::string>(all.begin() + requests_before, all.end()),
              (std::vector<std::string>{"GET /brinkmoor/aktual/nwkd.txt",
                                        "GET /brinkmoor/aktual/nwkd.txt.sig"}));
    EXPECT_TRUE(temp_text_files_gone());
    EXPECT_EQ(installed(), both("0.50"));
  }
}

TEST_F(UpdaterTest, BuildWithoutAKeyNeverOffersAnUpdate) {
  publish("0.51", "new main program", "new updater");
  ctx_.public_key.clear();
  ctx_.params = {"0.50"};
  EXPECT_EQ(fetch_newest_version(ctx_), 0.0f);
  EXPECT_FALSE(ctx_.release);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_FALSE(requested(kChangeListFileRemote));
}

// The one pass of the loop after a check that found nothing newer still handles an event; an
// "Update" pressed then (the window is visible when started by hand) must install nothing, not
// even a correctly signed older release.
TEST_F(UpdaterTest, UpdateButtonWithoutANewerSignedReleaseInstallsNothing) {
  install_real_hand_over();
  install_programs("0.50");
  for (const char* version : {"0.49", "0.50"}) {
    SCOPED_TRACE(version);
    publish(version, release_program(kMainProgramName, version),
            release_program(kUpdaterProgramName, version));
    RecordingUi ui;
    ctx_.ui = &ui;
    ctx_.params = {"0.50"};
    ui.post_event({UiEvent::Kind::Gadget, UpdateButton});
    EXPECT_EQ(run_updater(ctx_), 0);
    EXPECT_FALSE(any_program_requested());
    EXPECT_TRUE(downloads_gone());
    EXPECT_EQ(installed(), both("0.50"));
  }
}

TEST_F(UpdaterTest, VersionFileAndSignatureHaveLimits) {
  ctx_.params = {"0.50"};
  // A signed version file over its limit counts as none.
  std::string long_file = "0.51\n" + std::string(kVersionFileMaxBytes, '#');
  offer_signed(long_file);
  EXPECT_EQ(fetch_newest_version(ctx_), 0.0f);
  // So does a valid signature drowned in blanks past the signature file's limit.
  offer_signed("0.51\n");
  EXPECT_EQ(fetch_newest_version(ctx_), 0.51f);
  offer(kVersionSignatureRemote, key_.sign("0.51\n") + std::string(kSignatureFileMaxBytes, '\n'));
  EXPECT_EQ(fetch_newest_version(ctx_), 0.0f);
}

// A link planted where the download lands is replaced by the download, never written through,
// and the installed program is the checked one.
TEST_F(UpdaterTest, LinkPlantedAtTheDownloadPlaceRedirectsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege that Windows users do not have";
#endif
  const TempDir elsewhere;
  elsewhere.write("victim", "precious");
  publish_release("0.51");
  install_programs("0.50");
  install_real_hand_over();
  fs::create_symlink(elsewhere.file("victim"),
                     work_.file(std::string(kTempFolder) + kMainProgramName));
  ctx_.params = {"0.50"};
  ui_.post_event({UiEvent::Kind::Gadget, UpdateButton});
  EXPECT_EQ(run_updater(ctx_), 0);
  end_updater();
  ASSERT_TRUE(eventually(
      [&] { return downloads_gone() && test::hand_over_leftovers(work_.path()).empty(); }));
  EXPECT_EQ(elsewhere.read("victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(work_.file(kMainProgramName)));
  EXPECT_EQ(installed(), both("0.51"));
}

// A hand-over killed between the two programs left the new main program beside the old updater;
// the next updater run puts them back to one version before it checks.
TEST_F(UpdaterTest, UpdaterFinishesAnInterruptedHandOverBeforeItsCheck) {
  install_programs("0.50");
  install_real_hand_over();
  work_.write(std::string(kTempFolder) + kMainProgramName,
              release_program(kMainProgramName, "0.51"));
  work_.write(std::string(kTempFolder) + kUpdaterProgramName, test::release_updater("0.51"));
  fs::permissions(work_.file(std::string(kTempFolder) + kUpdaterProgramName), fs::perms(0755));
  test::run_hand_over_script(
      work_.file(kHandOverScriptName), work_.dir(),
      {test::hand_over_fault(std::string("kill:") + kUpdaterProgramName + kOldProgramSuffix)});
  ASSERT_EQ(installed(), (std::vector<std::string>{"0.51", "0.50"}));
  ASSERT_FALSE(test::hand_over_leftovers(work_.path()).empty());

  offer_signed("0.51\n");
  ctx_.params = {"0.51"};
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_TRUE(requested(kVersionFileRemote));
  EXPECT_EQ(installed(), both("0.51"));
  EXPECT_TRUE(test::hand_over_leftovers(work_.path()).empty());
}

// The hand-over script that runs is the one beside the updater, working in the working folder;
// a script of that name in the working folder (anyone who may write there could put one) never
// runs. What the updater's start recovers is the hand-over of its own folder: a staging folder's
// name in the working folder is not one of its files.
TEST_F(UpdaterTest, OnlyTheHandOverScriptBesideTheUpdaterRuns) {
  const TempDir program_dir;
  install_marking_hand_over(program_dir, " beside the updater");
  install_marking_hand_over(work_, " planted");
  ctx_.program_dir = program_dir.dir();
  // What a hand-over cut short leaves in the program folder.
  program_dir.mkdir(".wsad_aktual.stage.AAAAAA");
  work_.mkdir(".wsad_aktual.stage.BBBBBB");
  publish("0.51", "new main program", "new updater");
  ctx_.params = {"0.50"};
  ui_.post_event({UiEvent::Kind::Gadget, UpdateButton});
  EXPECT_EQ(run_updater(ctx_), 0);
  EXPECT_TRUE(eventually([&] {
    return work_.read("hand_over_ran").find("ran beside the updater") == 0;
  })) << work_.read("hand_over_ran");
  EXPECT_FALSE(file_exists(program_dir.file("hand_over_ran")));
  EXPECT_FALSE(file_exists(program_dir.file(".wsad_aktual.stage.AAAAAA")));
  EXPECT_TRUE(file_exists(work_.file(".wsad_aktual.stage.BBBBBB")));
  // The updater holds the lock of the program folder until it ends.
  EXPECT_TRUE(file_exists(hand_over_lock_file(program_dir.dir())));
  end_updater();
}

TEST(UpdateAddress, DefaultHostIsThePathOnThePlainHttpServer) {
  const std::string address = default_update_address();
  EXPECT_EQ(address.rfind("http://", 0), 0u);
  EXPECT_EQ(address.substr(address.size() - 18), "/brinkmoor/aktual/");
}

}  // namespace
}  // namespace brinkmoor
