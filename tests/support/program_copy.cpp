#include "support/program_copy.h"

#include <filesystem>
#include <system_error>

namespace brinkmoor::test {
namespace {

namespace fs = std::filesystem;

// A hard link shares the file and costs nothing; a scratch folder on another file system gets
// a copy.
void place(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to);
}

}  // namespace

ProgramCopy::ProgramCopy(const std::string& built_program, const std::string& module) {
  const fs::path program = built_program;
  program_ = (dir_.path() / program.filename()).string();
  place(program, program_);
  if (!module.empty()) place(module, dir_.path() / fs::path(module).filename());
}

void ProgramCopy::write_script(const std::string& name, const std::string& text) const {
  dir_.write(name, "#!/bin/sh\n" + text);
  fs::permissions(dir_.file(name), fs::perms::owner_all);
}

}  // namespace brinkmoor::test
