#include "stats/stats.h"

#include <algorithm>
#include <chrono>

#include "platform/files/files.h"
#include "platform/net/http.h"
#include "platform/text/encoding.h"
#include "platform/ui/run_log.h"
#include "shell/gadgets.h"
#include "shell/text.h"
#include "stats/markers.h"

namespace brinkmoor {
namespace {

// The pause after a failed fetch, which lets the error stay on the status line a moment. It is
// part of the generation's download time, as the transfers are: without that, a script of many
// failing tags would wait half a second for each, however many there are. It never runs past what
// is left, and once the time is spent there is none.
void pause_after_failure(const StatsFetcher& fetcher) {
  using std::chrono::milliseconds;
  DownloadBudget* const budget = fetcher.budget.get();
  milliseconds wait = kFailedFetchPause;
  if (budget != nullptr) {
    if (budget->spent()) return;
    wait = std::min(wait, budget->left());
  }
  const auto start = std::chrono::steady_clock::now();
  const int ms = static_cast<int>(wait.count());
  if (fetcher.pause_ms) {
    fetcher.pause_ms(ms);
  } else {
    sleep_ms(ms);
  }
  // What the pause asked for, or what it took when the system let it run longer (a pause that a
  // test replaces takes no time, and still counts).
  if (budget != nullptr)
    budget->spend(std::max<std::chrono::steady_clock::duration>(
        wait, std::chrono::steady_clock::now() - start));
}

bool is_label_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The text as one segment of an address path: it can neither leave its segment ("/", "?", "#")
// nor be taken for a step up or a step nowhere (".." and ".", which are unreserved).
std::string path_segment(std::string_view text) {
  if (text == "." || text == "..") return percent_encode(text, [](unsigned char) { return false; });
  return percent_encode(text, is_unreserved);
}

template <size_t N>
bool holds_any(std::string_view page, const std::array<std::string_view, N>& markers) {
  for (const std::string_view marker : markers) {
    if (page.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

enum class Download { Done, Failed, NoTimeLeft };

struct DownloadOutcome {
  Download kind = Download::Failed;
  HttpResult http;
};

// Downloads a profile page over its cache file, within what is left of the generation's
// download time. A complete page that holds none of its game's markers fails like a broken
// download: it is no profile, and must not take a good cached page's place.
DownloadOutcome download_profile(const StatsFetcher& fetcher, const std::string& address,
                                 const std::string& file, const std::string& game,
                                 const std::string& name) {
  DownloadBudget* const budget = fetcher.budget.get();
  HttpLimits limits = fetcher.servers.http;
  limits.while_waiting = keep_painting_hook(fetcher.ui);
  if (budget != nullptr) {
    if (budget->spent()) return {Download::NoTimeLeft, {}};
    limits.time_left_ms = static_cast<long>(budget->left().count());
  }
  set_status(fetcher.ui, kStatsDownloadStart);
  const BodyCheck is_profile = [&](const std::string& body_file) {
    const std::optional<std::string> page = read_file(body_file, limits.max_body_bytes);
    return page && holds_profile_markers(game, name, *page);
  };
  const auto start = std::chrono::steady_clock::now();
  DownloadOutcome outcome;
  outcome.http = http_get_to_file(address, file, limits, is_profile);
  if (budget != nullptr) budget->spend(std::chrono::steady_clock::now() - start);
  outcome.kind = outcome.http ? Download::Done : Download::Failed;
  return outcome;
}

// "2 h 05 min", "35 min", "12 s": an age as a reader takes it in at a glance.
std::string age_text(int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min";
  if (seconds < 3 * 86400) {
    const int64_t minutes = seconds / 60 % 60;
    return std::to_string(seconds / 3600) + " h " + (minutes < 10 ? "0" : "") +
           std::to_string(minutes) + " min";
  }
  return std::to_string(seconds / 86400) + " days";
}

// How old the cached page is.
std::string cache_age_text(int64_t file_time, int64_t now) {
  if (now < file_time) return "dated in the future";
  return age_text(now - file_time) + " old";
}

// What the parse reads after a fetch that did not download.
std::string instead_text(int64_t file_time, int64_t now) {
  if (file_time == 0) return "no cached page to read instead";
  return "the cached page, " + cache_age_text(file_time, now) + ", is read instead";
}

// Why a download failed, in the terms of the page rather than of the transfer.
std::string download_failure_text(const StatsFetcher& fetcher, const DownloadOutcome& outcome,
                                  const std::string& game) {
  if (outcome.kind == Download::NoTimeLeft)
    return "not downloaded: the download time of this signature (" +
           std::to_string(fetcher.servers.download_budget.count() / 1000) +
           " s for all its pages) is spent";
  const HttpResult& http = outcome.http;
  if (http.refused)
    return "download failed: HTTP " + std::to_string(http.status) + ", " +
           std::to_string(http.bytes) + " bytes, but no profile page (it holds none of the " +
           "markers of a " + game + " profile)";
  return "download failed: " + http.error;
}

}  // namespace

bool holds_profile_markers(std::string_view game, std::string_view name, std::string_view page) {
  if (text_equals(game, "bw")) return holds_any(page, kBloodwarsMarkers);
  if (text_equals(game, "sc2")) {
    return holds_any(page, kSc2Markers) ||
           page.find(sc2_marker::name_heading(name)) != std::string_view::npos;
  }
  return false;
}

bool is_safe_stats_label(std::string_view label, bool allow_empty) {
  if (label.empty()) return allow_empty;
  for (char c : label) {
    if (!is_label_character(c)) return false;
  }
  return label.find("..") == std::string_view::npos;
}

std::string profile_address(const ProfileServers& servers, const std::string& game,
                            const std::string& server, int32_t id, const std::string& name) {
  if (text_equals(game, "bw")) {
    return "http://" + server + "." + servers.bw_domain +
           "/showmsg.php?a=profile&uid=" + format_int(id);
  }
  if (text_equals(game, "sc2")) {
    return "http://" + server + "." + servers.sc2_domain + "/sc2/en/profile/" + format_int(id) +
           "/1/" + path_segment(name) + "/";
  }
  return {};
}

bool cache_needs_download(int64_t file_time, int64_t now) {
  // No file at all: the age would be the whole clock, which a 32-bit difference cannot hold
  // after 2038.
  if (file_time == 0) return true;
  const auto age = static_cast<int32_t>(static_cast<uint32_t>(now - file_time));
  return age > kCacheMaxAge;
}

void fetch_stats(const StatsFetcher& fetcher, PlayerStats& stats, const std::string& game,
                 const std::string& server, int32_t id, const std::string& name) {
  Ui* const ui = fetcher.ui;
  // The tag's arguments as typed (not yet checked) and the address made of them, as typed text
  // is echoed: shortened, without a user part or control characters.
  const std::string subject = "getstat game " + echoed_text(game) + ", server " +
                              echoed_text(server) + ", id " + format_int(id) + ": ";
  // The game code and server label name a file below "dane/" and the host that is asked; one
  // that could leave the folder or the game's domain is treated as a failed download.
  if (!is_safe_stats_label(game, true) || !is_safe_stats_label(server, false)) {
    log_failure(fetcher.log, subject +
                                 "not downloaded: a game code or server label may hold only "
                                 "letters, digits, \".\" and \"_\"");
    set_status(ui, kStatsDownloadError);
    pause_after_failure(fetcher);
    stats.id = id;
    set_status(ui, kStatsDownloaded);
    return;
  }

  const std::string address = profile_address(fetcher.servers, game, server, id, name);
  const std::string file = fetcher.folder.cache_file(game, server, id);
  const std::string about =
      subject + (address.empty() ? "no address for this game code" : echoed_text(address));
  const int64_t file_time = file_mtime(file);
  const int64_t now = now_seconds();
  if (cache_needs_download(file_time, now)) {
    const DownloadOutcome outcome = download_profile(fetcher, address, file, game, name);
    if (outcome.kind == Download::Done) {
      log_info(fetcher.log, about + ": downloaded, HTTP " + std::to_string(outcome.http.status) +
                                ", " + std::to_string(outcome.http.bytes) + " bytes");
    } else {
      log_failure(fetcher.log, about + ": " + download_failure_text(fetcher, outcome, game) + "; " +
                                   instead_text(file_time, now));
      set_status(ui, kStatsDownloadError);
      pause_after_failure(fetcher);
    }
  } else {
    log_info(fetcher.log, about + ": page from the cache, " + cache_age_text(file_time, now));
  }
  stats.id = id;
  // Shown in every case; after a failure the parse below reads whatever the cache still holds.
  set_status(ui, kStatsDownloaded);

  bool read = true;
  if (text_equals(game, "bw")) {
    read = parse_bloodwars_page(file, stats);
  } else if (text_equals(game, "sc2")) {
    read = parse_sc2_page(file, name, stats);
  }
  if (!read) set_status(ui, kStatsUnreadable);
}

}  // namespace brinkmoor
