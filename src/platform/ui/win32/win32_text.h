#pragma once
// Text between the program's bytes and the W calls of the window layer.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/text/encoding.h"

namespace brinkmoor {

// The bytes as the W calls take them: UTF-8 when valid, else Windows-1250.
inline std::wstring wide(std::string_view bytes) {
  const std::u16string units = to_utf16(bytes);
  return std::wstring(units.begin(), units.end());
}

// Text from a W call as UTF-8.
inline std::string narrow(std::wstring_view text) {
  return from_utf16(std::u16string(text.begin(), text.end()));
}

// The whole text of a window (a label, a button, a field).
inline std::wstring window_text(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

}  // namespace brinkmoor
