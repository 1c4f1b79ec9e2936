// Until the window of Windows' own controls exists: a run that someone watches is told so, in a
// box, since a window program started from the desktop has nowhere to show standard error; the
// run then goes on without a window, as without a display. A hidden start (the updater, which
// the main program starts at every launch) is not interrupted.
#include <windows.h>

#include "platform/process/process.h"
#include "platform/ui/win32/win32_ui.h"

namespace brinkmoor {

std::unique_ptr<Ui> make_win32_ui(int&, char**) {
  if (!started_hidden())
    ::MessageBoxW(nullptr,
                  L"The window of this program is not built for Windows yet.\n\n"
                  L"The program runs without it and writes its messages as lines on standard "
                  L"output and standard error: \"brinkmoor.exe -auto\" draws and uploads the "
                  L"signature so.",
                  L"Brinkmoor.", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
  return nullptr;
}

}  // namespace brinkmoor
