// The window layer on Windows: the window of Windows' own controls where someone can see and
// answer it; otherwise none, and the run works on the in-memory gadgets, which write the messages
// as lines on standard output and standard error, as a run without a display does on Linux.
#include <windows.h>

#include "platform/ui/ui_loader.h"
#include "platform/ui/win32/win32_ui.h"

namespace brinkmoor {
namespace {

// False for a window station that no user sees: a scheduled task that runs whether the user is
// logged on or not, or a service. Windows can be made there, but a message box would wait for
// ever.
bool window_station_visible() {
  const HWINSTA station = ::GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (station == nullptr ||
      !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return true;  // no answer: the window test below decides
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Whether this session can make a window at all: under Wine without a display it cannot
// (CreateWindowExW fails). The test window is never shown.
bool window_can_be_made() {
  static const wchar_t* const kClass = L"BrinkmoorDisplayProbe";
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ::DefWindowProcW;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClass;
  ::RegisterClassW(&window_class);  // fails harmlessly when it is registered already
  const HWND probe = ::CreateWindowExW(0, kClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr,
                                       nullptr, window_class.hInstance, nullptr);
  if (probe == nullptr) return false;
  ::DestroyWindow(probe);
  return true;
}

}  // namespace

// Windows' own controls when this session can show a window; the in-memory gadgets otherwise.
std::unique_ptr<Ui> load_window_ui(int& argc, char** argv) {
  if (!window_station_visible() || !window_can_be_made()) return nullptr;
  return make_win32_ui(argc, argv);
}

}  // namespace brinkmoor
