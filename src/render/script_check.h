#pragma once
// The script check: how the interpreter will read a line of the signature script, part by part,
// and what in the line is most likely a mistake (a tag name it does not know, a bracket that is
// never closed, an argument that is not what its tag reads). It reads the line through the
// interpreter's own scanner and tag table, and only looks: the interpreter acts the same
// whatever the check finds.
//
// The editor shows the parts and the findings where they are; an unattended run writes the
// findings to its log before it draws.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "render/script_tags.h"

namespace brinkmoor {

enum class ScriptPartKind {
  Text,        // drawn as it stands
  Tag,         // a known tag's "[", name, "-" separators and "]"
  Argument,    // a known tag's argument
  UnknownTag,  // every part of a tag whose name the script does not know
};

struct ScriptPart {
  size_t start = 0;  // byte offset in the line
  size_t length = 0;
  ScriptPartKind kind = ScriptPartKind::Text;
  // Lies within what a finding is about.
  bool doubtful = false;
};

struct ScriptFinding {
  size_t tag_open = 0;  // byte offset of the "[" of the tag it is about
  std::string text;     // e.g. "unknown tag [pointz]"
};

struct ScriptLineReading {
  // In order, each byte of the line in exactly one part. A "[" inside a tag opens another tag
  // there, so the parts from it on are that tag's.
  std::vector<ScriptPart> parts;
  std::vector<ScriptFinding> findings;  // in the order of their tags
};

// How the interpreter reads the line, and what in it is doubtful. Without parts, only the
// findings are gathered.
ScriptLineReading read_script_line(std::string_view line, bool with_parts = true);

// The findings of one line as lines of a log: "script line N: FINDING", N counting the script's
// lines from 1.
std::vector<std::string> script_line_findings(std::string_view line, size_t line_number);

// What hovering over the byte at offset tells: the tag there, how it is written and what it
// does, and its findings. Empty over text.
std::string script_hover(std::string_view line, size_t offset);

}  // namespace brinkmoor
