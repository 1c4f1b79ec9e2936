// The Windows updater started by hand, as a user starts it: its window offers the signed release
// of a loopback update server, and "Update" installs it through the hand-over to the new updater.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <richedit.h>
#include <tlhelp32.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brinkmoor_config.h"
#include "e2e/program_runs.h"
#include "platform/process/process.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/window_probe.h"
#include "updater/hand_over.h"
#include "updater/updater.h"

namespace brinkmoor {
namespace {

namespace fs = std::filesystem;

const std::string kUpdaterLoopback = BRINKMOOR_LOOPBACK_UPDATER;
const std::string kUpdateHost = BRINKMOOR_LOOPBACK_UPDATE_HOST;
constexpr int kUpdatePort = BRINKMOOR_LOOPBACK_UPDATE_PORT;

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::wstring wide(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// How many processes run this program file name (any folder): the hand-over's new updater has
// the updater's name, and ends only after its swap.
int processes_named(const std::wstring& exe) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (lstrcmpiW(entry.szExeFile, exe.c_str()) == 0) ++count;
  CloseHandle(snapshot);
  return count;
}

// The names in the folder that the hand-over makes for itself while it works (its lock, its
// record, its staging folder).
std::vector<std::string> hand_over_leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kHandOverFilePrefix, 0) == 0) out.push_back(name);
  }
  return out;
}

TEST(UpdaterWindow, StartedByHandOffersTheSignedReleaseAndInstallsIt) {
  const std::string main_program = kMainProgramName;
  const std::string updater = kUpdaterProgramName;
  // The programs as installed: the build's real main program and the loopback updater. The
  // release's programs are the same with a mark after their end, which does not change how they
  // run but tells them apart.
  test::TempDir built;
  fs::copy_file(std::string(BRINKMOOR_PROGRAM_DIR "/") + main_program, built.path() / "main");
  fs::copy_file(kUpdaterLoopback, built.path() / "updater");
  const std::string old_main = built.read("main");
  const std::string old_updater = built.read("updater");
  const std::string new_main = old_main + "brinkmoor 0.51";
  const std::string new_updater = old_updater + "aktualizator 0.51";

  test::TempDir site;
  site.write("brinkmoor/aktual/nwkchange.txt", "New fonts\r\n\r\nFaster\r\n");
  site.write("brinkmoor/aktual/" + main_program, new_main);
  site.write("brinkmoor/aktual/" + updater, new_updater);
  test::sign_release(site, "0.51");
  test::ServerProcess server(
      "http_server.py", {test::host_path(site.path())},
      {"BRINKMOOR_TEST_HOST=" + kUpdateHost, "BRINKMOOR_TEST_PORT=" + std::to_string(kUpdatePort)});
  if (!server.ok()) GTEST_SKIP() << server.reason();

  // The program folder, which is the working folder too, as the main program starts the updater.
  test::TempDir dir;
  dir.mkdir("temp");
  dir.write(main_program, old_main);
  dir.write(updater, old_updater);
  fs::copy_file(BRINKMOOR_HAND_OVER_SCRIPT, dir.path() / kHandOverScriptName);

  ChildProcess program;
  ASSERT_TRUE(program.start(dir.file(updater), {"0.50"}, dir.dir())) << "cannot start the updater";
  const auto process = static_cast<DWORD>(program.pid());
  std::vector<std::wstring> messages;
  test::MessageBoxWatcher watcher(process,
                                  [&](HWND, const std::wstring& title, const std::wstring& text) {
                                    messages.push_back(title + L": " + text);
                                  });

  // The window on screen, with the signed change list in its editor once the check has ended.
  HWND window = nullptr;
  HWND change_list = nullptr;
  ASSERT_TRUE(test::wait_until(
      [&] {
        const std::vector<HWND> found = test::top_windows(process, wide(kUpdaterTitle));
        window = found.empty() ? nullptr : found.front();
        change_list =
            window ? test::child_control(window, ChangeListEditor, MSFTEDIT_CLASS) : nullptr;
        return change_list && test::text_of(change_list).find(L"Faster") != std::wstring::npos;
      },
      60000))
      << "no window with the change list; the editor shows: "
      << (change_list ? narrow(test::text_of(change_list)) : "(no window)")
      << "; its output: " << program.read_all(1000) << "; its exit code: " << program.wait(0)
      << "; requests: " << testing::PrintToString(server.requests());
  const std::wstring shown = test::text_of(change_list);
  EXPECT_EQ(shown.find(L"New fonts"), 0u) << narrow(shown);
  EXPECT_LT(shown.find(L"New fonts"), shown.find(L"Faster")) << narrow(shown);
  HWND update = test::child_control(window, UpdateButton, L"Button");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(test::text_of(update), L"Update");
  // Nothing is downloaded before the user asks.
  EXPECT_FALSE(fs::exists(dir.path() / "temp" / main_program));
  EXPECT_TRUE(dir.read(main_program) == old_main);

  // "Update", pressed with the mouse; the message box that follows gets its OK from the watcher.
  RECT button{};
  GetWindowRect(update, &button);
  SetForegroundWindow(window);
  test::move_mouse_to(POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
  Sleep(200);
  test::click_mouse();
  EXPECT_EQ(program.wait(120000), 0) << "the updater did not end after the update";

  // The hand-over: the new updater (started by the batch file) puts both programs in place once
  // the old one has ended, keeps the old ones under their second names, and ends.
  const auto installed = [&] {
    return dir.read(main_program) == new_main && dir.read(updater) == new_updater &&
           hand_over_leftovers(dir.path()).empty() && processes_named(wide(updater)) == 0;
  };
  EXPECT_TRUE(test::wait_until(installed, 60000))
      << "main program new: " << (dir.read(main_program) == new_main)
      << ", updater new: " << (dir.read(updater) == new_updater)
      << ", hand-over files: " << hand_over_leftovers(dir.path()).size()
      << ", updaters running: " << processes_named(wide(updater));
  EXPECT_TRUE(dir.read(main_program + kOldProgramSuffix) == old_main);
  EXPECT_TRUE(dir.read(updater + kOldProgramSuffix) == old_updater);
  // The downloads were moved in, and the check's own files removed.
  EXPECT_TRUE(fs::is_empty(dir.path() / "temp"))
      << fs::directory_iterator(dir.path() / "temp")->path().string();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], wide(std::string(kUpdaterTitle) + ": " + kCloseMainProgramText));

  // The new main program runs: its unattended run in a copy of the example folder, started on
  // this desktop. There the run's messages are boxes (the example has no upload login), which
  // the watcher answers.
  test::TempDir work;
  test::copy_example(work);
  fs::copy_file(dir.path() / main_program, work.path() / main_program);
  ChildProcess run;
  ASSERT_TRUE(run.start(work.file(main_program), {"-auto"}, work.dir()));
  std::vector<std::wstring> run_messages;
  {
    test::MessageBoxWatcher answers(static_cast<DWORD>(run.pid()),
                                    [&](HWND, const std::wstring& title, const std::wstring& text) {
                                      run_messages.push_back(title + L": " + text);
                                    });
    EXPECT_EQ(run.wait(120000), 0);
  }
  EXPECT_TRUE(fs::exists(work.path() / "grafika/brinkmoortest.jpg"));
  std::wstring said;
  for (const std::wstring& m : run_messages) said += m + L"\n";
  EXPECT_EQ(said, L"Brinkmoor.: Nie mo\u017cna si\u0119 po\u0142\u0105czy\u0107 z serwerem.\n")
      << narrow(said);
}

}  // namespace
}  // namespace brinkmoor
