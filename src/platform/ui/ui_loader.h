#pragma once
// Chooses the programs' window layer at run time.
//
// Why a module: a scheduled run without a display must never map Qt (its libraries cost more
// start-up time than the whole signature run, and Qt ends a process whose display it cannot
// reach). So the Qt layer is built as a module of its own, libbrinkmoor_qt.so, and loaded only
// when a display is set in the environment.
//
// Where it looks, in this order: beside the program (a portable folder), then at the installed
// library folder relative to the program's own folder (bin/../lib/brinkmoor/, with the
// distribution's library folder name). The build tree has the same layout, so a built program
// finds its module the same way; no absolute or build-tree path is searched.
//
// On Windows the window layer is built into the programs (win32/win32_ui.h). It is used only where
// someone can see and answer a window: not on a window station that no user sees (a task that
// runs whether the user is logged on or not), nor where no window can be made (Wine without a
// display).
#include <memory>

#include "platform/ui/ui.h"

namespace brinkmoor {

// The window layer when a display is usable; nullptr otherwise (no display in the environment,
// no module, or a display that cannot be connected to; on Windows: nobody to see a window, or no
// window layer). argc/argv must outlive the returned object.
std::unique_ptr<Ui> load_window_ui(int& argc, char** argv);

}  // namespace brinkmoor
