/*
 * Builds and recognises the names of temporary files written beside a target. temp_name_prefix
 * yields "TARGET.tmp-PID-", and six random characters follow it. temp_name_of strips the target
 * and mark, takes a bare six-character rest as the older form, and otherwise splits off a decimal
 * process id before the "-". Any other shape gives None.
 */
#include "platform/files/temp_names.h"

namespace brinkmoor {
namespace {

// Process ids are below 2^32 on every system the program runs on: ten digits at most.
constexpr size_t kMaxPidDigits = 10;

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// mkstemp's alphabet; isalnum would also take a locale's letters.
bool is_random_character(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_random_part(std::string_view text) {
  if (text.size() != kTempRandomLength) return false;
  for (const char c : text)
    if (!is_random_character(c)) return false;
  return true;
}

}  // namespace

std::string temp_name_prefix(std::string_view target_name, uint64_t pid) {
  std::string prefix(target_name);
  prefix += kTempMark;
  prefix += std::to_string(pid);
  prefix += '-';
  return prefix;
}

TempName temp_name_of(std::string_view entry, std::string_view target_name) {
  // Requiring the entry to be longer than target plus mark leaves rest non-empty below.
  if (target_name.empty() || entry.size() <= target_name.size() + kTempMark.size() ||
      entry.substr(0, target_name.size()) != target_name ||
      entry.substr(target_name.size(), kTempMark.size()) != kTempMark)
    return {};
  const std::string_view rest = entry.substr(target_name.size() + kTempMark.size());
  // Six characters are tested as the old form first, so "a.tmp-123456" is OldStyle, not a process
  // id.
  if (is_random_part(rest)) return {TempName::Kind::OldStyle, 0};

  // "PID-XXXXXX"
  if (rest.size() < kTempRandomLength + 2) return {};
  const std::string_view random = rest.substr(rest.size() - kTempRandomLength);
  // For rest "4000-abc123", random is "abc123", pid is "4000" and rest[4] is the dash.
  const std::string_view pid = rest.substr(0, rest.size() - kTempRandomLength - 1);
  if (rest[pid.size()] != '-' || !is_random_part(random)) return {};
  // Ten digits at most keep the loop below within uint64_t.
  if (pid.empty() || pid.size() > kMaxPidDigits || pid.front() == '0') return {};
  uint64_t writer = 0;
  for (const char c : pid) {
    if (!is_ascii_digit(c)) return {};
    writer = writer * 10 + static_cast<uint64_t>(c - '0');
  }
  return {TempName::Kind::Writer, writer};
}

}  // namespace brinkmoor
