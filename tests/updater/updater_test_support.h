#pragma once
// Helpers shared by the updater tests.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "support/temp_dir.h"

namespace brinkmoor::test {

// Where the updater's downloads land, relative to the working folder.
inline constexpr const char* kTempFolder = "temp/";
inline constexpr const char* kVersionFileLocal = "temp/new_version.txt";
inline constexpr const char* kSignatureFileLocal = "temp/new_version.txt.sig";
inline constexpr const char* kChangeListFileLocal = "temp/zmiany.txt";

// The hand-over script as the build placed it beside the updater.
std::string built_hand_over_script();
// The updater as built.
std::string built_updater();
// The release tool.
std::string sign_update_script();

// Polls until the condition holds; false when it still does not after timeout_ms. Used only for
// things that happen in processes the test does not wait for.
bool eventually(const std::function<bool()>& condition, int timeout_ms = 30000);

// True when the file exists and any of its permission bits allows execution.
bool is_executable(const std::string& path);

struct ProgramResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};
// Runs a program of this build's system (the built updater, a hand-over script) to its end (at
// most 60 s) in dir.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::vector<std::string>& env = {});
// Runs a program of the host system (openssl, the release tool) to its end (at most 60 s) in
// dir, through HostProcess: names in args relative to dir, or made host paths by host_file().
ProgramResult run_host_program(const std::string& program, const std::vector<std::string>& args,
                               const std::string& dir);
// The host's path of a file (host_path()), from its name as the program writes names.
std::string host_file(const std::string& path);

// An Ed25519 key pair made by the openssl command line in a scratch folder of its own, as a
// release's key is made.
class ReleaseKey {
 public:
  // Fails the calling test when openssl cannot make the key.
  ReleaseKey();
  const std::string& private_key_file() const { return private_key_file_; }
  // The 32 bytes of the public key, as the updater takes it.
  const std::string& public_key() const { return public_key_; }
  // The base64 text of the signature over exactly these bytes, with a line break after it, as
  // "nwkd.txt.sig" holds it.
  std::string sign(const std::string& bytes) const;

 private:
  TempDir dir_;
  std::string private_key_file_;
  std::string public_key_;
};

// Starts a hand-over script as the updater starts it, in working_dir, with extra environment; on
// Windows through the command interpreter, which runs batch files.
bool start_hand_over_script(ChildProcess& script, const std::string& path,
                            const std::string& working_dir,
                            const std::vector<std::string>& env = {});
// Runs it to its end (at most 60 s).
ProgramResult run_hand_over_script(const std::string& path, const std::string& working_dir,
                                   const std::vector<std::string>& env = {});

// A stand-in for a program of a release: a shell script that prints "<name> <version>". It is
// never run by the hand-over, only moved.
std::string release_program(const std::string& name, const std::string& version);
// The updater of a release: the built updater, which the hand-over script starts to run the
// hand-over, followed by a last line "echo aktualizator <version>" that tells its version (a
// system's loader reads a program's image, never what follows it).
std::string release_updater(const std::string& version);
// Which version the bytes of a program file are, from its last line "echo <name> <version>"; ""
// for no bytes at all (a missing file), "?" for anything else.
std::string version_in(const std::string& bytes, const std::string& name);

// Writes a new file at the name: whatever had the name goes first, so that a second link to
// another file (a release's updater) is never written through.
void write_new(const TempDir& folder, const std::string& relative, const std::string& bytes);

// A working folder laid out like a portable installation, which is also the program folder:
// the hand-over script, the programs, their previous generation, and temp/ for the downloads.
class Installation {
 public:
  Installation();
  const TempDir& work() const { return work_; }
  std::string dir() const { return work_.dir(); }
  std::string file(const std::string& relative) const { return work_.file(relative); }

  // The installed programs of a version (stand-ins, executable).
  void install(const std::string& version) const;
  // The previous generation, "<name>.old", of a version.
  void keep_old(const std::string& version) const;
  // The downloads of a version in temp/: the main program's stand-in, and a real updater (by a
  // second link to one copy made for the process where the system allows that).
  void download(const std::string& version) const;
  // Which version each installed program is ("" when missing), and each "<name>.old".
  std::vector<std::string> installed() const;
  std::vector<std::string> kept() const;
  // Names in the folder that begin with the hand-over's prefix (its lock, its record of a swap,
  // its staging folders).
  std::vector<std::string> leftovers() const;

  // Starts the hand-over script in the folder as the updater starts it, with extra environment.
  bool start_script(ChildProcess& script, const std::vector<std::string>& env = {}) const;
  // Runs the script to its end.
  ProgramResult run_script(const std::vector<std::string>& env = {}) const;
  // Runs the built updater's hand-over step on this folder, in it, to its end, with these
  // arguments after the folder ("recover" or none).
  ProgramResult run_step(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}) const;

 private:
  TempDir work_;
};

// The environment that makes the step meet a fault: "kill:NAME" or "refuse:NAME" at the first
// change to NAME of the program folder (":N" after it: the N-th change), several separated by
// commas.
std::string hand_over_fault(const std::string& faults);

// Names in the folder that begin with the hand-over's prefix.
std::vector<std::string> hand_over_leftovers(const std::filesystem::path& dir);

}  // namespace brinkmoor::test
