// A stand-in for the updater, copied by the tests beside a program (or planted where it must never
// run) under the updater's name. It notes how it was started in started.txt in the folder it runs
// in: the number of its parameters, the first one, whether it was asked to start hidden, that
// folder and its own folder (which tells a planted copy from the one beside the program). A real
// program, not a script: Windows starts only programs under the updater's name.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/text/encoding.h"
#include "support/child_parameters.h"

namespace {

namespace fs = std::filesystem;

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
  const std::vector<std::string> params = brinkmoor::test::child_parameters(argc, argv);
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
