#include "shell/text.h"
#include "shell/text_file.h"
#include "stats/markers.h"
#include "stats/stats.h"

namespace brinkmoor {
namespace {

enum class ArenaTable { None, Beasts, Players };

// Most lines hold none of the markers; these all have a "<b>" in them, so they are looked for
// only where one appears.
constexpr std::string_view kBoldGroup = "<b>";
static_assert(bloodwars_marker::kPoints.find(kBoldGroup) != std::string_view::npos &&
              bloodwars_marker::kRace.find(kBoldGroup) != std::string_view::npos &&
              bloodwars_marker::kRanking.find(kBoldGroup) != std::string_view::npos &&
              bloodwars_marker::kClan.find(kBoldGroup) != std::string_view::npos &&
              bloodwars_marker::kArenaBeasts.find(kBoldGroup) != std::string_view::npos &&
              bloodwars_marker::kArenaPlayers.find(kBoldGroup) != std::string_view::npos);

bool holds(std::string_view line, std::string_view marker) {
  return line.find(marker) != std::string_view::npos;
}

// The page's race text is replaced by one of the game's five race names, chosen by its first
// character (exactly, so lower case falls through to the last one).
std::string race_name(const std::string& race_text) {
  const std::string first = left_text(race_text, 1);
  if (text_equals(first, "P")) return "POTĘPIONY";
  if (text_equals(first, "W")) return "WŁADCA KRWI";
  if (text_equals(first, "S")) return "SSAK";
  if (text_equals(first, "K")) return "KULTYSTA";
  return "ŁAPACZ MYŚLI";
}

// The page's lines, from a file or from memory.
void read_bloodwars_page(TextFileReader& in, PlayerStats& stats) {
  ArenaTable arena_table = ArenaTable::None;
  bool draws_seen = false;
  int64_t rows_after_draws = 0;
  std::string raw;
  while (!in.at_end_of_file()) {
    in.read_line(raw);
    const std::string_view line = skip_leading_spaces(raw);
    if (holds(line, bloodwars_marker::kNick)) {
      stats.nick = extract_between(line, "profile-hdr", "wampira ", " </div>", 100);
    }
    if (holds(line, kBoldGroup)) {
      if (holds(line, bloodwars_marker::kPoints)) {
        stats.points =
            low_32_bits(parse_int(extract_between(line, "PUNKTY", "</td><td>", "</td></tr>", 30)));
      }
      if (holds(line, bloodwars_marker::kRace)) {
        stats.race = race_name(extract_between(line, "RASA</b>", "</td><td>", "</td></tr>", 30));
      }
      if (holds(line, bloodwars_marker::kRanking)) {
        stats.ranking = low_32_bits(
            parse_int(extract_between(line, "rankingu", "</td><td>", " </td></tr>", 20)));
      }
      if (holds(line, bloodwars_marker::kClan)) {
        stats.clan = extract_between(line, "KLAN</b>", "</td><td>", "<br />", 40);
      }
      if (holds(line, bloodwars_marker::kArenaBeasts)) arena_table = ArenaTable::Beasts;
      if (holds(line, bloodwars_marker::kArenaPlayers)) arena_table = ArenaTable::Players;
    }
    if (holds(line, bloodwars_marker::kDraws)) {
      draws_seen = true;
      rows_after_draws = 0;
    }
    // The three figures of a table stand in the 4th to 6th line after its "Remisy" heading.
    if (draws_seen && arena_table != ArenaTable::None && rows_after_draws >= 4 &&
        rows_after_draws <= 6) {
      const size_t first_slot = arena_table == ArenaTable::Beasts ? 0 : 4;
      const size_t slot = first_slot + static_cast<size_t>(rows_after_draws - 4);
      stats.arena[slot] =
          truncate_to_int(parse_float(extract_between(line, "<td>", ">", "</td>", 15)));
    }
    ++rows_after_draws;
  }
}

}  // namespace

bool parse_bloodwars_page(const std::string& path, PlayerStats& stats) {
  TextFileReader in;
  if (!in.open(path, kMaxPageFileBytes)) return false;
  read_bloodwars_page(in, stats);
  in.close();
  return true;
}

void parse_bloodwars_text(std::string_view page, PlayerStats& stats) {
  TextFileReader in;
  in.open_bytes(page);
  read_bloodwars_page(in, stats);
}

}  // namespace brinkmoor
