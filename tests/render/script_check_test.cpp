// The script check: which bytes of a line the interpreter reads as text, tag or argument, what
// it marks as doubtful, and what it says about it.
#include "render/script_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/font.h"
#include "platform/images/image.h"
#include "render/script.h"
#include "render/text_run.h"
#include "support/pictures.h"

namespace brinkmoor {
namespace {

// One letter a byte: x text, t tag, a argument, u unknown tag; upper case where a finding is.
std::string mask(std::string_view line) {
  const ScriptLineReading reading = read_script_line(line);
  std::string out;
  size_t expected_start = 0;
  for (const ScriptPart& part : reading.parts) {
    EXPECT_EQ(part.start, expected_start) << "parts must follow one another: " << line;
    EXPECT_GT(part.length, 0u) << line;
    char c = 'x';
    switch (part.kind) {
      case ScriptPartKind::Text:
        c = 'x';
        break;
      case ScriptPartKind::Tag:
        c = 't';
        break;
      case ScriptPartKind::Argument:
        c = 'a';
        break;
      case ScriptPartKind::UnknownTag:
        c = 'u';
        break;
    }
    if (part.doubtful) c = static_cast<char>(c - 'a' + 'A');
    out.append(part.length, c);
    expected_start = part.start + part.length;
  }
  EXPECT_EQ(expected_start, line.size()) << "parts must cover the line: " << line;
  return out;
}

std::vector<std::string> findings(std::string_view line) {
  std::vector<std::string> out;
  for (const ScriptFinding& f : read_script_line(line).findings) out.push_back(f.text);
  return out;
}

using Lines = std::vector<std::string>;

TEST(ScriptCheck, ReadsEachByteAsTheInterpreterDoesAndSaysWhatIsDoubtful) {
  struct Case {
    std::string line;
    std::string mask;
    Lines findings;
  };
  const Case cases[] = {
      // Known tags, their arguments and text: nothing to say.
      {"", "", {}},
      {"x]y-z", "xxxxx", {}},
      {"[posx-10]Hi", "ttttttaatxx", {}},
      {"[b]x[/b]", "tttxtttt", {}},
      {"[getstat-sc2-eu-123-Demon]", "tttttttttaaataataaataaaaat", {}},
      {"[fcolor-$7FD7FF][font-Liberation Serif]", "ttttttttaaaaaaatttttttaaaaaaaaaaaaaaaat", {}},
      // The typos, and what the interpreter does with them.
      {"Punkty: [pointz]", "xxxxxxxxUUUUUUUU", {"unknown tag [pointz]"}},
      {"[fcolr-$00FF00]x", "UUUUUUUUUUUUUUUx", {"unknown tag [fcolr-$00FF00]"}},
      {"[size-99x]",
       "ttttttAAAt",
       {"[size-99x]: the size \"99x\" is not a whole number: it reads as 99"}},
      {"[getstat-bw-r7-abc]",
       "tttttttttaataatAAAt",
       {"[getstat-bw-r7-abc]: the player id \"abc\" is not a number: it asks for player 0"}},
      // Never closed: the last character stands for the "]", so the whole tag is doubtful.
      {"Total [points",
       "xxxxxxUUUUUUU",
       {"[points is never closed: its last character, \"s\", stands for the \"]\""}},
      {"[posx-10",
       "TTTTTTAT",
       {"[posx-10 is never closed: its last character, \"0\", stands for the \"]\""}},
      {"[id-", "TTTT", {"[id- is never closed: its last character, \"-\", stands for the \"]\""}},
      {"ab[", "xxU", {"a \"[\" at the end of the line opens a tag that is never closed"}},
      // A "[" inside a tag opens another one there; the rest after the "]" is text.
      {"[font-Ar[b]ial]", "TTTTTTAAtttxxxx", {"\"[\" inside [font-Ar[b] opens another tag, [b]"}},
      // Arguments that are missing, empty, left over or out of range.
      {"[posy]",
       "tTTTTt",
       {"[posy] has no y position: it takes what an earlier tag left there, if any"}},
      {"[posx--5]",
       "tttttTTAt",
       {"[posx--5]: the x position is empty and reads as 0 (a \"-\" separates arguments, so no "
        "number can be negative)",
        "[posx--5]: \"5\" is not used: [posx] takes one argument"}},
      {"[b-1]", "ttTAt", {"[b-1]: [b] takes no argument; \"1\" is not used"}},
      {"[getstat-sc2-eu-123]",
       "tTTTTTTTtaaataataaat",
       {"[getstat-sc2-eu-123] has no player name: it takes what an earlier tag left there, if "
        "any"}},
      {"[getstat-bw-r7-1-Dra-kula]",
       "tttttttttaataatataaaTAAAAt",
       {"[getstat-bw-r7-1-Dra-kula]: \"kula\" is not used: [getstat] takes 4 arguments (a "
        "name cannot hold \"-\")"}},
      {"[getstat-BW-r7-1]",
       "tttttttttAAtaatat",
       {"[getstat-BW-r7-1]: the game \"BW\" is neither bw (Bloodwars) nor sc2 (StarCraft II)"}},
      {"[getstat-bw-r/7-1]",
       "tttttttttaatAAAtat",
       {"[getstat-bw-r/7-1]: the server label \"r/7\" may hold only letters, digits, \".\" and "
        "\"_\": nothing can be fetched"}},
      {"[fcolor-red]",
       "ttttttttAAAt",
       {"[fcolor-red]: the colour \"red\" is not a whole number: it reads as 0"}},
      {"[arena-9]", "tttttttAt", {"[arena-9]: there is no arena figure 9 (0 to 7): 7 is read"}},
      {"[fights-20]",
       "ttttttttAAt",
       {"[fights-20]: there is no game count 20 (0 to 19): 0 is shown"}},
      {"[size-0]", "ttttttAt", {"[size-0]: size 0 is the default size, 10 points"}},
      {"[size-99]",
       "ttttttAAt",
       {"[size-99]: 99 points is taller than any signature (at most 100 pixels high)"}},
      {"[size-75]", "ttttttaat", {}},
      {"[posx-350][posy-99]",
       "ttttttAAAtttttttaat",
       {"[posx-350]: x 350 lies right of any signature (at most 350 pixels wide)"}},
      {"[posy-4294967296]",
       "ttttttAAAAAAAAAAt",
       {"[posy-4294967296]: the y position \"4294967296\" is too large: it reads as 0"}},
      {"[size- $0C ]", "ttttttaaaaat", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(mask(c.line), c.mask);
    EXPECT_EQ(findings(c.line), c.findings);
  }
}

TEST(ScriptCheck, FindingsForTheLogNameTheLineAndShortenLongTags) {
  EXPECT_EQ(script_line_findings("[b]ok", 1), Lines{});
  EXPECT_EQ(script_line_findings("Punkty: [pointz] [nick]", 3),
            Lines{"script line 3: unknown tag [pointz]"});
  const std::string long_name(200, 'q');
  EXPECT_EQ(script_line_findings("[" + long_name + "]", 12),
            Lines{"script line 12: unknown tag [" + std::string(44, 'q') + "..."});
  // Shortened before a whole UTF-8 character, never inside one.
  const std::string polish = "[" + std::string(43, 'a') + "\xc5\x82\xc5\x82]";
  EXPECT_EQ(script_line_findings(polish, 1),
            Lines{"script line 1: unknown tag [" + std::string(43, 'a') + "..."});
}

TEST(ScriptCheck, HoverTellsWhatTheTagDoesAndWhatIsWrongWithIt) {
  const std::string line = "Hi [size-99x] [pointz] [font-Ar[b]ial]";
  EXPECT_EQ(script_hover(line, 0), "");  // text
  EXPECT_EQ(script_hover(line, line.size()), "");
  const std::string size_hover =
      "[size-POINTS]: font size in points\n"
      "[size-99x]: the size \"99x\" is not a whole number: it reads as 99";
  for (size_t at = line.find("[size"); at < line.find("] [pointz"); ++at)
    EXPECT_EQ(script_hover(line, at), size_hover) << at;
  EXPECT_EQ(script_hover(line, line.find("ntz")),
            "Not a tag: it draws nothing and changes nothing. Did you mean [points]?\n"
            "unknown tag [pointz]");
  EXPECT_EQ(script_hover(line, line.find("[b]") + 1), "[b]: bold (not on italic text)");
  EXPECT_EQ(script_hover(line, line.find("Ar")).substr(0, 12), "[font-FACE]:");
  EXPECT_EQ(script_hover(line, line.find("ial")), "");  // text again after the "]"
  EXPECT_EQ(script_hover("[FCOLOR-1]", 2),
            "Not a tag: it draws nothing and changes nothing. Did you mean [fcolor]?\n"
            "unknown tag [FCOLOR-1]");
  EXPECT_EQ(script_hover("[zzzzzzzz]", 2),
            "Not a tag: it draws nothing and changes nothing.\nunknown tag [zzzzzzzz]");
}

// The bytes the check calls text are exactly those the interpreter draws: a line and its text
// parts alone give the same picture when the line's tags draw nothing themselves.
TEST(ScriptCheck, TextIsWhatTheInterpreterDraws) {
  const char* lines[] = {
      "a[foo]b",          "a[nick]b",   "[fnt-Ar[q]ial] tail", "x[pos-10 rest",
      "one ]two[ -three", "[[[a]b]c]d", "[q-[r-[s]t]u]v",      "p[",
      "[siz-]z",
  };
  auto draw = [](std::string_view line) {
    Drawing drawing;
    drawing.canvas = std::make_unique<Image>(test::grey_picture());
    reset_draw_font(drawing);
    PlayerStats stats;
    ScriptContext ctx{drawing, stats, {}};
    ScriptState state;
    process_script_line(ctx, state, line);
    return drawing.canvas->pixels;
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    std::string text;
    for (const ScriptPart& part : read_script_line(line).parts)
      if (part.kind == ScriptPartKind::Text)
        text += std::string(line).substr(part.start, part.length);
    // A text with no "[" is drawn as it stands in the font a run starts with.
    ASSERT_EQ(text.find('['), std::string::npos);
    EXPECT_EQ(draw(line), draw(text)) << "text parts: \"" << text << "\"";
  }
}

}  // namespace
}  // namespace brinkmoor
