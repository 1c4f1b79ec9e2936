#include "render/script_scan.h"

#include <algorithm>

namespace brinkmoor {
namespace {

// Positions count from 1; 0 when the character does not occur at or after from.
int64_t find_char(std::string_view line, char c, int64_t from) {
  if (from < 1 || from > static_cast<int64_t>(line.size())) return 0;
  const size_t at = line.find(c, static_cast<size_t>(from - 1));
  return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

}  // namespace

std::string_view mid_view(std::string_view line, int64_t start, int64_t length) {
  const int64_t size = static_cast<int64_t>(line.size());
  if (length <= 0 || start > size) return {};
  return line.substr(static_cast<size_t>(start - 1),
                     static_cast<size_t>(std::min(length, size - start + 1)));
}

int64_t TagScanner::NextChar::from(int64_t start) {
  if (!known_ || (found_ != 0 && found_ < start)) {
    found_ = find_char(line_, c_, start);
    known_ = true;
  }
  return found_;
}

TagScanner::TagScanner(std::string_view line)
    : line_(line), next_dash_(line, '-'), next_close_(line, ']') {
  open_ = find_char(line_, '[', 1);
}

bool TagScanner::next(ScannedTag& tag) {
  if (open_ <= 0) return false;
  const int64_t length = static_cast<int64_t>(line_.size());
  const int64_t open = open_;
  int64_t dash = next_dash_.from(open + 1);
  int64_t close = next_close_.from(open + 1);
  tag.closed = close != 0;
  // A missing "-" or "]" counts as the line's last character.
  if (dash == 0) dash = length;
  if (close == 0) close = length;
  const int64_t end = dash < close ? dash : close;
  tag.open = open;
  tag.dash = dash;
  tag.close = close;
  tag.name = mid_view(line_, open + 1, end - open - 1);
  // A substring even when empty, so that every argument has its place in the line.
  tag.arguments =
      dash < close ? line_.substr(static_cast<size_t>(dash), static_cast<size_t>(close - dash - 1))
                   : std::string_view();
  // Negative length (a tag that opens inside the previous one): nothing.
  tag.text_before = mid_view(line_, start_, open - start_);
  start_ = close + 1;
  // The next tag is looked for right after this tag's "[", not after its "]".
  open_ = find_char(line_, '[', open + 1);
  return true;
}

std::string_view TagScanner::rest() const {
  if (start_ > static_cast<int64_t>(line_.size())) return {};
  return line_.substr(static_cast<size_t>(start_ - 1));
}

SplitArguments split_arguments(std::string_view text) {
  SplitArguments out;
  int slot = 1;
  int64_t from = 1;
  int64_t sep = find_char(text, '-', 1);
  while (sep > 0) {
    out.slots[static_cast<size_t>(slot - 1)] =
        text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(sep - from));
    ++slot;
    from = sep + 1;
    sep = find_char(text, '-', sep + 1);
    if (slot == SplitArguments::kSlots) break;
  }
  // from is at most one past the end here.
  out.slots[static_cast<size_t>(slot - 1)] = text.substr(static_cast<size_t>(from - 1));
  out.count = slot;
  return out;
}

}  // namespace brinkmoor
