#include "support/window_probe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace brinkmoor::test {
namespace {

// The text of a message box sits in its static numbered 0xFFFF.
constexpr int kMessageBoxText = 0xFFFF;

struct Search {
  DWORD process;
  std::wstring title;
  std::wstring window_class;
  std::vector<HWND> found;
};

// Windows compares class names without regard to case, and a class is named as its registration
// spelled it: RichEdit's MSFTEDIT_CLASS ("RICHEDIT50W") is registered as "RichEdit50W".
bool same_class(const std::wstring& a, const std::wstring& b) {
  return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

BOOL CALLBACK collect_top(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process != search->process || !IsWindowVisible(hwnd)) return TRUE;
  if (!search->title.empty() && text_of(hwnd) != search->title) return TRUE;
  if (!search->window_class.empty() && !same_class(class_of(hwnd), search->window_class))
    return TRUE;
  search->found.push_back(hwnd);
  return TRUE;
}

struct ChildSearch {
  int number;
  std::wstring window_class;
  HWND found = nullptr;
};

BOOL CALLBACK find_child(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<ChildSearch*>(param);
  if (GetDlgCtrlID(hwnd) == search->number && same_class(class_of(hwnd), search->window_class)) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

void send_mouse(DWORD flags, POINT screen) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    // Absolute positions run from 0 to 65535 over the primary screen.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    input.mi.dx = static_cast<LONG>((screen.x * 65535 + width / 2) / std::max(1, width - 1));
    input.mi.dy = static_cast<LONG>((screen.y * 65535 + height / 2) / std::max(1, height - 1));
  }
  SendInput(1, &input, sizeof(input));
}

}  // namespace

std::wstring class_of(HWND hwnd) {
  wchar_t name[256] = {};
  const int n = GetClassNameW(hwnd, name, 256);
  return std::wstring(name, n > 0 ? static_cast<size_t>(n) : 0);
}

std::wstring text_of(HWND hwnd) {
  const LRESULT length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got =
      SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

Image capture(HWND hwnd, RECT area) {
  Image out;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return out;
  HDC screen = GetDC(hwnd);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  out.width = width;
  out.height = height;
  out.channels = 3;
  out.pixels.resize(static_cast<size_t>(width) * height * 3);
  const auto* source = static_cast<const uint8_t*>(bits);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    out.pixels[i * 3] = source[i * 4 + 2];
    out.pixels[i * 3 + 1] = source[i * 4 + 1];
    out.pixels[i * 3 + 2] = source[i * 4];
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(hwnd, screen);
  return out;
}

bool set_clipboard_text(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  bool ok = false;
  if (data != nullptr) {
    std::memcpy(GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(data);
    ok = SetClipboardData(CF_UNICODETEXT, data) != nullptr;
    if (!ok) GlobalFree(data);
  }
  CloseClipboard();
  return ok;
}

void move_mouse_to(POINT screen) {
  send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, screen);
}

void click_mouse() {
  send_mouse(MOUSEEVENTF_LEFTDOWN, {});
  send_mouse(MOUSEEVENTF_LEFTUP, {});
}

void press_keys(std::initializer_list<WORD> held, WORD key) {
  std::vector<INPUT> inputs;
  auto add = [&](WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  for (WORD h : held) add(h, false);
  add(key, false);
  add(key, true);
  for (WORD h : held) add(h, true);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::vector<HWND> top_windows(DWORD process, const std::wstring& title,
                              const std::wstring& window_class) {
  Search search{process, title, window_class, {}};
  EnumWindows(collect_top, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND child_control(HWND parent, int number, const std::wstring& window_class) {
  ChildSearch search{number, window_class};
  EnumChildWindows(parent, find_child, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool wait_until(const std::function<bool()>& fn, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (fn()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

MessageBoxWatcher::MessageBoxWatcher(DWORD process, OnBox on_box)
    : process_(process), on_box_(std::move(on_box)), thread_([this] { watch(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
  stop_ = true;
  thread_.join();
}

void MessageBoxWatcher::watch() {
  while (!stop_) {
    for (HWND box : top_windows(process_, L"", L"#32770")) {
      HWND text = GetDlgItem(box, kMessageBoxText);
      on_box_(box, text_of(box), text != nullptr ? text_of(text) : std::wstring());
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      // The same box is answered once: it goes within a moment (bounded: 10 s).
      for (int i = 0; i < 1000 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(10);
    }
    Sleep(10);
  }
}

}  // namespace brinkmoor::test
