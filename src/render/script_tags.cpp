/*
 * Holds the script's tags as one constant array of 21 TagInfo entries and gives two ways into it:
 * script_tags hands out the whole array in its stored order, and find_tag looks up one name by
 * exact comparison. Both read the same array, so a name is known to one caller exactly when it is
 * known to the other.
 */
#include "render/script_tags.h"

namespace brinkmoor {
namespace {

using A = TagArgument;
// Value-initialised, so each of its four slots holds TagArgument::Game; with an argument count of
// 0, no slot is ever meant.
constexpr std::array<TagArgument, 4> kNone{};

// Only the first `arguments` slots of an entry mean anything: a shorter brace list, as for arena,
// leaves the remaining slots as Game. All 21 names are distinct, so find_tag's result does not
// depend on this order, but script_tags hands it out as it stands.
constexpr TagInfo kTags[] = {
    {TagId::FetchStats,
     "getstat",
     {A::Game, A::Server, A::PlayerId, A::PlayerName},
     4,
     "[getstat-GAME-SERVER-ID-NAME]",
     "fetches a player's profile (again when the copy kept is older than four hours) and reads "
     "its figures. GAME: bw (Bloodwars) or sc2 (StarCraft II); SERVER: the server's label; ID: "
     "the player's number; NAME: the player's name (StarCraft II only)"},
    {TagId::Nick, "nick", kNone, 0, "[nick]", "the player's name"},
    {TagId::Points, "points", kNone, 0, "[points]", "the player's points"},
    {TagId::Race, "race", kNone, 0, "[race]", "the player's race"},
    {TagId::Ranking, "ranking", kNone, 0, "[ranking]", "the ranking place (Bloodwars)"},
    {TagId::Clan, "clan", kNone, 0, "[clan]", "the clan (Bloodwars)"},
    {TagId::Id, "id", kNone, 0, "[id]", "the player id"},
    {TagId::Arena,
     "arena",
     {A::ArenaIndex},
     1,
     "[arena-N]",
     "Bloodwars arena figure N, 0 to 7 (0-2 beasts, 4-6 players)"},
    {TagId::Fights,
     "fights",
     {A::FightsIndex},
     1,
     "[fights-N]",
     "StarCraft II game count N, 0 to 19 (0 league wins, 1 league games, 2 custom, 3 co-op, "
     "4 FFA, 5-12 division totals)"},
    {TagId::FrontColour,
     "fcolor",
     {A::Colour},
     1,
     "[fcolor-COLOUR]",
     "text colour, $BBGGRR in hexadecimal (blue, green, red): $0000FF is red, $FFFFFF white"},
    {TagId::BackColour,
     "bcolor",
     {A::Colour},
     1,
     "[bcolor-COLOUR]",
     "colour of a box behind the text, $BBGGRR; $FF00FF switches the box off"},
    {TagId::Font, "font", {A::FontFace}, 1, "[font-FACE]", "font face, e.g. Liberation Serif"},
    {TagId::EndFont, "/font", kNone, 0, "[/font]", "back to Arial 10 plain"},
    {TagId::Size, "size", {A::Points}, 1, "[size-POINTS]", "font size in points"},
    {TagId::EndSize, "/size", kNone, 0, "[/size]", "back to size 10"},
    {TagId::Bold, "b", kNone, 0, "[b]", "bold (not on italic text)"},
    {TagId::EndBold, "/b", kNone, 0, "[/b]", "bold off"},
    {TagId::Italic, "i", kNone, 0, "[i]", "italic"},
    {TagId::EndItalic, "/i", kNone, 0, "[/i]", "italic off"},
    {TagId::PosX,
     "posx",
     {A::X},
     1,
     "[posx-PIXELS]",
     "x position in pixels; the first one also sets the left margin of the lines below"},
    {TagId::PosY, "posy", {A::Y}, 1, "[posy-PIXELS]", "y position in pixels"},
};

}  // namespace

std::span<const TagInfo> script_tags() {
  // The span covers the static array itself, with no copy, so it stays valid for the whole run.
  return kTags;
}

const TagInfo* find_tag(std::string_view name) {
  // Linear scan with exact comparison: "Size" or " size" finds nothing, and neither does an empty
  // name, since no entry's name is empty.
  for (const TagInfo& tag : kTags)
    if (tag.name == name) return &tag;
  // A non-null result points into the static array, so callers may keep it for the whole run.
  return nullptr;
}

}  // namespace brinkmoor
