#pragma once
// How a line of the signature script falls into text and tags. The interpreter and the script
// check both read lines through this one scanner, so the editor marks exactly what the
// interpreter will do.
//
// The rules: "[" always opens a tag. Its name runs to the first "-" or "]" after the "[",
// whichever comes first; when a "-" comes first, the text from there to the "]" is the argument
// text. The tag ends at the first "]" after its "["; without one it runs to the end of the line,
// and the line's last character stands for the "]". The next tag is looked for right after this
// tag's "[", not after its "]", so a "[" inside a tag opens another tag there. Text between tags
// is drawn; text before a tag that opens inside the previous one is nothing.
#include <array>
#include <cstdint>
#include <string_view>

namespace brinkmoor {

// One tag of a line. Positions count from 1, as the interpreter's rules count them.
struct ScannedTag {
  int64_t open = 0;              // the "["
  int64_t dash = 0;              // the first "-" after it; the line's length when there is none
  int64_t close = 0;             // the first "]" after it; the line's length when there is none
  bool closed = false;           // a real "]" ends it
  std::string_view name;         // from after the "[" to the first "-" or "]"
  std::string_view arguments;    // the argument text, when has_arguments()
  std::string_view text_before;  // the text between the previous tag (or the line's start)
                                 // and this "[", which the interpreter draws
  bool has_arguments() const { return dash < close; }
};

// The tags of a line, one after the other; one pass over the line in all.
class TagScanner {
 public:
  explicit TagScanner(std::string_view line);
  // The next tag; false when the line holds no more.
  bool next(ScannedTag& tag);
  // After the last tag: the rest of the line, which the interpreter draws at the line end.
  std::string_view rest() const;

 private:
  // The next occurrence of one character after a position that only ever grows: the previous
  // answer is reused while it still lies ahead, so a whole line costs one scan.
  class NextChar {
   public:
    NextChar(std::string_view line, char c) : line_(line), c_(c) {}
    int64_t from(int64_t start);

   private:
    std::string_view line_;
    char c_;
    bool known_ = false;
    int64_t found_ = 0;
  };

  std::string_view line_;
  NextChar next_dash_;
  NextChar next_close_;
  int64_t start_ = 1;
  int64_t open_ = 0;
};

// An argument text cut at "-" into at most five arguments; the fifth takes everything after the
// fourth "-", further "-" included.
struct SplitArguments {
  static constexpr int kSlots = 5;
  std::array<std::string_view, kSlots> slots{};
  int count = 0;  // slots filled, from the first on
};
SplitArguments split_arguments(std::string_view text);

// mid_text(line, start, length) without a copy; start counts from 1 and is at least 1. Empty for
// a length of 0 or less.
std::string_view mid_view(std::string_view line, int64_t start, int64_t length);

}  // namespace brinkmoor
