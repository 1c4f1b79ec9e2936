/*
 * Downloads an HTTP or HTTPS address into a file through libcurl, writing the body into an
 * AtomicFileWriter's temporary file and committing it only when every check passes. write_body is
 * libcurl's write callback: it counts bytes in a Sink and stops the transfer before the size limit
 * is passed. http_get_to_file sets limits and protocols on an easy handle and runs it through a
 * multi handle with run_transfer, so the caller's while_waiting can run. It then reports one
 * error, chosen in a fixed order. network_start and network_stop must bracket every other call.
 */
#include "platform/net/http.h"

#include <curl/curl.h>

#include "brinkmoor_config.h"
#include "platform/files/files.h"
#include "platform/net/curl_transfer.h"

namespace brinkmoor {
namespace {

// Shared between http_get_to_file and write_body; over_limit tells the size cap apart from other
// write failures, which look the same to libcurl.
struct Sink {
  std::FILE* file;
  size_t written = 0;
  size_t limit;
  bool over_limit = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Checked before writing, so the file never holds more than limit bytes: with 16 MiB already
  // written, any further chunk stops the transfer.
  if (sink->written + n > sink->limit) {
    sink->over_limit = true;
    return 0;  // makes libcurl stop with a write error
  }
  // A failed write also returns 0 but leaves over_limit false, so it is reported as libcurl's own
  // write error.
  if (std::fwrite(data, 1, n, sink->file) != n) return 0;
  sink->written += n;
  return n;
}

}  // namespace

void network_start() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

void network_stop() {
  curl_global_cleanup();
}

HttpResult http_get_to_file(const std::string& address, const std::string& path,
                            const HttpLimits& limits, const BodyCheck& accept) {
  HttpResult result;
  if (address.empty()) {
    result.error = "no address";
    return result;
  }
  AtomicFileWriter out(path, 0644, AtomicFileWriter::Durability::Unsynced);
  if (out.file() == nullptr) {
    result.error = "cannot write beside " + path;
    return result;
  }
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.error = "the transfer library cannot start";
    return result;
  }
  char error_text[CURL_ERROR_SIZE] = "";
  Sink sink{out.file(), 0, limits.max_body_bytes};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_timeout_s);
  // For example, total 300 s gives 300000 ms, and a time_left_ms of 45000 is smaller, so it wins.
  // With both at 0 the timeout stays 0, which libcurl takes as no limit.
  long timeout_ms = limits.total_timeout_s > 0 ? limits.total_timeout_s * 1000 : 0;
  if (limits.time_left_ms > 0 && (timeout_ms == 0 || limits.time_left_ms < timeout_ms))
    timeout_ms = limits.time_left_ms;
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  // Lets libcurl refuse a body whose announced length is over the cap before any of it is written.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A name lookup still running when the time is up is left to end on its own thread: libcurl
  // would otherwise wait for it, as long as the system's resolver likes, past every limit here.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  const std::string user_agent = std::string("Brinkmoor/") + kProgramVersion;
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  // An empty string makes libcurl offer every encoding it supports and decode the body, so the
  // limit counts decoded bytes.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Stays CURLE_FAILED_INIT when no multi handle can be made, and is then reported through the
  // generic branch.
  CURLcode rc = CURLE_FAILED_INIT;
  if (CURLM* multi = curl_multi_init()) {
    rc = run_transfer(multi, curl, limits.while_waiting);
    curl_multi_cleanup(multi);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  result.bytes = sink.written;

  const bool http_status_ok = result.status >= 200 && result.status <= 299;
  // The size check comes first because stopping in write_body also sets rc to a write error, which
  // would otherwise be reported as that.
  if (sink.over_limit || rc == CURLE_FILESIZE_EXCEEDED) {
    result.error = "the body is larger than " + std::to_string(limits.max_body_bytes) + " bytes";
  } else if (rc == CURLE_HTTP_RETURNED_ERROR || (rc == CURLE_OK && !http_status_ok)) {
    result.error = "HTTP " + std::to_string(result.status);
  } else if (rc != CURLE_OK) {
    result.error = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
  } else if (accept && std::fflush(out.file()) != 0) {
    result.error = "cannot write beside " + path;
  } else if (accept && !accept(out.temp_path())) {
    result.refused = true;
    result.error = "the body was turned down";
  } else if (!out.commit()) {
    result.error = "cannot replace " + path;
  } else {
    result.ok = true;
  }
  return result;
}

}  // namespace brinkmoor
