#pragma once
// The signature script interpreter: plain text and bracketed tags, one script line per line of
// ScriptEditor, drawn on the Canvas through text runs.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/text_run.h"
#include "stats/stats.h"

namespace brinkmoor {
class Ui;
class WorkFolder;

// The five argument slots of the most recent tags. A tag fills only as many slots as it has
// arguments; the others keep what earlier tags of the run left there. While a line is being
// read a slot may point into the line instead of holding a copy, so that a long line with many
// tags costs no more than its length; own() makes copies before the line goes away.
class TagArguments {
 public:
  static constexpr int kSlots = 5;

  // Slot i, counted from 1.
  std::string_view view(int slot) const;
  // The slot as a text of its own (a slot that refers into a line is copied once).
  const std::string& text(int slot);
  // parse_int of the slot, remembered until the slot changes.
  int64_t number(int slot);
  // The slot refers to bytes that must outlive it (or until own()).
  void refer(int slot, std::string_view bytes);
  void set(int slot, std::string text);
  // Copies every slot that refers into a line.
  void own();
  // Changes with every refer() and set().
  uint64_t generation() const { return generation_; }

 private:
  std::array<std::string, kSlots> owned_{};
  std::array<std::string_view, kSlots> view_{};
  std::array<bool, kSlots> refers_{};
  std::array<std::optional<int64_t>, kSlots> number_{};
  uint64_t generation_ = 0;
};

// The interpreter's state for one run.
struct ScriptState {
  std::string font_name = "Arial";
  int32_t font_size = 10;
  int font_style = 0;
  uint32_t front_colour = 0;
  uint32_t back_colour = kNoBackColour;
  int32_t margin = -1;  // x to which every line end returns; -1 until the run's first "posx"
  TagArguments tag_arguments;
};

// What the interpreter works with: the drawing records it paints with, the player's figures that
// value tags insert, and what "getstat" does (fetch_stats in the program; tests and fuzzing keep
// it off the network).
using GetStat = std::function<void(const std::string& game, const std::string& server, int32_t id,
                                   const std::string& name)>;
struct ScriptContext {
  Drawing& drawing;
  const PlayerStats& stats;
  GetStat getstat;
};

// The lines of a script in one piece, as an editor's text holds them: joined by LF. A script of a
// million short lines is one block of memory, not a million small ones.
class ScriptLines {
 public:
  // No line at all.
  ScriptLines() = default;
  // The lines of a text joined by LF; an empty text is one empty line.
  explicit ScriptLines(std::string joined);
  ScriptLines(std::initializer_list<std::string_view> lines);
  // Adds a line at the end (an LF in it would start another line).
  void push_back(std::string_view line);
  size_t size() const { return lines_; }

  class Iterator {
   public:
    std::string_view operator*() const { return text_.substr(start_, end_ - start_); }
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return start_ == other.start_; }

   private:
    friend class ScriptLines;
    Iterator(std::string_view text, size_t start);
    std::string_view text_;
    size_t start_ = 0;
    size_t end_ = 0;
  };
  Iterator begin() const;
  Iterator end() const;

 private:
  std::string text_;
  size_t lines_ = 0;
};

// One generation's inputs, as the window holds them when CreateButton is pressed.
struct SignatureJob {
  std::optional<std::string> background;  // BackgroundList's selection; none when nothing is
  ScriptLines script;                     // ScriptEditor's lines
  int quality_position = 0;               // QualitySlider
};

// A whole generation: background, every line, DrawFont reset, picture saved as the output
// picture and shown on ui.
void generate_signature(ScriptContext& ctx, Ui* ui, const WorkFolder& folder,
                        const SignatureJob& job);
// One line of the script.
void process_script_line(ScriptContext& ctx, ScriptState& state, std::string_view line);
// Cuts a tag's argument text at "-" into the slots (the fifth takes the rest, "-" included).
void split_tag_arguments(ScriptState& state, std::string_view arguments);
// Draws the pending text at the cursor in the current colours, without ending the line.
void flush_pending(Drawing& drawing, const ScriptState& state);

// Pending text stops growing at this size: a line is limited by the editor, but value tags can
// add a long page value many times over.
inline constexpr size_t kMaxPendingText = size_t{4} << 20;

}  // namespace brinkmoor
