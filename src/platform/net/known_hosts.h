#pragma once
// The user's SSH known_hosts file, read the way OpenSSH reads it, to judge the host key an SFTP
// server shows before the password is sent. The transfer library's own reading (libssh2's) knows
// no "@revoked" marker and gives up at the first line it cannot parse, hiding every key after
// it; this reading skips such a line and goes on.
//
// The judgement is a function of the file's text alone, so that it reads the same file the same
// way wherever that file lives (~/.ssh/known_hosts here, %USERPROFILE%\.ssh\known_hosts on
// Windows). Nothing is ever written to the file.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brinkmoor {

// The largest known_hosts file that is read: thousands of times a large one, small enough to
// hold in memory. A larger file is not read, and no key is trusted.
inline constexpr size_t kMaxKnownHostsBytes = size_t{16} << 20;

// The longest line that counts. The longest key line ssh-keygen writes (an RSA key of 16384
// bits) is under 3,000 bytes; a longer line is skipped like any other line that cannot be read.
inline constexpr size_t kMaxKnownHostsLineBytes = size_t{16} << 10;

// What known_hosts says of a server's key. As OpenSSH judges it, a key counts as changed only
// when a key of its own type (Ed25519, ECDSA, RSA, DSA) is listed for the server: a server holds
// one key of each type, and shows whichever type the two sides agree on.
enum class HostKeyVerdict {
  Known,       // a line lists exactly this key for the host and port
  Unknown,     // no line lists any key for the host and port
  NewKeyType,  // lines list keys of other types for the host and port, none of this key's type
  Changed,     // lines list another key of this type for the host and port, and not this one
  Revoked,     // an "@revoked" line lists this key: refused for every host, whatever else is said
};

// Judges key, the server's public key as SSH sends it (the raw blob whose base64 a known_hosts
// line holds), shown by the server at host and port, by the text of a known_hosts file.
// Each line is, as OpenSSH writes and reads it:
//   [@revoked|@cert-authority] HOSTS KEYTYPE BASE64 [COMMENT]
// HOSTS is a comma list of patterns ("*" any run of characters, "?" any one, "!" before a
// pattern: a host it matches is not listed by this line, whatever the others say) or one hashed
// name, "|1|SALT|HASH" (the HMAC-SHA1 of the name under the salt, as ssh-keygen -H writes it). A
// server on port 22 is named by its host, one on another port as "[host]:port"; names compare
// without regard to letter case. Comments ("#"), blank lines, "@cert-authority" lines
// (certificates are not used here), unknown markers and key types, keys that are no valid base64
// or not of their line's type, and lines over kMaxKnownHostsLineBytes are skipped: the lines
// after them count as ever.
HostKeyVerdict judge_host_key(std::string_view known_hosts, std::string_view host, int port,
                              std::string_view key);

// A key that known_hosts lists for a server.
struct ListedHostKey {
  std::string type;      // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
  std::string base64;    // the key, as the line has it
  bool revoked = false;  // an "@revoked" line lists it (whatever host that line names)
};

// The keys that the lines of known_hosts naming host and port list ("@revoked" lines among
// them, read as judge_host_key reads every line), each once, in the order in which an SSH client
// should ask the server for their types: a server holds one key of each type and shows the one
// the client asks for first, and ssh records only that one. Keys that no "@revoked" line lists
// come first, so that a trusted key is asked for before a revoked one; then by type as OpenSSH
// asks for them (Ed25519, ECDSA, RSA, DSA), then in the file's order.
std::vector<ListedHostKey> listed_host_keys(std::string_view known_hosts, std::string_view host,
                                            int port);

}  // namespace brinkmoor
