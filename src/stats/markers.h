#pragma once
// The markers by which the two scrapers find a player's figures on a profile page. The scrapers
// look for exactly these, and a downloaded page replaces a cached one only when it holds at
// least one of its game's (holds_profile_markers in stats.h): a maintenance page, a login page
// or a changed layout holds none, and the scraper would find nothing on it.
#include <array>
#include <string>
#include <string_view>

namespace brinkmoor {

namespace bloodwars_marker {
inline constexpr std::string_view kNick = "<div class=\"profile-hdr";
inline constexpr std::string_view kPoints = "<td><b>PUNKTY";
inline constexpr std::string_view kRace = "<b>RASA</b></td>";
inline constexpr std::string_view kRanking = "<td><b>Miejsce w rankingu";
inline constexpr std::string_view kClan = "<b>KLAN</b></td>";
inline constexpr std::string_view kArenaBeasts = "<b>ARENA - BESTIE</b>";
inline constexpr std::string_view kArenaPlayers = "<b>ARENA - GRACZE</b>";
// The heading of an arena table's columns; its figures stand a few lines below it.
inline constexpr std::string_view kDraws = ">Remisy</td>";
}  // namespace bloodwars_marker

inline constexpr std::array<std::string_view, 8> kBloodwarsMarkers = {
    bloodwars_marker::kNick,         bloodwars_marker::kPoints, bloodwars_marker::kRace,
    bloodwars_marker::kRanking,      bloodwars_marker::kClan,   bloodwars_marker::kArenaBeasts,
    bloodwars_marker::kArenaPlayers, bloodwars_marker::kDraws,
};

namespace sc2_marker {
inline constexpr std::string_view kRace = "Most Played Race:";
inline constexpr std::string_view kLeagueWins = "<h4>League Wins</h4>";
inline constexpr std::array<std::string_view, 4> kDivisions = {
    "<div class=\"division\">1v1</div>",
    "<div class=\"division\">2v2</div>",
    "<div class=\"division\">3v3</div>",
    "<div class=\"division\">4v4</div>",
};
inline constexpr std::string_view kPrimaryBars = "<div class=\"graph-bars primary";
inline constexpr std::string_view kSecondaryBars = "<div class=\"graph-bars secondary";
inline constexpr std::string_view kTotals = "<span class=\"totals";
inline constexpr std::string_view kLeagueGames = "League Games";
inline constexpr std::string_view kCustomGames = "Custom Games";
inline constexpr std::string_view kCoOp = "Co-Op vs AI";
inline constexpr std::string_view kFfa = "FFA";

// The heading with the player's name; the line after it holds the points. The only marker of
// the later page layout.
inline std::string name_heading(std::string_view name) {
  std::string heading = ">";
  heading += name;
  heading += "</a></h2>";
  return heading;
}
}  // namespace sc2_marker

// Besides the name heading. "<span>" is no marker: every page has one, and the scraper only
// keeps its number for the game labels above.
inline constexpr std::array<std::string_view, 13> kSc2Markers = {
    sc2_marker::kRace,         sc2_marker::kLeagueWins,    sc2_marker::kDivisions[0],
    sc2_marker::kDivisions[1], sc2_marker::kDivisions[2],  sc2_marker::kDivisions[3],
    sc2_marker::kPrimaryBars,  sc2_marker::kSecondaryBars, sc2_marker::kTotals,
    sc2_marker::kLeagueGames,  sc2_marker::kCustomGames,   sc2_marker::kCoOp,
    sc2_marker::kFfa,
};

}  // namespace brinkmoor
