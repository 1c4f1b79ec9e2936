#include "platform/net/curl_transfer.h"

#include <algorithm>
#include <chrono>

namespace brinkmoor {
namespace {

// The longest single wait for the network; libcurl's own timers (the limits) cut it shorter.
constexpr int kMaxWaitMs = 1000;

// True when libcurl has a socket it wants to be woken for. (curl.h brings fd_set on every system.)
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

}  // namespace

// As curl_easy_perform, but without its stall: curl_easy_perform sleeps a whole second when
// libcurl offers no socket to wait on, and libcurl (7.88) offers none for one pass when the
// reply to EPSV or PASV comes at once, just before it opens the data connection. On loopback
// about one FTP upload in ten waited that second. Here libcurl runs again at once when it has
// nothing to wait on; should that last (a state that only a timer ends), it is woken every
// millisecond rather than left to spin.
CURLcode run_transfer(CURLM* multi, CURL* curl, const std::function<void()>& while_waiting) {
  using Clock = std::chrono::steady_clock;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_FAILED_INIT;
  int passes_without_socket = 0;
  const auto interval = std::chrono::milliseconds(kWhileWaitingIntervalMs);
  // The first pass hands the thread over at once: a window that was just shown paints before
  // the first wait.
  Clock::time_point last_call = Clock::now() - interval;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
    if (while_waiting && Clock::now() - last_call >= interval) {
      while_waiting();
      last_call = Clock::now();
    }
    if (has_socket_to_watch(multi)) {
      passes_without_socket = 0;
    } else if (passes_without_socket++ == 0) {
      continue;
    }
    int wait_ms = passes_without_socket > 0 ? 1 : kMaxWaitMs;
    if (while_waiting) wait_ms = std::min(wait_ms, kWhileWaitingIntervalMs);
    if (curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) break;
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left))
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) result = message->data.result;
  curl_multi_remove_handle(multi, curl);
  return result;
}

}  // namespace brinkmoor
