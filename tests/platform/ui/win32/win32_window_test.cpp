// MainWindow on Windows' own controls, as the program builds it, and the real brinkmoor.exe in a
// copy of example/: its window's place, the signature in its preview, and the script editor's
// help.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <richedit.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brinkmoor_config.h"
#include "platform/fonts/font.h"
#include "platform/images/image.h"
#include "platform/process/process.h"
#include "platform/text/encoding.h"
#include "platform/ui/win32/win32_editor.h"
#include "platform/ui/win32/win32_ui.h"
#include "platform/ui/win32/win32_ui_impl.h"
#include "render/script_check.h"
#include "shell/app/context.h"
#include "shell/app/main_window.h"
#include "support/host_system.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/win32_layer.h"
#include "support/window_probe.h"

namespace brinkmoor {
namespace {

struct Row {
  int number;
  const wchar_t* window_class;
  int tab;  // -1: the window itself
  RECT place;
  const char* text;
  bool ui_font;
};

const Row kMainWindow[] = {
    {MainPanel, WC_TABCONTROLW, -1, {5, 5, 390, 550}, "", false},
    {ScriptLabel, L"Static", 0, {3, 13, 360, 20}, "Script:", true},
    {ScriptEditor, MSFTEDIT_CLASS, 0, {3, 33, 370, 105}, "", true},
    {BackgroundLabel, L"Static", 0, {3, 153, 360, 20}, "Background image:", true},
    {BackgroundList, L"ListBox", 0, {3, 173, 370, 85}, "", true},
    {PreviewLabel, L"Static", 0, {3, 293, 325, 25}, "Preview:", true},
    {PreviewImage, L"Static", 0, {3, 323, 375, 100}, "", false},
    {CreateButton, L"Button", 0, {63, 263, 260, 25}, "Create signature", true},
    {UploadButton, L"Button", 0, {48, 443, 300, 25}, "Upload file", true},
    {StatusText, L"Static", 0, {3, 473, 375, 40}, "Status.", true},
    {ServerLabel, L"Static", 1, {13, 73, 145, 15}, "Server:", true},
    {UserLabel, L"Static", 1, {13, 103, 145, 15}, "User:", true},
    {PasswordLabel, L"Static", 1, {13, 133, 145, 15}, "Password:", true},
    {ServerField, L"Edit", 1, {163, 73, 205, 20}, "", true},
    {UserField, L"Edit", 1, {163, 103, 205, 20}, "", true},
    {PasswordField, L"Edit", 1, {163, 133, 205, 20}, "", true},
    {CheckConnectionButton, L"Button", 1, {43, 163, 300, 30}, "Check connection", true},
    {QualityLabel, L"Static", 1, {33, 273, 310, 20}, "Image quality (low -medium - high)", true},
    {QualitySlider, TRACKBAR_CLASSW, 1, {33, 293, 320, 20}, "", false},
    {FileTypeLabel, L"Static", 1, {33, 213, 270, 20}, "Save as .. filetype:", true},
    {FileTypeCombo, WC_COMBOBOXW, 1, {33, 233, 270, 20}, "", true},
    {UploadMethodLabel, L"Static", 1, {13, 13, 280, 20}, "File upload method:", true},
    {UploadMethodCombo, WC_COMBOBOXW, 1, {13, 33, 280, 20}, "", true},
    {ColorsLabel, L"Static", 1, {33, 323, 270, 20}, "Colors:", true},
    {ColorsCombo, WC_COMBOBOXW, 1, {33, 343, 270, 20}, "", true},
};

std::vector<HWND> children_of(HWND parent) {
  std::vector<HWND> out;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT))
    out.push_back(child);
  return out;
}

class MainWindowOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<Ui> made = test::make_win32_layer();
    ASSERT_NE(made, nullptr) << "no window can be created here";
    ui_.reset(static_cast<Win32Ui*>(made.release()));
    ctx_.ui = ui_.get();
    ctx_.ui_font = Font::load(ui_font_spec());
  }
  int px(int length) const { return MulDiv(length, static_cast<int>(ui_->dpi()), 96); }

  std::unique_ptr<Win32Ui> ui_;
  AppContext ctx_;
};

TEST_F(MainWindowOnWindows, OpensAtItsPlaceWithBothTabsAndAllGadgets) {
  ASSERT_TRUE(open_main_window(ctx_, false));
  HWND window = ui_->window_handle();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(test::text_of(window), L"Brinkmoor");
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  EXPECT_EQ(outer.left, px(418));
  EXPECT_EQ(outer.top, px(172));
  EXPECT_EQ(client.right, px(400));
  EXPECT_EQ(client.bottom, px(558));
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_THICKFRAME));

  HWND tabs = ui_->gadget_handle(MainPanel);
  EXPECT_EQ(children_of(window), std::vector<HWND>{tabs}) << "only the panel";
  ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
  // A page window for each tab (the tab control may hold a scroll arrow of its own).
  std::vector<HWND> pages;
  for (HWND child : children_of(tabs))
    if (test::class_of(child) == L"BrinkmoorTabPage") pages.push_back(child);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(IsWindowVisible(pages[0]));

  std::vector<HWND> created[2];
  for (const Row& row : kMainWindow) {
    SCOPED_TRACE("gadget " + std::to_string(row.number));
    HWND h = ui_->gadget_handle(row.number);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(lstrcmpiW(test::class_of(h).c_str(), row.window_class), 0);
    HWND parent = row.tab < 0 ? window : pages[static_cast<size_t>(row.tab)];
    EXPECT_EQ(GetParent(h), parent);
    RECT place{};
    GetWindowRect(h, &place);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
    EXPECT_EQ(place.left, px(row.place.left));
    EXPECT_EQ(place.top, px(row.place.top));
    EXPECT_EQ(place.right - place.left, px(row.place.right));
    EXPECT_EQ(place.bottom - place.top, px(row.place.bottom));
    if (row.number != MainPanel && row.number != ScriptEditor) {
      EXPECT_EQ(test::text_of(h), test::wide_text(row.text));
      EXPECT_EQ(ui_->text(row.number), row.text);
    }
    if (row.tab >= 0) created[row.tab].push_back(h);
    if (ctx_.ui_font && row.ui_font) {
      // UiFont: Arial, 10 points at the window's scale.
      std::wstring face;
      if (row.number == ScriptEditor) {
        CHARFORMAT2W format{};
        format.cbSize = sizeof(format);
        SendMessageW(h, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
        face = format.szFaceName;
      } else {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), sizeof(font), &font);
        face = font.lfFaceName;
        EXPECT_EQ(font.lfHeight, -MulDiv(10, static_cast<int>(ui_->dpi()), 72));
      }
      EXPECT_EQ(face, L"Arial");
    }
  }
  // Nothing else on the pages, and the gadgets in the order they were created.
  EXPECT_EQ(children_of(pages[0]), created[0]);
  EXPECT_EQ(children_of(pages[1]), created[1]);

  // The Settings tab holds the login: the password masked.
  EXPECT_TRUE(GetWindowLongPtrW(ui_->gadget_handle(PasswordField), GWL_STYLE) & ES_PASSWORD);
  EXPECT_FALSE(GetWindowLongPtrW(ui_->gadget_handle(ServerField), GWL_STYLE) & ES_PASSWORD);
  EXPECT_FALSE(GetWindowLongPtrW(ui_->gadget_handle(UserField), GWL_STYLE) & ES_PASSWORD);

  // The states the other parts start from.
  EXPECT_EQ(ui_->count(ScriptEditor), 0);
  EXPECT_EQ(ui_->state(BackgroundList), -1);
  EXPECT_EQ(ui_->text(BackgroundList), "");
  EXPECT_EQ(ui_->state(QualitySlider), 1);
  for (const int combo : {FileTypeCombo, UploadMethodCombo, ColorsCombo}) {
    EXPECT_EQ(ui_->count(combo), 0);
    EXPECT_EQ(ui_->state(combo), -1);
  }
}

TEST_F(MainWindowOnWindows, HiddenWindowHasEveryGadgetButNeverAppears) {
  ASSERT_TRUE(open_main_window(ctx_, true));
  for (const Row& row : kMainWindow) EXPECT_NE(ui_->gadget_handle(row.number), nullptr);
  ui_->set_text(StatusText, "Signature generation complete.");
  EXPECT_EQ(ui_->wait_event(50).kind, UiEvent::Kind::None);
  EXPECT_FALSE(IsWindowVisible(ui_->window_handle()));
}

// A tag the program does not know is red and marked with a wave, and resting the mouse on it
// shows what the Linux window shows: the script check's own hover text.
TEST_F(MainWindowOnWindows, ScriptEditorShowsAnUnknownTagInRedWithItsHoverText) {
  ASSERT_TRUE(open_main_window(ctx_, false));
  const std::string line = "Punkty: [pointz] [points]";
  ui_->set_text(ScriptEditor, line);
  HWND editor = ui_->gadget_handle(ScriptEditor);
  auto settle = [&] {
    ui_->wait_event(0);
    test::wait_until([] { return false; }, 100);
    ui_->wait_event(0);
  };
  settle();
  auto position = [&](size_t index) {
    POINTL at{};
    SendMessageW(editor, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), static_cast<LPARAM>(index));
    return POINT{at.x, at.y};
  };
  const size_t open = line.find("[pointz]");
  const POINT from = position(open), to = position(open + 8), known = position(open + 9);
  const POINT end = position(line.size());
  // Red letters over the unknown tag, none over the known one; the wave below the unknown only.
  HDC dc = GetDC(editor);
  TEXTMETRICW metrics{};
  SelectObject(
      dc, reinterpret_cast<HFONT>(SendMessageW(ui_->gadget_handle(ScriptLabel), WM_GETFONT, 0, 0)));
  GetTextMetricsW(dc, &metrics);
  ReleaseDC(editor, dc);
  const int bottom = from.y + metrics.tmHeight + px(4);
  auto count = [&](LONG left, LONG right, bool (*match)(const uint8_t*)) {
    const Image shot = test::capture(editor, RECT{left, from.y, right, bottom});
    int n = 0;
    for (size_t i = 0; i + 2 < shot.pixels.size(); i += 3) n += match(&shot.pixels[i]) ? 1 : 0;
    return n;
  };
  const auto reddish = [](const uint8_t* p) { return p[0] > p[1] + 80 && p[0] > p[2] + 60; };
  const auto wave = [](const uint8_t* p) { return RGB(p[0], p[1], p[2]) == kMarkColour; };
  EXPECT_GT(count(from.x, to.x, reddish), 10);
  EXPECT_GT(count(from.x, to.x, wave), 0);
  EXPECT_EQ(count(known.x, end.x, reddish), 0);
  EXPECT_EQ(count(known.x, end.x, wave), 0);

  // Hovering over the "o" of the unknown tag.
  SetForegroundWindow(ui_->window_handle());
  POINT point{(position(open + 2).x + position(open + 3).x) / 2, from.y + 4};
  ClientToScreen(editor, &point);
  test::move_mouse_to(POINT{point.x, point.y + px(200)});
  settle();
  test::move_mouse_to(point);
  HWND tip = ui_->editor_tooltip(ScriptEditor);
  ASSERT_NE(tip, nullptr);
  std::wstring shown;
  test::wait_until(
      [&] {
        ui_->wait_event(0);
        if (IsWindowVisible(tip)) shown = test::text_of(tip);
        return !shown.empty();
      },
      5000);
  EXPECT_EQ(shown, test::wide_text(script_hover(line, open + 2)));
  EXPECT_EQ(shown.rfind(L"Not a tag", 0), 0u) << std::string(shown.begin(), shown.end());
}

// Both programs ask Windows for the version 6 controls (the system's visual styles) and for a
// layout at each monitor's own scale, in their manifest.
TEST(Programs, CarryTheManifestOfVisualStylesAndScaling) {
  for (const char* name : {"brinkmoor.exe", "aktualizator.exe"}) {
    SCOPED_TRACE(name);
    if (!kUpdaterBuilt && std::string(name) == "aktualizator.exe") continue;
    const std::wstring path = test::wide_text(std::string(BRINKMOOR_PROGRAM_DIR) + "/" + name);
    HMODULE program = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no manifest";
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(program, found)));
    const std::string manifest(bytes, SizeofResource(program, found));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
    FreeLibrary(program);
  }
}

// Clicks the middle of a screen rectangle, as the user's hand does.
void click_at(const RECT& r) {
  test::move_mouse_to(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  Sleep(200);
  test::click_mouse();
}

// The real program in a copy of example/: its window at its place, and "Create signature" shows
// the signature it saves. Downloads are sent to a closed loopback port, so that a stale cache
// can never reach the network.
TEST(BrinkmoorProgram, CreateSignatureShowsTheSavedPictureAtTheWindowsPlace) {
  test::TempDir work;
  namespace fs = std::filesystem;
  fs::copy(fs::path(BRINKMOOR_EXAMPLE_DIR), work.path(), fs::copy_options::recursive);
  std::vector<std::wstring> messages;
  ChildProcess program;
  if (!program.start(std::string(BRINKMOOR_PROGRAM_DIR) + "/brinkmoor.exe", {}, work.dir(),
                     {"http_proxy=http://127.0.0.1:9", "ALL_PROXY=http://127.0.0.1:9"})) {
    GTEST_SKIP() << "the process layer cannot start programs on this system yet";
  }
  const auto process = static_cast<DWORD>(program.pid());
  test::MessageBoxWatcher watcher(process,
                                  [&](HWND, const std::wstring& title, const std::wstring& text) {
                                    messages.push_back(title + L": " + text);
                                  });
  HWND window = nullptr;
  ASSERT_TRUE(test::wait_until(
      [&] {
        const std::vector<HWND> found = test::top_windows(process, L"Brinkmoor");
        window = found.empty() ? nullptr : found.front();
        return window != nullptr;
      },
      30000))
      << "the window did not appear";
  const UINT dpi = GetDpiForWindow(window);
  auto px = [dpi](int length) { return MulDiv(length, static_cast<int>(dpi), 96); };
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  EXPECT_EQ(outer.left, px(418));
  EXPECT_EQ(outer.top, px(172));
  EXPECT_EQ(client.right, px(400));
  EXPECT_EQ(client.bottom, px(558));

  // The Settings tab holds the login fields.
  for (const int field : {ServerField, UserField, PasswordField})
    EXPECT_NE(test::child_control(window, field, L"Edit"), nullptr) << field;

  HWND create = test::child_control(window, CreateButton, L"Button");
  HWND status = test::child_control(window, StatusText, L"Static");
  HWND preview = test::child_control(window, PreviewImage, L"Static");
  ASSERT_TRUE(create != nullptr && status != nullptr && preview != nullptr);
  RECT button{};
  GetWindowRect(create, &button);
  SetForegroundWindow(window);
  click_at(button);
  EXPECT_TRUE(test::wait_until(
      [&] { return test::text_of(status) == L"Signature generation complete."; }, 60000))
      << "status: " << std::string(test::text_of(status).begin(), test::text_of(status).end());

  Image saved;
  ASSERT_EQ(load_image(work.file("grafika/brinkmoortest.jpg"), 350, 100, &saved), LoadStatus::Ok);
  RECT shown{};
  GetWindowRect(preview, &shown);
  const Image on_screen = test::capture(
      nullptr, RECT{shown.left, shown.top, shown.left + saved.width, shown.top + saved.height});
  ASSERT_EQ(on_screen.pixels.size(), saved.pixels.size());
  // The file is the JPEG of what the preview shows: the same pixels but for the compression's
  // small errors.
  long difference = 0;
  for (size_t i = 0; i < on_screen.pixels.size(); ++i)
    difference += std::abs(on_screen.pixels[i] - saved.pixels[i]);
  EXPECT_LT(static_cast<double>(difference) / static_cast<double>(on_screen.pixels.size()), 4.0);

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(30000), 0);
  for (const std::wstring& m : messages) ADD_FAILURE() << std::string(m.begin(), m.end());
}

// The real program's Settings tab: "Check connection" logs in to the server of the fields as they
// stand, and says how that went in a message box, a good login and a refused one alike.
TEST(BrinkmoorProgram, CheckConnectionOnTheSettingsTabSaysWhetherTheLoginWorked) {
  test::TempDir work;
  test::TempDir home;
  namespace fs = std::filesystem;
  fs::copy(fs::path(BRINKMOOR_EXAMPLE_DIR), work.path(), fs::copy_options::recursive);
  // The program always speaks to port 21, so the server listens there on an address of its own.
  test::ServerProcess server("ftp_server.py", {test::host_path(home.path()), "sig", "p@ss:/#word"},
                             {"BRINKMOOR_TEST_PORT=21"});
  if (!server.ok()) GTEST_SKIP() << server.reason();
  std::string settings = work.read("ust.txt");
  settings.replace(0, settings.find("noc.png"),
                   "en\r\n" + server.host() + "\r\nsig\r\np@ss:/#word\r\n");
  work.write("ust.txt", settings);

  std::mutex lock;
  std::vector<std::wstring> messages;
  ChildProcess program;
  ASSERT_TRUE(program.start(std::string(BRINKMOOR_PROGRAM_DIR) + "/brinkmoor.exe", {}, work.dir()));
  const auto process = static_cast<DWORD>(program.pid());
  test::MessageBoxWatcher watcher(process,
                                  [&](HWND, const std::wstring& title, const std::wstring& text) {
                                    const std::lock_guard<std::mutex> hold(lock);
                                    messages.push_back(title + L": " + text);
                                  });
  auto message_count = [&] {
    const std::lock_guard<std::mutex> hold(lock);
    return messages.size();
  };
  HWND window = nullptr;
  ASSERT_TRUE(test::wait_until(
      [&] {
        const std::vector<HWND> found = test::top_windows(process, L"Brinkmoor");
        window = found.empty() ? nullptr : found.front();
        return window != nullptr;
      },
      30000))
      << "the window did not appear";
  SetForegroundWindow(window);

  // The Settings tab, as the keyboard reaches it: a click on the first tab's label (its top
  // left corner) gives the tabs the focus, and the right arrow moves to the next tab.
  HWND tabs = test::child_control(window, MainPanel, WC_TABCONTROLW);
  ASSERT_NE(tabs, nullptr);
  RECT first_label{};
  GetWindowRect(tabs, &first_label);
  first_label.right = first_label.left + 20;
  first_label.bottom = first_label.top + 16;
  click_at(first_label);
  test::press_keys({}, VK_RIGHT);
  HWND check = test::child_control(window, CheckConnectionButton, L"Button");
  ASSERT_NE(check, nullptr);
  ASSERT_TRUE(test::wait_until([&] { return IsWindowVisible(check) != FALSE; }, 10000))
      << "the Settings tab did not come up";

  RECT button{};
  GetWindowRect(check, &button);
  click_at(button);
  ASSERT_TRUE(test::wait_until([&] { return message_count() == 1; }, 60000));

  // A password the server refuses, typed into the field.
  HWND password = test::child_control(window, PasswordField, L"Edit");
  ASSERT_NE(password, nullptr);
  SetWindowTextW(password, L"wrong");
  click_at(button);
  ASSERT_TRUE(test::wait_until([&] { return message_count() == 2; }, 60000));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(30000), 0);
  const std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(messages, (std::vector<std::wstring>{L"Brinkmoor.: Connection established correctly.",
                                                 L"Brinkmoor.: Unable to connect!"}));
}

// Started hidden (as the updater is started by the main program), the program's first show
// request keeps its window hidden: the window exists, with all its gadgets, but never appears.
TEST(BrinkmoorProgram, StartedHiddenItsWindowNeverAppears) {
  test::TempDir work;
  namespace fs = std::filesystem;
  fs::copy(fs::path(BRINKMOOR_EXAMPLE_DIR), work.path(), fs::copy_options::recursive);
  ASSERT_EQ(FindWindowW(L"BrinkmoorWindow", L"Brinkmoor"), nullptr) << "one from before";
  if (!start_detached(std::string(BRINKMOOR_PROGRAM_DIR) + "/brinkmoor.exe", {}, work.dir(),
                      true)) {
    GTEST_SKIP() << "the process layer cannot start programs on this system yet";
  }
  HWND window = nullptr;
  ASSERT_TRUE(test::wait_until(
      [&] {
        window = FindWindowW(L"BrinkmoorWindow", L"Brinkmoor");
        return window != nullptr && test::child_control(window, StatusText, L"Static");
      },
      30000))
      << "the window was never made";
  // The program's loop runs; its window stays hidden.
  Sleep(1500);
  EXPECT_TRUE(!IsWindow(window) || !IsWindowVisible(window));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(test::wait_until([&] { return !IsWindow(window); }, 30000));
}

}  // namespace
}  // namespace brinkmoor
