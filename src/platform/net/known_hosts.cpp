#include "platform/net/known_hosts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/crypto/signature.h"

namespace brinkmoor {
namespace {

// The host key types an SSH server can show through libssh2, in the order OpenSSH asks a server
// for them. Lines of other types (certificates, security keys) can never list a key that a
// server shows here.
constexpr std::array<std::string_view, 6> kKeyTypes = {
    "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", "ssh-rsa",
    "ssh-dss",
};

// "|1|" starts a hashed host name; its salt and hash are SHA-1 sized.
constexpr std::string_view kHashedNameStart = "|1|";
constexpr size_t kSha1Bytes = 20;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// The line's fields, split at runs of blanks.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    const size_t start = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

// Whether the whole name matches the pattern ("*" any run, "?" any one character; letter case
// is ignored). One step back to the last "*" on a mismatch keeps this linear in practice and
// quadratic at worst, on lengths that the line limit bounds.
bool glob_matches(std::string_view name, std::string_view pattern) {
  size_t n = 0;
  size_t p = 0;
  std::optional<size_t> star;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == name[n])) {
      ++p;
      ++n;
    } else if (star) {
      p = *star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether a hashed name "|1|SALT|HASH" is the name's. A field that is no such hash lists no one.
bool hashed_name_matches(std::string_view field, std::string_view name) {
  field.remove_prefix(kHashedNameStart.size());
  const size_t bar = field.find('|');
  if (bar == std::string_view::npos) return false;
  const std::optional<std::string> salt = decode_base64(field.substr(0, bar));
  const std::optional<std::string> hash = decode_base64(field.substr(bar + 1));
  if (!salt || !hash || salt->size() != kSha1Bytes || hash->size() != kSha1Bytes) return false;
  return hmac_sha1(*salt, name) == *hash;
}

// Whether the line's host field lists the name: a hashed name, or a comma list of patterns in
// which a negated pattern that matches outweighs every other.
bool hosts_list(std::string_view hosts, std::string_view name) {
  if (hosts.substr(0, kHashedNameStart.size()) == kHashedNameStart)
    return hashed_name_matches(hosts, name);
  bool listed = false;
  while (!hosts.empty()) {
    const size_t comma = hosts.find(',');
    std::string_view pattern = hosts.substr(0, comma);
    hosts = comma == std::string_view::npos ? std::string_view() : hosts.substr(comma + 1);
    const bool negated = !pattern.empty() && pattern[0] == '!';
    if (negated) pattern.remove_prefix(1);
    if (pattern.empty() || !glob_matches(name, pattern)) continue;
    if (negated) return false;
    listed = true;
  }
  return listed;
}

// The type a key blob names in its first field (an SSH string: a 32-bit length, then the name);
// empty when it names none.
std::string_view blob_type(std::string_view blob) {
  if (blob.size() < 4) return {};
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(blob[i])); };
  const uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  if (length > blob.size() - 4) return {};
  return blob.substr(4, length);
}

// The family of a key type, as OpenSSH tells keys apart: ECDSA keys of any curve are one.
std::string_view type_family(std::string_view type) {
  constexpr std::string_view kEcdsa = "ecdsa-sha2-";
  return type.substr(0, kEcdsa.size()) == kEcdsa ? kEcdsa : type;
}

// The key a line holds, when its type is one a server can show and the base64 is a key blob of
// that type.
std::optional<std::string> line_key(std::string_view type, std::string_view base64) {
  bool known_type = false;
  for (const std::string_view t : kKeyTypes) known_type = known_type || t == type;
  if (!known_type) return std::nullopt;
  std::optional<std::string> blob = decode_base64(base64);
  if (!blob || blob_type(*blob) != type) return std::nullopt;
  return blob;
}

// The name known_hosts gives a server: OpenSSH's, "[host]:port" off the standard port, in
// lower case.
std::string known_hosts_name(std::string_view host, int port) {
  const std::string host_name = lower_text(host);
  return port == 22 ? host_name : "[" + host_name + "]:" + std::to_string(port);
}

// A line of known_hosts that lists a key a server can show.
struct KeyLine {
  bool revoked = false;     // marked "@revoked"
  std::string_view hosts;   // the host field
  std::string_view type;    // "ssh-ed25519", ...
  std::string_view base64;  // the key as the line has it
  std::string key;          // the key blob
};

// Calls each(line) for every line of the file that lists such a key, in the file's order; every
// other line is skipped, and the lines after it count as ever.
template <typename Each>
void for_each_key_line(std::string_view known_hosts, Each each) {
  size_t start = 0;
  while (start < known_hosts.size()) {
    size_t end = known_hosts.find('\n', start);
    if (end == std::string_view::npos) end = known_hosts.size();
    std::string_view line = known_hosts.substr(start, end - start);
    start = end + 1;
    if (line.size() > kMaxKnownHostsLineBytes) continue;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> fields = fields_of(line);
    if (fields.empty() || fields[0][0] == '#') continue;
    KeyLine key_line;
    if (fields[0][0] == '@') {
      // A certificate authority vouches for certificates, which are not used here; any other
      // marker is one this reading does not know.
      if (fields[0] != "@revoked") continue;
      key_line.revoked = true;
      fields.erase(fields.begin());
    }
    if (fields.size() < 3) continue;
    std::optional<std::string> key = line_key(fields[1], fields[2]);
    if (!key) continue;
    key_line.hosts = fields[0];
    key_line.type = fields[1];
    key_line.base64 = fields[2];
    key_line.key = std::move(*key);
    each(key_line);
  }
}

// Where a key type stands in kKeyTypes, the order OpenSSH asks for them in.
size_t type_rank(std::string_view type) {
  return static_cast<size_t>(std::find(kKeyTypes.begin(), kKeyTypes.end(), type) -
                             kKeyTypes.begin());
}

}  // namespace

HostKeyVerdict judge_host_key(std::string_view known_hosts, std::string_view host, int port,
                              std::string_view key) {
  const std::string name = known_hosts_name(host, port);
  const std::string_view family = type_family(blob_type(key));
  bool revoked = false;
  bool known = false;
  bool other_key = false;  // of the same type
  bool other_type = false;
  for_each_key_line(known_hosts, [&](const KeyLine& line) {
    // A revoked key is refused wherever it turns up and whomever its line names: it may be a
    // stolen key, now shown by someone else.
    if (line.revoked) {
      revoked = revoked || line.key == key;
      return;
    }
    if (!hosts_list(line.hosts, name)) return;
    if (line.key == key) {
      known = true;
    } else if (type_family(line.type) == family) {
      other_key = true;
    } else {
      other_type = true;
    }
  });
  if (revoked) return HostKeyVerdict::Revoked;
  if (known) return HostKeyVerdict::Known;
  if (other_key) return HostKeyVerdict::Changed;
  return other_type ? HostKeyVerdict::NewKeyType : HostKeyVerdict::Unknown;
}

std::vector<ListedHostKey> listed_host_keys(std::string_view known_hosts, std::string_view host,
                                            int port) {
  const std::string name = known_hosts_name(host, port);
  std::set<std::string> revoked_keys;
  std::vector<ListedHostKey> listed;
  std::vector<std::string> listed_keys;  // their blobs, in the same order
  std::set<std::string> seen;            // the same, to list each key once
  for_each_key_line(known_hosts, [&](const KeyLine& line) {
    if (line.revoked) revoked_keys.insert(line.key);
    if (!hosts_list(line.hosts, name) || !seen.insert(line.key).second) return;
    listed_keys.push_back(line.key);
    listed.push_back({std::string(line.type), std::string(line.base64), false});
  });
  for (size_t i = 0; i < listed.size(); ++i)
    listed[i].revoked = revoked_keys.count(listed_keys[i]) != 0;
  std::stable_sort(listed.begin(), listed.end(),
                   [](const ListedHostKey& a, const ListedHostKey& b) {
                     if (a.revoked != b.revoked) return !a.revoked;
                     return type_rank(a.type) < type_rank(b.type);
                   });
  return listed;
}

}  // namespace brinkmoor
