#include "upload/upload.h"

#include <string_view>

#include "platform/process/command_shell.h"
#include "platform/ui/run_log.h"
#include "shell/gadgets.h"
#include "shell/text.h"

namespace brinkmoor {
namespace {

constexpr std::string_view kFtpsScheme = "ftps://";
constexpr std::string_view kSftpScheme = "sftp://";

// Whether the field starts with the scheme, in any letter case.
bool starts_with_scheme(std::string_view text, std::string_view scheme) {
  return lower_text(text.substr(0, scheme.size())) == scheme;
}

// A port written in decimal digits alone, 1 to 65535; 0 for anything else.
int parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : 0;
}

// What to do about an SFTP host key that is not trusted: its fingerprint, how to check it and
// the command that trusts it. One line, for a log that a user reads later.
std::string host_key_advice(const FtpEndpoint& server, const HostKeyRefusal& key) {
  const std::string port = std::to_string(server.port);
  const std::string file = shell_word(key.known_hosts);
  // Where the system has shells that read the commands otherwise, the one they are written for.
  const std::string_view shell = command_shell_name();
  const std::string in_shell = shell.empty() ? "" : " in " + std::string(shell);
  const std::string scan = "ssh-keyscan -p " + port + " " + server.host;
  // known_hosts names a server on another port than 22 as "[host]:port".
  const std::string entry =
      server.port == kSftpPort ? server.host : "[" + server.host + "]:" + port;
  std::string line = "upload " + describe_endpoint(server) + ": ";
  if (key.verdict == HostKeyVerdict::Revoked) {
    // As OpenSSH says it. A revoked key may be a stolen one in someone else's hands: nothing
    // here may suggest trusting it again.
    return line + "REVOKED HOST KEY: the server shows the " + key.key_type + " key " +
           key.fingerprint + ", which " + key.known_hosts +
           " marks as revoked, so the login was refused. Someone may be using a stolen key to "
           "pass for the server; ask the server's administrator for its current key.";
  }
  if (key.verdict == HostKeyVerdict::Changed) {
    line += "the server's host key is not the one " + key.known_hosts +
            " holds for it, so the login was refused: the server's key was changed, or someone "
            "is between you and the server. It now shows the " +
            key.key_type + " key " + key.fingerprint +
            ". Only when the server's administrator confirms that fingerprint, replace the old "
            "key" +
            in_shell + ": ssh-keygen -R " + shell_word(entry) + " -f " + file + " && " + scan +
            " >> " + file;
  } else {
    // Keys of other types only: the server holds one key of each type and showed the type it
    // agreed on with this program, which need not be the one ssh agreed on.
    const std::string others = key.verdict == HostKeyVerdict::NewKeyType
                                   ? " (it holds keys of other types for the server)"
                                   : "";
    line += "the server's host key is not in " + key.known_hosts + others +
            ", so the login was refused. The server shows the " + key.key_type + " key " +
            key.fingerprint + ". If that is the fingerprint the server's administrator gives (\"" +
            scan + " | ssh-keygen -lf -\" shows it too, on a network you trust), trust the key" +
            in_shell + " with: " + scan + " >> " + file;
  }
  return line;
}

void log_login_failure(RunLog* log, const FtpLogin& login, const std::optional<FtpEndpoint>& server,
                       const FtpResult& result) {
  if (log == nullptr) return;
  if (!server) {
    // The field as typed may hold a user and a password ("ftps://me:secret@host"): it is shown
    // without them, and shortened.
    log->failure(login.server.empty() ? "upload: no server in the settings"
                                      : "upload: the server field \"" + echoed_text(login.server) +
                                            "\" names no server: write a host name alone (FTP), "
                                            "ftps://HOST[:PORT] or sftp://HOST[:PORT]");
    return;
  }
  if (result.host_key) {
    log->failure(host_key_advice(*server, *result.host_key));
  } else {
    log->failure("upload " + describe_endpoint(*server) + ": login failed: " + result.error);
  }
}

// The login step of both operations, to the server that the field names (nullopt: none); the
// window keeps painting while the server is waited for.
FtpResult open_session(Ui* ui, const std::optional<FtpEndpoint>& server, const FtpLogin& login,
                       const FtpOptions& options, FtpSession& session) {
  if (!server) {
    FtpResult result;
    result.error = "the server field names no server";
    return result;
  }
  FtpLimits limits = options.limits;
  limits.while_waiting = keep_painting_hook(ui);
  return session.open(*server, login.user, login.password, options.trust, limits);
}

}  // namespace

std::optional<FtpEndpoint> ftp_endpoint(const std::string& server_field,
                                        const FtpOptions& options) {
  // A host alone: exactly as before the other forms existed.
  if (ftp_host_acceptable(server_field))
    return FtpEndpoint{FtpProtocol::Ftp, server_field, options.port, true};

  FtpEndpoint server;
  std::string_view rest = server_field;
  if (starts_with_scheme(rest, kFtpsScheme)) {
    server.protocol = FtpProtocol::Ftps;
    server.port = kFtpPort;
    rest.remove_prefix(kFtpsScheme.size());
  } else if (starts_with_scheme(rest, kSftpScheme)) {
    server.protocol = FtpProtocol::Sftp;
    server.port = kSftpPort;
    rest.remove_prefix(kSftpScheme.size());
  } else {
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const size_t colon = rest.find(':');
  if (colon != std::string_view::npos) {
    server.port = parse_port(rest.substr(colon + 1));
    if (server.port == 0) return std::nullopt;
    rest = rest.substr(0, colon);
  }
  server.host = std::string(rest);
  if (!ftp_host_acceptable(server.host)) return std::nullopt;
  return server;
}

std::string describe_endpoint(const FtpEndpoint& server) {
  return std::string(ftp_protocol_name(server.protocol)) + " " + server.host + " port " +
         std::to_string(server.port);
}

void check_connection(Ui* ui, const FtpLogin& login, const FtpOptions& options, RunLog* log) {
  FtpSession session;
  const std::optional<FtpEndpoint> server = ftp_endpoint(login.server, options);
  const FtpResult result = open_session(ui, server, login, options, session);
  if (result) {
    // The session stays logged in while the message is on screen.
    show_message(ui, kMessageTitle, "Connection established correctly.");
    session.close();
  } else {
    log_login_failure(log, login, server, result);
    show_message(ui, kMessageTitle, "Unable to connect!");
  }
}

void upload_signature(Ui* ui, const FtpLogin& login, const FtpOptions& options,
                      const std::string& picture, RunLog* log) {
  FtpSession session;
  const std::optional<FtpEndpoint> server = ftp_endpoint(login.server, options);
  const FtpResult login_result = open_session(ui, server, login, options, session);
  if (!login_result) {
    log_login_failure(log, login, server, login_result);
    show_message(ui, kMessageTitle, "Nie można się połączyć z serwerem.");
    return;
  }
  // A failed transfer (refused, broken, picture missing) is not shown in a message; only the
  // log of a run without a display tells of it.
  const FtpResult sent = session.send_file(picture, kRemotePictureName);
  session.close();
  const std::string where = "upload " + describe_endpoint(*server) + ": ";
  if (sent) {
    log_info(log, where + std::to_string(sent.bytes) + " bytes sent as " + kRemotePictureName);
  } else {
    log_failure(log, where + "logged in, but the picture was not sent: " + sent.error);
  }
}

}  // namespace brinkmoor
