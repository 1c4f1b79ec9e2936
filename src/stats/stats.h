#pragma once
// Player statistics: the profile page cache and the two page scrapers.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net/http.h"
#include "shell/work_folder.h"

namespace brinkmoor {
class Ui;
class RunLog;

// The figures of the player whose profile page was fetched last; zero and empty at start,
// never cleared.
struct PlayerStats {
  int32_t id = 0;
  std::string nick;
  int32_t points = 0;
  std::string race;
  int32_t ranking = 0;
  std::string clan;
  std::array<int32_t, 8> arena{};
  std::array<int32_t, 20> fights{};
};

// A profile page download gives up after this long: a server that drips its page must not hold
// the run (an unattended one above all) for the transfer library's own patience.
inline constexpr long kProfileDownloadTimeoutS = 60;
// All profile downloads of one generation together may take this long, the pauses after failed
// fetches included; the "getstat" tags that would download after it count as failed downloads
// at once, without a pause.
inline constexpr std::chrono::milliseconds kGenerationDownloadBudget{120000};
// The pause after a failed fetch (cut to what is left of the generation's download time).
inline constexpr std::chrono::milliseconds kFailedFetchPause{500};

inline HttpLimits profile_http_limits() {
  HttpLimits limits;
  limits.total_timeout_s = kProfileDownloadTimeoutS;
  return limits;
}

// The servers the profile pages come from and the time their downloads may take. Tests point
// them at loopback servers and shorten the times; the program's own are the defaults here.
struct ProfileServers {
  std::string bw_domain = "bloodwars.interia.pl";
  std::string sc2_domain = "battle.net";
  HttpLimits http = profile_http_limits();
  std::chrono::milliseconds download_budget = kGenerationDownloadBudget;
};

// The download time that the "getstat" tags of one generation share: their transfers and the
// pauses after their failures.
class DownloadBudget {
 public:
  explicit DownloadBudget(std::chrono::milliseconds total) : left_(total) {}
  std::chrono::milliseconds left() const { return left_; }
  bool spent() const { return left_.count() <= 0; }
  void spend(std::chrono::steady_clock::duration time) {
    left_ -= std::chrono::ceil<std::chrono::milliseconds>(time);
  }

 private:
  std::chrono::milliseconds left_;
};

// Everything a fetch works with besides the record it fills.
struct StatsFetcher {
  Ui* ui = nullptr;  // its status line shows the fetch's progress
  WorkFolder folder;
  ProfileServers servers;
  // The pause after a failed fetch, given its milliseconds; sleep_ms when unset (tests replace
  // it).
  std::function<void(int milliseconds)> pause_ms;
  // What is left of the generation's download time; copies of a fetcher share it. A new fetcher
  // starts with all of servers.download_budget, and the program makes one for each generation.
  std::shared_ptr<DownloadBudget> budget =
      std::make_shared<DownloadBudget>(servers.download_budget);
  // Gets one line per fetch: the game, server, id and address, and whether the page came from
  // the cache, was downloaded, or why the download failed. Null: nobody reads such lines.
  RunLog* log = nullptr;
};

// A cached profile page older than this many seconds is loaded again.
inline constexpr int64_t kCacheMaxAge = 14400;

// Status line texts of a fetch.
inline constexpr const char* kStatsDownloadStart = "Stats file downloading - start.";
inline constexpr const char* kStatsDownloadError = "Stats file download error!";
inline constexpr const char* kStatsDownloaded = "Stats file downloaded correctly.";
inline constexpr const char* kStatsUnreadable = "Unable to read stats file.";

// Finds the anchor, then the start marker from the anchor's last character on, takes a window of
// (max_length mod 256) characters behind the start marker and returns the part of it before the
// first end marker. Missing markers never fail: they give the empty text or a window counted from
// the beginning of the line.
std::string extract_between(std::string_view text, std::string_view anchor,
                            std::string_view start_marker, std::string_view end_marker,
                            int max_length);

// True for a game code or server label that may become part of a file name and a host name:
// letters, digits, "." and "_" only, and no "..". The empty text passes only when allow_empty.
bool is_safe_stats_label(std::string_view label, bool allow_empty);

// The profile page address of a player; empty for a game code other than "bw" and "sc2".
// The server is inserted as it is (fetch_stats lets only safe labels through). The name is one
// path segment: every byte of it outside the unreserved set (letters, digits, "-", ".", "_",
// "~") is percent-encoded, and so are the dots of "." and "..", which would move up the path.
std::string profile_address(const ProfileServers& servers, const std::string& game,
                            const std::string& server, int32_t id, const std::string& name);

// Whether a cache file modified at file_time (0: no file) must be loaded again at now. The age
// is a signed 32-bit difference, so a file from the future is kept; a missing file is always
// loaded.
bool cache_needs_download(int64_t file_time, int64_t now);

// A cached page is read only when it is a regular file of at most what a download may bring;
// anything else (a folder, a FIFO, a device, a file grown past the limit) counts as a page that
// cannot be opened.
inline constexpr size_t kMaxPageFileBytes = kMaxHttpBodyBytes;

// Reads a cached Bloodwars profile page into the record. False when the file cannot be opened
// (nothing changes then).
bool parse_bloodwars_page(const std::string& path, PlayerStats& stats);

// Reads a cached StarCraft II profile page into the record; name is the player's name, which
// becomes the nick (also when the file cannot be opened) and finds the name heading. False when
// the file cannot be opened.
bool parse_sc2_page(const std::string& path, const std::string& name, PlayerStats& stats);

// The same two readers over a page in memory, line by line by the same rules.
void parse_bloodwars_text(std::string_view page, PlayerStats& stats);
void parse_sc2_text(std::string_view page, const std::string& name, PlayerStats& stats);

// Whether a page holds at least one of the markers by which its game's scraper finds figures
// (stats/markers.h; name: the StarCraft II player's name, whose heading is one of them). A page
// that holds none is no profile page: a maintenance or login page, or a changed layout.
bool holds_profile_markers(std::string_view game, std::string_view name, std::string_view page);

// Fetches (or reuses) the profile page of a player and fills the record from it. A downloaded
// page replaces the cached one only when it holds a marker of its game; otherwise, and when the
// generation's download time is spent, the fetch counts as a failed download: the cached page
// stays with its time, and is parsed. A failed fetch pauses (kFailedFetchPause) while the
// generation's download time lasts, and the pause is spent from it. The fetcher's log gets one
// line on where the page came from.
void fetch_stats(const StatsFetcher& fetcher, PlayerStats& stats, const std::string& game,
                 const std::string& server, int32_t id, const std::string& name);
}  // namespace brinkmoor
