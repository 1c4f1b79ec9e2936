#pragma once
// The upload of the saved signature and the login check, by FTP, FTPS or SFTP as ServerField
// says.
#include <optional>
#include <string>

#include "platform/net/ftp.h"

namespace brinkmoor {
class Ui;
class RunLog;

// The remote name of the signature, in the folder the server puts the user in after login.
inline constexpr const char* kRemotePictureName = "brinkmoortest.jpg";

// The login as ServerField, UserField and PasswordField hold it when an operation starts.
struct FtpLogin {
  std::string server;
  std::string user;
  std::string password;
};

// Where and how long to talk. Tests point the port at a loopback server, shorten the limits and
// trust a certificate authority and known_hosts file of their own.
struct FtpOptions {
  // The port of a server named by its host alone (plain FTP).
  int port = kFtpPort;
  FtpLimits limits;
  FtpTrust trust;
};

// The server that ServerField names, taken exactly as typed (no trimming):
// - a host name or dotted IPv4 address alone: plain FTP on options.port, passive;
// - "ftps://HOST" or "ftps://HOST:PORT": explicit FTP over TLS, port 21 unless named;
// - "sftp://HOST" or "sftp://HOST:PORT": SFTP, port 22 unless named.
// The scheme may be written in capitals, and one "/" may end the address. Anything else (a user
// or password in the address, a path, another scheme, a port out of range, spaces) names no
// server: nullopt.
std::optional<FtpEndpoint> ftp_endpoint(const std::string& server_field, const FtpOptions& options);

// "FTPS 127.0.0.1 port 21": how the log names a server.
std::string describe_endpoint(const FtpEndpoint& server);

// CheckConnectionButton: logs in and reports the outcome in a message; on success the session
// is closed only after the message has been dismissed. log (null without one) gets the reason of
// a failure, with what to do about an SFTP host key that is not trusted.
void check_connection(Ui* ui, const FtpLogin& login, const FtpOptions& options,
                      RunLog* log = nullptr);

// UploadButton (and once in an unattended run): sends whatever the picture file holds now as
// "brinkmoortest.jpg". Only a failed login is shown in a message; log (null without one) gets
// one line on how the upload went: the protocol, the server and the bytes sent, or why it
// failed.
void upload_signature(Ui* ui, const FtpLogin& login, const FtpOptions& options,
                      const std::string& picture, RunLog* log = nullptr);
}  // namespace brinkmoor
