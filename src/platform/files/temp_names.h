#pragma once
// The names of the temporary files that AtomicFileWriter makes beside the file it replaces, and
// whether a name in that folder is one of them. Only string work: the file layer of each system
// lists, looks at and removes the files, and every one of them decides by these rules, so that a
// clean-up never takes a file that the program did not make.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brinkmoor {

// "TARGET.tmp-PID-XXXXXX": the target's own name, this mark, the writer's process id in decimal,
// "-" and six random ASCII letters or digits (what mkstemp puts in place of "XXXXXX").
inline constexpr std::string_view kTempMark = ".tmp-";
inline constexpr size_t kTempRandomLength = 6;

// What comes before the six random characters in a temporary file of target_name written by the
// process pid: "TARGET.tmp-PID-".
std::string temp_name_prefix(std::string_view target_name, uint64_t pid);

struct TempName {
  enum class Kind {
    None,      // not a temporary file of that target
    Writer,    // "TARGET.tmp-PID-XXXXXX", written by process `writer`
    OldStyle,  // "TARGET.tmp-XXXXXX", as an older version named them, without the process id
  };
  Kind kind = Kind::None;
  uint64_t writer = 0;
};

// What the folder entry `entry` is among the temporary files of the file named target_name (a
// name without its folder). Only the exact form counts: the process id as it is written (no sign,
// no leading zero, at most ten digits), exactly six letters or digits, nothing after them. A file
// of another name, such as a user's "notes.txt.tmp-4000002-backup" beside ust.txt, is none.
TempName temp_name_of(std::string_view entry, std::string_view target_name);

}  // namespace brinkmoor
