#include "render/script_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/fonts/font.h"
#include "platform/ui/run_log.h"
#include "render/canvas.h"
#include "render/script_scan.h"
#include "shell/text.h"
#include "stats/stats.h"

namespace brinkmoor {
namespace {

// Tags and arguments longer than this are shown shortened in a finding.
constexpr size_t kShownBytes = 48;

// The text as a finding quotes it: as any typed text is echoed (no user part of an address, no
// control characters), and shorter.
std::string shown(std::string_view text) {
  return echoed_text(text, kShownBytes);
}

std::string quoted(std::string_view text) {
  // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string for an overlapping
  // copy (-Wrestrict, a false positive).
  std::string out(1, '"');
  out += shown(text);
  out += '"';
  return out;
}

std::string_view noun(TagArgument argument) {
  switch (argument) {
    case TagArgument::Game:
      return "game";
    case TagArgument::Server:
      return "server label";
    case TagArgument::PlayerId:
      return "player id";
    case TagArgument::PlayerName:
      return "player name";
    case TagArgument::ArenaIndex:
      return "arena figure";
    case TagArgument::FightsIndex:
      return "game count";
    case TagArgument::Colour:
      return "colour";
    case TagArgument::FontFace:
      return "font face";
    case TagArgument::Points:
      return "size";
    case TagArgument::X:
      return "x position";
    case TagArgument::Y:
      return "y position";
  }
  return "argument";
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// How a number argument reads: whether all of it is one whole number (blanks around it, one
// sign, "$" hexadecimal, "%" binary or decimal digits), and whether that number needs more than
// 32 bits.
struct NumberReading {
  bool empty = true;
  bool whole = false;
  bool beyond_32_bits = false;
};

NumberReading read_number(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  NumberReading out;
  out.empty = text.find_first_not_of(kBlanks) == std::string_view::npos;
  const IntReading reading = read_int(text);
  out.whole =
      reading.digits > 0 && text.find_first_not_of(kBlanks, reading.end) == std::string_view::npos;
  out.beyond_32_bits = reading.beyond_32_bits;
  return out;
}

// Edit distance, for the nearest known name to an unknown one.
size_t distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known tag an unknown name most likely meant: within two edits, or the same name in
// another letter case or with blanks around it.
const TagInfo* nearest_tag(std::string_view name) {
  if (name.size() > 16) return nullptr;
  std::string plain;
  for (char c : name)
    if (!is_blank(c)) plain.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (const TagInfo* same = find_tag(plain)) return same;
  const TagInfo* best = nullptr;
  size_t best_distance = 3;
  for (const TagInfo& tag : script_tags()) {
    // One- and two-letter names are within two edits of almost anything short.
    if (tag.name.size() < 3) continue;
    const size_t d = distance(plain, tag.name);
    if (d < best_distance) {
      best = &tag;
      best_distance = d;
    }
  }
  return best;
}

// A finding while the line is read: what it says and which bytes it is about.
struct Finding {
  std::string text;
  size_t from = 0;
  size_t to = 0;
};

class LineReader {
 public:
  LineReader(std::string_view line, bool with_parts) : line_(line), with_parts_(with_parts) {}

  ScriptLineReading read() {
    TagScanner scanner(line_);
    ScannedTag tag;
    ScannedTag next;
    bool have = scanner.next(tag);
    while (have) {
      const bool have_next = scanner.next(next);
      read_tag(tag, have_next ? &next : nullptr);
      tag = next;
      have = have_next;
    }
    if (done_ < line_.size()) add_part(done_, line_.size(), ScriptPartKind::Text, false);
    return std::move(out_);
  }

 private:
  void add_part(size_t from, size_t to, ScriptPartKind kind, bool doubtful) {
    if (!with_parts_ || to <= from) return;
    out_.parts.push_back({from, to - from, kind, doubtful});
  }

  void read_tag(const ScannedTag& tag, const ScannedTag* next) {
    const size_t open = static_cast<size_t>(tag.open - 1);
    const size_t last = static_cast<size_t>(tag.close - 1);  // its "]", or what stands for it
    // A "[" before the end of this tag opens the next tag there: the bytes from it on are that
    // tag's.
    const bool holds_tag = next != nullptr && next->open <= tag.close;
    const size_t owned_end = holds_tag ? static_cast<size_t>(next->open - 1) : last + 1;
    const size_t name_end = tag.has_arguments() ? static_cast<size_t>(tag.dash - 1) : last;
    const TagInfo* info = find_tag(tag.name);
    // The tag as the findings show it: made only for a finding.
    const auto whole = [&] { return shown(line_.substr(open, last + 1 - open)); };

    findings_.clear();
    if (!tag.closed) {
      if (last == open) {
        add_finding("a \"[\" at the end of the line opens a tag that is never closed", open,
                    last + 1);
      } else {
        const char end = line_[last];
        const bool printable = end >= 0x20 && end < 0x7F;
        add_finding(whole() + " is never closed: " +
                        (printable ? std::string("its last character, \"") + end + "\", stands"
                                   : std::string("its last byte stands")) +
                        " for the \"]\"",
                    open, last + 1);
      }
    } else if (holds_tag) {
      add_finding("\"[\" inside " + whole() + " opens another tag, " +
                      shown(line_.substr(static_cast<size_t>(next->open - 1),
                                         last + 1 - static_cast<size_t>(next->open - 1))),
                  open, owned_end);
    } else if (info == nullptr) {
      add_finding("unknown tag " + whole(), open, last + 1);
    } else {
      check_arguments(tag, *info, whole, open, name_end);
    }

    if (open > done_) add_part(done_, open, ScriptPartKind::Text, false);
    if (with_parts_) add_tag_parts(tag, info, open, last, name_end, owned_end);
    done_ = std::max(done_, owned_end);
    for (Finding& f : findings_) out_.findings.push_back({open, std::move(f.text)});
  }

  void add_finding(std::string text, size_t from, size_t to) {
    findings_.push_back({std::move(text), from, to});
  }

  bool doubtful(size_t from, size_t to) const {
    return std::any_of(findings_.begin(), findings_.end(),
                       [&](const Finding& f) { return f.from < to && from < f.to; });
  }

  // The tag's pieces in order, cut off where a tag inside it opens.
  void add_tag_parts(const ScannedTag& tag, const TagInfo* info, size_t open, size_t last,
                     size_t name_end, size_t owned_end) {
    const ScriptPartKind mark = info != nullptr ? ScriptPartKind::Tag : ScriptPartKind::UnknownTag;
    const ScriptPartKind argument =
        info != nullptr ? ScriptPartKind::Argument : ScriptPartKind::UnknownTag;
    auto piece = [&](size_t from, size_t to, ScriptPartKind kind) {
      to = std::min(to, owned_end);
      if (from >= to) return;
      add_part(from, to, kind, doubtful(from, to));
    };
    piece(open, open + 1, mark);
    piece(open + 1, name_end, mark);
    if (tag.has_arguments()) {
      const size_t dash = static_cast<size_t>(tag.dash - 1);
      piece(dash, dash + 1, mark);
      const SplitArguments& split = split_of(tag);
      // The arguments follow one another, one "-" between two.
      size_t from = dash + 1;
      for (int i = 0; i < split.count; ++i) {
        const size_t to = from + split.slots[static_cast<size_t>(i)].size();
        piece(from, to, argument);
        if (i + 1 < split.count) piece(to, to + 1, mark);
        from = to + 1;
      }
    }
    if (last > open) piece(last, last + 1, mark);
  }

  // Tags that open inside one argument text share it: it is cut once, so that a line costs no
  // more than its length.
  const SplitArguments& split_of(const ScannedTag& tag) {
    if (tag.dash != split_dash_ || tag.close != split_close_) {
      split_ = split_arguments(tag.arguments);
      split_dash_ = tag.dash;
      split_close_ = tag.close;
    }
    return split_;
  }

  template <typename Whole>
  void check_arguments(const ScannedTag& tag, const TagInfo& info, const Whole& whole, size_t open,
                       size_t name_end) {
    const SplitArguments none;
    const SplitArguments& split = tag.has_arguments() ? split_of(tag) : none;
    const int given = tag.has_arguments() ? split.count : 0;
    const size_t name_from = open + 1;
    const size_t name_to = std::max(name_end, open + 1);
    if (info.arguments == 0) {
      if (given > 0)
        add_finding(whole() + ": [" + std::string(info.name) + "] takes no argument; " +
                        quoted(tag.arguments) + " is not used",
                    static_cast<size_t>(tag.dash - 1), static_cast<size_t>(tag.close - 1));
      return;
    }
    const std::string_view game = given > 0 ? split.slots[0] : std::string_view();
    // Where each argument starts: they follow one another, one "-" between two.
    size_t from = static_cast<size_t>(tag.dash);
    for (int i = 0; i < info.arguments; ++i) {
      const TagArgument kind = info.argument_slots[static_cast<size_t>(i)];
      if (i >= given) {
        // The interpreter reads what an earlier tag left in the slot. A Bloodwars profile needs
        // no name.
        if (kind == TagArgument::PlayerName && game != "sc2") continue;
        add_finding(whole() + " has no " + std::string(noun(kind)) +
                        ": it takes what an earlier tag left there, if any",
                    name_from, name_to);
        continue;
      }
      const std::string_view slot = split.slots[static_cast<size_t>(i)];
      const std::string problem = check_argument(
          kind, slot, game, i + 1 < given ? split.slots[static_cast<size_t>(i + 1)] : "");
      // An empty argument is marked by the "-" before it.
      if (!problem.empty())
        add_finding(whole() + ": " + problem, slot.empty() ? from - 1 : from, from + slot.size());
      from += slot.size() + 1;
    }
    if (given > info.arguments) {
      // from: where the first argument that no slot of the tag reads starts.
      const std::string_view unused = line_.substr(from, static_cast<size_t>(tag.close - 1) - from);
      add_finding(whole() + ": " + quoted(unused) + " is not used: [" + std::string(info.name) +
                      "] takes " +
                      (info.arguments == 1 ? std::string("one argument")
                                           : format_int(info.arguments) + " arguments") +
                      (info.id == TagId::FetchStats ? " (a name cannot hold \"-\")" : ""),
                  from - 1, static_cast<size_t>(tag.close - 1));
    }
  }

  // What is wrong with one argument; empty when nothing is.
  static std::string check_argument(TagArgument kind, std::string_view slot, std::string_view game,
                                    std::string_view following) {
    const std::string what(noun(kind));
    switch (kind) {
      case TagArgument::Game:
        if (slot == "bw" || slot == "sc2") return {};
        return "the game " + quoted(slot) + " is neither bw (Bloodwars) nor sc2 (StarCraft II)";
      case TagArgument::Server:
        if (slot.empty()) return "the server label is empty";
        if (!is_safe_stats_label(slot, false))
          return "the server label " + quoted(slot) +
                 " may hold only letters, digits, \".\" and \"_\": nothing can be fetched";
        return {};
      case TagArgument::PlayerName:
        if (slot.empty() && game == "sc2")
          return "the player name is empty (StarCraft II needs it)";
        return {};
      case TagArgument::FontFace:
        if (slot.empty()) return "the font face is empty";
        if (slot.size() > kMaxFaceNameBytes)
          return "only the first " + format_int(static_cast<int64_t>(kMaxFaceNameBytes)) +
                 " bytes of the font face count";
        return {};
      default:
        break;
    }
    const NumberReading number = read_number(slot);
    const int64_t value = parse_int(slot);
    const int32_t low = low_32_bits(value);
    if (number.empty) {
      std::string text = "the " + what + " is empty and reads as 0";
      if (!following.empty() && following.front() >= '0' && following.front() <= '9')
        text += " (a \"-\" separates arguments, so no number can be negative)";
      return text;
    }
    if (!number.whole) {
      if (kind == TagArgument::PlayerId)
        return "the player id " + quoted(slot) + " is not a number: it asks for player " +
               format_int(low);
      return "the " + what + " " + quoted(slot) + " is not a whole number: it reads as " +
             format_int(kind == TagArgument::Colour
                            ? static_cast<int64_t>(static_cast<uint32_t>(value))
                            : static_cast<int64_t>(low));
    }
    if (number.beyond_32_bits || (kind != TagArgument::Colour && value != low))
      return "the " + what + " " + quoted(slot) + " is too large: it reads as " +
             format_int(kind == TagArgument::Colour
                            ? static_cast<int64_t>(static_cast<uint32_t>(value))
                            : static_cast<int64_t>(low));
    switch (kind) {
      case TagArgument::ArenaIndex:
        if (low > 7) return "there is no arena figure " + format_int(low) + " (0 to 7): 7 is read";
        return {};
      case TagArgument::FightsIndex:
        if (low < 0 || low > 19)
          return "there is no game count " + format_int(low) + " (0 to 19): 0 is shown";
        return {};
      case TagArgument::Points:
        if (low == 0) return "size 0 is the default size, 10 points";
        if (em_pixels_for_size(low) > kMaxSignatureHeight)
          return format_int(low) + " points is taller than any signature (at most " +
                 format_int(kMaxSignatureHeight) + " pixels high)";
        return {};
      case TagArgument::X:
        if (low >= kMaxSignatureWidth)
          return "x " + format_int(low) + " lies right of any signature (at most " +
                 format_int(kMaxSignatureWidth) + " pixels wide)";
        return {};
      case TagArgument::Y:
        if (low >= kMaxSignatureHeight)
          return "y " + format_int(low) + " lies below any signature (at most " +
                 format_int(kMaxSignatureHeight) + " pixels high)";
        return {};
      default:
        return {};
    }
  }

  std::string_view line_;
  bool with_parts_;
  ScriptLineReading out_;
  // Bytes before this one are in parts already.
  size_t done_ = 0;
  // The findings of the tag being read.
  std::vector<Finding> findings_;
  SplitArguments split_;
  int64_t split_dash_ = -1;
  int64_t split_close_ = -1;
};

}  // namespace

ScriptLineReading read_script_line(std::string_view line, bool with_parts) {
  return LineReader(line, with_parts).read();
}

std::vector<std::string> script_line_findings(std::string_view line, size_t line_number) {
  std::vector<std::string> out;
  for (ScriptFinding& f : read_script_line(line, false).findings)
    out.push_back("script line " + format_int(static_cast<int64_t>(line_number)) + ": " + f.text);
  return out;
}

std::string script_hover(std::string_view line, size_t offset) {
  if (offset >= line.size()) return {};
  const ScriptLineReading reading = read_script_line(line);
  // The part holding the byte, and the tag it belongs to: the last "[" at or before it (the
  // parts from a "[" on are its tag's).
  const auto part = std::upper_bound(reading.parts.begin(), reading.parts.end(), offset,
                                     [](size_t at, const ScriptPart& p) { return at < p.start; });
  if (part == reading.parts.begin()) return {};
  if (std::prev(part)->kind == ScriptPartKind::Text) return {};
  const size_t open = line.rfind('[', offset);
  if (open == std::string_view::npos) return {};

  ScannedTag tag;
  TagScanner scanner(line.substr(open));
  scanner.next(tag);
  const TagInfo* info = find_tag(tag.name);
  std::string text;
  if (info != nullptr) {
    text = std::string(info->usage) + ": " + std::string(info->does);
  } else {
    text = "Not a tag: it draws nothing and changes nothing.";
    if (const TagInfo* meant = nearest_tag(tag.name))
      text += " Did you mean [" + std::string(meant->name) + "]?";
  }
  for (const ScriptFinding& f : reading.findings)
    if (f.tag_open == open) text += "\n" + f.text;
  return text;
}

}  // namespace brinkmoor
