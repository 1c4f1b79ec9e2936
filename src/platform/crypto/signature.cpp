#include "platform/crypto/signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <memory>

#include "platform/files/files.h"

namespace brinkmoor {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

bool is_base64_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Digests as the version file writes them: lower-case hexadecimal digits.
std::string lower_hex(const unsigned char* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 0x0F];
  }
  return hex;
}

constexpr size_t kKeyBytes = kEd25519PublicKeyBytes;

// The encodings of the eight points of small order, with the sign bit of x (the top bit of the
// last byte) cleared, and the two encodings that name some of them a second time (y = p and
// y = p + 1, for y = 0 and y = 1). Under such a key [k]A takes at most eight values whatever the
// message, so a signature made without any private key (R the identity, S = 0) verifies for a
// share of all messages, and OpenSSL's verification does not refuse the key.
constexpr unsigned char kSmallOrderKeys[][kKeyBytes] = {
    // y = 0: the two points of order 4 (the all-zero key is one of them).
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // y = 1: the identity.
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    // Two points of order 8 each.
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    // y = p - 1: the point of order 2.
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    // y = p and y = p + 1: y = 0 and y = 1 again.
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
};

// True when y, the key without its top bit, is below p = 2^255 - 19: every point has exactly one
// such encoding, and a second one (y from p to 2^255 - 1) is never what a key pair produces.
bool canonical_y(const unsigned char* key) {
  if ((key[kKeyBytes - 1] & 0x7f) != 0x7f) return true;
  for (size_t i = 1; i + 1 < kKeyBytes; ++i)
    if (key[i] != 0xff) return true;
  return key[0] < 0xed;
}

// A key that no key pair produces and under which signatures may be made without the private
// key. The build refuses such a key already (cmake/check_ed25519_key.py, which also refuses
// points outside the prime-order group); this keeps the program from trusting one all the same.
// Points not on the curve need no check here: the library refuses to decode them.
bool weak_public_key(std::string_view public_key) {
  const auto* key = reinterpret_cast<const unsigned char*>(public_key.data());
  if (!canonical_y(key)) return true;
  for (const auto& small : kSmallOrderKeys) {
    bool same = (key[kKeyBytes - 1] & 0x7f) == small[kKeyBytes - 1];
    for (size_t i = 0; same && i + 1 < kKeyBytes; ++i) same = key[i] == small[i];
    if (same) return true;
  }
  return false;
}

}  // namespace

bool verify_ed25519(std::string_view public_key, std::string_view message,
                    std::string_view signature) {
  if (public_key.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes)
    return false;
  if (weak_public_key(public_key)) return false;
  const Pkey key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
      public_key.size()));
  if (!key) return false;
  const MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx) return false;
  // Ed25519 signs the message itself, so no digest is named and the one-shot call is required.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (size_t i = 0; i + padding < text.size(); ++i)
    if (!is_base64_digit(text[i])) return std::nullopt;
  if (text.empty()) return std::string();
  // The library decodes whole groups of four and counts the padding as zero bytes; it also
  // skips surrounding whitespace, which the check above has already refused.
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
  out.resize(out.size() - padding);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  // The library writes four digits for every three bytes (or part of three), and a final NUL.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1)
    return {};
  return std::string(reinterpret_cast<const char*>(digest), digest_size);
}

std::string hmac_sha1(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
           &digest_size) == nullptr)
    return {};
  return std::string(reinterpret_cast<const char*>(digest), digest_size);
}

std::string sha256_hex(std::string_view bytes) {
  const std::string digest = sha256(bytes);
  return lower_hex(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
}

std::optional<std::string> sha256_file_hex(const std::string& path, uint64_t max_bytes) {
  // Not through a link: what is hashed must be the file at this name.
  const std::unique_ptr<std::FILE, FileClose> file(
      open_regular_file(path, max_bytes, LinkPolicy::Refuse));
  if (!file) return std::nullopt;
  const MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  char buffer[65536];
  uint64_t total = 0;
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    if (n == 0) break;
    total += n;
    // A file that grows while it is read is refused at the limit as one that was over it.
    if (total > max_bytes) return std::nullopt;
    if (EVP_DigestUpdate(ctx.get(), buffer, n) != 1) return std::nullopt;
  }
  if (std::ferror(file.get())) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &digest_size) != 1) return std::nullopt;
  return lower_hex(digest, digest_size);
}

}  // namespace brinkmoor
