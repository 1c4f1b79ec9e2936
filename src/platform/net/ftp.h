#pragma once
// File upload sessions over libcurl, in three protocols: plain FTP, explicit FTP over TLS and
// SFTP. Log in, send files, log out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/known_hosts.h"

namespace brinkmoor {

// The largest local file send_file reads: far above any signature picture, low enough that a
// mistaken path to a huge file is refused rather than read into memory.
inline constexpr size_t kMaxUploadBytes = size_t{64} << 20;

inline constexpr int kFtpPort = 21;
inline constexpr int kSftpPort = 22;

struct FtpLimits {
  long connect_timeout_s = 15;
  // A transfer without progress, or a server that does not answer a command, for this long
  // ends the operation with a failure, so an unattended run always ends.
  long stall_timeout_s = 30;
  // A session's operations together (its login, transfers and renames) end with a failure after
  // this long: a server that takes a file a few bytes a second, too fast for the stall limit, must
  // not hold an unattended run for hours. Logging out is not counted; it waits at most
  // stall_timeout_s. 0: no such limit.
  long total_timeout_s = 60;
  // Called on the calling thread while an operation waits for the server, every few hundredths
  // of a second: a window paints through it (Ui::keep_painting). The transfer stays on the
  // thread; the hook must not start another operation of the session.
  std::function<void()> while_waiting = nullptr;
};

enum class FtpProtocol {
  Ftp,   // plain FTP: the password and the file cross the network as they are
  Ftps,  // explicit FTP over TLS: AUTH TLS on the control connection, protected data connections
  Sftp,  // SFTP over SSH, with a password login
};

// "FTP", "FTPS" or "SFTP".
const char* ftp_protocol_name(FtpProtocol protocol);

// Whether the system's libcurl was built with the protocol (Debian's libcurl4-openssl has all
// three: FTPS over OpenSSL, SFTP over libssh2). A session in a protocol it lacks fails to open.
bool ftp_protocol_available(FtpProtocol protocol);

// Whom the encrypted protocols trust. The program's own trust is the system's: the certificate
// authorities of the system's trust store for FTPS, and the user's ~/.ssh/known_hosts for SFTP.
// Tests name an authority and a known_hosts file of their own.
struct FtpTrust {
  std::string ca_file;      // empty: the system's trust store
  std::string known_hosts;  // empty: default_known_hosts()
};

// "$HOME/.ssh/known_hosts" (on Windows "%USERPROFILE%\.ssh\known_hosts", where Windows' own
// OpenSSH keeps it); empty when that variable is not set (no key is then known).
std::string default_known_hosts();

// The server to log in to.
struct FtpEndpoint {
  FtpProtocol protocol = FtpProtocol::Ftp;
  std::string host;
  int port = kFtpPort;
  bool passive = true;  // FTP and FTPS: passive data connections
};

// An SFTP server whose host key was not trusted, and what the user needs to decide about it.
struct HostKeyRefusal {
  // Unknown: known_hosts holds no key for this server; NewKeyType: only keys of other types;
  // Changed: another key of this type (the key changed, or someone is in between); Revoked: it
  // marks this very key as revoked.
  HostKeyVerdict verdict = HostKeyVerdict::Unknown;
  std::string key_type;     // as known_hosts names it: "ssh-ed25519", "ecdsa-sha2-nistp256", ...
  std::string fingerprint;  // "SHA256:<base64>", as ssh-keygen -l prints it
  std::string known_hosts;  // the file the key was looked up in
};

// What an operation of a session did.
struct FtpResult {
  bool ok = false;
  // The server's last FTP reply code (FTP and FTPS); 0 when none came and for SFTP.
  long reply = 0;
  // Bytes of the file the server took (send_file).
  uint64_t bytes = 0;
  // Why it failed, in a few words: the transfer library's message ("Login denied", "SSL
  // certificate problem: ...") or ours. Empty on success.
  std::string error;
  // Set when an SFTP login failed because the server's key is not trusted.
  std::optional<HostKeyRefusal> host_key;

  explicit operator bool() const { return ok; }
};

// True when the text can only name a host: a host name or a dotted IPv4 address. Anything
// that would start a port, a path, a user part, a query or a fragment in an address (":", "/",
// "@", "?", "#"), spaces, control characters and the like make it unacceptable; such a text is
// refused rather than reinterpreted.
bool ftp_host_acceptable(const std::string& host);

// One session: open() logs in, and the connection then stays logged in until close() (or the
// destructor) logs out and releases it.
class FtpSession {
 public:
  FtpSession();
  ~FtpSession();
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // Connects and logs in. Succeeds only when the connection is made, is protected as the
  // protocol demands (FTPS: TLS with a certificate that the trusted authorities vouch for and
  // that names the host; SFTP: a host key that known_hosts holds for host and port and does not
  // mark as revoked, judged by judge_host_key before the password is sent), and the
  // server has accepted both the user name and the password; on failure nothing stays open.
  // The host is taken literally (see ftp_host_acceptable); user and password are sent as they
  // are and never become part of an address. A user, password or host holding a line break is
  // refused: it would smuggle further commands onto an FTP control connection. An SFTP host key
  // is never added to known_hosts.
  // An SFTP server is asked for a host key of a type that known_hosts lists for it, as ssh asks
  // (listed_host_keys' order; a type the server lacks is passed over, and when it has none of
  // them it shows the key it likes best, which is then refused), so the key that ssh recorded is
  // the one it shows. For libcurl, which takes the type from a file only, a file of the listed
  // keys is kept in the temporary folder while the session is open (ScratchFile).
  FtpResult open(const FtpEndpoint& server, const std::string& user, const std::string& password,
                 const FtpTrust& trust = {}, const FtpLimits& limits = {});
  // Plain FTP to host:port.
  FtpResult open(const std::string& host, const std::string& user, const std::string& password,
                 int port, bool passive, const FtpLimits& limits = {});
  bool is_open() const;

  // Sends a local file in binary type into the login folder under remote_name, and returns
  // when the transfer has ended. The bytes first go to a temporary remote name, which is
  // renamed to remote_name only after a complete transfer, so a broken transfer never leaves a
  // half file under remote_name. (SFTP's rename never replaces a file, so there the old file is
  // removed just before the rename: for that moment the name is missing, but it never holds
  // part of a file.) A server that refuses the temporary name or the rename gets the file
  // under remote_name directly. Fails when the local file cannot be read (nothing is sent
  // then), the name is not a plain file name, or the transfer fails.
  FtpResult send_file(const std::string& local_path, const std::string& remote_name);

  // Logs out and releases the connections. Harmless when nothing is open.
  void close();

  // What the session holds (defined and used in ftp.cpp only).
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace brinkmoor
