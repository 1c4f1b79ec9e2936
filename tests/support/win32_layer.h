#pragma once
// The Windows window layer as a program makes it, for the tests of the layer and of the windows
// built on it, and the UTF-16 text that its controls hold for the program's bytes.
//
// Header only: a test that includes it links platform_win32ui and platform_text.
#include <memory>
#include <string>

#include "platform/text/encoding.h"
#include "platform/ui/win32/win32_ui.h"

namespace brinkmoor::test {

// nullptr where no window can be made.
inline std::unique_ptr<Ui> make_win32_layer() {
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  return make_win32_ui(argc, argv);
}

// UTF-8 bytes as the W calls take them.
inline std::wstring wide_text(const std::string& bytes) {
  const std::u16string units = to_utf16(bytes);
  return std::wstring(units.begin(), units.end());
}

}  // namespace brinkmoor::test
