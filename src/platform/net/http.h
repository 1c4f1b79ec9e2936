#pragma once
// HTTP downloads into files, over libcurl.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace brinkmoor {

// The largest body a download takes unless told otherwise.
inline constexpr size_t kMaxHttpBodyBytes = 16u * 1024u * 1024u;

struct HttpLimits {
  long connect_timeout_s = 15;
  // A transfer slower than one byte a second for this long counts as stalled and fails.
  long stall_timeout_s = 30;
  // A whole download may take at most this long.
  long total_timeout_s = 300;
  size_t max_body_bytes = kMaxHttpBodyBytes;
  long max_redirects = 5;
  // When above 0, the download must also end within this many milliseconds: what is left of a
  // time that several downloads share.
  long time_left_ms = 0;
  // When set, called on the calling thread while the download waits for the server, every few
  // hundredths of a second: a window paints through it (Ui::keep_painting). The download stays
  // on the thread.
  std::function<void()> while_waiting = nullptr;
};

// Brings the network layer up and down (once per process, around all other calls).
void network_start();
void network_stop();

// Whether a complete body, lying in body_file, may replace the target.
using BodyCheck = std::function<bool(const std::string& body_file)>;

// What a download did, for a caller that tells its user more than success or failure.
struct HttpResult {
  // The body has taken the file's place.
  bool ok = false;
  // The status of the last answer (after redirects); 0 when no answer came.
  long status = 0;
  // Body bytes received.
  uint64_t bytes = 0;
  // A complete 2xx body that the caller's check turned down.
  bool refused = false;
  // Why it failed, in a few words: the transfer library's message ("Could not resolve host:
  // ..."), "HTTP 404", the limit that was passed. Empty on success.
  std::string error;

  explicit operator bool() const { return ok; }
};

// GETs the address into the file. Succeeds only for a complete 2xx body within the limits
// (redirects followed, to https too) that accept, when given, takes. On failure the file is
// left exactly as it was: the body goes into a temporary file beside it, renamed over it only on
// success.
HttpResult http_get_to_file(const std::string& address, const std::string& path,
                            const HttpLimits& limits = {}, const BodyCheck& accept = {});

}  // namespace brinkmoor
