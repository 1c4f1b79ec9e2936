#include "shell/app/app.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "brinkmoor_config.h"
#include "platform/process/process.h"
#include "platform/ui/memory_ui.h"
#include "settings/settings.h"
#include "shell/app/actions.h"
#include "shell/app/context.h"
#include "shell/app/main_window.h"
#include "support/recording_log.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "updater/launcher.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

TEST(ReadCommandLine, ParametersAsTyped) {
  struct Case {
    std::string command_line;  // what follows the program's name
    bool auto_mode;
  };
  const Case cases[] = {
      {"", false},
      {"   ", false},
      {"first -auto third", true},
      {"/auto", true},
      {"-auto", true},
      {"  -auto  ", true},
      {"-auto /auto", true},
      {"-AUTO", false},
      {"-Auto", false},
      {"/AUTO", false},
      {"auto", false},
      {"--auto", false},
      {"//auto", false},
      {"x-auto", false},
      {"-autox", false},
      {"-auto.", false},
      {"\\auto", false},
      {"-auto/auto", false},
      {"\"-auto\"", true},
      {"first \"-auto\" third", true},
      {"\"/auto\"", true},
      {"\"-auto", true},  // a quote that is never closed runs to the end
      {"\"-auto \"", false},
      {"\" -auto\"", false},
      {"\"-auto\"x", false},
      {"\"a b\" -auto", true},
      {"\"-auto b\"", false},
      {"-a uto", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_line);
    EXPECT_EQ(read_command_line(split_command_line(c.command_line)), c.auto_mode);
  }
}

TEST(ReadCommandLine, SplitsAtSpacesAndQuotes) {
  using Params = std::vector<std::string>;
  EXPECT_EQ(split_command_line(""), Params{});
  EXPECT_EQ(split_command_line("a  b "), (Params{"a", "b"}));
  EXPECT_EQ(split_command_line("\"a b\" c"), (Params{"a b", "c"}));
  EXPECT_EQ(split_command_line("\"\" c"), (Params{"", "c"}));
  EXPECT_EQ(split_command_line("a\"b c"), (Params{"a\"b", "c"}));
  EXPECT_EQ(split_command_line("\"open"), (Params{"open"}));
}

TEST(ReadCommandLine, ProgramNameIsNoParameter) {
  struct Case {
    std::vector<const char*> argv;
    bool auto_mode;
  };
  const Case cases[] = {
      {{"brinkmoor"}, false},
      {{"/auto"}, false},
      {{"-auto"}, false},
      {{"brinkmoor", "-auto"}, true},
      {{"brinkmoor", "one", "-auto", "three"}, true},
      {{"brinkmoor", "-auto "}, false},
      {{"brinkmoor", ""}, false},
  };
  for (const auto& c : cases) {
    const auto params = program_parameters(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(params.size(), c.argv.size() - 1);
    EXPECT_EQ(read_command_line(params), c.auto_mode) << c.argv.back();
  }
  EXPECT_TRUE(program_parameters(0, nullptr).empty());
  // Where the system hands over the parameters as one text (Windows), that text is split, and
  // argv, split by the C run-time's other rules, is not read.
  const char* const argv[] = {"brinkmoor", "-auto"};
  EXPECT_EQ(program_parameters(2, argv, "one \"-auto\" \"x y\""),
            (std::vector<std::string>{"one", "-auto", "x y"}));
  EXPECT_EQ(program_parameters(2, argv, ""), std::vector<std::string>{});
}

// An in-memory window that also notes how long each event wait may take.
class WatchedUi : public MemoryUi {
 public:
  UiEvent wait_event(int timeout_ms) override {
    waits.push_back(timeout_ms);
    return MemoryUi::wait_event(timeout_ms);
  }
  std::vector<int> waits;
};

// The program's own steps, each noted in a log. The settings are the real ones; the others
// only leave their name, so that no picture, network or updater is involved.
struct StepLog {
  std::vector<std::string> calls;
  bool ui_font = true;
  std::function<void(AppContext&)> on_generate;

  AppSteps steps() {
    AppSteps s = default_app_steps();
    auto note = [this](const char* name) {
      return [this, name](AppContext&) { calls.push_back(name); };
    };
    s.load_ui_font = [this](AppContext&) {
      calls.push_back("load_ui_font");
      return ui_font;
    };
    s.reset_draw_font = note("reset_draw_font");
    s.open_main_window = [this](AppContext& ctx, bool hidden) {
      calls.push_back(hidden ? "open_main_window hidden" : "open_main_window");
      return open_main_window(ctx, hidden);
    };
    s.start_updater = note("start_updater");
    s.network_start = note("network_start");
    s.fill_background_list = [this](AppContext& ctx) {
      calls.push_back("fill_background_list");
      ctx.ui->append(BackgroundList, "las.png");
      ctx.ui->append(BackgroundList, "zamek.jpg");
    };
    s.load_settings = [this](AppContext& ctx) {
      calls.push_back("load_settings");
      load_settings(ctx);
    };
    s.generate_signature = [this](AppContext& ctx) {
      calls.push_back("generate_signature");
      if (on_generate) on_generate(ctx);
    };
    s.upload_signature = note("upload_signature");
    s.check_connection = note("check_connection");
    s.save_settings = [this](AppContext& ctx) {
      calls.push_back("save_settings");
      save_settings(ctx);
    };
    s.free_canvas = note("free_canvas");
    s.free_draw_font = note("free_draw_font");
    s.network_stop = note("network_stop");
    return s;
  }
};

using Calls = std::vector<std::string>;

TEST(RunApp, InteractiveRunDispatchesTheButtonsUntilClose) {
  test::TempDir dir;
  dir.write("ust.txt", "en\r\nhost\r\nuser\r\npass\r\nzamek.jpg\r\n0\r\n5\r\n0\r\n2\r\nscript\r\n");
  WatchedUi ui;
  ui.post_event({UiEvent::Kind::Gadget, BackgroundList});
  ui.post_event({UiEvent::Kind::Gadget, CreateButton});
  ui.post_event({});
  ui.post_event({UiEvent::Kind::Gadget, UploadButton});
  ui.post_event({UiEvent::Kind::Gadget, ScriptEditor});
  ui.post_event({UiEvent::Kind::Gadget, CheckConnectionButton});
  ui.post_event({UiEvent::Kind::Gadget, CreateButton});
  ui.post_event({UiEvent::Kind::Close});
  ui.post_event({UiEvent::Kind::Gadget, UploadButton});  // never taken: the loop has ended
  StepLog log;
  // The user changes values during the run; closing the window saves them.
  log.on_generate = [](AppContext& ctx) {
    ctx.ui->set_text(ServerField, "other.host");
    ctx.ui->set_state(BackgroundList, 0);
    ctx.ui->set_state(QualitySlider, 9);
  };
  AppContext ctx;
  ctx.ui = &ui;
  ctx.folder = WorkFolder(dir.dir());

  EXPECT_EQ(run_app(ctx, {}, log.steps()), 0);

  EXPECT_EQ(log.calls,
            (Calls{"load_ui_font", "reset_draw_font", "open_main_window", "start_updater",
                   "network_start", "fill_background_list", "load_settings", "generate_signature",
                   "upload_signature", "check_connection", "generate_signature", "save_settings",
                   "free_canvas", "free_draw_font", "network_stop"}));
  EXPECT_FALSE(ctx.auto_mode);
  EXPECT_TRUE(ui.window_ever_visible());
  EXPECT_FALSE(ui.window_open());  // closed by shut_down, after the save
  EXPECT_TRUE(ui.messages().empty());
  EXPECT_EQ(ui.waits, std::vector<int>(8, kLoopWaitMs));
  EXPECT_EQ(dir.read("ust.txt"),
            "en\r\nother.host\r\nuser\r\npass\r\nlas.png\r\n0\r\n9\r\n0\r\n2\r\nscript\r\n");
}

TEST(RunApp, AutoModeGeneratesUploadsAndMakesOnePass) {
  for (const auto& params :
       {std::vector<std::string>{"-auto"}, std::vector<std::string>{"x", "/auto", "y"}}) {
    test::TempDir dir;
    WatchedUi ui;
    // An event already waiting is handled in the single pass like any other.
    ui.post_event({UiEvent::Kind::Gadget, CheckConnectionButton});
    ui.post_event({UiEvent::Kind::Gadget, CreateButton});
    StepLog log;
    AppContext ctx;
    ctx.ui = &ui;
    ctx.folder = WorkFolder(dir.dir());

    EXPECT_EQ(run_app(ctx, params, log.steps()), 0);

    EXPECT_EQ(log.calls,
              (Calls{"load_ui_font", "reset_draw_font", "open_main_window hidden", "start_updater",
                     "network_start", "fill_background_list", "load_settings", "generate_signature",
                     "upload_signature", "check_connection", "save_settings", "free_canvas",
                     "free_draw_font", "network_stop"}));
    EXPECT_TRUE(ctx.auto_mode);
    EXPECT_FALSE(ui.window_spec().visible);
    EXPECT_FALSE(ui.window_ever_visible());
    EXPECT_EQ(ui.waits, std::vector<int>{kLoopWaitMs});
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, "Unable to open config file!");
    // The defaults reach the file at the end.
    EXPECT_EQ(dir.read("ust.txt"), "en\r\n\r\n\r\n\r\n\r\n0\r\n1\r\n0\r\n2\r\n");
  }
}

TEST(RunApp, WithoutUiFontTheLoopMakesOnePass) {
  test::TempDir dir;
  WatchedUi ui;
  ui.post_event({UiEvent::Kind::Gadget, UploadButton});
  ui.post_event({UiEvent::Kind::Gadget, CreateButton});
  StepLog log;
  log.ui_font = false;
  AppContext ctx;
  ctx.ui = &ui;
  ctx.folder = WorkFolder(dir.dir());

  run_app(ctx, {}, log.steps());

  EXPECT_EQ(log.calls,
            (Calls{"load_ui_font", "reset_draw_font", "open_main_window", "start_updater",
                   "network_start", "fill_background_list", "load_settings", "upload_signature",
                   "save_settings", "free_canvas", "free_draw_font", "network_stop"}));
  EXPECT_EQ(ui.waits.size(), 1u);
  EXPECT_TRUE(fs::exists(dir.file("ust.txt")));
}

TEST(RunApp, WindowThatCannotOpenEndsAfterTheCriticalMessage) {
  test::TempDir dir;
  const std::string stored = "en\r\nhost\r\nuser\r\npass\r\n\r\n0\r\n3\r\n0\r\n1\r\nx\r\n";
  dir.write("ust.txt", stored);
  for (const bool auto_mode : {false, true}) {
    WatchedUi ui;
    ui.set_fail_open(true);
    StepLog log;
    AppContext ctx;
    ctx.ui = &ui;
    ctx.folder = WorkFolder(dir.dir());

    EXPECT_EQ(
        run_app(ctx, auto_mode ? std::vector<std::string>{"-auto"} : std::vector<std::string>{},
                log.steps()),
        0);

    EXPECT_EQ(log.calls, (Calls{"load_ui_font", "reset_draw_font",
                                auto_mode ? "open_main_window hidden" : "open_main_window",
                                "save_settings", "free_canvas", "free_draw_font"}));
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].title, "Brinkmoor.");
    EXPECT_EQ(ui.messages()[0].text, "Critical error! Unable to create window.");
    EXPECT_TRUE(ui.waits.empty());
    EXPECT_EQ(dir.read("ust.txt"), stored);
  }
}

// A settings file that is there but cannot be read is never replaced: not when the window is
// closed, not at the end of an unattended run. Its bytes, mode and owner stay, and the status
// line says why. Each run is made in a child process, which takes another user's identity where
// the tests run as the superuser (who may read any file).
TEST(RunApp, SettingsFileThatCannotBeReadIsNeverReplaced) {
  constexpr uid_t kOtherUser = 65534;  // nobody
  const bool superuser = ::geteuid() == 0;
  const std::string stored =
      "en\r\nftp.host\r\nuser\r\nsecret\r\n\r\n0\r\n5\r\n0\r\n2\r\nscript\r\n";
  const struct {
    const char* what;
    bool over_limit;  // else: one this user may write but not read
    bool auto_mode;
  } cases[] = {
      {"over the limit, window closed", true, false},
      {"over the limit, unattended", true, true},
      {"write-only, window closed", false, false},
      {"write-only, unattended", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir.file("ust.txt");
    dir.write("ust.txt", stored);
    std::string expected = stored;
    if (c.over_limit) {
      fs::resize_file(path, kMaxSettingsFileBytes + 1);  // sparse: costs no disk
      expected.resize(kMaxSettingsFileBytes + 1, '\0');
    } else {
      fs::permissions(path, fs::perms::owner_write);
      // The folder and the file are the other user's, as they would be in that user's home.
      if (superuser) {
        ASSERT_EQ(::chown(dir.dir().c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
      }
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    const pid_t child = ::fork();
    if (child == 0) {
      if (!c.over_limit && superuser &&
          (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
           ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0))
        ::_exit(10);
      MemoryUi ui;
      // The user presses "Create signature", types a server and closes the window.
      ui.post_event({UiEvent::Kind::Gadget, CreateButton});
      ui.post_event({UiEvent::Kind::Close});
      StepLog log;
      std::string status;
      log.on_generate = [&status](AppContext& ctx) {
        status = ctx.ui->text(StatusText);
        ctx.ui->set_text(ServerField, "typed.host");
      };
      AppContext ctx;
      ctx.ui = &ui;
      ctx.folder = WorkFolder(dir.dir());
      run_app(ctx, c.auto_mode ? std::vector<std::string>{"-auto"} : std::vector<std::string>{},
              log.steps());
      if (ui.messages().size() != 1 || ui.messages()[0].text != "Unable to open config file!")
        ::_exit(11);
      if (status != "Config file not read: it will not be overwritten.") ::_exit(12);
      ::_exit(0);
    }
    int result = -1;
    ASSERT_EQ(::waitpid(child, &result, 0), child);
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), 0)
        << "10: no other identity, 11: not the one message, 12: the status line does not say so";

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(dir.read("ust.txt") == expected) << "the file's bytes changed";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// A run without a display in a folder of its own, with the steps of log, and what it printed.
struct HeadlessRun {
  test::TempDir dir;
  StepLog log;
  std::unique_ptr<MemoryUi> ui;
  std::string out;
  std::string err;

  int run(const std::vector<std::string>& params) {
    ui = make_headless_ui(/*auto_mode=*/!params.empty());
    AppContext ctx;
    ctx.ui = ui.get();
    ctx.folder = WorkFolder(dir.dir());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_app(ctx, params, log.steps());
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return status;
  }
};

TEST(HeadlessUi, MessagesGoToStandardErrorAndTheStatusLineToStandardOutput) {
  HeadlessRun headless;
  headless.log.on_generate = [](AppContext& ctx) {
    set_status(ctx.ui, "Signature generation complete.");
  };
  headless.run({"-auto"});
  EXPECT_EQ(headless.err, "[Error!] Unable to open config file!\n");
  EXPECT_EQ(headless.out, "Signature generation complete.\n");
  EXPECT_FALSE(headless.ui->window_ever_visible());
  EXPECT_TRUE(fs::exists(headless.dir.file("ust.txt")));
}

TEST(HeadlessUi, PictureThatCannotBeSavedIsReportedOnStandardErrorToo) {
  HeadlessRun headless;
  headless.dir.write("grafika/brinkmoortest.jpg", "last run's picture");
  fs::permissions(headless.dir.file("grafika/brinkmoortest.jpg"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  headless.log.on_generate = [](AppContext& ctx) { generate_signature(ctx); };
  headless.run({"-auto"});
  EXPECT_EQ(headless.out, "Unable to save signature file!\n");
  EXPECT_EQ(headless.err, "[Error!] Unable to open config file!\nUnable to save signature file!\n");
  EXPECT_EQ(headless.dir.read("grafika/brinkmoortest.jpg"), "last run's picture");
}

TEST(HeadlessUi, InteractiveRunCannotOpenItsWindow) {
  HeadlessRun headless;
  EXPECT_EQ(headless.run({}), 0);
  EXPECT_EQ(headless.err, "[Brinkmoor.] Critical error! Unable to create window.\n");
  EXPECT_FALSE(fs::exists(headless.dir.file("ust.txt")));
}

// Every press of CreateButton gets the whole download time again: a generation whose downloads
// used it up does not starve the next one. The test shortens the times to a second for a
// download and two for the generation (the first download and its pause take one and a half).
TEST(GenerateSignature, EachGenerationHasItsOwnDownloadTime) {
  test::TempDir dir;
  dir.mkdir("dane");
  dir.mkdir("grafika");
  test::TempDir site;
  // On 127.0.0.1: the profile address puts the server label in front of the domain, and the
  // network library resolves "r7.localhost" there without asking DNS.
  test::ServerProcess server("http_server.py", {site.path().string()},
                             {"BRINKMOOR_TEST_HOST=127.0.0.1"});
  if (!server.ok()) GTEST_SKIP() << server.reason();
  MemoryUi ui;
  AppContext ctx;
  ctx.ui = &ui;
  ctx.folder = WorkFolder(dir.dir());
  ASSERT_TRUE(open_main_window(ctx, true));
  ctx.window_open = true;
  // A server that never finishes a page.
  ctx.profile_servers.bw_domain = "localhost:" + std::to_string(server.port()) + "/__drip";
  ctx.profile_servers.http.total_timeout_s = 1;
  ctx.profile_servers.http.stall_timeout_s = 1;
  ctx.profile_servers.download_budget = std::chrono::milliseconds(2000);
  ctx.pause_ms = [](int) {};
  for (const char* line : {"[getstat-bw-r7-1]", "[getstat-bw-r7-2]", "[getstat-bw-r7-3]"})
    ui.append(ScriptEditor, line);

  generate_signature(ctx);
  EXPECT_EQ(server.requests().size(), 2u) << "the third tag found no time left";
  generate_signature(ctx);
  EXPECT_EQ(server.requests().size(), 4u);
}

// An unattended run warns of what the script check finds, line by line, before it draws; the
// picture is drawn as if nothing had been said. A window run says nothing: its editor shows it.
TEST(GenerateSignature, UnattendedRunWarnsOfDoubtfulScriptLinesFirst) {
  test::TempDir dir;
  dir.mkdir("grafika");
  MemoryUi ui;
  AppContext ctx;
  ctx.ui = &ui;
  ctx.folder = WorkFolder(dir.dir());
  ASSERT_TRUE(open_main_window(ctx, true));
  ctx.window_open = true;
  std::vector<std::string> seen_at_getstat;
  ui.set_text(ScriptEditor,
              "[b]fine[/b]\n"
              "\n"
              "Punkty: [pointz]\n"
              "[fcolr-$00FF00][size-99x]\n"
              "[getstat-bw-r7-abc]");
  // getstat is the first thing the run does that anyone could see: the warnings are out by then.
  // Nothing listens there: the download fails at once, and only loopback is asked.
  ctx.profile_servers.bw_domain = "localhost:1";
  test::RecordingLog log;
  ctx.log = &log;
  // The log's lines about the script, leaving out what getstat says of its download.
  const auto script_lines = [&log] {
    std::vector<std::string> lines;
    for (const auto& line : log.failures)
      if (line.rfind("script ", 0) == 0) lines.push_back(line);
    return lines;
  };
  ctx.pause_ms = [&](int) { seen_at_getstat = script_lines(); };
  const std::vector<std::string> expected = {
      "script line 3: unknown tag [pointz]",
      "script line 4: unknown tag [fcolr-$00FF00]",
      "script line 4: [size-99x]: the size \"99x\" is not a whole number: it reads as 99",
      "script line 5: [getstat-bw-r7-abc]: the player id \"abc\" is not a number: it asks for "
      "player 0",
  };
  ctx.auto_mode = true;
  generate_signature(ctx);
  EXPECT_EQ(script_lines(), expected);
  EXPECT_EQ(seen_at_getstat, expected);
  EXPECT_EQ(ctx.stats.id, 0);  // the interpreter went on as ever: player 0 was asked for
  const std::string drawn = dir.read("grafika/brinkmoortest.jpg");

  // The same script without its unknown tags, which draw nothing: the same picture.
  MemoryUi plain_ui;
  AppContext plain;
  plain.ui = &plain_ui;
  plain.folder = WorkFolder(dir.dir());
  ASSERT_TRUE(open_main_window(plain, true));
  plain.pause_ms = [](int) {};
  plain.profile_servers.bw_domain = "localhost:1";
  plain_ui.set_text(ScriptEditor, "[b]fine[/b]\n\nPunkty: \n[size-99x]\n[getstat-bw-r7-abc]");
  plain.auto_mode = true;
  test::RecordingLog plain_log;
  plain.log = &plain_log;
  generate_signature(plain);
  EXPECT_EQ(dir.read("grafika/brinkmoortest.jpg"), drawn);

  // A run with a window has no log: the editor shows the same findings.
  ctx.log = nullptr;
  ctx.auto_mode = false;
  generate_signature(ctx);
  EXPECT_EQ(script_lines(), expected);
}

TEST(GenerateSignature, AScriptWrongAllOverFillsNoMoreThanTheFirstLinesOfTheLog) {
  test::TempDir dir;
  dir.mkdir("grafika");
  MemoryUi ui;
  AppContext ctx;
  ctx.ui = &ui;
  ctx.folder = WorkFolder(dir.dir());
  ctx.auto_mode = true;
  test::RecordingLog log;
  ctx.log = &log;
  ASSERT_TRUE(open_main_window(ctx, true));
  std::string script;
  for (int i = 0; i < 60; ++i) script += "[q][r]\n";
  ui.set_text(ScriptEditor, script);
  generate_signature(ctx);
  ASSERT_EQ(log.failures.size(), kMaxScriptWarnings + 1);
  EXPECT_EQ(log.failures[kMaxScriptWarnings - 1], "script line 50: unknown tag [r]");
  EXPECT_EQ(log.failures.back(), "script: further findings are not shown");
}

// ScriptEditor is given the script check as its help: parts by their kind, and hover texts.
TEST(MainWindow, ScriptEditorShowsTheScriptAsTheInterpreterReadsIt) {
  MemoryUi ui;
  AppContext ctx;
  ctx.ui = &ui;
  ASSERT_TRUE(open_main_window(ctx, true));
  const EditorHelp* help = ui.editor_help(ScriptEditor);
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(help->spans && help->hover);
  using K = EditorSpan::Kind;
  struct Span {
    size_t start, length;
    K kind;
    bool marked;
    bool operator==(const Span&) const = default;
  };
  std::vector<Span> spans;
  for (const EditorSpan& s : help->spans("a[size-9][pointz"))
    spans.push_back({s.start, s.length, s.kind, s.marked});
  EXPECT_EQ(spans, (std::vector<Span>{{0, 1, K::Text, false},
                                      {1, 1, K::Tag, false},
                                      {2, 4, K::Tag, false},
                                      {6, 1, K::Tag, false},
                                      {7, 1, K::Argument, false},
                                      {8, 1, K::Tag, false},
                                      {9, 1, K::UnknownTag, true},
                                      {10, 5, K::UnknownTag, true},
                                      {15, 1, K::UnknownTag, true}}));
  EXPECT_EQ(help->hover("a[size-9]", 3), "[size-POINTS]: font size in points");
  EXPECT_EQ(help->hover("a[size-9]", 0), "");
}

// A stand-in updater that notes how it was started, in the folder it runs in.
void write_fake_updater(const test::TempDir& dir) {
  dir.write("aktualizator",
            "#!/bin/sh\n"
            "printf '%s|%s|%s|%s\\n' \"$#\" \"$1\" \"$BRINKMOOR_START_HIDDEN\" \"$(pwd -P)\" "
            "> started.tmp && mv started.tmp started.txt\n");
  fs::permissions(dir.file("aktualizator"), fs::perms::owner_all);
}

std::string wait_for_file(const test::TempDir& dir, const std::string& name) {
  // Generous: the updater runs on its own and nothing waits for it.
  for (int i = 0; i < 1000 && !fs::exists(dir.file(name)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return dir.read(name);
}

// The updater is named by its full path beside the program and runs in the working folder; one
// of the same name in the working folder is not the one started.
TEST(StartUpdater, StartsTheGivenUpdaterHiddenWithTheProgramVersionInTheWorkingFolder) {
  test::TempDir program_dir;
  write_fake_updater(program_dir);
  test::TempDir work;
  work.write("aktualizator", "#!/bin/sh\necho planted > planted.txt\n");
  fs::permissions(work.file("aktualizator"), fs::perms::owner_all);
  start_updater(program_dir.file("aktualizator"), WorkFolder(work.dir()));
  const std::string folder = fs::canonical(work.path()).string();
  EXPECT_EQ(wait_for_file(work, "started.txt"), "1|0.50|1|" + folder + "\n");
  EXPECT_FALSE(fs::exists(work.file("planted.txt")));
}

TEST(StartUpdater, MissingOrBrokenUpdaterIsNoConcern) {
  test::TempDir dir;
  const WorkFolder folder(dir.dir());
  start_updater("", folder);                        // no updater in this build
  start_updater(dir.file("aktualizator"), folder);  // no updater at all
  dir.write("aktualizator", "not a program");
  start_updater(dir.file("aktualizator"), folder);  // not executable
  dir.mkdir("sub/aktualizator");
  start_updater(dir.file("sub/aktualizator"), folder);  // a folder of that name
  SUCCEED();
}

// The program names the updater beside its own file (here, the test's), never one of the
// working folder, and none in a build without it.
TEST(StartUpdater, TheUpdaterIsTheOneBesideTheProgram) {
  const std::string updater = updater_beside_program();
  if (!kUpdaterBuilt) {
    EXPECT_EQ(updater, "");
    return;
  }
  EXPECT_EQ(updater, fs::path(own_program_file()).parent_path().string() + "/aktualizator");
  EXPECT_TRUE(fs::path(updater).is_absolute());
}

}  // namespace
}  // namespace brinkmoor
