// The reading of SSH's known_hosts: the user's file, judged for a server's key and listed for
// the key types to ask the server for. Whatever the file holds, a revoked key stays revoked, a
// key listed for the host is never hidden by the lines before it, and the list agrees with the
// judgement.
#include <cstddef>
#include <cstdint>
#include <optional>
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

  // Every listed key is one the judgement knows for the host or refuses as revoked, each once,
  // the revoked ones last.
  const auto keys = brinkmoor::listed_host_keys(text, "example.org", 2222);
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::optional<std::string> blob = brinkmoor::decode_base64(keys[i].base64);
    require(blob.has_value(), "a listed key is valid base64");
    const HostKeyVerdict judged = judge_host_key(text, "example.org", 2222, *blob);
    require(judged == (keys[i].revoked ? HostKeyVerdict::Revoked : HostKeyVerdict::Known),
            "a listed key is known, or marked revoked");
    require(i == 0 || keys[i - 1].revoked <= keys[i].revoked, "revoked keys come last");
    for (size_t j = 0; j < i; ++j)
      require(keys[j].base64 != keys[i].base64 || keys[j].type != keys[i].type,
              "each key is listed once");
  }
  return 0;
}
