#include "platform/ui/ui_loader.h"
#include "platform/ui/win32/win32_ui.h"

namespace brinkmoor {

// Windows' own controls when this session can show a window; the in-memory gadgets otherwise.
std::unique_ptr<Ui> load_window_ui(int& argc, char** argv) {
  return make_win32_ui(argc, argv);
}

}  // namespace brinkmoor
