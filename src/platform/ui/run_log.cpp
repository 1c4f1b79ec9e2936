#include "platform/ui/run_log.h"

#include <cstdio>

namespace brinkmoor {
namespace {

void write_line(std::FILE* stream, const std::string& line) {
  const std::string text = run_log_line(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kHiddenUser = "***";
constexpr std::string_view kShortened = "...";

bool is_control(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7f;
}

}  // namespace

std::string echoed_text(std::string_view typed, size_t max_bytes) {
  std::string out;
  // The user part ends at the last "@": a password may hold "@", "/" or ":" itself.
  const size_t scheme_end = typed.find(kSchemeEnd);
  const size_t user_from =
      scheme_end == std::string_view::npos ? 0 : scheme_end + kSchemeEnd.size();
  const size_t at = typed.rfind('@');
  if (at != std::string_view::npos && at >= user_from) {
    out.append(typed.substr(0, user_from));
    out.append(kHiddenUser);
    out.append(typed.substr(at));
  } else {
    out.assign(typed);
  }
  for (char& ch : out)
    if (is_control(ch)) ch = ' ';
  if (out.size() <= max_bytes) return out;
  if (max_bytes < kShortened.size()) return std::string(kShortened.substr(0, max_bytes));
  size_t cut = max_bytes - kShortened.size();
  // Not inside a UTF-8 character: back over its continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  out.append(kShortened);
  return out;
}

std::string run_log_line(const std::string& line) {
  std::string out = line.substr(0, kMaxRunLogLineBytes);
  for (char& ch : out)
    if (is_control(ch)) ch = ' ';
  return out;
}

void ConsoleRunLog::info(const std::string& line) {
  write_line(stdout, line);
}

void ConsoleRunLog::failure(const std::string& line) {
  write_line(stderr, line);
}

}  // namespace brinkmoor
