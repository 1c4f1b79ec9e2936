#pragma once
// One libcurl transfer run to its end on the calling thread, for the HTTP and FTP layers alone.
#include <curl/curl.h>

#include <functional>

namespace brinkmoor {

// How often, at least, a transfer hands the thread to the caller's hook while it waits.
inline constexpr int kWhileWaitingIntervalMs = 30;

// Runs the easy handle's transfer in the multi handle, as curl_easy_perform would, and gives
// its result. A while_waiting hook is called on this thread every kWhileWaitingIntervalMs or
// so while the transfer waits for the network (and at most that often while data flows), so
// that a window can paint; the transfer itself never leaves this thread.
CURLcode run_transfer(CURLM* multi, CURL* curl, const std::function<void()>& while_waiting = {});

}  // namespace brinkmoor
