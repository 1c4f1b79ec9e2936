#pragma once
// Helpers shared by the updater tests.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brinkmoor::test {

// Where the updater's downloads land, relative to the working folder.
inline constexpr const char* kTempFolder = "temp/";
inline constexpr const char* kVersionFileLocal = "temp/new_version.txt";
inline constexpr const char* kSignatureFileLocal = "temp/new_version.txt.sig";
inline constexpr const char* kChangeListFileLocal = "temp/zmiany.txt";

// The hand-over script as the build placed it beside the updater.
std::string built_hand_over_script();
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
// Runs a program to its end (at most 60 s) in dir.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::vector<std::string>& env = {});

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

// A program for a release: a shell script that prints "<name> <version>".
std::string release_program(const std::string& name, const std::string& version);

// What a stand-in for mv does when the hand-over script renames a file onto a given name.
enum class RenameFault {
  KillScript,  // kills the script at that moment, as a kill or a power cut may
  Refuse,      // fails, as on a system that locks a running program's file
};
// Runs the hand-over script of the working folder to its end with that stand-in first on its
// PATH; any other move is done by the real mv.
ProgramResult run_hand_over_with_fault(const TempDir& work, const std::string& name,
                                       RenameFault fault,
                                       const std::vector<std::string>& args = {});

// Names in the folder that begin with the hand-over script's prefix (its lock, its record of a
// swap, its staging folders).
std::vector<std::string> hand_over_leftovers(const std::filesystem::path& dir);

}  // namespace brinkmoor::test
