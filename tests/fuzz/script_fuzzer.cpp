// One script line interpreted on a small Canvas, as a generation does: tags, fonts, colours,
// positions and text runs. "getstat" stays off the network: it fills the player's figures from
// its own arguments, which come from the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/fonts/font_match.h"
#include "platform/images/image.h"
#include "render/script.h"
#include "render/script_check.h"
#include "render/text_run.h"
#include "stats/stats.h"

namespace {

// Small, so that every run draws on and past the edges.
constexpr int kCanvasWidth = 48;
constexpr int kCanvasHeight = 16;

void fill_from_arguments(brinkmoor::PlayerStats& stats, const std::string& game,
                         const std::string& server, int32_t id, const std::string& name) {
  stats.id = id;
  stats.nick = name;
  stats.race = server;
  stats.clan = game;
  stats.points = id;
  stats.ranking = static_cast<int32_t>(static_cast<uint32_t>(id) ^ 0x5A5A5A5Au);
  for (size_t i = 0; i < stats.arena.size(); ++i)
    stats.arena[i] = static_cast<int32_t>(static_cast<uint32_t>(id) + i);
  for (size_t i = 0; i < stats.fights.size(); ++i)
    stats.fights[i] = static_cast<int32_t>(static_cast<uint32_t>(id) * (i + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using brinkmoor::fuzz::require;
  // Fonts are resolved through fontconfig alone: no cache file is read or written.
  static const bool fonts_ready = [] {
    brinkmoor::restart_face_resolution(std::string());
    return true;
  }();
  (void)fonts_ready;

  brinkmoor::Drawing drawing;
  brinkmoor::Image canvas = brinkmoor::make_image(kCanvasWidth, kCanvasHeight);
  // Both kinds of Canvas: a background with transparency is painted on differently.
  if (size % 2 == 1) {
    canvas.channels = 4;
    canvas.pixels.assign(static_cast<size_t>(kCanvasWidth) * kCanvasHeight * 4, 0x80);
  }
  drawing.canvas = std::make_unique<brinkmoor::Image>(std::move(canvas));
  brinkmoor::reset_draw_font(drawing);

  brinkmoor::PlayerStats stats;
  brinkmoor::ScriptContext ctx{
      drawing, stats,
      [&stats](const std::string& game, const std::string& server, int32_t id,
               const std::string& name) { fill_from_arguments(stats, game, server, id, name); }};
  brinkmoor::ScriptState state;
  brinkmoor::process_script_line(ctx, state, brinkmoor::fuzz::as_text(data, size));
  brinkmoor::reset_draw_font(drawing);

  const brinkmoor::Image& after = *drawing.canvas;
  require(
      after.width == kCanvasWidth && after.height == kCanvasHeight &&
          after.pixels.size() == static_cast<size_t>(kCanvasWidth) * kCanvasHeight * after.channels,
      "drawing never changes the Canvas's size");
  require(drawing.cursor.pending_text.empty(), "the line's end draws all pending text");

  // The editor's and the log's reading of the same line.
  const std::string_view line = brinkmoor::fuzz::as_text(data, size);
  const brinkmoor::ScriptLineReading reading = brinkmoor::read_script_line(line);
  size_t covered = 0;
  for (const brinkmoor::ScriptPart& part : reading.parts) {
    require(part.start == covered && part.length > 0, "the parts follow one another");
    covered += part.length;
  }
  require(covered == line.size(), "the parts cover the line");
  require(brinkmoor::read_script_line(line, false).findings.size() == reading.findings.size(),
          "the findings do not depend on the parts");
  (void)brinkmoor::script_hover(line, size / 2);
  return 0;
}
