// Windows' own controls under the gadget layer: kinds, places and fonts at the screen's scale,
// the byte round trip through the W calls, the editor's help, input while the program is busy,
// and the real message box. Every place is checked at the scale the display has, so that the
// run at 150 % checks the same things laid out at 150 %.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <richedit.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/win32/win32_editor.h"
#include "platform/ui/win32/win32_ui.h"
#include "platform/ui/win32/win32_ui_impl.h"
#include "support/win32_layer.h"
#include "support/window_probe.h"

namespace brinkmoor {
namespace {

class Win32UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<Ui> made = test::make_win32_layer();
    ASSERT_NE(made, nullptr) << "no window can be created here";
    ui_.reset(static_cast<Win32Ui*>(made.release()));
  }

  void open(bool minimize_box = true) {
    WindowSpec window;
    window.title = "Okno \xb3";  // Windows-1250 in the title too
    window.x = 418;
    window.y = 172;
    window.width = 400;
    window.height = 558;
    window.minimize_box = minimize_box;
    ASSERT_TRUE(ui_->open_window(window));
  }

  // A length at the window's scale, and a place: its corner and its size scaled.
  int px(int length) const { return MulDiv(length, static_cast<int>(ui_->dpi()), 96); }
  RECT px(RECT r) const {
    const int left = px(r.left), top = px(r.top);
    return RECT{left, top, left + px(r.right - r.left), top + px(r.bottom - r.top)};
  }

  HWND control(int number) const { return ui_->gadget_handle(number); }

  // Where a control stands in its parent's client area.
  static RECT place(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  // Lets the window handle what is pending (paints, the editor's late highlighting).
  void settle() {
    ui_->wait_event(0);
    test::wait_until([] { return false; }, 100);
    ui_->wait_event(0);
  }

  std::unique_ptr<Win32Ui> ui_;
};

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string show(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

LONG_PTR style_of(HWND hwnd) {
  return GetWindowLongPtrW(hwnd, GWL_STYLE);
}

TEST_F(Win32UiTest, LaidOutAtTheScreensOwnScale) {
  open();
  // The process draws for each monitor itself: nothing is stretched by the system.
  const auto context = GetThreadDpiAwarenessContext();
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(context), DPI_AWARENESS_PER_MONITOR_AWARE);
  HDC screen = GetDC(nullptr);
  const int screen_dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(static_cast<int>(ui_->dpi()), screen_dpi);
  EXPECT_EQ(ui_->dpi(), GetDpiForWindow(ui_->window_handle()));
  // The run at another scale says which one it sets up.
  if (const char* expected = std::getenv("BRINKMOOR_TEST_DPI")) {
    EXPECT_EQ(static_cast<int>(ui_->dpi()), std::atoi(expected));
  }
}

// Moved to a monitor of another scale, Windows tells the window so (WM_DPICHANGED with a
// suggested place); it is laid out again at that scale: client area, gadgets and fonts.
TEST_F(Win32UiTest, MovedToAMonitorOfAnotherScaleItIsLaidOutAgain) {
  open();
  ui_->add_gadget({0, GadgetKind::Panel, 5, 5, 390, 550, ""});
  ui_->begin_tab(0, "Generating");
  ui_->add_gadget({1, GadgetKind::Label, 3, 13, 360, 20, "Script:"});
  ui_->add_gadget({20, GadgetKind::ComboBox, 33, 233, 270, 20, ""});
  ui_->end_panel();
  ui_->set_gadget_font(1, FontSpec{"Arial", 10, false, false});
  ui_->set_gadget_font(20, FontSpec{"Arial", 10, false, false});
  const UINT other = ui_->dpi() == 96 ? 144 : 96;
  RECT suggested{100, 80, 100 + 10, 80 + 10};
  SendMessageW(ui_->window_handle(), WM_DPICHANGED, MAKEWPARAM(other, other),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(ui_->dpi(), other);
  RECT outer{}, client{};
  GetWindowRect(ui_->window_handle(), &outer);
  GetClientRect(ui_->window_handle(), &client);
  EXPECT_EQ(outer.left, 100);
  EXPECT_EQ(outer.top, 80);
  EXPECT_EQ(client.right, px(400));
  EXPECT_EQ(client.bottom, px(558));
  EXPECT_TRUE(same(place(control(0)), px(RECT{5, 5, 395, 555}))) << show(place(control(0)));
  EXPECT_TRUE(same(place(control(1)), px(RECT{3, 13, 363, 33}))) << show(place(control(1)));
  RECT box{};
  GetWindowRect(control(20), &box);
  EXPECT_EQ(box.bottom - box.top, px(20));
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control(1), WM_GETFONT, 0, 0)), sizeof(font),
             &font);
  EXPECT_EQ(font.lfHeight, -MulDiv(10, static_cast<int>(other), 72));
}

TEST_F(Win32UiTest, WindowHasItsPlaceFixedSizeAndFrameButtons) {
  for (const bool minimize : {true, false}) {
    SCOPED_TRACE(minimize ? "minimise box" : "no minimise box");
    open(minimize);
    HWND window = ui_->window_handle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(test::text_of(window), L"Okno \u0142");
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    EXPECT_EQ(outer.left, px(418));
    EXPECT_EQ(outer.top, px(172));
    EXPECT_EQ(client.right - client.left, px(400));
    EXPECT_EQ(client.bottom - client.top, px(558));
    const LONG_PTR style = style_of(window);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_EQ((style & WS_MINIMIZEBOX) != 0, minimize);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME) << "no sizing border";
  }
}

TEST_F(Win32UiTest, CentredWindowSitsInTheMiddleOfTheWorkArea) {
  WindowSpec window;
  window.title = "Actualization";
  window.width = 600;
  window.height = 480;
  window.centred = true;
  ASSERT_TRUE(ui_->open_window(window));
  RECT outer{}, client{}, work{};
  GetWindowRect(ui_->window_handle(), &outer);
  GetClientRect(ui_->window_handle(), &client);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(client.right, px(600));
  EXPECT_EQ(client.bottom, px(480));
  EXPECT_LE(std::abs((outer.left - work.left) - (work.right - outer.right)), 1);
  EXPECT_LE(std::abs((outer.top - work.top) - (work.bottom - outer.bottom)), 1);
  EXPECT_FALSE(style_of(ui_->window_handle()) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
}

TEST_F(Win32UiTest, GadgetsAreTheRightControlsInTheRightPlaces) {
  open();
  ui_->show_window();
  ui_->add_gadget({0, GadgetKind::Panel, 5, 5, 390, 550, ""});
  ui_->begin_tab(0, "Generating");
  ui_->add_gadget({1, GadgetKind::Label, 3, 13, 360, 20, "Script & co:"});
  ui_->add_gadget({2, GadgetKind::Editor, 3, 33, 370, 105, ""});
  ui_->add_gadget({4, GadgetKind::List, 3, 173, 370, 85, ""});
  ui_->add_gadget({6, GadgetKind::Picture, 3, 323, 375, 100, ""});
  ui_->add_gadget({7, GadgetKind::Button, 63, 263, 260, 25, "Create signature"});
  ui_->begin_tab(0, "Ustawienia \xb3");
  ui_->add_gadget({11, GadgetKind::TextField, 163, 73, 205, 20, ""});
  ui_->add_gadget({13, GadgetKind::PasswordField, 163, 133, 205, 20, "secret"});
  ui_->add_gadget({18, GadgetKind::TrackBar, 33, 293, 320, 20, ""});
  ui_->add_gadget({20, GadgetKind::ComboBox, 33, 233, 270, 20, ""});
  ui_->end_panel();
  ui_->add_gadget({30, GadgetKind::Label, 0, 0, 10, 10, "on the window"});

  HWND tabs = control(0);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(test::class_of(tabs), WC_TABCONTROLW);
  EXPECT_EQ(GetParent(tabs), ui_->window_handle());
  EXPECT_TRUE(same(place(tabs), px(RECT{5, 5, 395, 555}))) << show(place(tabs));
  ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
  const std::wstring titles[] = {L"Generating", L"Ustawienia \u0142"};
  for (int i = 0; i < 2; ++i) {
    wchar_t text[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::wstring(text), titles[i]);
  }
  EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0) << "the first tab in front";
  HWND first = GetParent(control(1));
  HWND second = GetParent(control(11));
  EXPECT_NE(first, second);
  EXPECT_EQ(GetParent(first), tabs);
  EXPECT_EQ(GetParent(second), tabs);
  EXPECT_TRUE(IsWindowVisible(first));
  EXPECT_FALSE(IsWindowVisible(second));
  // A page is the tab's display area: the gadgets' places count from its corner.
  RECT area{};
  GetClientRect(tabs, &area);
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  EXPECT_TRUE(same(place(first), area)) << show(place(first)) << " vs " << show(area);
  EXPECT_EQ(GetParent(control(30)), ui_->window_handle());

  struct Row {
    int number;
    const wchar_t* window_class;
    HWND page;
    RECT place;
    LONG_PTR styles_on;
    LONG_PTR styles_off;
  };
  const Row rows[] = {
      {1, L"Static", first, {3, 13, 363, 33}, SS_NOPREFIX, SS_BITMAP},
      {2,
       MSFTEDIT_CLASS,
       first,
       {3, 33, 373, 138},
       ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL,
       0},
      {4, L"ListBox", first, {3, 173, 373, 258}, LBS_NOTIFY, LBS_SORT},
      {6, L"Static", first, {3, 323, 378, 423}, SS_BITMAP, 0},
      {7, L"Button", first, {63, 263, 323, 288}, BS_PUSHBUTTON, BS_DEFPUSHBUTTON},
      {11, L"Edit", second, {163, 73, 368, 93}, ES_AUTOHSCROLL, ES_PASSWORD | ES_MULTILINE},
      {13, L"Edit", second, {163, 133, 368, 153}, ES_PASSWORD | ES_AUTOHSCROLL, ES_MULTILINE},
      {18, TRACKBAR_CLASSW, second, {33, 293, 353, 313}, TBS_AUTOTICKS, TBS_VERT},
      {20, WC_COMBOBOXW, second, {33, 233, 303, 253}, CBS_DROPDOWNLIST, CBS_SORT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("gadget " + std::to_string(row.number));
    HWND h = control(row.number);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(lstrcmpiW(test::class_of(h).c_str(), row.window_class), 0) << "a " << row.number;
    EXPECT_EQ(GetParent(h), row.page);
    EXPECT_EQ(GetDlgCtrlID(h), row.number);
    EXPECT_TRUE(same(place(h), px(row.place))) << show(place(h));
    EXPECT_EQ(style_of(h) & row.styles_on, row.styles_on);
    EXPECT_EQ(style_of(h) & row.styles_off, 0);
  }
  EXPECT_EQ(test::text_of(control(1)), L"Script & co:");
  EXPECT_EQ(test::text_of(control(13)), L"secret");
  EXPECT_EQ(ui_->text(13), "secret");
  EXPECT_EQ(SendMessageW(control(18), TBM_GETRANGEMIN, 0, 0), 1);
  EXPECT_EQ(SendMessageW(control(18), TBM_GETRANGEMAX, 0, 0), 10);
  EXPECT_EQ(SendMessageW(control(18), TBM_GETNUMTICS, 0, 0), 10) << "a tick at every value";

  // The user picks the second tab: its page comes to the front.
  RECT tab{};
  SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
  POINT middle{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2};
  ClientToScreen(tabs, &middle);
  SetForegroundWindow(ui_->window_handle());
  test::move_mouse_to(middle);
  test::click_mouse();
  EXPECT_TRUE(test::wait_until(
      [&] {
        ui_->wait_event(0);
        return IsWindowVisible(second) != FALSE;
      },
      5000));
  EXPECT_FALSE(IsWindowVisible(first));
}

LOGFONTW font_of(HWND hwnd) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof(font), &font);
  return font;
}

TEST_F(Win32UiTest, FontsArePointsAtTheScreensScale) {
  open();
  ui_->add_gadget({1, GadgetKind::Label, 3, 3, 200, 20, "Arial"});
  ui_->add_gadget({2, GadgetKind::Button, 3, 30, 200, 25, "Bold italic"});
  ui_->add_gadget({3, GadgetKind::Label, 3, 60, 200, 20, "default"});
  ui_->add_gadget({4, GadgetKind::Editor, 3, 90, 200, 60, ""});
  ui_->add_gadget({5, GadgetKind::ComboBox, 3, 160, 200, 20, ""});
  ui_->set_gadget_font(1, FontSpec{"Arial", 10, false, false});
  ui_->set_gadget_font(2, FontSpec{"Arial", 10, true, true});
  ui_->set_gadget_font(4, FontSpec{"Arial", 10, false, false});
  ui_->set_gadget_font(5, FontSpec{"Arial", 10, false, false});

  // 10 points are 13 pixels at 100 %, as on Linux.
  const LOGFONTW arial = font_of(control(1));
  EXPECT_EQ(std::wstring(arial.lfFaceName), L"Arial");
  EXPECT_EQ(arial.lfHeight, -MulDiv(10, static_cast<int>(ui_->dpi()), 72));
  EXPECT_EQ(arial.lfWeight, FW_NORMAL);
  EXPECT_FALSE(arial.lfItalic);
  const LOGFONTW bold = font_of(control(2));
  EXPECT_EQ(bold.lfWeight, FW_BOLD);
  EXPECT_TRUE(bold.lfItalic);
  // A gadget given no font shows the system's own for dialogs, at the same scale.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, ui_->dpi());
  const LOGFONTW plain = font_of(control(3));
  EXPECT_EQ(std::wstring(plain.lfFaceName), metrics.lfMessageFont.lfFaceName);
  EXPECT_EQ(plain.lfHeight, metrics.lfMessageFont.lfHeight);
  // The editor's text (its size in twips) as large as the other gadgets' text.
  CHARFORMAT2W format{};
  format.cbSize = sizeof(format);
  SendMessageW(control(4), EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  EXPECT_EQ(std::wstring(format.szFaceName), L"Arial");
  EXPECT_EQ(MulDiv(format.yHeight, static_cast<int>(ui_->dpi()), 1440), -arial.lfHeight);
  // The drop-down list's box keeps its height of 20 whatever the font.
  RECT box{};
  GetWindowRect(control(5), &box);
  EXPECT_EQ(box.bottom - box.top, px(20));
}

TEST_F(Win32UiTest, DropDownListOpensToAtMost350Pixels) {
  open();
  ui_->show_window();
  ui_->add_gadget({20, GadgetKind::ComboBox, 33, 233, 270, 20, ""});
  ui_->set_gadget_font(20, FontSpec{"Arial", 10, false, false});
  for (int i = 0; i < 100; ++i) ui_->append(20, "entry " + std::to_string(i));
  HWND combo = control(20);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  RECT list{};
  GetWindowRect(info.hwndList, &list);
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  const auto row = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  EXPECT_LE(list.bottom - list.top, px(350));
  EXPECT_GT(list.bottom - list.top, px(350) - 2 * row);
  EXPECT_EQ(ui_->state(20), -1) << "opening the list picks nothing";
}

TEST_F(Win32UiTest, UserEditsComeBackAsUtf8AndUntouchedTextAsGiven) {
  open();
  ui_->add_gadget({11, GadgetKind::TextField, 3, 3, 200, 20, "u\xbfytkownik"});
  EXPECT_EQ(test::text_of(control(11)), L"u\u017Cytkownik");
  EXPECT_EQ(ui_->text(11), "u\xbfytkownik");
  SetWindowTextW(control(11), L"\u017C\u00F3\u0142w");  // the user
  EXPECT_EQ(ui_->text(11), "\xc5\xbc\xc3\xb3\xc5\x82w");

  ui_->add_gadget({2, GadgetKind::Editor, 3, 30, 370, 100, ""});
  ui_->set_text(2, "Gracz: \xbf\xf3\xb3w\n[getstat]\nKoniec \xb9");
  // The user puts a new first line in front; the untouched lines keep their bytes.
  SendMessageW(control(2), EM_SETSEL, 0, 0);
  SendMessageW(control(2), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"nowa \u0105\r"));
  EXPECT_EQ(ui_->count(2), 4);
  EXPECT_EQ(ui_->item(2, 0), "nowa \xc4\x85");
  EXPECT_EQ(ui_->item(2, 1), "Gracz: \xbf\xf3\xb3w");
  EXPECT_EQ(ui_->item(2, 2), "[getstat]");
  EXPECT_EQ(ui_->item(2, 3), "Koniec \xb9");
  // A line that looks like RTF is text like any other.
  ui_->set_text(2, "{\\rtf1 \\b bold}\n{\\rtf1}");
  EXPECT_EQ(ui_->count(2), 2);
  EXPECT_EQ(ui_->item(2, 0), "{\\rtf1 \\b bold}");
  EXPECT_EQ(ui_->item(2, 1), "{\\rtf1}");
}

TEST_F(Win32UiTest, EditorFollowsWhatTheUserTypes) {
  open();
  ui_->show_window();
  ui_->add_gadget({2, GadgetKind::Editor, 3, 30, 370, 100, ""});
  HWND editor = control(2);
  ui_->append(2, "");
  ASSERT_EQ(ui_->count(2), 1);
  for (const wchar_t c : std::wstring(L"typed")) SendMessageW(editor, WM_CHAR, c, 0);
  EXPECT_EQ(ui_->count(2), 1);
  EXPECT_EQ(ui_->item(2, 0), "typed");
  SendMessageW(editor, EM_SETSEL, 0, -1);
  SendMessageW(editor, WM_CLEAR, 0, 0);
  EXPECT_EQ(ui_->count(2), 0) << "an editor the user emptied holds no line";

  // Enter and Shift+Enter both start a new line, from the real keyboard.
  SetForegroundWindow(ui_->window_handle());
  SetFocus(editor);
  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "Shift+Enter" : "Enter");
    ui_->set_text(2, "ab");
    SendMessageW(editor, EM_SETSEL, 2, 2);
    if (shift) {
      test::press_keys({VK_SHIFT}, VK_RETURN);
    } else {
      test::press_keys({}, VK_RETURN);
    }
    test::press_keys({}, 'C');
    EXPECT_TRUE(test::wait_until(
        [&] {
          ui_->wait_event(0);
          return ui_->count(2) == 2 && ui_->item(2, 1) == "c";
        },
        5000))
        << ui_->text(2);
    EXPECT_EQ(ui_->item(2, 0), "ab");
  }

  // Ctrl+V pastes text only, one line per line whatever its line ends.
  ui_->set_text(2, "");
  ASSERT_TRUE(test::set_clipboard_text(ui_->window_handle(), L"one\r\ntwo\nthree\rfour"));
  test::press_keys({VK_CONTROL}, 'V');
  EXPECT_TRUE(test::wait_until(
      [&] {
        ui_->wait_event(0);
        return ui_->count(2) == 4;
      },
      5000))
      << ui_->text(2);
  EXPECT_EQ(ui_->text(2), "one\ntwo\nthree\nfour");
}

// The help's offsets count bytes of the line as the program reads it; the editor shows the same
// spans over the right characters whether a line came in as Windows-1250 bytes or is UTF-8, marks
// what the help marks with a wave, and hovering tells what the help says about the byte under
// the mouse, in a tooltip.
TEST_F(Win32UiTest, EditorShowsItsHelpOverTheRightCharacters) {
  open();
  ui_->show_window();
  ui_->add_gadget({2, GadgetKind::Editor, 3, 30, 370, 100, ""});
  ui_->set_gadget_font(2, FontSpec{"Arial", 10, false, false});
  EditorHelp help;
  help.spans = [](std::string_view line) {
    // Each "[...]" a tag, each "zz" an unknown and marked tag, the face an argument.
    std::vector<EditorSpan> spans;
    for (size_t at = line.find('['); at != std::string_view::npos; at = line.find('[', at + 1))
      spans.push_back({at, line.find(']', at) + 1 - at, EditorSpan::Kind::Tag, false});
    if (const size_t z = line.find("zz"); z != std::string_view::npos)
      spans.push_back({z, 2, EditorSpan::Kind::UnknownTag, true});
    if (const size_t e = line.find("\xf0\x9f\x98\x80"); e != std::string_view::npos)
      spans.push_back({e, 4, EditorSpan::Kind::Argument, false});
    return spans;
  };
  help.hover = [](std::string_view line, size_t offset) {
    return "byte " + std::to_string(offset) + " of " + std::to_string(line.size());
  };
  ui_->set_editor_help(2, help);
  // Windows-1250 (one byte a letter), then UTF-8 (two bytes for the same letter, four for the
  // face, which is two UTF-16 units).
  ui_->set_text(2, "\xb3[b]zz");
  ui_->append(2, "\xc5\x82[b]zz\xf0\x9f\x98\x80[i]");
  settle();
  HWND editor = control(2);
  // The colour of each character of the text (CR between the lines).
  auto colours = [&](LONG from, LONG to) {
    std::vector<COLORREF> out;
    for (LONG i = from; i < to; ++i) {
      CHARRANGE one{i, i + 1};
      SendMessageW(editor, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&one));
      CHARFORMAT2W format{};
      format.cbSize = sizeof(format);
      SendMessageW(editor, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
      out.push_back((format.dwEffects & CFE_AUTOCOLOR) ? CLR_DEFAULT : format.crTextColor);
    }
    return out;
  };
  const COLORREF text = CLR_DEFAULT;
  const COLORREF tag = kTagColour, unknown = kUnknownTagColour, argument = kArgumentColour;
  EXPECT_EQ(colours(0, 6), (std::vector<COLORREF>{text, tag, tag, tag, unknown, unknown}));
  EXPECT_EQ(colours(7, 18), (std::vector<COLORREF>{text, tag, tag, tag, unknown, unknown, argument,
                                                   argument, tag, tag, tag}));
  using Marks = std::vector<std::vector<std::pair<int, int>>>;
  EXPECT_EQ(ui_->editor(2)->marks(), (Marks{{{4, 6}}, {{4, 6}}}));
  EXPECT_EQ(ui_->item(2, 0), "\xb3[b]zz");

  // The wave: the mark's colour right below "zz" of the first line, and nowhere below the rest.
  SendMessageW(editor, EM_SETSEL, 0, 0);
  InvalidateRect(editor, nullptr, TRUE);
  settle();
  auto position = [&](LONG index) {
    POINTL at{};
    SendMessageW(editor, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), index);
    return POINT{at.x, at.y};
  };
  const POINT zz = position(4), after = position(6), line_two = position(7);
  auto marked_pixels = [&](LONG left, LONG right) {
    const Image shot = test::capture(editor, RECT{left, zz.y, right, line_two.y});
    int marked = 0;
    for (size_t i = 0; i + 2 < shot.pixels.size(); i += 3)
      if (RGB(shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]) == kMarkColour) ++marked;
    return marked;
  };
  EXPECT_GT(marked_pixels(zz.x, after.x), 0);
  EXPECT_EQ(marked_pixels(position(0).x, zz.x - px(1)), 0);

  // Hovering: the tooltip tells what the help says of the byte under the mouse.
  SetForegroundWindow(ui_->window_handle());
  auto hover_at = [&](LONG index) {
    const POINT left = position(index), right = position(index + 1);
    POINT point{(left.x + right.x) / 2, left.y + 4};
    ClientToScreen(editor, &point);
    test::move_mouse_to(POINT{point.x + 40, point.y + 200});  // away first
    settle();
    test::move_mouse_to(point);
    HWND tip = ui_->editor_tooltip(2);
    std::wstring shown;
    test::wait_until(
        [&] {
          ui_->wait_event(0);
          if (tip != nullptr && IsWindowVisible(tip)) shown = test::text_of(tip);
          return !shown.empty();
        },
        5000);
    return shown;
  };
  // "\xb3[b]zz" as given: the "b" is the third character and the third byte.
  EXPECT_EQ(hover_at(2), L"byte 2 of 6");
  // "ł[b]zz😀[i]": the "b" is the third character, after the letter's two bytes; "[i]" comes
  // after the face's four bytes.
  EXPECT_EQ(hover_at(9), L"byte 3 of 14");
  EXPECT_EQ(hover_at(16), L"byte 12 of 14");

  // The user types: the changed line is shown anew and reads as UTF-8 from then on.
  SendMessageW(editor, EM_SETSEL, 0, 0);
  SendMessageW(editor, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"[x]"));
  settle();
  EXPECT_EQ(colours(0, 9),
            (std::vector<COLORREF>{tag, tag, tag, text, tag, tag, tag, unknown, unknown}));
  EXPECT_EQ(ui_->editor(2)->marks(), (Marks{{{7, 9}}, {{4, 6}}}));
  EXPECT_EQ(hover_at(5), L"byte 6 of 10");

  // Undo takes back what the user typed, not the colours.
  SendMessageW(editor, EM_UNDO, 0, 0);
  settle();
  EXPECT_EQ(ui_->item(2, 0), "\xb3[b]zz");
  EXPECT_EQ(colours(0, 6), (std::vector<COLORREF>{text, tag, tag, tag, unknown, unknown}));
}

// While an operation holds the thread, keep_painting() paints what changed and drops what the
// user does meanwhile; a close request waits for the next wait_event.
TEST_F(Win32UiTest, KeepPaintingPaintsButTakesNoInput) {
  open();
  ui_->show_window();
  ui_->add_gadget({7, GadgetKind::Button, 3, 3, 200, 40, "Create signature"});
  ui_->add_gadget({16, GadgetKind::Label, 3, 60, 375, 40, "Status."});
  settle();
  static int paints = 0;
  SetWindowSubclass(
      control(16),
      [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
        if (message == WM_PAINT) ++paints;
        return DefSubclassProc(hwnd, message, wparam, lparam);
      },
      1, 0);
  // What the system asks to be painted anew (a part uncovered, a text changed) waits while
  // the program holds the thread, and is painted by keep_painting().
  paints = 0;
  ui_->set_text(16, "Stats file downloading - start.");
  InvalidateRect(control(16), nullptr, TRUE);
  EXPECT_EQ(paints, 0);
  ui_->keep_painting();
  EXPECT_GT(paints, 0);
  EXPECT_EQ(test::text_of(control(16)), L"Stats file downloading - start.");

  // A real click on the button while the program is busy is lost; one while it waits counts.
  RECT button{};
  GetWindowRect(control(7), &button);
  SetForegroundWindow(ui_->window_handle());
  test::move_mouse_to(POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
  settle();
  for (const bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "busy" : "waiting");
    test::click_mouse();
    Sleep(300);  // the click reaches the queue while nothing reads it
    if (busy) {
      ui_->keep_painting();
      EXPECT_EQ(ui_->wait_event(300).kind, UiEvent::Kind::None);
    } else {
      const UiEvent event = ui_->wait_event(3000);
      EXPECT_EQ(event.kind, UiEvent::Kind::Gadget);
      EXPECT_EQ(event.gadget, 7);
    }
  }
  // The close box pressed meanwhile is kept.
  PostMessageW(ui_->window_handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ui_->keep_painting();
  EXPECT_EQ(ui_->wait_event(0).kind, UiEvent::Kind::Close);
  EXPECT_TRUE(IsWindowVisible(ui_->window_handle()));
}

TEST_F(Win32UiTest, BrokenPicturesClearThePictureGadget) {
  open();
  ui_->add_gadget({6, GadgetKind::Picture, 3, 3, 375, 100, ""});
  auto shown = [&] { return SendMessageW(control(6), STM_GETIMAGE, IMAGE_BITMAP, 0) != 0; };
  Image good;
  good.width = 2;
  good.height = 2;
  good.channels = 4;
  good.pixels.assign(16, 0x80);
  ui_->set_picture(6, good);
  EXPECT_TRUE(shown());
  Image broken;
  broken.width = 300;
  broken.height = 100;
  broken.pixels.assign(10, 0);  // far too few bytes
  ui_->set_picture(6, broken);
  EXPECT_FALSE(shown());
  ui_->set_picture(6, good);
  ui_->set_picture(6, Image{});
  EXPECT_FALSE(shown());
  EXPECT_TRUE(same(place(control(6)), px(RECT{3, 3, 378, 103})));
}

TEST_F(Win32UiTest, WaitEndsAtTheTimeOutOrAtAClick) {
  open();
  ui_->add_gadget({7, GadgetKind::Button, 3, 3, 100, 25, "Go"});
  EXPECT_EQ(ui_->wait_event(20).kind, UiEvent::Kind::None);
  EXPECT_EQ(ui_->wait_event(-5).kind, UiEvent::Kind::None);
  PostMessageW(control(7), BM_CLICK, 0, 0);
  const UiEvent event = ui_->wait_event(60000);
  EXPECT_EQ(event.kind, UiEvent::Kind::Gadget);
  EXPECT_EQ(event.gadget, 7);
}

// Asked to end (a quit message to the thread), the program ends as when its window is closed.
TEST_F(Win32UiTest, QuitRequestComesAsAClose) {
  open();
  PostQuitMessage(0);
  EXPECT_EQ(ui_->wait_event(1000).kind, UiEvent::Kind::Close);
  EXPECT_EQ(ui_->wait_event(0).kind, UiEvent::Kind::None);
}

TEST_F(Win32UiTest, CloseWindowReallyClosesIt) {
  open();
  ui_->add_gadget({1, GadgetKind::Label, 3, 3, 100, 20, "x"});
  HWND window = ui_->window_handle();
  HWND label = control(1);
  ui_->close_window();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsWindow(label));
  EXPECT_EQ(control(1), nullptr);
  // A new window can be opened afterwards.
  open();
  EXPECT_TRUE(ui_->window_open());
}

TEST_F(Win32UiTest, PanelGivenAgainTakesItsGadgetsAlong) {
  open();
  ui_->add_gadget({0, GadgetKind::Panel, 5, 5, 390, 550, ""});
  ui_->begin_tab(0, "One");
  ui_->add_gadget({1, GadgetKind::Label, 3, 3, 100, 20, "x"});
  HWND label = control(1);
  ui_->add_gadget({0, GadgetKind::Panel, 5, 5, 390, 550, ""});
  EXPECT_EQ(control(1), nullptr);
  EXPECT_FALSE(IsWindow(label));
  EXPECT_EQ(ui_->text(1), "");
  ui_->add_gadget({2, GadgetKind::Label, 3, 3, 100, 20, "y"});
  EXPECT_EQ(GetParent(control(2)), ui_->window_handle());
}

TEST_F(Win32UiTest, MessageIsAModalBoxWithOneOkButton) {
  open();
  ui_->show_window();
  std::wstring title, text;
  int buttons = -1;
  bool owner_disabled = false;
  HWND owner = nullptr;
  {
    test::MessageBoxWatcher watcher(GetCurrentProcessId(),
                                    [&](HWND box, const std::wstring& t, const std::wstring& x) {
                                      title = t;
                                      text = x;
                                      buttons = 0;
                                      EnumChildWindows(
                                          box,
                                          [](HWND child, LPARAM count) {
                                            if (test::class_of(child) == L"Button")
                                              ++*reinterpret_cast<int*>(count);
                                            return TRUE;
                                          },
                                          reinterpret_cast<LPARAM>(&buttons));
                                      owner = GetWindow(box, GW_OWNER);
                                      owner_disabled = !IsWindowEnabled(ui_->window_handle());
                                    });
    ui_->message("Brinkmoor.", "Nie mo\xbfna po\xb3\xb9\x63zy\xe6! <i>x</i> & y");
  }
  EXPECT_EQ(title, L"Brinkmoor.");
  EXPECT_EQ(text, L"Nie mo\u017Cna po\u0142\u0105czy\u0107! <i>x</i> & y");
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(owner, ui_->window_handle());
  EXPECT_TRUE(owner_disabled) << "the window takes no input while the box is up";
  EXPECT_TRUE(IsWindowEnabled(ui_->window_handle()));
}

}  // namespace
}  // namespace brinkmoor
