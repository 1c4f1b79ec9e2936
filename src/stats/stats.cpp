#include "stats/stats.h"

#include "platform/files.h"
#include "platform/http.h"
#include "shell/gadgets.h"
#include "shell/text.h"

namespace brinkmoor {
namespace {

void pause(const StatsFetcher& fetcher, int milliseconds) {
  if (fetcher.pause_ms) {
    fetcher.pause_ms(milliseconds);
  } else {
    sleep_ms(milliseconds);
  }
}

bool is_label_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

}  // namespace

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
           "/1/" + name + "/";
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
  // The game code and server label name a file below "dane/" and the host that is asked; one
  // that could leave the folder or the game's domain is treated as a failed download.
  if (!is_safe_stats_label(game, true) || !is_safe_stats_label(server, false)) {
    set_status(ui, kStatsDownloadError);
    pause(fetcher, 500);
    stats.id = id;
    set_status(ui, kStatsDownloaded);
    return;
  }

  const std::string address = profile_address(fetcher.servers, game, server, id, name);
  const std::string file = fetcher.folder.cache_file(game, server, id);
  if (cache_needs_download(file_mtime(file), now_seconds())) {
    set_status(ui, kStatsDownloadStart);
    if (!http_get_to_file(address, file, fetcher.servers.http)) {
      set_status(ui, kStatsDownloadError);
      pause(fetcher, 500);
    }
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
