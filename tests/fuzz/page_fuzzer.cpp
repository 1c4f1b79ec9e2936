// The two profile page scrapers over a page in memory, and the marker cutter they are built on
// with markers of the input's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "stats/stats.h"

namespace {

// The cutter's input: two bytes of window size (signed, so that the cut to 8 bits is tried on
// negative and large sizes), then the anchor, the start and the end marker, each ended by a line
// break, then the text.
void cut_markers(std::string_view input) {
  using brinkmoor::fuzz::require;
  if (input.size() < 2) return;
  const int max_length =
      static_cast<int16_t>(static_cast<uint8_t>(input[0]) | (static_cast<uint8_t>(input[1]) << 8));
  input.remove_prefix(2);
  std::string_view markers[3];
  for (std::string_view& marker : markers) {
    const size_t end = input.find('\n');
    marker = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  const std::string result =
      brinkmoor::extract_between(input, markers[0], markers[1], markers[2], max_length);
  require(result.size() <= (static_cast<unsigned>(max_length) & 0xFFu),
          "the result fits the window");
  require(result.empty() || input.find(result) != std::string_view::npos,
          "the result is a part of the text");
  require(markers[2].empty() || result.find(markers[2]) == std::string::npos,
          "the result ends before the first end marker");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page = brinkmoor::fuzz::as_text(data, size);
  brinkmoor::PlayerStats stats;
  brinkmoor::parse_bloodwars_text(page, stats);
  // The name of the StarCraft II seed page, so that its name heading is found.
  brinkmoor::parse_sc2_text(page, "Demon", stats);
  brinkmoor::fuzz::require(stats.nick == "Demon", "the name given becomes the nick");
  cut_markers(page);
  return 0;
}
