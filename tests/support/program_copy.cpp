#include "support/program_copy.h"

#include <filesystem>
#include <system_error>

namespace brinkmoor::test {
namespace {

namespace fs = std::filesystem;

void place(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  // A copy: Windows locks a running program's file, and every hard link to it with it, so a link
  // would keep the build from replacing the program while a test runs it (and the updater's
  // tests from replacing the copy).
  fs::copy_file(from, to);
#else
  // A hard link shares the file and costs nothing; a scratch folder on another file system gets
  // a copy.
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to);
#endif
}

}  // namespace

ProgramCopy::ProgramCopy(const std::string& built_program, const std::string& module) {
  const fs::path program = TempDir::name(built_program);
  program_ = TempDir::utf8(dir_.path() / program.filename());
  place(program, TempDir::name(program_));
  if (!module.empty()) place(TempDir::name(module), dir_.path() / TempDir::name(module).filename());
}

void ProgramCopy::write_script(const std::string& name, const std::string& text) const {
#ifdef _WIN32
  // cmd reads a batch file as it is; a "#!" line would be a command it does not know.
  dir_.write(name, text);
#else
  dir_.write(name, "#!/bin/sh\n" + text);
#endif
  fs::permissions(TempDir::name(dir_.file(name)), fs::perms::owner_all);
}

}  // namespace brinkmoor::test
