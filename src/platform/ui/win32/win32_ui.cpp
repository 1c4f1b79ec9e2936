// The window layer over Windows' own controls: one top-level window of numbered gadgets (a tab
// control with a page window per tab, statics, RichEdit, list box, buttons, edit fields,
// trackbar, drop-down combo boxes), message boxes and the event wait, all on the one thread.
#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <richedit.h>
#include <uxtheme.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/process/process.h"
#include "platform/text/encoding.h"
#include "platform/ui/win32/win32_text.h"
#include "platform/ui/win32/win32_ui_impl.h"

namespace brinkmoor {
namespace {

constexpr wchar_t kWindowClass[] = L"BrinkmoorWindow";
constexpr wchar_t kPageClass[] = L"BrinkmoorTabPage";
constexpr UINT_PTR kSubclassId = 1;
// A drop-down list opens to at most this height (at 100 %).
constexpr int kDropDownHeight = 350;
// Font sizes outside this range are taken as its nearest end; 0 is the default size.
constexpr int kDefaultPoints = 10;
constexpr int kMaxPoints = 200;

HINSTANCE instance() {
  return GetModuleHandleW(nullptr);
}

// A call of user32 that older Windows 10 releases lack, found at run time.
template <typename Function>
Function user32_call(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

// The per-monitor scaling calls (Windows 10 1607 and later), with their older stand-ins.
using DpiForWindow = UINT(WINAPI*)(HWND);
using DpiForSystem = UINT(WINAPI*)();
using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using ParametersForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
struct DpiCalls {
  DpiForWindow for_window = user32_call<DpiForWindow>("GetDpiForWindow");
  DpiForSystem for_system = user32_call<DpiForSystem>("GetDpiForSystem");
  AdjustForDpi adjust = user32_call<AdjustForDpi>("AdjustWindowRectExForDpi");
  ParametersForDpi parameters = user32_call<ParametersForDpi>("SystemParametersInfoForDpi");
  SetAwareness set_awareness = user32_call<SetAwareness>("SetProcessDpiAwarenessContext");
};

const DpiCalls& dpi_calls() {
  static const DpiCalls calls;
  return calls;
}

UINT screen_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT system_dpi() {
  return dpi_calls().for_system != nullptr ? dpi_calls().for_system() : screen_dpi();
}

UINT window_dpi(HWND hwnd) {
  const UINT dpi = dpi_calls().for_window != nullptr ? dpi_calls().for_window(hwnd) : 0;
  return dpi != 0 ? dpi : system_dpi();
}

// The system's font for dialogs and controls, at a scale: what a gadget without a font of its
// own shows (a control that is given none would show the old bitmap "System" font).
HFONT message_font(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  bool ok = false;
  if (dpi_calls().parameters != nullptr)
    ok = dpi_calls().parameters(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi) != 0;
  if (!ok) {
    ok = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) != 0;
    if (ok) {
      metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                              static_cast<int>(system_dpi()));
    }
  }
  if (!ok) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

bool is_input(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
         (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_KEYLAST) ||
         (message >= WM_IME_SETCONTEXT && message <= WM_IME_KEYUP) || message == WM_INPUT ||
         message == WM_TOUCH || message == WM_GESTURE;
}

// The picture as a device-independent bitmap of its own pixels (24 bits, top row first), at
// most max_width x max_height of its top-left part; a picture with alpha is laid over the
// background colour. nullptr for no picture.
HBITMAP to_bitmap(const Image& picture, int max_width, int max_height, COLORREF background) {
  if (picture.width <= 0 || picture.height <= 0) return nullptr;
  if (picture.channels != 3 && picture.channels != 4) return nullptr;
  if (picture.pixels.size() < static_cast<size_t>(picture.width) *
                                  static_cast<size_t>(picture.height) *
                                  static_cast<size_t>(picture.channels))
    return nullptr;
  const size_t width = static_cast<size_t>(std::min(picture.width, max_width));
  const size_t height = static_cast<size_t>(std::min(picture.height, max_height));
  if (width == 0 || height == 0) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return nullptr;
  const size_t stride = (width * 3 + 3) & ~size_t{3};
  const int back[3] = {GetRValue(background), GetGValue(background), GetBValue(background)};
  for (size_t y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(bits) + y * stride;
    for (size_t x = 0; x < width; ++x) {
      const uint8_t* source = picture.at(static_cast<int>(x), static_cast<int>(y));
      int rgb[3] = {source[0], source[1], source[2]};
      if (picture.channels == 4) {
        const int alpha = source[3];
        for (int c = 0; c < 3; ++c) rgb[c] = (rgb[c] * alpha + back[c] * (255 - alpha) + 127) / 255;
      }
      row[x * 3] = static_cast<uint8_t>(rgb[2]);
      row[x * 3 + 1] = static_cast<uint8_t>(rgb[1]);
      row[x * 3 + 2] = static_cast<uint8_t>(rgb[0]);
    }
  }
  return bitmap;
}

// What the clipboard holds as text; empty when it holds none.
std::wstring clipboard_text(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      const size_t limit = GlobalSize(data) / sizeof(wchar_t);
      text.assign(units, std::find(units, units + limit, L'\0'));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// The face name as LOGFONT holds it: the bytes before a NUL, at most LF_FACESIZE - 1 units,
// never half a surrogate pair.
void set_face_name(LOGFONTW& font, const std::string& name) {
  std::wstring face = wide(std::string_view(name).substr(0, name.find('\0')));
  size_t length = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  if (length > 0 && length < face.size() && IS_HIGH_SURROGATE(face[length - 1])) --length;
  std::copy_n(face.begin(), length, font.lfFaceName);
  font.lfFaceName[length] = L'\0';
}

}  // namespace

Win32Ui::Win32Ui(bool started_hidden) : started_hidden_(started_hidden) {}

Win32Ui::~Win32Ui() {
  destroy_window();
}

// --- the window -------------------------------------------------------------------------------

LRESULT CALLBACK Win32Ui::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* ui = reinterpret_cast<Win32Ui*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (ui == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CLOSE:
      // The close box only asks; the program closes the window when it is done.
      ui->push_event({UiEvent::Kind::Close, -1});
      return 0;
    case WM_ERASEBKGND: {
      RECT area{};
      GetClientRect(hwnd, &area);
      FillRect(reinterpret_cast<HDC>(wparam), &area, GetSysColorBrush(ui->window_colour_));
      return 1;
    }
    case WM_ACTIVATE:
      // Keyboard focus goes back to the gadget that had it when the window was left.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd, focus)) ui->focus_ = focus;
      } else if (ui->focus_ != nullptr && IsWindow(ui->focus_) && IsChild(hwnd, ui->focus_)) {
        SetFocus(ui->focus_);
        return 0;
      }
      break;
    case WM_GETDPISCALEDSIZE: {
      // The client area keeps its size at the new scale, so the frame is sized for it.
      const UINT dpi = static_cast<UINT>(wparam);
      const UINT old = ui->dpi_;
      ui->dpi_ = dpi;
      const RECT outer = ui->outer_rect(ui->client_rect());
      ui->dpi_ = old;
      auto* size = reinterpret_cast<SIZE*>(lparam);
      size->cx = outer.right - outer.left;
      size->cy = outer.bottom - outer.top;
      return TRUE;
    }
    case WM_DPICHANGED: {
      ui->rescale(HIWORD(wparam));
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ui->move_window(suggested->left, suggested->top);
      return 0;
    }
    default: {
      LRESULT result = 0;
      if (ui->child_message(message, wparam, lparam, &result)) return result;
      break;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32Ui::page_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* ui = reinterpret_cast<Win32Ui*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (ui == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_ERASEBKGND) {
    RECT area{};
    GetClientRect(hwnd, &area);
    FillRect(reinterpret_cast<HDC>(wparam), &area, GetSysColorBrush(ui->page_colour_));
    return 1;
  }
  LRESULT result = 0;
  if (ui->child_message(message, wparam, lparam, &result)) return result;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool Win32Ui::child_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_COMMAND: {
      // Gadgets are known by their control, never by the command's number: dialog navigation
      // sends IDOK (1) and IDCANCEL (2) too, which are gadget numbers here.
      const int number = number_of(reinterpret_cast<HWND>(lparam));
      Gadget* g = find(number);
      if (g == nullptr) return false;
      if (g->kind == GadgetKind::Button && HIWORD(wparam) == BN_CLICKED) {
        push_event({UiEvent::Kind::Gadget, number});
      } else if (g->kind == GadgetKind::Editor && HIWORD(wparam) == EN_CHANGE && g->editor) {
        g->editor->changed();
      } else {
        return false;
      }
      *result = 0;
      return true;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      Gadget* g = find(number_of(header->hwndFrom));
      if (g == nullptr || g->kind != GadgetKind::Panel || header->code != TCN_SELCHANGE)
        return false;
      show_page(*g);
      *result = 0;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // Labels, the picture display and the track bar stand on their page's background.
      const auto control = reinterpret_cast<HWND>(lparam);
      if (number_of(control) == kNoGadget) return false;
      const int colour = colour_under(control);
      SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(colour));
      *result = reinterpret_cast<LRESULT>(GetSysColorBrush(colour));
      return true;
    }
    default:
      return false;
  }
}

RECT Win32Ui::client_rect() const {
  return RECT{0, 0, scaled(spec_.width), scaled(spec_.height)};
}

RECT Win32Ui::outer_rect(const RECT& client) const {
  RECT outer = client;
  if (dpi_calls().adjust != nullptr) {
    dpi_calls().adjust(&outer, style_, FALSE, ex_style_, dpi_);
  } else {
    AdjustWindowRectEx(&outer, style_, FALSE, ex_style_);
  }
  return outer;
}

void Win32Ui::place_window() {
  const RECT outer = outer_rect(client_rect());
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  int x = 0;
  int y = 0;
  if (spec_.centred) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    x = work.left + (work.right - work.left - width) / 2;
    y = work.top + (work.bottom - work.top - height) / 2;
  } else {
    // The place is given for a screen at 100 %; at another scale it moves with the rest, where
    // Windows would put a window that knows no scaling.
    x = scaled(spec_.x);
    y = scaled(spec_.y);
  }
  move_window(x, y);
}

void Win32Ui::move_window(int x, int y) {
  const RECT wanted = client_rect();
  const RECT outer = outer_rect(wanted);
  int width = outer.right - outer.left;
  int height = outer.bottom - outer.top;
  SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The frame may differ from what the system's metrics say (a frame still at the old scale
  // while the scale changes, a frame of Wine's own): the client area keeps its size.
  RECT client{};
  GetClientRect(window_, &client);
  const int missing_x = wanted.right - client.right;
  const int missing_y = wanted.bottom - client.bottom;
  if (missing_x != 0 || missing_y != 0) {
    width += missing_x;
    height += missing_y;
    SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool Win32Ui::open_window(const WindowSpec& spec) {
  destroy_window();
  if (!win32_ui_ready()) return false;
  spec_ = spec;
  style_ = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (spec.minimize_box) style_ |= WS_MINIMIZEBOX;
  ex_style_ = WS_EX_CONTROLPARENT;
  dpi_ = system_dpi();
  // With visual styles a tab's body is drawn in the window colour (white on Windows 10 and
  // 11), and its pages match it; the classic look has dialog grey everywhere.
  window_colour_ = COLOR_BTNFACE;
  page_colour_ = IsAppThemed() ? COLOR_WINDOW : COLOR_BTNFACE;
  window_ = CreateWindowExW(ex_style_, kWindowClass, wide(spec.title).c_str(), style_, 0, 0, 0, 0,
                            nullptr, nullptr, instance(), this);
  if (window_ == nullptr) return false;
  parent_ = window_;
  default_font_ = message_font(dpi_);
  place_window();
  // The monitor the window landed on may have a scale of its own.
  const UINT dpi = window_dpi(window_);
  if (dpi != dpi_) {
    rescale(dpi);
    place_window();
  }
  if (spec.visible) show_window();
  return true;
}

void Win32Ui::show_window() {
  if (window_ == nullptr) return;
  // A process started hidden takes its first show request as a hidden one.
  if (!first_show_done_) {
    first_show_done_ = true;
    if (started_hidden_) {
      ShowWindow(window_, SW_HIDE);
      return;
    }
  }
  ShowWindow(window_, SW_SHOWNORMAL);
  // Windows applies the start state of a process to its first show of a window; a start state
  // that said hidden turns that show into a hidden one, and only the next show shows.
  if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

void Win32Ui::close_window() {
  destroy_window();
}

void Win32Ui::destroy_window() {
  if (window_ != nullptr) DestroyWindow(window_);  // the gadgets and tooltips go with it
  window_ = nullptr;
  parent_ = nullptr;
  focus_ = nullptr;
  for (auto& [number, g] : gadgets_) {
    if (g.bitmap != nullptr) DeleteObject(g.bitmap);
  }
  gadgets_.clear();
  numbers_.clear();
  order_.clear();
  events_.clear();
  for (auto& [key, font] : fonts_) DeleteObject(font);
  fonts_.clear();
  if (default_font_ != nullptr) DeleteObject(default_font_);
  default_font_ = nullptr;
}

// --- gadgets ----------------------------------------------------------------------------------

Win32Ui::Gadget* Win32Ui::find(int number) {
  auto it = gadgets_.find(number);
  return it == gadgets_.end() ? nullptr : &it->second;
}

const Win32Ui::Gadget* Win32Ui::find(int number) const {
  auto it = gadgets_.find(number);
  return it == gadgets_.end() ? nullptr : &it->second;
}

int Win32Ui::number_of(HWND hwnd) const {
  if (hwnd == nullptr) return kNoGadget;
  auto it = numbers_.find(hwnd);
  return it == numbers_.end() ? kNoGadget : it->second;
}

HWND Win32Ui::gadget_handle(int number) const {
  const Gadget* g = find(number);
  return g == nullptr ? nullptr : g->hwnd;
}

const RichEditor* Win32Ui::editor(int number) const {
  const Gadget* g = find(number);
  return g == nullptr ? nullptr : g->editor.get();
}

HWND Win32Ui::editor_tooltip(int number) const {
  const RichEditor* e = editor(number);
  return e == nullptr ? nullptr : e->tooltip();
}

void Win32Ui::remove_gadget(int number) {
  // A gadget number given again replaces its gadget; a panel takes its pages' gadgets along.
  const Gadget* replaced = find(number);
  if (replaced == nullptr) return;
  const HWND old = replaced->hwnd;
  if (parent_ == old || IsChild(old, parent_)) parent_ = window_;
  std::vector<int> gone;
  for (const auto& [n, g] : gadgets_)
    if (n == number || IsChild(old, g.hwnd)) gone.push_back(n);
  DestroyWindow(old);
  for (const int n : gone) {
    Gadget& g = gadgets_.at(n);
    if (g.bitmap != nullptr) DeleteObject(g.bitmap);
    numbers_.erase(g.hwnd);
    order_.erase(std::remove(order_.begin(), order_.end(), n), order_.end());
    gadgets_.erase(n);
  }
}

void Win32Ui::add_gadget(const GadgetSpec& spec) {
  if (window_ == nullptr || parent_ == nullptr) return;
  if (find(spec.number) != nullptr) remove_gadget(spec.number);
  Gadget g;
  g.kind = spec.kind;
  g.place = RECT{spec.x, spec.y, spec.x + spec.width, spec.y + spec.height};
  const wchar_t* window_class = L"STATIC";
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD ex_style = 0;
  std::string text;
  switch (spec.kind) {
    case GadgetKind::Panel:
      window_class = WC_TABCONTROLW;
      style |= WS_TABSTOP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
      ex_style = WS_EX_CONTROLPARENT;
      break;
    case GadgetKind::Label:
      // Plain text: an ampersand is shown, not taken for a keyboard shortcut. SS_LEFT wraps at
      // word boundaries.
      style |= SS_LEFT | SS_NOPREFIX;
      text = spec.text;
      break;
    case GadgetKind::Editor:
      window_class = MSFTEDIT_CLASS;
      style |= WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_WANTRETURN |
               ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_DISABLENOSCROLL | ES_NOHIDESEL;
      ex_style = WS_EX_CLIENTEDGE;
      break;
    case GadgetKind::List:
      window_class = L"LISTBOX";
      style |=
          WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS;
      ex_style = WS_EX_CLIENTEDGE;
      break;
    case GadgetKind::Picture:
      style |= SS_BITMAP;
      break;
    case GadgetKind::Button:
      window_class = L"BUTTON";
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      text = spec.text;
      break;
    case GadgetKind::TextField:
    case GadgetKind::PasswordField:
      window_class = L"EDIT";
      style |= WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
      if (spec.kind == GadgetKind::PasswordField) style |= ES_PASSWORD;
      ex_style = WS_EX_CLIENTEDGE;
      text = single_line(spec.text);
      break;
    case GadgetKind::TrackBar:
      window_class = TRACKBAR_CLASSW;
      style |= WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM;
      break;
    case GadgetKind::ComboBox:
      window_class = WC_COMBOBOXW;
      style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS;
      break;
  }
  HWND hwnd = CreateWindowExW(ex_style, window_class, wide(text).c_str(), style, 0, 0, 0, 0,
                              parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.number)),
                              instance(), nullptr);
  // A gadget that fails to appear is not reported.
  if (hwnd == nullptr) return;
  g.hwnd = hwnd;
  switch (spec.kind) {
    case GadgetKind::Label:
    case GadgetKind::Button:
    case GadgetKind::TextField:
    case GadgetKind::PasswordField:
      g.given = text;
      g.given_utf8 = narrow(wide(text));
      break;
    case GadgetKind::Panel:
    case GadgetKind::Picture:
    case GadgetKind::TrackBar:
      g.given = spec.text;
      g.given_utf8 = narrow(wide(spec.text));
      break;
    case GadgetKind::List:
    case GadgetKind::ComboBox:
    case GadgetKind::Editor:
      break;
  }
  switch (spec.kind) {
    case GadgetKind::Editor: {
      // No length limit, no line wrapping (long lines scroll sideways), and every change of the
      // text reported.
      SendMessageW(hwnd, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
      SendMessageW(hwnd, EM_SETTARGETDEVICE, 0, 1);
      SendMessageW(hwnd, EM_SETEVENTMASK, 0, ENM_CHANGE);
      // RichEdit would otherwise switch fonts by itself for letters it guesses another font
      // suits better.
      const LRESULT options = SendMessageW(hwnd, EM_GETLANGOPTIONS, 0, 0);
      SendMessageW(hwnd, EM_SETLANGOPTIONS, 0,
                   options & ~static_cast<LRESULT>(IMF_AUTOFONT | IMF_AUTOFONTSIZEADJUST));
      g.editor = std::make_unique<RichEditor>(hwnd, window_);
      if (!spec.text.empty()) g.editor->set_text(spec.text);
      break;
    }
    case GadgetKind::TextField:
    case GadgetKind::PasswordField:
      // A field holds whatever its line of the settings file holds (the default limit is
      // 30000 characters).
      SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);
      SetWindowSubclass(hwnd, field_proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
      break;
    case GadgetKind::TrackBar:
      SendMessageW(hwnd, TBM_SETRANGE, FALSE, MAKELPARAM(1, 10));
      SendMessageW(hwnd, TBM_SETTICFREQ, 1, 0);
      SendMessageW(hwnd, TBM_SETLINESIZE, 0, 1);
      SendMessageW(hwnd, TBM_SETPAGESIZE, 0, 2);  // a fifth of the range
      SendMessageW(hwnd, TBM_SETPOS, TRUE, 1);
      break;
    default:
      break;
  }
  const int number = spec.number;
  numbers_[hwnd] = number;
  order_.push_back(number);
  Gadget& added = gadgets_[number] = std::move(g);
  apply_font(added);
  place_gadget(added);
}

void Win32Ui::place_gadget(Gadget& g) {
  const int x = scaled(g.place.left);
  const int y = scaled(g.place.top);
  const int width = scaled(g.place.right - g.place.left);
  const int height = scaled(g.place.bottom - g.place.top);
  if (g.kind == GadgetKind::ComboBox) {
    // A combo box's height is its closed box and its open list together.
    MoveWindow(g.hwnd, x, y, width, height + scaled(kDropDownHeight), TRUE);
    fit_drop_down(g);
    return;
  }
  if (g.kind == GadgetKind::Picture && g.bitmap != nullptr) {
    // The static is as large as its picture (cut to the gadget's box): it would stretch the
    // picture over a larger client area, and the picture shows at its own pixels.
    BITMAP size{};
    GetObjectW(g.bitmap, sizeof(size), &size);
    MoveWindow(g.hwnd, x, y, size.bmWidth, size.bmHeight, TRUE);
    return;
  }
  MoveWindow(g.hwnd, x, y, width, height, TRUE);
  if (g.kind == GadgetKind::Panel) place_pages(g);
  if (g.kind == GadgetKind::TrackBar) {
    // Thumb and ticks within the track bar's height.
    SendMessageW(g.hwnd, TBM_SETTHUMBLENGTH, std::max(4, height * 3 / 5), 0);
  }
}

void Win32Ui::fit_drop_down(const Gadget& g) {
  // The closed box keeps its given height whatever the font; the open list shows as many
  // entries as fit in kDropDownHeight.
  const int wanted = scaled(g.place.bottom - g.place.top);
  auto height = [&g] {
    RECT box{};
    GetWindowRect(g.hwnd, &box);
    return static_cast<int>(box.bottom - box.top);
  };
  const LRESULT field = SendMessageW(g.hwnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  if (field != CB_ERR) {
    // The box is its selection field and a border. Wine's combo box adds two pixels to the
    // field height it is given, so the height is set again by what is still missing.
    LRESULT set = field + wanted - height();
    for (int attempt = 0; attempt < 3 && height() != wanted && set > 0; ++attempt) {
      SendMessageW(g.hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), set);
      set += wanted - height();
    }
  }
  const LRESULT row = SendMessageW(g.hwnd, CB_GETITEMHEIGHT, 0, 0);
  if (row > 0)
    SendMessageW(g.hwnd, CB_SETMINVISIBLE, std::max<LRESULT>(1, scaled(kDropDownHeight) / row), 0);
}

void Win32Ui::place_pages(const Gadget& panel) {
  RECT area{};
  GetClientRect(panel.hwnd, &area);
  SendMessageW(panel.hwnd, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  for (HWND page : panel.pages)
    MoveWindow(page, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

int Win32Ui::colour_under(HWND control) const {
  return GetParent(control) == window_ ? window_colour_ : page_colour_;
}

void Win32Ui::show_page(const Gadget& panel) {
  const LRESULT selected = SendMessageW(panel.hwnd, TCM_GETCURSEL, 0, 0);
  for (size_t i = 0; i < panel.pages.size(); ++i)
    ShowWindow(panel.pages[i], static_cast<LRESULT>(i) == selected ? SW_SHOW : SW_HIDE);
}

void Win32Ui::begin_tab(int panel, const std::string& title) {
  Gadget* g = find(panel);
  if (g == nullptr || g->kind != GadgetKind::Panel) return;
  std::wstring text = wide(title);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text.data();
  const LRESULT index = SendMessageW(g->hwnd, TCM_GETITEMCOUNT, 0, 0);
  SendMessageW(g->hwnd, TCM_INSERTITEMW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&item));
  HWND page = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"", WS_CHILD | WS_CLIPSIBLINGS, 0,
                              0, 0, 0, g->hwnd, nullptr, instance(), this);
  if (page == nullptr) return;
  g->pages.push_back(page);
  place_pages(*g);
  show_page(*g);
  parent_ = page;
}

void Win32Ui::end_panel() {
  parent_ = window_;
}

HFONT Win32Ui::font_of(const Gadget& g) {
  if (!g.has_font) return default_font_;
  const FontKey key{g.font.name, g.font.size_pt, g.font.bold, g.font.italic};
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  // Points at the window's scale: 10 points are 13 pixels at 100 %, as on Linux.
  int points = g.font.size_pt == 0 ? kDefaultPoints : std::abs(g.font.size_pt);
  points = std::clamp(points, 1, kMaxPoints);
  LOGFONTW font{};
  font.lfHeight = -MulDiv(points, static_cast<int>(dpi_), 72);
  font.lfWeight = g.font.bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = g.font.italic ? TRUE : FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  set_face_name(font, g.font.name);
  HFONT made = CreateFontIndirectW(&font);
  if (made == nullptr) return default_font_;
  fonts_[key] = made;
  return made;
}

void Win32Ui::apply_font(Gadget& g) {
  HFONT font = font_of(g);
  if (g.editor) {
    g.editor->set_font(font, dpi_);
  } else {
    SendMessageW(g.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
}

void Win32Ui::set_gadget_font(int gadget, const FontSpec& font) {
  Gadget* g = find(gadget);
  if (g == nullptr) return;
  g->has_font = true;
  g->font = font;
  apply_font(*g);
  // The font decides the height of a drop-down list's box and of a panel's tabs.
  place_gadget(*g);
}

void Win32Ui::rescale(UINT dpi) {
  dpi_ = dpi;
  std::map<FontKey, HFONT> old_fonts = std::move(fonts_);
  fonts_.clear();
  HFONT old_default = default_font_;
  default_font_ = message_font(dpi_);
  for (const int number : order_) {
    Gadget& g = gadgets_.at(number);
    apply_font(g);
    place_gadget(g);
  }
  // The controls hold the new fonts now.
  for (auto& [key, font] : old_fonts) DeleteObject(font);
  if (old_default != nullptr) DeleteObject(old_default);
}

std::string Win32Ui::bytes_of(const Gadget& g, const std::wstring& shown) const {
  std::string utf8 = narrow(shown);
  if (utf8 == g.given_utf8) return g.given;
  return utf8;
}

std::string Win32Ui::text(int gadget) const {
  const Gadget* g = find(gadget);
  if (g == nullptr) return {};
  switch (g->kind) {
    case GadgetKind::Label:
    case GadgetKind::Button:
    case GadgetKind::TextField:
    case GadgetKind::PasswordField:
      return bytes_of(*g, window_text(g->hwnd));
    case GadgetKind::Editor:
      return g->editor->text();
    case GadgetKind::List:
    case GadgetKind::ComboBox: {
      const int selected = state(gadget);
      return selected >= 0 && selected < static_cast<int>(g->entries.size())
                 ? g->entries[static_cast<size_t>(selected)]
                 : std::string();
    }
    case GadgetKind::Panel:
    case GadgetKind::Picture:
    case GadgetKind::TrackBar:
      return g->given;
  }
  return {};
}

void Win32Ui::set_text(int gadget, const std::string& text) {
  Gadget* g = find(gadget);
  if (g == nullptr) return;
  std::string shown = text;
  switch (g->kind) {
    case GadgetKind::TextField:
    case GadgetKind::PasswordField:
      shown = single_line(text);
      [[fallthrough]];
    case GadgetKind::Label:
    case GadgetKind::Button:
      SetWindowTextW(g->hwnd, wide(shown).c_str());
      break;
    case GadgetKind::Editor:
      g->editor->set_text(text);
      return;
    case GadgetKind::List:
    case GadgetKind::ComboBox:
      return;  // their text is the selected entry's
    case GadgetKind::Panel:
    case GadgetKind::Picture:
    case GadgetKind::TrackBar:
      break;
  }
  g->given = shown;
  g->given_utf8 = narrow(wide(shown));
}

int Win32Ui::state(int gadget) const {
  const Gadget* g = find(gadget);
  if (g == nullptr) return 0;
  switch (g->kind) {
    case GadgetKind::List: {
      const LRESULT selected = SendMessageW(g->hwnd, LB_GETCURSEL, 0, 0);
      return selected == LB_ERR ? -1 : static_cast<int>(selected);
    }
    case GadgetKind::ComboBox: {
      const LRESULT selected = SendMessageW(g->hwnd, CB_GETCURSEL, 0, 0);
      return selected == CB_ERR ? -1 : static_cast<int>(selected);
    }
    case GadgetKind::TrackBar:
      return static_cast<int>(SendMessageW(g->hwnd, TBM_GETPOS, 0, 0));
    default:
      return g->state;
  }
}

void Win32Ui::set_state(int gadget, int state) {
  Gadget* g = find(gadget);
  if (g == nullptr) return;
  const bool entry = state >= 0 && state < static_cast<int>(g->entries.size());
  switch (g->kind) {
    case GadgetKind::List:
      SendMessageW(g->hwnd, LB_SETCURSEL, static_cast<WPARAM>(entry ? state : -1), 0);
      break;
    case GadgetKind::ComboBox:
      SendMessageW(g->hwnd, CB_SETCURSEL, static_cast<WPARAM>(entry ? state : -1), 0);
      break;
    case GadgetKind::TrackBar: {
      const auto low = static_cast<int>(SendMessageW(g->hwnd, TBM_GETRANGEMIN, 0, 0));
      const auto high = static_cast<int>(SendMessageW(g->hwnd, TBM_GETRANGEMAX, 0, 0));
      SendMessageW(g->hwnd, TBM_SETPOS, TRUE, std::clamp(state, low, high));
      break;
    }
    default:
      g->state = state;
      break;
  }
}

int Win32Ui::count(int gadget) const {
  const Gadget* g = find(gadget);
  if (g == nullptr) return 0;
  if (g->kind == GadgetKind::Editor) return g->editor->count();
  return static_cast<int>(g->entries.size());
}

std::string Win32Ui::item(int gadget, int index) const {
  const Gadget* g = find(gadget);
  if (g == nullptr || index < 0) return {};
  if (g->kind == GadgetKind::Editor) return g->editor->line(index);
  if (index >= static_cast<int>(g->entries.size())) return {};
  return g->entries[static_cast<size_t>(index)];
}

void Win32Ui::append(int gadget, const std::string& text) {
  Gadget* g = find(gadget);
  if (g == nullptr) return;
  switch (g->kind) {
    case GadgetKind::Editor:
      g->editor->append(text);
      break;
    case GadgetKind::List: {
      const std::wstring entry = wide(text);
      SendMessageW(g->hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
      g->entries.push_back(text);
      // The horizontal scroll bar reaches the widest entry.
      HDC dc = GetDC(g->hwnd);
      HGDIOBJ old = SelectObject(dc, font_of(*g));
      SIZE size{};
      GetTextExtentPoint32W(dc, entry.c_str(), static_cast<int>(entry.size()), &size);
      SelectObject(dc, old);
      ReleaseDC(g->hwnd, dc);
      const LRESULT extent = SendMessageW(g->hwnd, LB_GETHORIZONTALEXTENT, 0, 0);
      if (size.cx + scaled(6) > extent)
        SendMessageW(g->hwnd, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(size.cx + scaled(6)), 0);
      break;
    }
    case GadgetKind::ComboBox: {
      const std::wstring entry = wide(text);
      SendMessageW(g->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
      g->entries.push_back(text);
      break;
    }
    default:
      g->entries.push_back(text);
      break;
  }
}

void Win32Ui::set_picture(int gadget, const Image& picture) {
  Gadget* g = find(gadget);
  if (g == nullptr || g->kind != GadgetKind::Picture) return;
  // From the top-left corner, at the picture's own pixels whatever the scale; what does not
  // fit the gadget's box is cut off.
  const int width = scaled(g->place.right - g->place.left);
  const int height = scaled(g->place.bottom - g->place.top);
  HBITMAP bitmap = to_bitmap(picture, width, height, GetSysColor(colour_under(g->hwnd)));
  SendMessageW(g->hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  if (g->bitmap != nullptr) DeleteObject(g->bitmap);
  g->bitmap = bitmap;
  place_gadget(*g);
  InvalidateRect(g->hwnd, nullptr, TRUE);
}

void Win32Ui::set_editor_help(int gadget, EditorHelp help) {
  Gadget* g = find(gadget);
  if (g == nullptr || g->kind != GadgetKind::Editor) return;
  g->editor->set_help(std::move(help));
}

LRESULT CALLBACK Win32Ui::field_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR, DWORD_PTR self) {
  switch (message) {
    case WM_PASTE:
      reinterpret_cast<Win32Ui*>(self)->paste_single_line(hwnd);
      return 0;
    case WM_CHAR:
      if (wparam == L'\r' || wparam == L'\n') return 0;  // Enter adds nothing to one line
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, field_proc, kSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

void Win32Ui::paste_single_line(HWND field) {
  // The edit control would paste up to the first line break only; the field takes the whole
  // text as one line, as single_line() takes a text that the program sets.
  std::wstring text = clipboard_text(field);
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](wchar_t c) { return c == L'\r' || c == L'\n' || c == L'\0'; }),
             text.end());
  SendMessageW(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

// --- events -----------------------------------------------------------------------------------

void Win32Ui::push_event(UiEvent event) {
  events_.push_back(event);
}

void Win32Ui::pump(bool drop_input) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The thread is asked to end: the program ends as when its window is closed, after
      // saving what the window holds.
      push_event({UiEvent::Kind::Close, -1});
      continue;
    }
    if (drop_input && is_input(msg.message)) continue;
    if (!drop_input && window_ != nullptr && IsDialogMessageW(window_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Ui::keep_painting() {
  // Everything but what the user does: paints, timers and what the system sends are handled,
  // mouse and keys of this moment are dropped, as a busy window takes none. A close request is
  // no input: it becomes the next event.
  if (GetQueueStatus(QS_ALLINPUT) == 0) return;
  pump(true);
}

UiEvent Win32Ui::wait_event(int timeout_ms) {
  // Events that already arrived (a click queued while an operation ran) come first.
  pump(false);
  if (events_.empty() && timeout_ms > 0) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      if (!events_.empty() || now >= deadline) break;
      MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
      pump(false);
    }
  }
  if (events_.empty()) return {};
  const UiEvent event = events_.front();
  events_.pop_front();
  return event;
}

void Win32Ui::message(const std::string& title, const std::string& text) {
  // Owned by the window while it is on screen, so that it waits on top of it; a hidden window
  // (an unattended run) gives the box no owner, and the box then holds the whole thread.
  HWND owner = window_ != nullptr && IsWindowVisible(window_) ? window_ : nullptr;
  MessageBoxW(owner, wide(text).c_str(), wide(title).c_str(),
              MB_OK | (owner != nullptr ? MB_APPLMODAL : MB_TASKMODAL) | MB_SETFOREGROUND);
}

// --- the layer --------------------------------------------------------------------------------

bool win32_ui_ready() {
  static const bool ready = [] {
    // Laid out at each monitor's own scale, never stretched by the system.
    if (dpi_calls().set_awareness != nullptr &&
        !dpi_calls().set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
      dpi_calls().set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES;
    InitCommonControlsEx(&controls);
    // The editor's class comes from Msftedit.dll, which stays loaded for the process.
    if (LoadLibraryW(L"Msftedit.dll") == nullptr) return false;
    WNDCLASSEXW window{};
    window.cbSize = sizeof(window);
    window.lpfnWndProc = Win32Ui::window_proc;
    window.hInstance = instance();
    window.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // The program's own icon (resource 1 of dist/windows/*.rc.in) in the title bar and the
    // taskbar; the system's for a program without one (the tests).
    window.hIcon = LoadIconW(instance(), MAKEINTRESOURCEW(1));
    if (window.hIcon == nullptr) window.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    window.lpszClassName = kWindowClass;
    if (RegisterClassExW(&window) == 0) return false;
    WNDCLASSEXW page = window;
    page.lpfnWndProc = Win32Ui::page_proc;
    page.hIcon = nullptr;
    page.lpszClassName = kPageClass;
    return RegisterClassExW(&page) != 0;
  }();
  return ready;
}

std::unique_ptr<Ui> make_win32_ui(int&, char**) {
  // Windows gives the program its command line itself: argc and argv are not the layer's.
  if (!win32_ui_ready()) return nullptr;
  // A session without a desktop to draw on (Wine started without a display, a service) can
  // create no window at all: then there is no window layer.
  HWND probe = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                               instance(), nullptr);
  if (probe == nullptr) return nullptr;
  DestroyWindow(probe);
  return std::make_unique<Win32Ui>(started_hidden());
}

}  // namespace brinkmoor
