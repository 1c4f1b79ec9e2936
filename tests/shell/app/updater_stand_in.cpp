// A stand-in for the updater, copied by the tests beside a program (or planted where it must never
// run) under the updater's name. It notes how it was started in started.txt in the folder it runs
// in: the number of its parameters, the first one, whether it was asked to start hidden, that
// folder and its own folder (which tells a planted copy from the one beside the program). A real
// program, not a script: Windows starts only programs under the updater's name.
#ifdef _WIN32
#include <windows.h>
// windows.h first.
#include <shellapi.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/text/encoding.h"

namespace {

namespace fs = std::filesystem;

// The parameters as a program of the build reads them: on Windows the command line split by the
// run-time's rules (CommandLineToArgvW), in UTF-8.
std::vector<std::string> parameters(int argc, char** argv) {
  std::vector<std::string> out;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  for (int i = 1; wide != nullptr && i < n; ++i)
    out.push_back(brinkmoor::from_utf16(reinterpret_cast<const char16_t*>(wide[i])));
  ::LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
#endif
  return out;
}

// A folder as the program's bytes.
std::string utf8(const fs::path& path) {
#ifdef _WIN32
  const std::wstring text = path.wstring();
  return brinkmoor::from_utf16(std::u16string(text.begin(), text.end()));
#else
  return path.string();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> params = parameters(argc, argv);
  const fs::path folder = fs::current_path();
  const fs::path note = folder / "started.txt";
  const fs::path part = folder / "started.tmp";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << params.size() << "\n"
        << (params.empty() ? "" : params[0]) << "\n"
        << (brinkmoor::started_hidden() ? 1 : 0) << "\n"
        << utf8(folder) << "\n"
        << brinkmoor::own_program_dir() << "\n";
    if (!out) return 1;
  }
  // Renamed once whole, so that a test never reads half of it.
  std::error_code ec;
  fs::rename(part, note, ec);
  return ec ? 1 : 0;
}
