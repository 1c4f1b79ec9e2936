#include <gtest/gtest.h>

#include <random>
#include <string>

#include "stats/stats.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

constexpr size_t kPageBytes = 10u * 1024u * 1024u;

// Random bytes, NULs among them, but no CR or LF: one endless line as far as line ends go.
std::string random_page(bool with_nuls) {
  std::mt19937 random(20120701);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string page;
  page.reserve(kPageBytes);
  while (page.size() < kPageBytes) {
    const char c = static_cast<char>(byte(random));
    if (c == '\r' || c == '\n' || (!with_nuls && c == '\0')) continue;
    page.push_back(c);
  }
  return page;
}

// One line made of markers repeated over and over, so that every extraction is attempted on a
// 10 MB line.
std::string marker_page() {
  const std::string pattern =
      "<div class=\"profile-hdr\"><td><b>PUNKTY<b>RASA</b></td><td><b>Miejsce w rankingu"
      "<b>KLAN</b></td><b>ARENA - BESTIE</b>>Remisy</td>Most Played Race:race-\">"
      ">X</a></h2><h4>League Wins</h4><div class=\"division\">4v4</div><div class=\"graph-bars "
      "secondary<span class=\"totals<span>League GamesCustom GamesCo-Op vs AIFFA";
  std::string page;
  page.reserve(kPageBytes + pattern.size());
  while (page.size() < kPageBytes) page += pattern;
  return page;
}

TEST(GarbagePage, BothParsersSurviveTenMegabytesWithoutLineEnds) {
  test::TempDir dir;
  dir.write("random_nul.html", random_page(true));
  dir.write("random.html", random_page(false));
  dir.write("markers.html", marker_page());
  for (const char* name : {"random_nul.html", "random.html", "markers.html"}) {
    SCOPED_TRACE(name);
    PlayerStats stats;
    EXPECT_TRUE(parse_bloodwars_page(dir.file(name), stats));
    EXPECT_TRUE(parse_sc2_page(dir.file(name), "X", stats));
    EXPECT_EQ(stats.nick, "X");
  }
}

bool same_record(const PlayerStats& a, const PlayerStats& b) {
  return a.id == b.id && a.nick == b.nick && a.points == b.points && a.race == b.race &&
         a.ranking == b.ranking && a.clan == b.clan && a.arena == b.arena && a.fights == b.fights;
}

// The readers of a page in memory (the fuzz targets' way in) give what the file readers give.
TEST(GarbagePage, PagesInMemoryReadAsFilesDo) {
  const struct {
    const char* page;
    const char* name;
  } cases[] = {
      {"stats/bw_r7_12.html", ""},
      {"stats/sc2_eu_42.html", "Tester"},
      {"stats/sc2_eu_2377239_demon.html", "Demon"},
      {"stats/sc2_us_3354437_noladder.html", "ClarkeKent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const std::string bytes = test::test_data(c.page);
    PlayerStats from_file;
    PlayerStats from_memory;
    ASSERT_TRUE(parse_bloodwars_page(test::test_data_path(c.page), from_file));
    parse_bloodwars_text(bytes, from_memory);
    EXPECT_TRUE(same_record(from_file, from_memory));
    ASSERT_TRUE(parse_sc2_page(test::test_data_path(c.page), c.name, from_file));
    parse_sc2_text(bytes, c.name, from_memory);
    EXPECT_TRUE(same_record(from_file, from_memory));
  }
}

}  // namespace
}  // namespace brinkmoor
