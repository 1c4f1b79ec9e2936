#include "platform/net/ftp.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "platform/crypto/signature.h"
#include "platform/files/files.h"
#include "platform/net/curl_transfer.h"
#include "platform/net/ftp_system.h"
#include "platform/net/known_hosts.h"

namespace brinkmoor {
namespace {

// What the SSH host key check of a session needs and finds.
struct HostKeyCheck {
  std::string known_hosts;  // the file's name
  std::string text;         // what it held when the session opened
  std::string host;
  int port = kSftpPort;
  // The keys the text lists for the host and port, in the order their types are asked for.
  std::vector<ListedHostKey> listed;
  bool shown = false;  // the server showed a key (the key exchange got that far)
  std::optional<HostKeyRefusal> refused;
};

}  // namespace

struct FtpSession::State {
  CURL* curl = nullptr;
  // Runs the session's operations (run_transfer); the logged-in connection waits in it between
  // them.
  CURLM* multi = nullptr;
  // The address of every operation of the session; only its path changes between them.
  CURLU* url = nullptr;
  bool open = false;
  FtpProtocol protocol = FtpProtocol::Ftp;
  // The transfer library's words for the last failure.
  char error_text[CURL_ERROR_SIZE] = "";
  HostKeyCheck host_key;
  // The file that tells libcurl which key types to ask the server for (ask_for_key_types); kept
  // while the session is open, since a connection that libcurl has to make again reads it again.
  std::optional<ScratchFile> key_types;
  // Called while an operation waits (FtpLimits::while_waiting).
  std::function<void()> while_waiting;
  // When the session's time (FtpLimits::total_timeout_s) ends; unset: it has no such limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

namespace {

// CR or LF would end the FTP command early and start another one; NUL would cut it short.
bool has_line_break(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A name in the login folder: no folder part, no control character.
bool plain_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f || c == '/' || c == '\\';
  });
}

// The SSH key type as ssh-keygen -l names it.
const char* key_type_name(curl_khtype type) {
  switch (type) {
    case CURLKHTYPE_RSA1:
      return "RSA1";
    case CURLKHTYPE_RSA:
      return "RSA";
    case CURLKHTYPE_DSS:
      return "DSA";
    case CURLKHTYPE_ECDSA:
      return "ECDSA";
    case CURLKHTYPE_ED25519:
      return "ED25519";
    case CURLKHTYPE_UNKNOWN:
      break;
  }
  return "unknown";
}

// "SHA256:" and the unpadded base64 of the key's SHA-256 digest: ssh-keygen -l's fingerprint.
std::string fingerprint(std::string_view key) {
  std::string text = encode_base64(sha256(key));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

// libcurl's host key callback (CURLOPT_SSH_HOSTKEYFUNCTION): called with the key the server
// showed, once the key exchange has proved that the server holds it and before any login is
// tried. With it set, libcurl neither asks libssh2's reading of known_hosts nor writes the file
// (CURLOPT_SSH_KEYFUNCTION, libcurl's other callback, comes after libssh2's reading, which knows
// no "@revoked" and stops at the first line it cannot parse).
// Accepts the key only when known_hosts holds exactly it for this host and port and does not
// mark it as revoked; any other key is refused and kept for the report.
int check_host_key(void* user, int key_type, const char* key, size_t key_length) {
  auto* check = static_cast<HostKeyCheck*>(user);
  check->shown = true;
  const std::string_view shown =
      key != nullptr ? std::string_view(key, key_length) : std::string_view();
  const HostKeyVerdict verdict = judge_host_key(check->text, check->host, check->port, shown);
  if (verdict == HostKeyVerdict::Known) return CURLKHMATCH_OK;
  HostKeyRefusal refusal;
  refusal.verdict = verdict;
  refusal.known_hosts = check->known_hosts;
  refusal.key_type = key_type_name(static_cast<curl_khtype>(key_type));
  refusal.fingerprint = fingerprint(shown);
  check->refused = std::move(refusal);
  return verdict == HostKeyVerdict::Changed || verdict == HostKeyVerdict::Revoked
             ? CURLKHMATCH_MISMATCH
             : CURLKHMATCH_MISSING;
}

// The name of the files of ask_for_key_types in the temporary folder (before ".tmp-PID-XXXXXX").
constexpr const char* kKeyTypeFileName = "brinkmoor-host-keys";

// libssh2 (1.10) reads a known_hosts file in pieces of at most 4,091 bytes, line end included: a
// longer line would be read as broken ones. No key of a type it knows comes near that.
constexpr size_t kMaxKeyTypeLineBytes = 4090;

// The distinct key types of the keys known_hosts lists for the server, in the order they are
// asked for.
std::vector<std::string> listed_key_types(const std::vector<ListedHostKey>& listed) {
  std::vector<std::string> types;
  for (const ListedHostKey& key : listed)
    if (std::find(types.begin(), types.end(), key.type) == types.end()) types.push_back(key.type);
  return types;
}

// Makes the next connection ask the server for a host key of the type wanted[0], or, with nothing
// wanted, of whichever type libssh2 likes best (ECDSA before Ed25519). A server holds
// one key of each type and shows the one the client asks for first, and ssh records only that
// one (Ed25519, with OpenSSH's defaults): a server asked for another type shows a key that
// known_hosts does not list.
// libcurl 7.88 has no option for it. It takes the type from the file that CURLOPT_SSH_KNOWNHOSTS
// names, through libssh2's reading of that file, before the key exchange: the type of the first
// line whose name is, letter for letter, the host as the address has it ("[host]:port" off port
// 22), or of any hashed line, and it offers that type alone. The user's own file cannot be given:
// that reading stops at the first line it cannot parse, knows no "@revoked", and fails the
// connection outright on a line of a type it does not know. So libcurl gets a file of our own
// holding the keys of the wanted types that our reading lists for this host and port, plainly
// named, in the order they are asked for. The key the server then shows is judged
// by us alone (check_host_key): with the host key callback set, libcurl neither judges by that
// file nor writes to it.
void ask_for_key_types(FtpSession::State& s, const std::string& host, int port,
                       const std::vector<std::string>& wanted) {
  s.key_types.reset();
  const std::string name = port == kSftpPort ? host : "[" + host + "]:" + std::to_string(port);
  std::string text;
  for (const ListedHostKey& key : s.host_key.listed) {
    if (std::find(wanted.begin(), wanted.end(), key.type) == wanted.end()) continue;
    const std::string line = name + " " + key.type + " " + key.base64 + "\n";
    if (line.size() <= kMaxKeyTypeLineBytes) text += line;
  }
  // Without a file (none to write, or none can be made, or none that libssh2, which opens it
  // with fopen, can name) libssh2 chooses, as it would anyway.
  if (!text.empty()) s.key_types.emplace(kKeyTypeFileName, text);
  const bool made = s.key_types && !s.key_types->fopen_path().empty();
  curl_easy_setopt(s.curl, CURLOPT_SSH_KNOWNHOSTS,
                   made ? s.key_types->fopen_path().c_str() : static_cast<const char*>(nullptr));
}

// The text of the known_hosts file: empty when there is none (no key is then known), nullopt
// when it cannot be read or is over kMaxKnownHostsBytes.
std::optional<std::string> read_known_hosts(const std::string& path) {
  const std::optional<PathInfo> info = path_info(path);
  if (info && !info->exists) return std::string();
  return read_file(path, kMaxKnownHostsBytes);
}

// A file name as one argument of an SFTP command: in double quotes, inside which only a double
// quote needs a backslash (plain_file_name has kept backslashes out).
std::string sftp_quoted(const std::string& name) {
  std::string out = "\"";
  for (const char ch : name) {
    if (ch == '"') out.push_back('\\');
    out.push_back(ch);
  }
  out.push_back('"');
  return out;
}

size_t discard_body(char* /*data*/, size_t size, size_t count, void* /*user*/) {
  return size * count;
}

struct Source {
  const std::string* bytes;
  size_t offset = 0;
};

size_t read_body(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<Source*>(user);
  const size_t n = std::min(size * count, source->bytes->size() - source->offset);
  std::memcpy(buffer, source->bytes->data() + source->offset, n);
  source->offset += n;
  return n;
}

// The address path of a file in the login folder. FTP addresses count from the login folder;
// SFTP addresses from the root, where "/~/" stands for the login folder.
std::string remote_path(FtpProtocol protocol, const std::string& name) {
  return (protocol == FtpProtocol::Sftp ? "/~/" : "/") + name;
}

// Gives the next operation what is left of the session's time; false (with the reason in the
// error text) when nothing is left.
bool give_time_left(FtpSession::State& s) {
  if (!s.deadline) return true;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*s.deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    std::snprintf(s.error_text, sizeof s.error_text, "the session's time is spent");
    return false;
  }
  curl_easy_setopt(s.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  return true;
}

// One upload of the bytes under name, followed (only after a complete transfer) by the commands
// in after.
CURLcode store(FtpSession::State& s, const std::string& name, const std::string& bytes,
               const std::vector<std::string>& after) {
  s.error_text[0] = '\0';
  if (!give_time_left(s)) return CURLE_OPERATION_TIMEDOUT;
  // The name is encoded into the address here and decoded again by libcurl, so whatever it
  // holds stays one file name.
  const std::string path = remote_path(s.protocol, name);
  if (curl_url_set(s.url, CURLUPART_PATH, path.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return CURLE_URL_MALFORMAT;
  curl_slist* commands = nullptr;
  for (const auto& command : after) {
    curl_slist* longer = curl_slist_append(commands, command.c_str());
    if (longer == nullptr) {
      curl_slist_free_all(commands);
      return CURLE_OUT_OF_MEMORY;
    }
    commands = longer;
  }
  CURL* curl = s.curl;
  Source source{&bytes};
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
  curl_easy_setopt(curl, CURLOPT_READDATA, &source);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, commands);
  const CURLcode rc = run_transfer(s.multi, curl, s.while_waiting);
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_READDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
  curl_slist_free_all(commands);
  return rc;
}

// The outcome of an operation that ended with rc.
FtpResult outcome(const FtpSession::State& s, CURLcode rc) {
  FtpResult result;
  result.ok = rc == CURLE_OK;
  if (s.protocol != FtpProtocol::Sftp && s.curl != nullptr)
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &result.reply);
  if (!result.ok) result.error = s.error_text[0] != '\0' ? s.error_text : curl_easy_strerror(rc);
  return result;
}

FtpResult refused(const std::string& why) {
  FtpResult result;
  result.error = why;
  return result;
}

// The commands that put a complete upload under temp_name in remote_name's place.
std::vector<std::string> rename_commands(FtpProtocol protocol, const std::string& temp_name,
                                         const std::string& remote_name) {
  if (protocol != FtpProtocol::Sftp) return {"RNFR " + temp_name, "RNTO " + remote_name};
  // SFTP's rename (version 3, which OpenSSH's server speaks) fails when the new name exists, so
  // the old file goes first; "*": there may be none, which is no failure.
  return {"*rm " + sftp_quoted(remote_name),
          "rename " + sftp_quoted(temp_name) + " " + sftp_quoted(remote_name)};
}

std::string remove_command(FtpProtocol protocol, const std::string& name) {
  return protocol == FtpProtocol::Sftp ? "*rm " + sftp_quoted(name) : "*DELE " + name;
}

}  // namespace

const char* ftp_protocol_name(FtpProtocol protocol) {
  switch (protocol) {
    case FtpProtocol::Ftp:
      return "FTP";
    case FtpProtocol::Ftps:
      return "FTPS";
    case FtpProtocol::Sftp:
      return "SFTP";
  }
  return "FTP";
}

bool ftp_protocol_available(FtpProtocol protocol) {
  // libcurl lists "ftps" only when it was built with TLS, and "sftp" only with an SSH library.
  const char* const wanted = protocol == FtpProtocol::Ftp    ? "ftp"
                             : protocol == FtpProtocol::Ftps ? "ftps"
                                                             : "sftp";
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || info->protocols == nullptr) return false;
  for (const char* const* name = info->protocols; *name != nullptr; ++name)
    if (std::strcmp(*name, wanted) == 0) return true;
  return false;
}

bool ftp_host_acceptable(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  // Letters, digits, dots, hyphens and underscores; bytes above 127 are left to the name
  // lookup (international names). Everything else could change how an address is read.
  return std::all_of(host.begin(), host.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c >= 0x80;
  });
}

FtpSession::FtpSession() : state_(std::make_unique<State>()) {}

FtpSession::~FtpSession() {
  close();
}

bool FtpSession::is_open() const {
  return state_->open;
}

FtpResult FtpSession::open(const std::string& host, const std::string& user,
                           const std::string& password, int port, bool passive,
                           const FtpLimits& limits) {
  return open(FtpEndpoint{FtpProtocol::Ftp, host, port, passive}, user, password, {}, limits);
}

FtpResult FtpSession::open(const FtpEndpoint& server, const std::string& user,
                           const std::string& password, const FtpTrust& trust,
                           const FtpLimits& limits) {
  close();
  if (!ftp_protocol_available(server.protocol))
    return refused(std::string("this system's libcurl cannot speak ") +
                   ftp_protocol_name(server.protocol));
  if (!ftp_host_acceptable(server.host)) return refused("not a host name");
  if (has_line_break(user) || has_line_break(password))
    return refused("the user name or the password holds a line break");
  if (server.port < 1 || server.port > 65535) return refused("no such port");
  State& s = *state_;
  s.protocol = server.protocol;
  const bool sftp = server.protocol == FtpProtocol::Sftp;
  s.host_key = HostKeyCheck{};
  if (sftp) {
    s.host_key.known_hosts = trust.known_hosts.empty() ? default_known_hosts() : trust.known_hosts;
    // Without a file to look in no key can be trusted, nor can the user be told where to put
    // one. The file is read once, here: every key the server may show is judged by this text.
    if (s.host_key.known_hosts.empty())
      return refused(std::string("no known_hosts file to check the server's key against (") +
                     home_variable() + " is not set)");
    std::optional<std::string> text = read_known_hosts(s.host_key.known_hosts);
    if (!text)
      return refused("cannot read " + s.host_key.known_hosts +
                     " (it must be a plain file of at most " +
                     std::to_string(kMaxKnownHostsBytes >> 20) + " MiB) to check the server's key");
    s.host_key.text = std::move(*text);
    s.host_key.host = server.host;
    s.host_key.port = server.port;
    s.host_key.listed = listed_host_keys(s.host_key.text, server.host, server.port);
  }
  s.curl = curl_easy_init();
  s.multi = curl_multi_init();
  s.url = curl_url();
  if (s.curl == nullptr || s.multi == nullptr || s.url == nullptr) {
    close();
    return refused("the transfer library cannot start");
  }
  // The address is built part by part, never pasted together from text, so the host field
  // cannot bring in a port, a path or a user of its own. FTPS is explicit TLS on an ftp://
  // address: libcurl's ftps:// is the older implicit TLS.
  const char* const scheme = sftp ? "sftp" : "ftp";
  const std::string port_text = std::to_string(server.port);
  if (curl_url_set(s.url, CURLUPART_SCHEME, scheme, 0) != CURLUE_OK ||
      curl_url_set(s.url, CURLUPART_HOST, server.host.c_str(), 0) != CURLUE_OK ||
      curl_url_set(s.url, CURLUPART_PORT, port_text.c_str(), 0) != CURLUE_OK ||
      curl_url_set(s.url, CURLUPART_PATH, remote_path(s.protocol, "").c_str(), 0) != CURLUE_OK) {
    close();
    return refused("not a host name");
  }
  const long connect_s = std::max(1L, limits.connect_timeout_s);
  const long stall_s = std::max(1L, limits.stall_timeout_s);
  CURL* c = s.curl;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s.error_text);
  curl_easy_setopt(c, CURLOPT_CURLU, s.url);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme);
  curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_s);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_s);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A name lookup still running when the time is up is left to end on its own thread: libcurl
  // would otherwise wait for it, as long as the system's resolver likes, past every limit here.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard_body);
  if (sftp) {
    // A password login only: no keys of the user's, no agent.
    curl_easy_setopt(c, CURLOPT_SSH_AUTH_TYPES,
                     static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    // The check is ours (check_host_key). A libcurl without the callback (before 7.84, or on
    // another SSH library than libssh2) would fall back on its own check: no session then.
    if (curl_easy_setopt(c, CURLOPT_SSH_HOSTKEYFUNCTION, check_host_key) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_SSH_HOSTKEYDATA, &s.host_key) != CURLE_OK) {
      close();
      return refused("this system's libcurl cannot let the program check the server's key");
    }
  } else {
    if (server.protocol == FtpProtocol::Ftps) {
      // TLS before the login and on every data connection, or nothing: a server that offers no
      // TLS fails the login rather than getting the password in clear text.
      curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
      if (trust.ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, system_ssl_options());
      } else {
        curl_easy_setopt(c, CURLOPT_CAINFO, trust.ca_file.c_str());
      }
    }
    // Passive data connections go to the control connection's address, whatever address the
    // server names in its reply.
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    if (!server.passive) curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
  }
  // Logging in (and for FTP asking for the current folder), nothing else: the connection then
  // stays in the handle, logged in, and later operations of the session reuse it.
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  s.while_waiting = limits.while_waiting;
  // SFTP: the listed key types one after the other, as long as the server has none of the type
  // asked for (the key exchange then fails before any key is shown), and at last whichever key
  // the server likes, so that a listed type the server lacks hides neither a listed key of
  // another type nor what the server's key is. As many tries as the listed types, and one.
  const std::vector<std::string> types = listed_key_types(s.host_key.listed);
  if (limits.total_timeout_s > 0)
    s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.total_timeout_s);
  FtpResult result;
  for (size_t tried = 0;; ++tried) {
    if (sftp)
      ask_for_key_types(s, server.host, server.port,
                        {types.begin() + static_cast<std::ptrdiff_t>(tried), types.end()});
    s.host_key.shown = false;
    s.host_key.refused.reset();
    s.error_text[0] = '\0';
    const CURLcode rc =
        give_time_left(s) ? run_transfer(s.multi, c, s.while_waiting) : CURLE_OPERATION_TIMEDOUT;
    result = outcome(s, rc);
    // libcurl's word for an SSH session that could not be set up, the key exchange among it.
    const bool no_key_in_common = !s.host_key.shown && rc == CURLE_FAILED_INIT;
    if (result.ok || !sftp || !no_key_in_common || tried >= types.size()) break;
  }
  if (!result.ok) {
    if (s.host_key.refused) {
      result.host_key = s.host_key.refused;
      result.error = "the server's host key is not trusted";
    }
    close();
    return result;
  }
  s.open = true;
  return result;
}

FtpResult FtpSession::send_file(const std::string& local_path, const std::string& remote_name) {
  State& s = *state_;
  if (!s.open) return refused("no session");
  if (!plain_file_name(remote_name)) return refused("not a plain file name");
  const std::optional<std::string> bytes = read_file(local_path, kMaxUploadBytes);
  if (!bytes) return refused("cannot read " + local_path);

  const std::string temp_name = remote_name + ".part";
  CURLcode rc = store(s, temp_name, *bytes, rename_commands(s.protocol, temp_name, remote_name));
  FtpResult result = outcome(s, rc);
  if (rc != CURLE_OK) {
    // The transfer was complete but the server would not rename it.
    const bool rename_refused = rc == CURLE_QUOTE_ERROR;
    // The server refused the temporary name outright: a permanent negative reply to STOR, or
    // SFTP's permission denied.
    const bool temp_refused = s.protocol == FtpProtocol::Sftp
                                  ? rc == CURLE_REMOTE_ACCESS_DENIED
                                  : rc == CURLE_UPLOAD_FAILED && result.reply >= 500;
    if (!rename_refused && !temp_refused) return result;

    // Such a server gets the file under its final name; the complete copy under the temporary
    // name is removed if the server lets us ("*": its refusal does not fail the upload).
    std::vector<std::string> after;
    if (rename_refused) after.push_back(remove_command(s.protocol, temp_name));
    rc = store(s, remote_name, *bytes, after);
    result = outcome(s, rc);
    if (rc != CURLE_OK) return result;
  }
  result.bytes = bytes->size();
  return result;
}

void FtpSession::close() {
  State& s = *state_;
  // The connection waits in the multi handle between operations: cleaning that up logs out
  // (QUIT) on a connection that is still alive and closes it.
  if (s.multi != nullptr) curl_multi_cleanup(s.multi);
  if (s.curl != nullptr) curl_easy_cleanup(s.curl);
  if (s.url != nullptr) curl_url_cleanup(s.url);
  s.curl = nullptr;
  s.multi = nullptr;
  s.url = nullptr;
  s.key_types.reset();
  s.open = false;
  s.while_waiting = nullptr;
  s.deadline.reset();
}

}  // namespace brinkmoor
