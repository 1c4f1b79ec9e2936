/*
 * Makes what the encrypted-transfer tests need by running host programs through HostProcess.
 * run_command collects a program's merged output and exit code. TestAuthority and SshHostKey run
 * python3 and ssh-keygen into their own scratch folders, and keep the first output line as the
 * reason when that fails. RecordingRelay starts tcp_relay.py as a ServerProcess that writes its
 * record into the relay's folder, and holds_part_of samples a needle to look for in that record.
 */
#include "support/secure_transfer.h"

#include "support/host_process.h"
#include "support/host_system.h"

namespace brinkmoor::test {
namespace {

std::string support_script(const std::string& name) {
  return host_path(std::string(BRINKMOOR_TEST_SUPPORT) + "/" + name);
}

std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

CommandRun run_command(const std::string& program, const std::vector<std::string>& args,
                       int timeout_ms) {
  CommandRun run;
  HostProcess child;
  // When the program cannot start, exit_code stays -1 and output carries the reason, which callers
  // quote as the program's first line.
  if (!child.start(program, args, "", {}, /*capture_stderr=*/true)) {
    run.output = child.reason();
    return run;
  }
  run.output = child.read_all(timeout_ms);
  // read_all has already waited for the output to close, so wait gets only a second; a program
  // still running then is killed and yields -1.
  run.exit_code = child.wait(1000);
  return run;
}

TestAuthority::TestAuthority() {
  const CommandRun run =
      run_command("python3", {support_script("test_certificates.py"), "ca", dir()});
  if (run.exit_code == 0) return;
  // A negative code means either a failed start or a kill after the time-out.
  reason_ = run.exit_code < 0 ? "python3 cannot be started: " + first_line(run.output)
                              : "no test certificate authority: " + first_line(run.output);
}

SshHostKey::SshHostKey(const std::string& type) {
  const CommandRun made = run_command(
      "ssh-keygen", {"-q", "-t", type, "-N", "", "-C", "brinkmoor-test", "-f", private_key()});
  if (made.exit_code != 0) {
    reason_ = made.exit_code < 0
                  ? "ssh-keygen cannot be started (no openssh-client): " + first_line(made.output)
                  : "ssh-keygen failed: " + first_line(made.output);
    return;
  }
  // "256 SHA256:... brinkmoor-test (ED25519)"
  const CommandRun listed = run_command("ssh-keygen", {"-l", "-f", private_key() + ".pub"});
  const std::string line = first_line(listed.output);
  const size_t start = line.find(' ');
  const size_t end = line.find(' ', start + 1);
  if (listed.exit_code != 0 || start == std::string::npos || end == std::string::npos) {
    reason_ = "ssh-keygen -l failed: " + line;
    return;
  }
  // The fingerprint is the second field: in "256 SHA256:abc c", start is 3, end is 14, and
  // substr(4, 10) gives "SHA256:abc".
  fingerprint_ = line.substr(start + 1, end - start - 1);
}

std::string SshHostKey::public_key() const {
  // "ssh-ed25519 AAAA... brinkmoor-test": the comment is no part of a known_hosts entry.
  std::string line = first_line(dir_.read("host_key.pub"));
  const size_t type_end = line.find(' ');
  const size_t key_end = line.find(' ', type_end + 1);
  // key_end is the space before the comment; with no comment it is npos and the whole line is
  // kept.
  return line.substr(0, key_end);
}

namespace {

std::vector<std::string> relay_args(const std::string& target_host, const std::string& record,
                                    const std::vector<int>& ports) {
  std::vector<std::string> args = {target_host, record};
  for (const int port : ports) args.push_back(std::to_string(port));
  return args;
}

}  // namespace

RecordingRelay::RecordingRelay(const std::string& host, const std::string& target_host,
                               const std::vector<int>& ports)
    : process_("tcp_relay.py", relay_args(target_host, host_path(dir_.file("record")), ports),
               {"BRINKMOOR_TEST_HOST=" + host}) {}

std::string RecordingRelay::recorded() const {
  // Before the relay has written anything there is no record file, and the result is empty.
  return std::filesystem::exists(dir_.path() / "record") ? dir_.read("record") : std::string();
}

int RecordingRelay::connections() {
  int n = 0;
  for (const auto& line : process_.requests(10))
    if (line.rfind("CONNECT ", 0) == 0) ++n;
  return n;
}

bool holds_part_of(const std::string& haystack, const std::string& needle, size_t length) {
  if (needle.size() <= length) return haystack.find(needle) != std::string::npos;
  constexpr int kPlaces = 8;
  for (int i = 0; i < kPlaces; ++i) {
    // Eight windows spread evenly, the last ending at the needle's end: for 1000 bytes and length
    // 64 they start at 0, 133, 267, and so on up to 936.
    const size_t at = (needle.size() - length) * i / (kPlaces - 1);
    if (haystack.find(needle.substr(at, length)) != std::string::npos) return true;
  }
  return false;
}

}  // namespace brinkmoor::test
