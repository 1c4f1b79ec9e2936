#pragma once
// What the tests of encrypted transfers make for themselves: a certificate authority, an SSH
// host key, and a relay that records what crosses the network. Each lives in a scratch folder of
// its own and is trusted by nothing but the test that made it.
//
// Like ServerProcess, a part that cannot be made (no python3 with its modules, no ssh-keygen)
// is no failure of the test: ok() is false and reason() says why, so that the test can skip.
#include <string>
#include <vector>

#include "support/host_system.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace brinkmoor::test {

struct CommandRun {
  int exit_code = -1;  // -1: it could not be started, or was killed after the time-out
  std::string output;  // standard output and standard error together
};

// Runs a program of the host system (HostProcess: a path there, or a name looked up on the PATH)
// to its end, at most timeout_ms. Arguments that name files are host paths (host_path()).
CommandRun run_command(const std::string& program, const std::vector<std::string>& args,
                       int timeout_ms = 30000);

// A certificate authority of the test's own (test_certificates.py): the program under test is
// told to trust its certificate, and the FTPS test server (ftp_server.py with BRINKMOOR_TEST_TLS)
// gets a certificate signed by it.
class TestAuthority {
 public:
  TestAuthority();
  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  // The folder with its certificate and key, as the FTPS server (a program of the host) takes it
  // in BRINKMOOR_TEST_TLS.
  std::string dir() const { return host_path(dir_.path()); }
  // Its certificate, as a CA file for the program under test.
  std::string certificate() const { return dir_.file("ca.pem"); }

 private:
  TempDir dir_;
  std::string reason_;
};

// An SSH host key made by ssh-keygen, of a type as "ssh-keygen -t" takes it.
class SshHostKey {
 public:
  explicit SshHostKey(const std::string& type = "ed25519");
  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  // The private key file, as the SFTP server (a program of the host) takes it.
  std::string private_key() const { return host_path(dir_.path() / "host_key"); }
  // "ssh-ed25519 AAAA..." (or the type's name), as a known_hosts line has it after the host.
  std::string public_key() const;
  // "SHA256:...", as ssh-keygen -l prints it.
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  TempDir dir_;
  std::string reason_;
  std::string fingerprint_;
};

// A test authority's certificate in the current user's ROOT store, for the life of this object:
// what the program trusts when it is handed no CA file (FTPS checks against the system's store).
// Only in the Wine prefix that the build made for its tests (in_build_wine_prefix()): on Windows
// itself adding a root asks the user, and on Linux the trust store is the machine's
// (ca-certificates), which no test changes. Elsewhere ok() is false and reason() says so.
class UserStoreTrust {
 public:
  // certificate: a PEM file (TestAuthority::certificate()).
  explicit UserStoreTrust(const std::string& certificate);
  ~UserStoreTrust();
  UserStoreTrust(const UserStoreTrust&) = delete;
  UserStoreTrust& operator=(const UserStoreTrust&) = delete;
  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

 private:
  std::vector<unsigned char> der_;  // the certificate that was added
  std::string reason_;
};

// A relay (tcp_relay.py) on host, in front of a server on target_host: it listens on the given
// ports (the server's own port numbers) and records every byte that passes either way.
class RecordingRelay {
 public:
  RecordingRelay(const std::string& host, const std::string& target_host,
                 const std::vector<int>& ports);
  bool ok() const { return process_.ok(); }
  const std::string& reason() const { return process_.reason(); }
  const std::string& host() const { return process_.host(); }
  // Every byte that passed so far, both ways, in the order it came.
  std::string recorded() const;
  // Connections passed on so far.
  int connections();

 private:
  TempDir dir_;
  ServerProcess process_;
};

// True when some stretch of length bytes of needle (taken at a few places along it) appears in
// haystack: a file cannot cross the relay in clear text without one of them showing.
bool holds_part_of(const std::string& haystack, const std::string& needle, size_t length = 64);

}  // namespace brinkmoor::test
