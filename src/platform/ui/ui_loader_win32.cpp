#include "platform/ui/ui_loader.h"

namespace brinkmoor {

// No window layer of Windows' own yet: every run works on the in-memory gadgets.
std::unique_ptr<Ui> load_window_ui(int&, char**) {
  return nullptr;
}

}  // namespace brinkmoor
