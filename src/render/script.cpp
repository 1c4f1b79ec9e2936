/*
 * Interprets a signature script and draws it on the Canvas. A TagScanner cuts each line into plain
 * text and bracketed tags. Text goes into the cursor's pending text. Each known tag then inserts a
 * player figure, calls getstat, or changes the colour, font or cursor state; every state change
 * first draws the pending text. generate_signature sets up the cursor and background, runs every
 * line through one ScriptState, then resets the DrawFont and saves. TagArguments slots may point
 * into the current line, so each line ends with own(). ScriptLines keeps all lines as one
 * LF-joined string and hands them out as views.
 */
#include "render/script.h"

#include <algorithm>

#include "platform/fonts/font.h"
#include "render/canvas.h"
#include "render/script_scan.h"
#include "render/script_tags.h"
#include "render/text_run.h"
#include "shell/text.h"
#include "shell/work_folder.h"

namespace brinkmoor {

namespace {

// The last piece is cut to the room left: with 10 bytes left before kMaxPendingText, a 30-byte
// nick adds only its first 10. Once full, further text is dropped.
void append_pending(ScriptContext& ctx, std::string_view text) {
  std::string& pending = ctx.drawing.cursor.pending_text;
  if (pending.size() >= kMaxPendingText) return;
  pending.append(text.substr(0, kMaxPendingText - pending.size()));
}

void reselect(ScriptContext& ctx, const ScriptState& state) {
  select_draw_font(ctx.drawing, state.font_name, state.font_size, state.font_style);
}

void act_on_tag(ScriptContext& ctx, ScriptState& state, std::string_view name) {
  // Any other name: the tag vanishes, the text before it stays pending.
  const TagInfo* tag = find_tag(name);
  if (tag == nullptr) return;
  TagArguments& args = state.tag_arguments;
  const PlayerStats& stats = ctx.stats;
  switch (tag->id) {
    case TagId::FetchStats:
      // Slot 3 is passed as its low 32 bits; text() makes slots 1, 2 and 4 owned copies.
      if (ctx.getstat)
        ctx.getstat(args.text(1), args.text(2), low_32_bits(args.number(3)), args.text(4));
      break;
    case TagId::Nick:
      append_pending(ctx, stats.nick);
      break;
    case TagId::Points:
      append_pending(ctx, format_int(stats.points));
      break;
    case TagId::Race:
      append_pending(ctx, stats.race);
      break;
    case TagId::Ranking:
      append_pending(ctx, format_int(stats.ranking));
      break;
    case TagId::Clan:
      append_pending(ctx, stats.clan);
      break;
    case TagId::Id:
      append_pending(ctx, format_int(stats.id));
      break;
    case TagId::Arena: {
      int32_t index = low_32_bits(args.number(1));
      // A large index is clamped and written back into slot 1, so later tags reading that slot see
      // "7": "[arena-12]" shows arena[7].
      if (index > 7) {
        args.set(1, "7");
        index = 7;
      }
      // A negative index names no slot.
      append_pending(ctx, index < 0 ? "0" : format_int(stats.arena[static_cast<size_t>(index)]));
      break;
    }
    case TagId::Fights: {
      const int32_t index = low_32_bits(args.number(1));
      // Out-of-range and negative indexes both show "0" instead of reading past fights.
      const bool named = index >= 0 && index < static_cast<int32_t>(stats.fights.size());
      append_pending(ctx, named ? format_int(stats.fights[static_cast<size_t>(index)]) : "0");
      break;
    }
    case TagId::FrontColour:
      // Drawing first keeps the text before the tag in the old colour.
      flush_pending(ctx.drawing, state);
      state.front_colour = static_cast<uint32_t>(args.number(1));
      break;
    case TagId::BackColour:
      flush_pending(ctx.drawing, state);
      state.back_colour = static_cast<uint32_t>(args.number(1));
      break;
    case TagId::Font:
      flush_pending(ctx.drawing, state);
      // A longer face name is cut to kMaxFaceNameBytes bytes.
      state.font_name = args.text(1).substr(0, kMaxFaceNameBytes);
      reselect(ctx, state);
      break;
    case TagId::EndFont:
      flush_pending(ctx.drawing, state);
      state.font_name = "Arial";
      state.font_size = 10;
      state.font_style = 0;
      reselect(ctx, state);
      break;
    case TagId::Size:
      flush_pending(ctx.drawing, state);
      state.font_size = low_32_bits(args.number(1));
      reselect(ctx, state);
      break;
    case TagId::EndSize:
      flush_pending(ctx.drawing, state);
      state.font_size = 10;
      reselect(ctx, state);
      break;
    case TagId::Bold:
      // Bold only from plain: on an italic text "b" changes nothing.
      flush_pending(ctx.drawing, state);
      if (state.font_style == 0) state.font_style = kStyleBold;
      reselect(ctx, state);
      break;
    case TagId::EndBold:
      // Flips whenever any style is on, so on an italic text it switches bold on.
      flush_pending(ctx.drawing, state);
      if (state.font_style != 0) state.font_style ^= kStyleBold;
      reselect(ctx, state);
      break;
    case TagId::Italic:
      flush_pending(ctx.drawing, state);
      state.font_style |= kStyleItalic;
      reselect(ctx, state);
      break;
    case TagId::EndItalic:
      flush_pending(ctx.drawing, state);
      // The same flip as EndBold: on a bold-only text this switches italic on.
      if (state.font_style != 0) state.font_style ^= kStyleItalic;
      reselect(ctx, state);
      break;
    case TagId::PosX:
      flush_pending(ctx.drawing, state);
      ctx.drawing.cursor.x = low_32_bits(args.number(1));
      // Only the run's first position sets the margin: after x positions of 20 and then 50, every
      // line still ends back at 20. Until then the margin is -1.
      if (state.margin == -1) state.margin = ctx.drawing.cursor.x;
      break;
    case TagId::PosY:
      flush_pending(ctx.drawing, state);
      ctx.drawing.cursor.y = low_32_bits(args.number(1));
      break;
  }
}

// Fills the slots with views into the argument text (which lives as long as the line).
void split_into(TagArguments& args, std::string_view text) {
  const SplitArguments split = split_arguments(text);
  // Only the slots this text fills change; slots past split.count keep what earlier tags left.
  for (int slot = 1; slot <= split.count; ++slot)
    args.refer(slot, split.slots[static_cast<size_t>(slot - 1)]);
}

}  // namespace

ScriptLines::ScriptLines(std::string joined) : text_(std::move(joined)) {
  // The line count is the LF count plus one: "" is one empty line, "a\nb" two, "a\n" two with an
  // empty last one.
  lines_ = 1 + static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n'));
}

ScriptLines::ScriptLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) push_back(line);
}

void ScriptLines::push_back(std::string_view line) {
  // The LF goes only between lines, so the first push_back onto no lines adds none.
  if (lines_ > 0) text_.push_back('\n');
  text_.append(line);
  lines_ += 1 + static_cast<size_t>(std::count(line.begin(), line.end(), '\n'));
}

ScriptLines::Iterator::Iterator(std::string_view text, size_t start) : text_(text), start_(start) {
  const size_t lf = start_ <= text_.size() ? text_.find('\n', start_) : text_.size();
  // end_ is the next LF, or the text's end for the last line and for the end() position.
  end_ = lf == std::string_view::npos ? text_.size() : lf;
}

ScriptLines::Iterator& ScriptLines::Iterator::operator++() {
  *this = Iterator(text_, end_ + 1);
  return *this;
}

ScriptLines::Iterator ScriptLines::begin() const {
  // With no lines begin() equals end(). A one-empty-line script starts at 0 and end() is at 1, so
  // its empty line is still visited.
  return lines_ == 0 ? end() : Iterator(text_, 0);
}

// One past the last line's end: where a line after it would start.
ScriptLines::Iterator ScriptLines::end() const {
  return Iterator(text_, text_.size() + 1);
}

std::string_view TagArguments::view(int slot) const {
  if (slot < 1 || slot > kSlots) return {};
  const size_t i = static_cast<size_t>(slot - 1);
  return refers_[i] ? view_[i] : std::string_view(owned_[i]);
}

const std::string& TagArguments::text(int slot) {
  static const std::string none;
  if (slot < 1 || slot > kSlots) return none;
  const size_t i = static_cast<size_t>(slot - 1);
  if (refers_[i]) {
    // A referring slot becomes an owned copy here, so later reads no longer depend on the line.
    owned_[i].assign(view_[i]);
    refers_[i] = false;
  }
  return owned_[i];
}

int64_t TagArguments::number(int slot) {
  if (slot < 1 || slot > kSlots) return 0;
  const size_t i = static_cast<size_t>(slot - 1);
  // The parsed value is cached. refer() and set() clear the cache; text() keeps it because the
  // bytes are the same.
  if (!number_[i]) number_[i] = parse_int(view(slot));
  return *number_[i];
}

void TagArguments::refer(int slot, std::string_view bytes) {
  if (slot < 1 || slot > kSlots) return;
  const size_t i = static_cast<size_t>(slot - 1);
  view_[i] = bytes;
  refers_[i] = true;
  number_[i].reset();
  // The new generation tells process_script_line that the slots no longer hold its last split.
  ++generation_;
}

void TagArguments::set(int slot, std::string text) {
  if (slot < 1 || slot > kSlots) return;
  const size_t i = static_cast<size_t>(slot - 1);
  owned_[i] = std::move(text);
  refers_[i] = false;
  number_[i].reset();
  ++generation_;
}

void TagArguments::own() {
  for (int slot = 1; slot <= kSlots; ++slot) text(slot);
}

void split_tag_arguments(ScriptState& state, std::string_view arguments) {
  split_into(state.tag_arguments, arguments);
  // Owned at once, because the argument text may not outlive this call.
  state.tag_arguments.own();
}

void flush_pending(Drawing& drawing, const ScriptState& state) {
  draw_text_run(drawing, drawing.cursor.x, drawing.cursor.y, drawing.cursor.pending_text,
                state.front_colour, state.back_colour, false);
}

void process_script_line(ScriptContext& ctx, ScriptState& state, std::string_view line) {
  // These identify the argument text last split and the slot generation after that split. A later
  // tag in the same text reuses the slots. If a set() since then, such as the Arena clamp, changed
  // the generation, the text is split again.
  int64_t last_dash = -1;
  int64_t last_close = -1;
  uint64_t last_generation = 0;
  TagScanner scanner(line);
  ScannedTag tag;
  while (scanner.next(tag)) {
    // Tags nested in one argument text share it: cutting it again would fill the same slots.
    if (tag.has_arguments() && !(tag.dash == last_dash && tag.close == last_close &&
                                 state.tag_arguments.generation() == last_generation)) {
      split_into(state.tag_arguments, tag.arguments);
      last_dash = tag.dash;
      last_close = tag.close;
      last_generation = state.tag_arguments.generation();
    }
    // The text before the tag is queued before the tag acts, so a flushing tag draws it in the old
    // state.
    append_pending(ctx, tag.text_before);
    act_on_tag(ctx, state, tag.name);
  }
  append_pending(ctx, scanner.rest());
  // Unlike flush_pending, this draw ends the line; the cursor then returns to the margin.
  draw_text_run(ctx.drawing, ctx.drawing.cursor.x, ctx.drawing.cursor.y,
                ctx.drawing.cursor.pending_text, state.front_colour, state.back_colour, true);
  ctx.drawing.cursor.x = state.margin;
  // Slots may point into this line's bytes, which the next line does not keep alive.
  state.tag_arguments.own();
}

void generate_signature(ScriptContext& ctx, Ui* ui, const WorkFolder& folder,
                        const SignatureJob& job) {
  ScriptState state;
  Drawing& drawing = ctx.drawing;
  // Each generation starts with no pending text and a line height of 0, whatever a previous run
  // left.
  drawing.cursor.line_height = 0;
  drawing.cursor.pending_text.clear();
  load_background(drawing, ui, folder, job.background);
  state.front_colour = 0;
  state.back_colour = kNoBackColour;
  for (const std::string_view line : job.script) process_script_line(ctx, state, line);
  // Reset after every line has drawn, before the picture is saved.
  reset_draw_font(drawing);
  save_signature(drawing, ui, folder.output_picture(), job.quality_position);
}

}  // namespace brinkmoor
