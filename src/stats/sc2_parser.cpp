#include "shell/text.h"
#include "shell/text_file.h"
#include "stats/markers.h"
#include "stats/stats.h"

namespace brinkmoor {
namespace {

bool holds(std::string_view line, std::string_view marker) {
  return line.find(marker) != std::string_view::npos;
}

// Most lines hold none of the markers: those that share a beginning are looked for only where it
// appears.
constexpr std::string_view kDivGroup = "<div class=\"";
constexpr std::string_view kSpanGroup = "<span";
constexpr std::string_view kLastSpan = "<span>";
static_assert(sc2_marker::kDivisions[0].find(kDivGroup) == 0 &&
              sc2_marker::kDivisions[3].find(kDivGroup) == 0 &&
              sc2_marker::kPrimaryBars.find(kDivGroup) == 0 &&
              sc2_marker::kSecondaryBars.find(kDivGroup) == 0 &&
              sc2_marker::kTotals.find(kSpanGroup) == 0 && kLastSpan.find(kSpanGroup) == 0);

// A figure of the page: read as a single-precision number, cut toward zero.
int32_t figure(std::string_view text) {
  return truncate_to_int(parse_float(text));
}

// The page's lines, from a file or from memory.
void read_sc2_page(TextFileReader& in, const std::string& name, PlayerStats& stats) {
  const std::string name_heading = sc2_marker::name_heading(name);
  int division = 0;  // 1v1 .. 4v4 of the totals met next; 0 before any division
  int bar = 0;       // 1 primary, 2 secondary graph bars; 0 before any
  std::string last_span;
  std::string raw;
  while (!in.at_end_of_file()) {
    in.read_line(raw);
    std::string_view line = skip_leading_spaces(raw);
    if (holds(line, sc2_marker::kRace)) {
      stats.race = extract_between(line, "race-", "\">", "</a>", 40);
    }
    // The points and the league wins stand on the line after their headings; that line then
    // takes the current line's place for the tests below. At the end of the file it is empty.
    if (holds(line, name_heading)) {
      in.read_line(raw);
      line = skip_leading_spaces(raw);
      stats.points = figure(extract_between(line, "<h3", ">", "</", 15));
    }
    if (holds(line, sc2_marker::kLeagueWins)) {
      in.read_line(raw);
      line = skip_leading_spaces(raw);
      stats.fights[0] = figure(extract_between(line, "<h2", ">", "</", 15));
    }
    if (holds(line, kDivGroup)) {
      for (int d = 0; d < 4; ++d) {
        if (holds(line, sc2_marker::kDivisions[static_cast<size_t>(d)])) division = d + 1;
      }
      if (holds(line, sc2_marker::kPrimaryBars)) bar = 1;
      if (holds(line, sc2_marker::kSecondaryBars)) bar = 2;
    }
    if (holds(line, kSpanGroup)) {
      if (holds(line, sc2_marker::kTotals) && division > 0) {
        const std::string value =
            replace_text(extract_between(line, "totals", ">", "</span>", 40), ",", "");
        stats.fights[static_cast<size_t>(2 * division + bar + 2)] = figure(value);
      }
      if (holds(line, kLastSpan)) last_span = extract_between(line, "span", ">", "</span>", 15);
    }
    if (holds(line, sc2_marker::kLeagueGames)) stats.fights[1] = figure(last_span);
    if (holds(line, sc2_marker::kCustomGames)) stats.fights[2] = figure(last_span);
    if (holds(line, sc2_marker::kCoOp)) stats.fights[3] = figure(last_span);
    if (holds(line, sc2_marker::kFfa)) stats.fights[4] = figure(last_span);
  }
}

}  // namespace

bool parse_sc2_page(const std::string& path, const std::string& name, PlayerStats& stats) {
  stats.nick = name;
  TextFileReader in;
  if (!in.open(path, kMaxPageFileBytes)) return false;
  read_sc2_page(in, name, stats);
  in.close();
  return true;
}

void parse_sc2_text(std::string_view page, const std::string& name, PlayerStats& stats) {
  stats.nick = name;
  TextFileReader in;
  in.open_bytes(page);
  read_sc2_page(in, name, stats);
}

}  // namespace brinkmoor
