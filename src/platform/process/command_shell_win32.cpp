// Commands for the Command Prompt. cmd.exe passes a program's parameters on as one text, which
// the program splits by the C run-time's rules (in double quotes a blank is part of the word; a
// backslash counts only in front of a quote). cmd itself acts on & | < > ^ ( ) outside double
// quotes. It also expands %NAME% inside them, where the name is that of a variable, and a typed
// command line has no escape for it; the words written here are paths of the user's own folders,
// whose names hold no such pair.
#include "platform/process/command_shell.h"

namespace brinkmoor {

std::string shell_word(std::string_view word) {
  // The backslash separates folders here, and cmd and the run-time leave it alone where no quote
  // follows it.
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./:@+-\\") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      // A quote of the word (no Windows path holds one): its backslashes doubled, and escaped.
      out.append(backslashes + 1, '\\');
    }
    out.push_back(c);
    backslashes = 0;
  }
  // Backslashes in front of the closing quote would escape it: doubled, they stand for
  // themselves.
  out.append(backslashes, '\\');
  return out + "\"";
}

std::string_view command_shell_name() {
  return "cmd.exe";
}

}  // namespace brinkmoor
