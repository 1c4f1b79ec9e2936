#include "updater_test_support.h"
#include "brinkmoor_config.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "platform/files/files.h"
#include "platform/process/process.h"
#include "support/host_process.h"
#include "support/host_system.h"
#include "updater/updater.h"

namespace brinkmoor::test {
namespace {

namespace fs = std::filesystem;

const char* const kPrograms[] = {kMainProgramName, kUpdaterProgramName};

// The last line that release programs end with.
std::string version_line(const std::string& name, const std::string& version) {
  return "echo " + name + " " + version + "\n";
}

// One copy of each release's updater for the whole process, which the installations link to:
// a round of a loop then costs a link, not megabytes of copying.
class UpdaterReleases {
 public:
  std::string path(const std::string& version) {
    std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = "aktualizator-" + version;
    if (made_.insert(version).second) {
      dir_.write(name, release_updater(version));
      fs::permissions(dir_.file(name), fs::perms(0755));
    }
    return dir_.file(name);
  }

 private:
  std::mutex mutex_;
  TempDir dir_;
  std::set<std::string> made_;
};

UpdaterReleases& updater_releases() {
  static UpdaterReleases releases;
  return releases;
}

}  // namespace

std::string built_hand_over_script() {
  return std::string(BRINKMOOR_PROGRAM_DIR) + "/" + kHandOverScriptName;
}

std::string built_updater() {
  return std::string(BRINKMOOR_PROGRAM_DIR) + "/" + kUpdaterProgramName;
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

ProgramResult run_host_program(const std::string& program, const std::vector<std::string>& args,
                               const std::string& dir) {
  ProgramResult result;
  HostProcess child;
  if (!child.start(program, args, host_file(dir), {}, true)) {
    result.output = "cannot start " + program + ": " + child.reason();
    return result;
  }
  result.output = child.read_all(60000);
  result.exit_code = child.wait(60000);
  return result;
}

std::string host_file(const std::string& path) {
  std::string name = path;
  // A folder's name as the program writes it ends in a separator; the host's does not need one.
  while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  return host_path(TempDir::name(name));
}

ReleaseKey::ReleaseKey() : private_key_file_(dir_.file("release.pem")) {
  const ProgramResult made = run_host_program(
      "openssl", {"genpkey", "-algorithm", "ed25519", "-out", "release.pem"}, dir_.dir());
  EXPECT_EQ(made.exit_code, 0) << made.output;
  const ProgramResult pub = run_host_program(
      "openssl", {"pkey", "-in", "release.pem", "-pubout", "-outform", "DER", "-out", "public.der"},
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
      run_host_program("openssl",
                       {"pkeyutl", "-sign", "-rawin", "-inkey", "release.pem", "-in", "message",
                        "-out", "signature"},
                       dir_.dir());
  EXPECT_EQ(signed_.exit_code, 0) << signed_.output;
  const ProgramResult text =
      run_host_program("openssl", {"base64", "-A", "-in", "signature"}, dir_.dir());
  EXPECT_EQ(text.exit_code, 0) << text.output;
  return text.output + "\n";
}

bool start_hand_over_script(ChildProcess& script, const std::string& path,
                            const std::string& working_dir, const std::vector<std::string>& env) {
#ifdef _WIN32
  return script.start("cmd.exe", {"/c", path}, working_dir, env, true);
#else
  return script.start(path, {}, working_dir, env, true);
#endif
}

ProgramResult run_hand_over_script(const std::string& path, const std::string& working_dir,
                                   const std::vector<std::string>& env) {
  ProgramResult result;
  ChildProcess script;
  if (!start_hand_over_script(script, path, working_dir, env)) {
    result.output = "cannot start " + path;
    return result;
  }
  result.output = script.read_all(60000);
  result.exit_code = script.wait(60000);
  return result;
}

std::string release_program(const std::string& name, const std::string& version) {
  return "#!/bin/sh\n" + version_line(name, version);
}

std::string release_updater(const std::string& version) {
  static const std::string built = [] {
    const auto bytes = read_file(built_updater(), kProgramMaxBytes);
    EXPECT_TRUE(bytes) << built_updater();
    return bytes.value_or("");
  }();
  return built + "\n" + version_line(kUpdaterProgramName, version);
}

std::string version_in(const std::string& bytes, const std::string& name) {
  if (bytes.empty()) return "";
  if (bytes.back() != '\n') return "?";
  const size_t start = bytes.rfind('\n', bytes.size() - 2) + 1;
  const std::string line = bytes.substr(start, bytes.size() - 1 - start);
  const std::string prefix = "echo " + name + " ";
  if (line.compare(0, prefix.size(), prefix) != 0) return "?";
  return line.substr(prefix.size());
}

// Writes a new file at the name: whatever had the name goes first, so that a second link to
// another file (a release's updater) is never written through.
void write_new(const TempDir& folder, const std::string& relative, const std::string& bytes) {
  std::error_code ec;
  fs::remove(folder.file(relative), ec);
  folder.write(relative, bytes);
}

Installation::Installation() {
  work_.mkdir("temp");
  fs::copy_file(built_hand_over_script(), work_.file(kHandOverScriptName));
}

void Installation::install(const std::string& version) const {
  for (const char* name : kPrograms) {
    write_new(work_, name, release_program(name, version));
    fs::permissions(work_.file(name), fs::perms(0755));
  }
}

void Installation::keep_old(const std::string& version) const {
  for (const char* name : kPrograms)
    write_new(work_, std::string(name) + kOldProgramSuffix, release_program(name, version));
}

void Installation::download(const std::string& version) const {
  write_new(work_, std::string(kTempFolder) + kMainProgramName,
            release_program(kMainProgramName, version));
  const std::string target = work_.file(std::string(kTempFolder) + kUpdaterProgramName);
  std::error_code ec;
  fs::remove(target, ec);
  fs::create_hard_link(updater_releases().path(version), target, ec);
  if (ec) fs::copy_file(updater_releases().path(version), target);
}

std::vector<std::string> Installation::installed() const {
  std::vector<std::string> out;
  for (const char* name : kPrograms) out.push_back(version_in(work_.read(name), name));
  return out;
}

std::vector<std::string> Installation::kept() const {
  std::vector<std::string> out;
  for (const char* name : kPrograms)
    out.push_back(version_in(work_.read(std::string(name) + kOldProgramSuffix), name));
  return out;
}

std::vector<std::string> Installation::leftovers() const {
  return hand_over_leftovers(work_.path());
}

bool Installation::start_script(ChildProcess& script, const std::vector<std::string>& env) const {
  return start_hand_over_script(script, work_.file(kHandOverScriptName), work_.dir(), env);
}

ProgramResult Installation::run_script(const std::vector<std::string>& env) const {
  return run_hand_over_script(work_.file(kHandOverScriptName), work_.dir(), env);
}

ProgramResult Installation::run_step(const std::vector<std::string>& args,
                                     const std::vector<std::string>& env) const {
  std::vector<std::string> all = {kHandOverArgument, work_.dir()};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(built_updater(), all, work_.dir(), env);
}

std::string hand_over_fault(const std::string& faults) {
  return std::string(kHandOverFaultVariable) + "=" + faults;
}

std::vector<std::string> hand_over_leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  const std::string prefix = kHandOverFilePrefix;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace brinkmoor::test
