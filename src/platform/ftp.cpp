#include "platform/ftp.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/select.h>

#include <curl/curl.h>

#include "platform/files.h"

namespace brinkmoor {

struct FtpSession::State {
  CURL* curl = nullptr;
  // Runs the session's operations (see perform); the logged-in control connection waits in it
  // between them.
  CURLM* multi = nullptr;
  // The address of every operation of the session; only its path changes between them.
  CURLU* url = nullptr;
  bool open = false;
};

namespace {

// The longest single wait for the network; libcurl's own timers (the limits) cut it shorter.
constexpr int kMaxWaitMs = 1000;

// True when libcurl has a socket it wants to be woken for.
bool has_socket_to_watch(CURLM* multi) {
  fd_set read_set;
  fd_set write_set;
  fd_set error_set;
  FD_ZERO(&read_set);
  FD_ZERO(&write_set);
  FD_ZERO(&error_set);
  int max_fd = -1;
  if (curl_multi_fdset(multi, &read_set, &write_set, &error_set, &max_fd) != CURLM_OK) return true;
  return max_fd >= 0;
}

// Runs one operation of the session to its end, as curl_easy_perform would, but without its
// stall: curl_easy_perform sleeps a whole second when libcurl offers no socket to wait on, and
// libcurl (7.88) offers none for one pass when the reply to EPSV or PASV comes at once, just
// before it opens the data connection. On loopback about one upload in ten waited that second.
// Here libcurl runs again at once when it has nothing to wait on; should that last (a state
// that only a timer ends), it is woken every millisecond rather than left to spin.
CURLcode perform(CURLM* multi, CURL* curl) {
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_FAILED_INIT;
  int passes_without_socket = 0;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
    if (has_socket_to_watch(multi)) {
      passes_without_socket = 0;
    } else if (passes_without_socket++ == 0) {
      continue;
    }
    const int wait_ms = passes_without_socket > 0 ? 1 : kMaxWaitMs;
    if (curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) break;
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left))
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) result = message->data.result;
  curl_multi_remove_handle(multi, curl);
  return result;
}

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

// One STOR of the bytes under name, followed (only after a complete transfer) by the commands
// in after.
CURLcode store(CURLM* multi, CURL* curl, CURLU* url, const std::string& name,
               const std::string& bytes, const std::vector<std::string>& after) {
  // The name is encoded into the address here and decoded again by libcurl, so whatever it
  // holds stays one file name.
  const std::string path = "/" + name;
  if (curl_url_set(url, CURLUPART_PATH, path.c_str(), CURLU_URLENCODE) != CURLUE_OK)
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
  Source source{&bytes};
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
  curl_easy_setopt(curl, CURLOPT_READDATA, &source);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, commands);
  const CURLcode rc = perform(multi, curl);
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_READDATA, static_cast<void*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
  curl_slist_free_all(commands);
  return rc;
}

}  // namespace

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

bool FtpSession::open(const std::string& host, const std::string& user, const std::string& password,
                      int port, bool passive, const FtpLimits& limits) {
  close();
  if (!ftp_host_acceptable(host) || has_line_break(user) || has_line_break(password) || port < 1 ||
      port > 65535)
    return false;
  State& s = *state_;
  s.curl = curl_easy_init();
  s.multi = curl_multi_init();
  s.url = curl_url();
  if (s.curl == nullptr || s.multi == nullptr || s.url == nullptr) {
    close();
    return false;
  }
  // The address is built part by part, never pasted together from text, so the host field
  // cannot bring in a port, a path or a user of its own.
  const std::string port_text = std::to_string(port);
  if (curl_url_set(s.url, CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
      curl_url_set(s.url, CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK ||
      curl_url_set(s.url, CURLUPART_PORT, port_text.c_str(), 0) != CURLUE_OK ||
      curl_url_set(s.url, CURLUPART_PATH, "/", 0) != CURLUE_OK) {
    close();
    return false;
  }
  const long connect_s = std::max(1L, limits.connect_timeout_s);
  const long stall_s = std::max(1L, limits.stall_timeout_s);
  CURL* c = s.curl;
  curl_easy_setopt(c, CURLOPT_CURLU, s.url);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_s);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_s);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Passive data connections go to the control connection's address, whatever address the
  // server names in its reply.
  curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
  if (!passive) curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
  // Logging in and asking for the current folder, nothing else: the connection then stays in
  // the handle, logged in, and later operations of the session reuse it.
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (perform(s.multi, c) != CURLE_OK) {
    close();
    return false;
  }
  s.open = true;
  return true;
}

bool FtpSession::send_file(const std::string& local_path, const std::string& remote_name) {
  State& s = *state_;
  if (!s.open || !plain_file_name(remote_name)) return false;
  const std::optional<std::string> bytes = read_file(local_path, kMaxUploadBytes);
  if (!bytes) return false;

  const std::string temp_name = remote_name + ".part";
  CURLcode rc = store(s.multi, s.curl, s.url, temp_name, *bytes,
                      {"RNFR " + temp_name, "RNTO " + remote_name});
  if (rc == CURLE_OK) return true;

  long reply = 0;
  curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &reply);
  // The transfer was complete but the server would not rename it.
  const bool rename_refused = rc == CURLE_QUOTE_ERROR;
  // The server refused the temporary name outright (a permanent negative reply to STOR).
  const bool temp_refused = rc == CURLE_UPLOAD_FAILED && reply >= 500;
  if (!rename_refused && !temp_refused) return false;

  // Such a server gets the file under its final name; the complete copy under the temporary
  // name is removed if the server lets us ("*": its refusal does not fail the upload).
  std::vector<std::string> after;
  if (rename_refused) after.push_back("*DELE " + temp_name);
  rc = store(s.multi, s.curl, s.url, remote_name, *bytes, after);
  return rc == CURLE_OK;
}

void FtpSession::close() {
  State& s = *state_;
  // The connection waits in the multi handle between operations: cleaning that up sends QUIT on
  // a connection that is still alive and closes it.
  if (s.multi != nullptr) curl_multi_cleanup(s.multi);
  if (s.curl != nullptr) curl_easy_cleanup(s.curl);
  if (s.url != nullptr) curl_url_cleanup(s.url);
  s.curl = nullptr;
  s.multi = nullptr;
  s.url = nullptr;
  s.open = false;
}

}  // namespace brinkmoor
