#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "shell/work_folder.h"
#include "stats/stats.h"

namespace brinkmoor {
namespace {

TEST(ProfileAddress, ProgramDomainsAndForms) {
  const ProfileServers servers;  // the program's own domains
  EXPECT_EQ(profile_address(servers, "bw", "r7", 12, "ignored"),
            "http://r7.bloodwars.interia.pl/showmsg.php?a=profile&uid=12");
  EXPECT_EQ(profile_address(servers, "sc2", "eu", 3354437, "ClarkeKent"),
            "http://eu.battle.net/sc2/en/profile/3354437/1/ClarkeKent/");
  EXPECT_EQ(profile_address(servers, "bw", "s2", -5, ""),
            "http://s2.bloodwars.interia.pl/showmsg.php?a=profile&uid=-5");
  EXPECT_EQ(profile_address(servers, "sc2", "us", -7, "A"),
            "http://us.battle.net/sc2/en/profile/-7/1/A/");
  // Game codes are compared exactly.
  EXPECT_EQ(profile_address(servers, "BW", "r7", 12, ""), "");
  EXPECT_EQ(profile_address(servers, "sc", "eu", 12, ""), "");
  EXPECT_EQ(profile_address(servers, "", "eu", 12, ""), "");
}

// A StarCraft II player name is one segment of the address path whatever it holds: it can
// neither change the path nor add a query or a fragment.
TEST(ProfileAddress, Sc2NameIsPercentEncoded) {
  const ProfileServers servers;
  const std::string base = "http://eu.battle.net/sc2/en/profile/42/1/";
  const std::pair<std::string, std::string> cases[] = {
      {"Az09-._~", "Az09-._~"},
      {"a/../../x", "a%2F..%2F..%2Fx"},
      {"a?x#y", "a%3Fx%23y"},
      {"Tester\r\nX-Injected: 1", "Tester%0D%0AX-Injected%3A%201"},
      {"100% & more+", "100%25%20%26%20more%2B"},
      {"Za\xbf\xf3\xb3\xe6", "Za%BF%F3%B3%E6"},  // Windows-1250
      {"\xc5\x81ukasz", "%C5%81ukasz"},          // UTF-8
      {std::string("a\0b", 3), "a%00b"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"", ""},
  };
  for (const auto& [name, segment] : cases) {
    EXPECT_EQ(profile_address(servers, "sc2", "eu", 42, name), base + segment + "/") << name;
  }
}

// The time limits of the program itself; the tests use shorter ones.
TEST(ProfileDownloads, OneGivesUpAfterAMinuteAndAGenerationsShareTwo) {
  const ProfileServers servers;
  EXPECT_EQ(servers.http.total_timeout_s, 60);
  EXPECT_LE(servers.http.connect_timeout_s, 60);
  EXPECT_LE(servers.http.stall_timeout_s, 60);
  EXPECT_EQ(servers.download_budget, std::chrono::seconds(120));
  const StatsFetcher fetcher;
  ASSERT_TRUE(fetcher.budget);
  EXPECT_EQ(fetcher.budget->left(), std::chrono::seconds(120));
  // Copies share what is left; a new fetcher starts afresh.
  const StatsFetcher copy = fetcher;
  copy.budget->spend(std::chrono::seconds(100));
  EXPECT_EQ(fetcher.budget->left(), std::chrono::seconds(20));
  EXPECT_FALSE(fetcher.budget->spent());
  fetcher.budget->spend(std::chrono::milliseconds(19999) + std::chrono::microseconds(1));
  EXPECT_TRUE(fetcher.budget->spent()) << "parts of a millisecond count whole";
  EXPECT_EQ(StatsFetcher{}.budget->left(), std::chrono::seconds(120));
}

TEST(StatsCacheFile, OneFilePerGameServerAndId) {
  // Named with the system's separator ('\\' on Windows).
  const std::string sep(1, path_separator());
  const WorkFolder folder("/w" + sep);
  const std::string dane = "/w" + sep + "dane" + sep;
  EXPECT_EQ(folder.cache_file("bw", "s2", 12), dane + "bw_s2_12.html");
  EXPECT_EQ(folder.cache_file("sc2", "eu", -3), dane + "sc2_eu_-3.html");
  EXPECT_EQ(folder.cache_file("bw", "r7", INT32_MIN), dane + "bw_r7_-2147483648.html");
}

TEST(CacheNeedsDownload, FourHourRuleAsSigned32BitDifference) {
  struct Case {
    const char* what;
    int64_t file_time;
    int64_t now;
    bool expected;
  };
  const int64_t now = 1'800'000'000;  // a time in 2027
  const std::vector<Case> cases = {
      {"exactly 14400 s old is still fresh", now - 14400, now, false},
      {"14401 s old is stale", now - 14401, now, true},
      {"just written", now, now, false},
      {"from the future (clock set back)", now + 3600, now, false},
      {"missing file counts as time 0", 0, now, true},
      // After 2038 the age of a missing file does not fit 32 bits; it is still loaded.
      {"missing file after 2038", 0, int64_t{3'000'000'000}, true},
      // An age past 2^31 wraps to a negative difference, like a file from the future.
      {"ages past 2^31 wrap negative", 1000, 1000 + (int64_t{1} << 31) + 5, false},
      {"ages just below 2^31 are stale", 1000, 1000 + (int64_t{1} << 31) - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cache_needs_download(c.file_time, c.now), c.expected);
  }
}

TEST(SafeStatsLabel, OnlyLettersDigitsDotUnderscoreWithoutDoubleDot) {
  struct Case {
    std::string label;
    bool allow_empty;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"r7", false, true},        {"eu", false, true},
      {"sc2", false, true},       {"a.b_C9", false, true},
      {"", false, false},         {"", true, true},
      {"..", false, false},       {"a..b", false, false},
      {"../x", false, false},     {"r7/x", false, false},
      {"r7\\x", false, false},    {"r 7", false, false},
      {"r7:80", false, false},    {"r7@evil", false, false},
      {"r7?x", false, false},     {"r7#", false, false},
      {"r7%2e", false, false},    {"r7-x", false, false},
      {"r7\n", false, false},     {std::string("r7\0x", 4), false, false},
      {"\xc5\x81", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("label \"" + c.label + "\"");
    EXPECT_EQ(is_safe_stats_label(c.label, c.allow_empty), c.expected);
  }
}

}  // namespace
}  // namespace brinkmoor
