#pragma once
// The tags of the signature script: one table that both the interpreter (which acts on a tag it
// finds here, and lets any other name vanish) and the script check (which marks every name it
// cannot find here) read, so that the two never disagree about what a tag is.
#include <array>
#include <span>
#include <string_view>

namespace brinkmoor {

enum class TagId {
  FetchStats,
  Nick,
  Points,
  Race,
  Ranking,
  Clan,
  Id,
  Arena,
  Fights,
  FrontColour,
  BackColour,
  Font,
  EndFont,
  Size,
  EndSize,
  Bold,
  EndBold,
  Italic,
  EndItalic,
  PosX,
  PosY,
};

// What one argument slot that a tag reads stands for.
enum class TagArgument {
  Game,
  Server,
  PlayerId,
  PlayerName,
  ArenaIndex,
  FightsIndex,
  Colour,
  FontFace,
  Points,
  X,
  Y,
};

struct TagInfo {
  TagId id;
  std::string_view name;  // compared exactly: case matters, no blanks are trimmed
  // The slots the tag reads, from the first on.
  std::array<TagArgument, 4> argument_slots;
  int arguments;
  std::string_view usage;  // how it is written, e.g. "[size-POINTS]"
  std::string_view does;   // what it does, in a few words (ASCII)
};

// Every tag, in the order in which the interpreter has always tested the names.
std::span<const TagInfo> script_tags();
// The tag of that exact name; nullptr for a name the script does not know.
const TagInfo* find_tag(std::string_view name);

}  // namespace brinkmoor
