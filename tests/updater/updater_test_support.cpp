#include "updater_test_support.h"
#include "brinkmoor_config.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files/files.h"
#include "platform/process/process.h"
#include "updater/updater.h"

namespace brinkmoor::test {

std::string built_hand_over_script() {
  return std::string(BRINKMOOR_PROGRAM_DIR) + "/wsad_aktual.sh";
}

std::string sign_update_script() {
  return BRINKMOOR_SIGN_UPDATE;
}

bool eventually(const std::function<bool()>& condition, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (condition()) return true;
    sleep_ms(20);
  }
  return condition();
}

bool is_executable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto perms = fs::status(path, ec).permissions();
  if (ec) return false;
  return (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
         fs::perms::none;
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::vector<std::string>& env) {
  ProgramResult result;
  ChildProcess child;
  if (!child.start(program, args, dir, env, true)) {
    result.output = "cannot start " + program;
    return result;
  }
  result.output = child.read_all(60000);
  result.exit_code = child.wait(60000);
  return result;
}

ReleaseKey::ReleaseKey() : private_key_file_(dir_.file("release.pem")) {
  const ProgramResult made = run_program(
      "openssl", {"genpkey", "-algorithm", "ed25519", "-out", private_key_file_}, dir_.dir());
  EXPECT_EQ(made.exit_code, 0) << made.output;
  const ProgramResult pub = run_program(
      "openssl",
      {"pkey", "-in", private_key_file_, "-pubout", "-outform", "DER", "-out", "public.der"},
      dir_.dir());
  EXPECT_EQ(pub.exit_code, 0) << pub.output;
  // The DER form ends in the 32 bytes of the key.
  const std::string der = dir_.read("public.der");
  EXPECT_EQ(der.size(), 44u);
  if (der.size() >= 32) public_key_ = der.substr(der.size() - 32);
}

std::string ReleaseKey::sign(const std::string& bytes) const {
  dir_.write("message", bytes);
  const ProgramResult signed_ =
      run_program("openssl",
                  {"pkeyutl", "-sign", "-rawin", "-inkey", private_key_file_, "-in", "message",
                   "-out", "signature"},
                  dir_.dir());
  EXPECT_EQ(signed_.exit_code, 0) << signed_.output;
  const ProgramResult text =
      run_program("openssl", {"base64", "-A", "-in", "signature"}, dir_.dir());
  EXPECT_EQ(text.exit_code, 0) << text.output;
  return text.output + "\n";
}

std::string release_program(const std::string& name, const std::string& version) {
  return "#!/bin/sh\necho " + name + " " + version + "\n";
}

ProgramResult run_hand_over_with_fault(const TempDir& work, const std::string& name,
                                       RenameFault fault, const std::vector<std::string>& args) {
  const TempDir bin;
  const std::string act = fault == RenameFault::KillScript ? "kill -9 $PPID; exit 1" : "exit 1";
  // The last operand is the destination; $PPID is the script that ran mv.
  bin.write("mv", "#!/bin/sh\nfor last; do :; done\ncase $last in \"$FAULT_AT\") " + act +
                      " ;; esac\nexec /bin/mv \"$@\"\n");
  std::filesystem::permissions(bin.file("mv"), std::filesystem::perms(0755));
  const char* path = std::getenv("PATH");
  return run_program(work.file(kHandOverScriptName), args, work.dir(),
                     {"PATH=" + bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"),
                      "FAULT_AT=" + (std::filesystem::canonical(work.path()) / name).string()});
}

std::vector<std::string> hand_over_leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  const std::string prefix = kHandOverFilePrefix;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace brinkmoor::test
