#pragma once
// MainWindow: the function that builds it. Its gadgets' numbers are in shell/gadgets.h.
#include "platform/fonts/font.h"
#include "shell/gadgets.h"

namespace brinkmoor {

struct AppContext;

// What ScriptEditor shows over the script: text, tags, arguments and unknown tags, marks where
// the script check finds something, and what each tag does under the mouse.
EditorHelp script_editor_help();

// "Arial" 10: the gadgets' font.
FontSpec ui_font_spec();

// Creates MainWindow with all its gadgets, hidden or shown. False when the window cannot be
// created; then no gadget exists.
bool open_main_window(AppContext& ctx, bool hidden);

}  // namespace brinkmoor
