#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "platform/ui/memory_ui.h"
#include "shell/gadgets.h"
#include "stats/stats.h"
#include "support/recording_log.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

// Keeps every text the status line is given, in order (MemoryUi itself keeps only the last).
class StatusRecordingUi : public MemoryUi {
 public:
  void set_text(int gadget, const std::string& text) override {
    if (gadget == StatusText) statuses.push_back(text);
    MemoryUi::set_text(gadget, text);
  }
  std::vector<std::string> statuses;
};

const std::string kOldPage =
    "<div class=\"profile-hdr\">Profil wampira Cached </div>\r\n"
    "<tr><td><b>PUNKTY</b></td><td>111</td></tr>\r\n";
const std::string kNewPage =
    "<div class=\"profile-hdr\">Profil wampira Fresh </div>\r\n"
    "<tr><td><b>PUNKTY</b></td><td>222</td></tr>\r\n";
const std::string kSc2Page =
    "<h2><a href=\"/sc2/en/profile/42/1/Tester/\">Tester</a></h2>\r\n<h3>3600</h3>\r\n";

using Texts = std::vector<std::string>;

const char* const kLocalhost = "BRINKMOOR_TEST_HOST=127.0.0.1";

class FetchStats : public ::testing::Test {
 protected:
  void SetUp() override {
    work.mkdir("dane");
    site.write("showmsg.php", kNewPage);
    site.write("sc2/en/profile/42/1/Tester/index.html", kSc2Page);
    fetcher.ui = &ui;
    fetcher.folder = WorkFolder(work.dir());
    fetcher.pause_ms = [this](int ms) { pauses.push_back(ms); };
    fetcher.servers.http.stall_timeout_s = 1;
    fetcher.servers.http.connect_timeout_s = 5;
    if (!server.ok()) GTEST_SKIP() << server.reason();
    serve_under("");
  }

  // Points both games' domains at the loopback server; a path prefix selects one of the
  // server's special behaviours for every address built from them.
  void serve_under(const std::string& prefix) { serve_at(server.port(), prefix); }
  void serve_at(int port, const std::string& prefix) {
    const std::string domain = "localhost:" + std::to_string(port) + prefix;
    fetcher.servers.bw_domain = domain;
    fetcher.servers.sc2_domain = domain;
  }

  // A cache file of the given age in seconds.
  void cache(const std::string& name, const std::string& bytes, int64_t age) {
    work.write("dane/" + name, bytes);
    ASSERT_TRUE(set_file_mtime(work.file("dane/" + name), now_seconds() - age));
  }

  std::vector<std::string> cache_folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(work.path() / "dane"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir work;
  test::TempDir site;
  // On 127.0.0.1, not an address of its own: a profile address puts the game server's name in
  // front of the domain ("r7.localhost"), which a name allows and an address does not, and the
  // network library resolves "*.localhost" to 127.0.0.1 without asking DNS. A free port on
  // 127.0.0.1 is never in use.
  test::ServerProcess server{"http_server.py", {test::host_path(site.path())}, {kLocalhost}};
  StatusRecordingUi ui;
  StatsFetcher fetcher;
  PlayerStats stats;
  std::vector<int> pauses;
};

TEST_F(FetchStats, FreshCacheFileIsNotDownloaded) {
  cache("bw_r7_12.html", kOldPage, 14000);
  fetch_stats(fetcher, stats, "bw", "r7", 12, "");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(ui.statuses, Texts({kStatsDownloaded}));
  EXPECT_EQ(stats.id, 12);
  EXPECT_EQ(stats.nick, "Cached");
  EXPECT_EQ(stats.points, 111);
  EXPECT_TRUE(pauses.empty());
}

TEST_F(FetchStats, CacheFileFromTheFutureIsNotDownloaded) {
  cache("bw_r7_12.html", kOldPage, -7200);
  fetch_stats(fetcher, stats, "bw", "r7", 12, "");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(stats.points, 111);
}

TEST_F(FetchStats, StaleCacheFileIsDownloadedAndParsed) {
  cache("bw_r7_12.html", kOldPage, 14401);
  fetch_stats(fetcher, stats, "bw", "r7", 12, "");
  EXPECT_EQ(server.requests(), Texts({"GET /showmsg.php?a=profile&uid=12"}));
  EXPECT_EQ(work.read("dane/bw_r7_12.html"), kNewPage);
  EXPECT_EQ(ui.statuses, Texts({kStatsDownloadStart, kStatsDownloaded}));
  EXPECT_EQ(stats.nick, "Fresh");
  EXPECT_EQ(stats.points, 222);
  EXPECT_TRUE(pauses.empty());
  // The download renews the file's time.
  EXPECT_GE(file_mtime(work.file("dane/bw_r7_12.html")), now_seconds() - 60);
  EXPECT_EQ(cache_folder(), Texts({"bw_r7_12.html"}));
}

// A download clears what a killed run left of its own page, and nothing of another page.
TEST_F(FetchStats, DownloadRemovesTheLeftoversOfItsOwnPage) {
  cache("bw_r7_12.html", kOldPage, 14401);
  // Process ids stay below 2^22 on Linux: no process has this one.
  cache("bw_r7_12.html.tmp-999999999-Ab3xYz", "half a page", 60);
  cache("bw_r7_13.html.tmp-999999999-Ab3xYz", "another page's", 60);
  cache("bw_r7_12.html.tmp-999999999-backup.txt", "the user's", 60);
  fetch_stats(fetcher, stats, "bw", "r7", 12, "");
  EXPECT_EQ(stats.points, 222);
  EXPECT_EQ(cache_folder(), Texts({"bw_r7_12.html", "bw_r7_12.html.tmp-999999999-backup.txt",
                                   "bw_r7_13.html.tmp-999999999-Ab3xYz"}));
}

TEST_F(FetchStats, SamePlayerTwiceInOneRunLoadsThePageOnce) {
  fetch_stats(fetcher, stats, "bw", "r7", 12, "");
  fetch_stats(fetcher, stats, "bw", "r7", 12, "");
  EXPECT_EQ(server.requests(), Texts({"GET /showmsg.php?a=profile&uid=12"}));
  EXPECT_EQ(ui.statuses, Texts({kStatsDownloadStart, kStatsDownloaded, kStatsDownloaded}));
  EXPECT_EQ(stats.points, 222);
}

TEST_F(FetchStats, NegativeIdInAddressAndFileName) {
  fetch_stats(fetcher, stats, "bw", "s2", -5, "");
  EXPECT_EQ(server.requests(), Texts({"GET /showmsg.php?a=profile&uid=-5"}));
  EXPECT_EQ(cache_folder(), Texts({"bw_s2_-5.html"}));
  EXPECT_EQ(stats.id, -5);
}

TEST_F(FetchStats, StarCraftProfile) {
  stats.clan = "kept";
  fetch_stats(fetcher, stats, "sc2", "eu", 42, "Tester");
  EXPECT_EQ(server.requests(), Texts({"GET /sc2/en/profile/42/1/Tester/"}));
  EXPECT_EQ(work.read("dane/sc2_eu_42.html"), kSc2Page);
  EXPECT_EQ(stats.nick, "Tester");
  EXPECT_EQ(stats.points, 3600);
  EXPECT_EQ(stats.clan, "kept");
  EXPECT_EQ(ui.statuses, Texts({kStatsDownloadStart, kStatsDownloaded}));
}

// The name is one segment of the path whatever it holds, and the cache file never names it.
TEST_F(FetchStats, Sc2NameIsOneSegmentOfTheAddressAndNoPartOfTheFileName) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/../../x", "GET /sc2/en/profile/42/1/a%2F..%2F..%2Fx/"},
      {"a?x#y", "GET /sc2/en/profile/42/1/a%3Fx%23y/"},
      {"..", "GET /sc2/en/profile/42/1/%2E%2E/"},
      {"Tester\r\nX-Injected: 1", "GET /sc2/en/profile/42/1/Tester%0D%0AX-Injected%3A%201/"},
      {"Gracz \xbf\xf3\xb3w", "GET /sc2/en/profile/42/1/Gracz%20%BF%F3%B3w/"},
  };
  size_t asked = 0;
  for (const auto& [name, request] : cases) {
    SCOPED_TRACE(name);
    stats = PlayerStats{};
    fetch_stats(fetcher, stats, "sc2", "eu", 42, name);
    const Texts requests = server.requests();
    ASSERT_EQ(requests.size(), ++asked);
    EXPECT_EQ(requests.back(), request);
    EXPECT_EQ(stats.nick, name);
  }
  // Served under its encoded name, the page lands in the one file of game, server and id.
  const std::string page = "<h2><a href=\"x\">a/b</a></h2>\r\n<h3>3600</h3>\r\n";
  site.write("sc2/en/profile/42/1/a/b/index.html", page);
  fetch_stats(fetcher, stats, "sc2", "eu", 42, "a/b");
  EXPECT_EQ(server.requests().back(), "GET /sc2/en/profile/42/1/a%2Fb/");
  EXPECT_EQ(cache_folder(), Texts({"sc2_eu_42.html"}));
  EXPECT_EQ(work.read("dane/sc2_eu_42.html"), page);
  EXPECT_EQ(stats.points, 3600);
}

// A download that succeeds with a page holding none of its game's markers (maintenance, a login
// page, a new layout) fails like any other: the good cached page stays, with its time, so the
// next run tries again.
TEST_F(FetchStats, PageWithoutItsGamesMarkersIsAFailedDownload) {
  const struct {
    const char* what;
    std::string game;
    std::string name;
    std::string served;
  } cases[] = {
      {"maintenance page", "bw", "", "<html><body><b>Przerwa techniczna</b></body></html>\r\n"},
      {"empty page", "bw", "", ""},
      {"the other game's page", "bw", "", kSc2Page},
      {"login page", "sc2", "Tester",
       "<html><h2><a href=\"/login\">Log in</a></h2><span>Battle.net</span></html>\r\n"},
      {"another player's page", "sc2", "Tester",
       "<h2><a href=\"x\">Other</a></h2>\r\n<h3>99</h3>\r\n"},
  };
  const std::string old_sc2 = "<h2><a href=\"x\">Tester</a></h2>\r\n<h3>1234</h3>\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool bw = c.game == "bw";
    const std::string cached = bw ? "bw_r7_12.html" : "sc2_eu_42.html";
    const std::string old_page = bw ? kOldPage : old_sc2;
    site.write(bw ? "showmsg.php" : "sc2/en/profile/42/1/Tester/index.html", c.served);
    const int64_t old_time = now_seconds() - 20000;
    work.write("dane/" + cached, old_page);
    ASSERT_TRUE(set_file_mtime(work.file("dane/" + cached), old_time));
    ui.statuses.clear();
    pauses.clear();
    stats = PlayerStats{};

    const size_t asked = server.requests(0).size();
    fetch_stats(fetcher, stats, c.game, bw ? "r7" : "eu", bw ? 12 : 42, c.name);

    EXPECT_EQ(server.requests().size(), asked + 1);
    EXPECT_EQ(work.read("dane/" + cached), old_page);
    EXPECT_EQ(file_mtime(work.file("dane/" + cached)), old_time);
    EXPECT_EQ(ui.statuses, Texts({kStatsDownloadStart, kStatsDownloadError, kStatsDownloaded}));
    EXPECT_EQ(pauses, std::vector<int>({500}));
    EXPECT_EQ(stats.points, bw ? 111 : 1234);  // the old page is parsed
    std::filesystem::remove(work.file("dane/" + cached));
    EXPECT_TRUE(cache_folder().empty()) << "no temporary file left behind";
  }

  // Without a cached page the page that is no profile is not kept either.
  site.write("showmsg.php", "<html>Przerwa techniczna</html>");
  fetch_stats(fetcher, stats, "bw", "r7", 12, "");
  EXPECT_TRUE(cache_folder().empty());
}

// Downloads that never finish: each gives up at its own limit, and together with the pauses
// after them they get the generation's time, after which the tags that would download count as
// failed downloads at once. The test shortens both times (a second and two); the program's are
// 60 s and 120 s.
TEST_F(FetchStats, SlowDownloadsShareTheGenerationsTime) {
  serve_under("/__drip");
  fetcher.servers.http.total_timeout_s = 1;
  fetcher.budget = std::make_shared<DownloadBudget>(std::chrono::milliseconds(2000));
  for (const int id : {1, 2, 3}) cache("bw_r7_" + std::to_string(id) + ".html", kOldPage, 20000);
  cache("bw_r7_4.html", kNewPage, 60);

  struct Step {
    int id;
    Texts statuses;
    std::vector<int> pauses;
  };
  const Step steps[] = {
      // Stopped by its own limit after one second, then the pause: half a second is left.
      {1, {kStatsDownloadStart, kStatsDownloadError, kStatsDownloaded}, {500}},
      // Stopped by what is left, which leaves no time to pause.
      {2, {kStatsDownloadStart, kStatsDownloadError, kStatsDownloaded}, {}},
      // Nothing is left: not asked for, no pause.
      {3, {kStatsDownloadError, kStatsDownloaded}, {}},
      // A fresh cached page needs no time.
      {4, {kStatsDownloaded}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id);
    ui.statuses.clear();
    pauses.clear();
    stats = PlayerStats{};
    fetch_stats(fetcher, stats, "bw", "r7", step.id, "");
    EXPECT_EQ(ui.statuses, step.statuses);
    EXPECT_EQ(pauses, step.pauses);
    EXPECT_EQ(stats.id, step.id);
    EXPECT_EQ(stats.points, step.id == 4 ? 222 : 111);
  }
  EXPECT_EQ(server.requests(), Texts({"GET /__drip/showmsg.php?a=profile&uid=1",
                                      "GET /__drip/showmsg.php?a=profile&uid=2"}));
  EXPECT_TRUE(fetcher.budget->spent());
  EXPECT_EQ(cache_folder(),
            Texts({"bw_r7_1.html", "bw_r7_2.html", "bw_r7_3.html", "bw_r7_4.html"}));
}

// A script of many tags that all fail: the pauses after the failures come out of the
// generation's download time as the transfers do, so the whole script takes no longer than that
// time. Once it is spent, the remaining tags fail at once: nothing is asked for, and no pause.
TEST_F(FetchStats, FailingTagsEndWithinTheGenerationsTime) {
  using std::chrono::milliseconds;
  int dead_port = 0;
  {
    test::ServerProcess gone("http_server.py", {test::host_path(site.path())}, {kLocalhost});
    if (!gone.ok()) GTEST_SKIP() << gone.reason();
    dead_port = gone.port();
  }
  struct Case {
    const char* what;
    std::string server;  // the tags' server label
    int port;
    std::string prefix;
    milliseconds budget;
    // Without a transfer the pauses alone spend the time, exactly so.
    std::vector<int> exact_pauses;
  };
  const std::vector<int> program_pauses(kGenerationDownloadBudget / kFailedFetchPause, 500);
  const Case cases[] = {
      {"unsafe server label, the program's time", "../r7", server.port(), "",
       kGenerationDownloadBudget, program_pauses},
      {"unsafe server label, the last pause cut short",
       "../r7",
       server.port(),
       "",
       milliseconds(1200),
       {500, 500, 200}},
      {"not found", "r7", server.port(), "/__status/404", milliseconds(1200), {}},
      {"refused connection", "r7", dead_port, "", milliseconds(1200), {}},
  };
  constexpr int kTags = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve_at(c.port, c.prefix);
    fetcher.budget = std::make_shared<DownloadBudget>(c.budget);
    pauses.clear();
    const size_t asked_before = server.requests(0).size();
    int tags_that_waited = 0;
    for (int tag = 1; tag <= kTags; ++tag) {
      const size_t paused = pauses.size();
      stats = PlayerStats{};
      fetch_stats(fetcher, stats, "bw", c.server, tag, "");
      EXPECT_EQ(stats.id, tag);
      if (pauses.size() == paused) continue;
      ++tags_that_waited;
      EXPECT_EQ(tags_that_waited, tag) << "a tag paused after one that found no time left";
    }
    int paused_ms = 0;
    for (const int ms : pauses) {
      EXPECT_GT(ms, 0);
      EXPECT_LE(ms, 500);
      paused_ms += ms;
    }
    EXPECT_LE(paused_ms, c.budget.count());
    EXPECT_TRUE(fetcher.budget->spent());
    if (!c.exact_pauses.empty()) {
      EXPECT_EQ(pauses, c.exact_pauses);
    }
    // Only the tags before the time ran out asked the server, each once (the last of them
    // without a pause when its own transfer spent what was left).
    const size_t asked = server.requests().size() - asked_before;
    if (c.server == "r7" && c.port == server.port()) {
      EXPECT_GE(asked, pauses.size());
      EXPECT_LE(asked, pauses.size() + 1);
      EXPECT_LE(asked, static_cast<size_t>(c.budget / kFailedFetchPause) + 1);
    } else {
      EXPECT_EQ(asked, 0u);
    }
  }
}

TEST_F(FetchStats, FailedDownloadsKeepTheOldCacheFile) {
  int dead_port = 0;
  {
    // Nothing listens on this server's port once it is gone.
    test::ServerProcess gone("http_server.py", {test::host_path(site.path())}, {kLocalhost});
    if (!gone.ok()) GTEST_SKIP() << gone.reason();
    dead_port = gone.port();
  }

  struct Case {
    const char* what;
    int port;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"not found", server.port(), "/__status/404"},
      {"server error", server.port(), "/__status/500"},
      {"refused connection", dead_port, ""},
      {"stall after the headers", server.port(), "/__stall"},
      {"no answer at all", server.port(), "/__hang"},
      {"body cut short", server.port(), "/__short"},
      {"body over 16 MiB", server.port(), "/__big"},
      {"too many redirects", server.port(), "/__hops/6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t old_time = now_seconds() - 20000;
    work.write("dane/bw_r7_12.html", kOldPage);
    ASSERT_TRUE(set_file_mtime(work.file("dane/bw_r7_12.html"), old_time));
    ui.statuses.clear();
    pauses.clear();
    stats = PlayerStats{};
    serve_at(c.port, c.prefix);

    const int paints_before = ui.keep_painting_calls();
    fetch_stats(fetcher, stats, "bw", "r7", 12, "");

    // The window keeps painting while a server keeps the download waiting.
    if (c.prefix == "/__hang" || c.prefix == "/__stall") {
      EXPECT_GT(ui.keep_painting_calls(), paints_before);
    }
    EXPECT_EQ(work.read("dane/bw_r7_12.html"), kOldPage);
    EXPECT_EQ(file_mtime(work.file("dane/bw_r7_12.html")), old_time);
    EXPECT_EQ(cache_folder(), Texts({"bw_r7_12.html"}));  // no temporary file left behind
    EXPECT_EQ(ui.statuses, Texts({kStatsDownloadStart, kStatsDownloadError, kStatsDownloaded}));
    EXPECT_EQ(pauses, std::vector<int>({500}));
    EXPECT_EQ(stats.id, 12);
    EXPECT_EQ(stats.points, 111);  // the old page is parsed
  }
}

TEST_F(FetchStats, FailedDownloadWithoutCacheFile) {
  serve_under("/__status/404");
  fetch_stats(fetcher, stats, "bw", "r7", 12, "");
  EXPECT_EQ(ui.statuses,
            Texts({kStatsDownloadStart, kStatsDownloadError, kStatsDownloaded, kStatsUnreadable}));
  EXPECT_TRUE(cache_folder().empty());

  ui.statuses.clear();
  fetch_stats(fetcher, stats, "sc2", "eu", 42, "Nobody");
  EXPECT_EQ(ui.statuses,
            Texts({kStatsDownloadStart, kStatsDownloadError, kStatsDownloaded, kStatsUnreadable}));
  EXPECT_EQ(stats.nick, "Nobody");
}

// A fresh cached page that cannot be opened (here one over the size limit) is reported as an
// unreadable page, and nothing is downloaded.
TEST_F(FetchStats, CachedPageOverTheLimitIsUnreadable) {
  cache("bw_r7_12.html", kOldPage, 100);
  std::filesystem::resize_file(work.file("dane/bw_r7_12.html"), kMaxPageFileBytes + 1);
  ASSERT_TRUE(set_file_mtime(work.file("dane/bw_r7_12.html"), now_seconds() - 100));
  fetch_stats(fetcher, stats, "bw", "r7", 12, "");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(ui.statuses, Texts({kStatsDownloaded, kStatsUnreadable}));
  EXPECT_EQ(stats.id, 12);
  EXPECT_EQ(stats.points, 0);
}

TEST_F(FetchStats, MissingCacheFolder) {
  std::filesystem::remove(work.path() / "dane");
  fetch_stats(fetcher, stats, "bw", "r7", 12, "");
  EXPECT_EQ(ui.statuses,
            Texts({kStatsDownloadStart, kStatsDownloadError, kStatsDownloaded, kStatsUnreadable}));
  EXPECT_FALSE(std::filesystem::exists(work.path() / "dane"));
}

TEST_F(FetchStats, OtherGameCode) {
  stats.nick = "kept";
  fetch_stats(fetcher, stats, "wow", "eu", 3, "X");
  // The empty address cannot be loaded; no parser runs.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(ui.statuses, Texts({kStatsDownloadStart, kStatsDownloadError, kStatsDownloaded}));
  EXPECT_EQ(pauses, std::vector<int>({500}));
  EXPECT_EQ(stats.id, 3);
  EXPECT_EQ(stats.nick, "kept");
}

TEST_F(FetchStats, UnsafeGameCodeOrServerLabelActsAsFailedDownload) {
  // A page that a path escaping "dane/" would reach.
  work.write("bw_r7_12.html", kOldPage);
  struct Case {
    std::string game, server;
  };
  const std::vector<Case> cases = {
      {"bw", "../r7"},
      {"bw", ".."},
      {"bw", "a..b"},
      {"bw", "r7/.."},
      {"bw", ""},
      {"bw", "r 7"},
      {"bw", "r7:80"},
      {"bw", "r7@x"},
      {"../bw", "r7"},
      {"b/w", "r7"},
      {"sc2", "eu#"},
      {"sc2", "eu\\x"},
      {"bw", std::string("r7\0", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game + " " + c.server);
    ui.statuses.clear();
    pauses.clear();
    stats = PlayerStats{};
    stats.nick = "kept";
    fetch_stats(fetcher, stats, c.game, c.server, 12, "Tester");
    EXPECT_EQ(ui.statuses, Texts({kStatsDownloadError, kStatsDownloaded}));
    EXPECT_EQ(pauses, std::vector<int>({500}));
    EXPECT_EQ(stats.id, 12);
    EXPECT_EQ(stats.nick, "kept");
    EXPECT_EQ(stats.points, 0);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(cache_folder().empty());
  EXPECT_EQ(work.read("bw_r7_12.html"), kOldPage);
}

// The one line each fetch gives the log of a run without a display: what was asked for, where,
// and where the page that is read came from. What came from the cache or was downloaded goes
// to standard output, a failure to standard error.
TEST_F(FetchStats, LogTellsWhereEachPageCameFrom) {
  test::RecordingLog log;
  fetcher.log = &log;
  int dead_port = 0;
  {
    test::ServerProcess gone("http_server.py", {test::host_path(site.path())}, {kLocalhost});
    if (!gone.ok()) GTEST_SKIP() << gone.reason();
    dead_port = gone.port();
  }
  const std::string port = std::to_string(server.port());
  const std::string bw12 = "getstat game bw, server r7, id 12: http://r7.localhost:" + port;
  const std::string page = "/showmsg.php?a=profile&uid=12: ";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string game, server;
    int id;
    std::string name;
    std::string line;  // the whole line, or its start when prefix_only
    bool prefix_only = false;
  };
  const std::string no_profile = "<html>Przerwa techniczna</html>";
  const Case cases[] = {
      {"fresh cache", [&] { cache("bw_r7_12.html", kOldPage, 3700); }, "bw", "r7", 12, "",
       "out: " + bw12 + page + "page from the cache, 1 h 01 min old"},
      {"downloaded", [&] { cache("bw_r7_12.html", kOldPage, 14401); }, "bw", "r7", 12, "",
       "out: " + bw12 + page + "downloaded, HTTP 200, " + std::to_string(kNewPage.size()) +
           " bytes"},
      {"HTTP error",
       [&] {
         cache("bw_r7_12.html", kOldPage, 20000);
         serve_under("/__status/404");
       },
       "bw", "r7", 12, "",
       "err: " + bw12 + "/__status/404" + page +
           "download failed: HTTP 404; the cached page, 5 h 33 min old, is read instead"},
      {"no profile page",
       [&] {
         serve_under("");
         std::filesystem::remove(work.file("dane/bw_r7_12.html"));
         site.write("showmsg.php", no_profile);
       },
       "bw", "r7", 12, "",
       "err: " + bw12 + page + "download failed: HTTP 200, " + std::to_string(no_profile.size()) +
           " bytes, but no profile page (it holds none of the markers of a bw profile); no cached "
           "page to read instead"},
      {"refused connection", [&] { serve_at(dead_port, ""); }, "sc2", "eu", 42, "Tester",
       "err: getstat game sc2, server eu, id 42: http://eu.localhost:" + std::to_string(dead_port) +
           "/sc2/en/profile/42/1/Tester/: download failed: Failed to connect to eu.localhost",
       true},
      {"unsafe server label", [] {}, "bw", "../r7", 12, "",
       "err: getstat game bw, server ../r7, id 12: not downloaded: a game code or server label "
       "may hold only letters, digits, \".\" and \"_\""},
      {"other game code", [] {}, "wow", "eu", 3, "X",
       "err: getstat game wow, server eu, id 3: no address for this game code: download failed: "
       "no address; no cached page to read instead"},
      // Last: the generation's time stays spent.
      {"download time spent",
       [&] {
         serve_under("");
         fetcher.budget = std::make_shared<DownloadBudget>(std::chrono::milliseconds(0));
       },
       "bw", "r7", 13, "",
       "err: getstat game bw, server r7, id 13: http://r7.localhost:" + port +
           "/showmsg.php?a=profile&uid=13: not downloaded: the download time of this signature "
           "(120 s for all its pages) is spent; no cached page to read instead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    log.lines.clear();
    fetch_stats(fetcher, stats, c.game, c.server, c.id, c.name);
    ASSERT_EQ(log.lines.size(), 1u);
    if (c.prefix_only) {
      EXPECT_EQ(log.lines[0].substr(0, c.line.size()), c.line) << log.lines[0];
    } else {
      EXPECT_EQ(log.lines[0], c.line);
    }
  }
}

}  // namespace
}  // namespace brinkmoor
