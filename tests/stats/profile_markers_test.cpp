// Which pages count as profile pages: those that hold at least one marker of their game's
// scraper. Every real profile page must pass, or a good page would never reach the cache.
#include <gtest/gtest.h>

#include <string>

#include "stats/markers.h"
#include "stats/stats.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

TEST(ProfileMarkers, EveryKnownProfilePageHoldsOne) {
  const struct {
    const char* game;
    const char* name;
    const char* page;
  } cases[] = {
      {"bw", "", "stats/bw_r7_12.html"},
      {"sc2", "Tester", "stats/sc2_eu_42.html"},
      {"sc2", "ClarkeKent", "stats/sc2_us_3354437_noladder.html"},
      // The later layout: the name heading is its one marker.
      {"sc2", "Demon", "stats/sc2_eu_2377239_demon.html"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(holds_profile_markers(c.game, c.name, test::test_data(c.page))) << c.page;
  }
  // Each marker alone is enough.
  for (const auto marker : kBloodwarsMarkers) {
    EXPECT_TRUE(holds_profile_markers("bw", "", "<p>" + std::string(marker) + "</p>")) << marker;
  }
  for (const auto marker : kSc2Markers) {
    EXPECT_TRUE(holds_profile_markers("sc2", "X", "<p>" + std::string(marker) + "</p>")) << marker;
  }
}

TEST(ProfileMarkers, PagesThatAreNoProfileHoldNone) {
  const std::string maintenance =
      "<html><head><title>Przerwa techniczna</title></head>\r\n"
      "<body><div class=\"info\"><b>Przerwa</b> <span>do 12:00</span></div></body></html>\r\n";
  const std::string login =
      "<html><body><h2><a href=\"/login\">Log in</a></h2><form><span>Battle.net</span>"
      "<div class=\"field\"><b>Password</b></div></form></body></html>";
  const struct {
    const char* what;
    std::string game;
    std::string name;
    std::string page;
  } cases[] = {
      {"an empty page", "bw", "", ""},
      {"a maintenance page", "bw", "", maintenance},
      {"a login page", "sc2", "Tester", login},
      {"the other game's profile", "bw", "", test::test_data("stats/sc2_eu_42.html")},
      {"the other game's profile", "sc2", "Tester", test::test_data("stats/bw_r7_12.html")},
      {"another player's heading", "sc2", "Demonic",
       test::test_data("stats/sc2_eu_2377239_demon.html")},
      {"a game without a scraper", "wow", "", test::test_data("stats/bw_r7_12.html")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(holds_profile_markers(c.game, c.name, c.page)) << c.what << " for " << c.game;
  }
}

}  // namespace
}  // namespace brinkmoor
