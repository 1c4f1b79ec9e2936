#pragma once
// The window layer of Windows' own controls, built into the programs (no module to load, as Qt's
// is on Linux). ui_loader_win32.cpp calls it only where someone can see and answer a window.
#include <memory>

#include "platform/ui/ui.h"

namespace brinkmoor {

// The window layer, on the desktop of this session; nullptr when it cannot be made, and the
// program then runs on the in-memory gadgets. argc/argv must outlive the returned object.
std::unique_ptr<Ui> make_win32_ui(int& argc, char** argv);

}  // namespace brinkmoor
