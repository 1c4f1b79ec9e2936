#pragma once
// The gadget interface over Windows' own controls (common controls and RichEdit, no toolkit).
// This header includes no Windows header, so the window layer's loader can offer it beside the
// in-memory one.
#include <memory>

#include "platform/ui/ui.h"

namespace brinkmoor {

// The window layer of this session, or nullptr when it can create no window at all (a service
// without a desktop, or Wine without a display).
std::unique_ptr<Ui> make_win32_ui();

}  // namespace brinkmoor
