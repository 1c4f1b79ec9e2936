#pragma once
// The parameters of a test's child program as a program of the build reads them: on Windows the
// command line split by the run-time's rules (the system's CommandLineToArgvW), in UTF-8, so that
// a child sees what the starting side's quoting handed over.
//
// Header only: a program that includes it links platform_text, and shell32 on Windows.
#ifdef _WIN32
#include <windows.h>
// windows.h first.
#include <shellapi.h>
#endif

#include <string>
#include <vector>

#include "platform/text/encoding.h"

namespace brinkmoor::test {

inline std::vector<std::string> child_parameters(int argc, char** argv) {
  std::vector<std::string> out;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  for (int i = 1; wide != nullptr && i < n; ++i)
    out.push_back(from_utf16(reinterpret_cast<const char16_t*>(wide[i])));
  ::LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
#endif
  return out;
}

}  // namespace brinkmoor::test
