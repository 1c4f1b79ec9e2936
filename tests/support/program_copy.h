#pragma once
// A built program in a scratch folder of its own. A program finds what ships with it (the
// window module, the updater, the hand-over script) beside its own file, so a test that runs
// the copy decides what lies there; the build's own updater, beside the built programs, would
// ask the configured update host, which is no loopback address.
#include <string>

#include "support/temp_dir.h"

namespace brinkmoor::test {

class ProgramCopy {
 public:
  // A hard link to the built program (a copy where that fails, and always on Windows, which
  // locks a running program's file) under the same name; with module set, the window module
  // beside it as well, where the program looks for it first.
  explicit ProgramCopy(const std::string& built_program, const std::string& module = "");

  const TempDir& dir() const { return dir_; }
  // The program's path in the folder.
  const std::string& program() const { return program_; }
  // Writes a shell script under that name beside the program, runnable by its owner (on
  // Windows the text as it is: a batch file, named NAME.bat or NAME.cmd).
  void write_script(const std::string& name, const std::string& text) const;

 private:
  TempDir dir_;
  std::string program_;
};

}  // namespace brinkmoor::test
