// Commands for a POSIX shell: sh, bash, zsh and the like read single quotes alike.
#include "platform/process/command_shell.h"

namespace brinkmoor {

std::string shell_word(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./:@%+=,-") == std::string_view::npos;
  if (plain) return std::string(word);
  // Inside single quotes nothing is special but the closing quote: a quote of the word ends
  // them, is written escaped, and opens them again.
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

std::string_view command_shell_name() {
  return {};
}

}  // namespace brinkmoor
