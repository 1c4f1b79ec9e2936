#pragma once
// Signatures and digests over OpenSSL's libcrypto: the checks that make an update trustworthy,
// and the fingerprint of an SSH server's key.
// Nothing here is cryptography of our own; every primitive is the library's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinkmoor {

inline constexpr size_t kEd25519PublicKeyBytes = 32;
inline constexpr size_t kEd25519SignatureBytes = 64;

// True only when signature is a valid Ed25519 signature by public_key over exactly the bytes of
// message. A key or a signature of the wrong length, or one the library refuses, is false; so is
// every signature under a key of small order or a second encoding of a point, which the library
// would let anyone make.
bool verify_ed25519(std::string_view public_key, std::string_view message,
                    std::string_view signature);

// The bytes of standard base64 text with its padding ("A-Z a-z 0-9 + /", '=' only at the end,
// a length that is a multiple of four). nullopt for anything else, whitespace included.
std::optional<std::string> decode_base64(std::string_view text);

// Standard base64 with its padding, as decode_base64 reads it.
std::string encode_base64(std::string_view bytes);

// The SHA-256 digest of the bytes: 32 raw bytes.
std::string sha256(std::string_view bytes);

// The HMAC-SHA1 of the message under the key: 20 raw bytes. (OpenSSH hashes the host names of
// known_hosts so.)
std::string hmac_sha1(std::string_view key, std::string_view message);

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The SHA-256 digest of a regular file as 64 lower-case hexadecimal digits. nullopt when the
// path is a symbolic link or not a regular file, cannot be read, or holds more than max_bytes.
std::optional<std::string> sha256_file_hex(const std::string& path, uint64_t max_bytes);

}  // namespace brinkmoor
