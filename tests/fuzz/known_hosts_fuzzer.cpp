// The reading of SSH's known_hosts: the user's file, judged for a server's key. Whatever the
// file holds, a revoked key stays revoked and a key listed for the host is never hidden by the
// lines before it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/crypto/signature.h"
#include "platform/net/known_hosts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using brinkmoor::HostKeyVerdict;
  using brinkmoor::judge_host_key;
  using brinkmoor::fuzz::require;
  // An Ed25519 key as SSH sends it: its type as an SSH string, then 32 bytes.
  static const std::string key =
      std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, '\x5a');
  static const std::string listed = "ssh-ed25519 " + brinkmoor::encode_base64(key);
  const std::string text(brinkmoor::fuzz::as_text(data, size));

  const HostKeyVerdict verdict = judge_host_key(text, "example.org", 2222, key);
  require(verdict == HostKeyVerdict::Known || verdict == HostKeyVerdict::Unknown ||
              verdict == HostKeyVerdict::NewKeyType || verdict == HostKeyVerdict::Changed ||
              verdict == HostKeyVerdict::Revoked,
          "the verdict is one of the five");
  const HostKeyVerdict listed_after =
      judge_host_key(text + "\n[example.org]:2222 " + listed + "\n", "example.org", 2222, key);
  require(listed_after == HostKeyVerdict::Known || listed_after == HostKeyVerdict::Revoked,
          "a key listed for the host is known, whatever lines come before");
  require((listed_after == HostKeyVerdict::Revoked) == (verdict == HostKeyVerdict::Revoked),
          "only a revoked line makes a key revoked");
  require(judge_host_key(text + "\n@revoked * " + listed + "\n", "example.org", 2222, key) ==
              HostKeyVerdict::Revoked,
          "a revoked key is refused, whatever lines come before");
  return 0;
}
