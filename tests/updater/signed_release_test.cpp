// What makes a version file trustworthy: its signature checked with a key the test makes, the
// digests it names, and the digests of the downloaded programs, each against the openssl
// command line as an independent reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "brinkmoor_config.h"
#include "platform/crypto/signature.h"
#include "support/temp_dir.h"
#include "updater/updater.h"
#include "updater_test_support.h"

namespace brinkmoor {
namespace {

using test::ReleaseKey;
using test::run_host_program;
using test::TempDir;

const std::string kDigestA(64, 'a');
const std::string kDigestB = std::string(63, '0') + "1";

TEST(SignedRelease, SignatureFileFormsAndKeys) {
  const ReleaseKey key;
  const ReleaseKey other_key;
  const std::string file = "0.51\nSHA256 brinkmoor " + kDigestA + "\n";
  const std::string signature = key.sign(file);  // base64 and a line break
  const std::string base64 = signature.substr(0, signature.size() - 1);
  std::string changed = base64;
  changed[0] = changed[0] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string signature_file;
    std::string public_key;
    bool verifies;
  };
  const Case cases[] = {
      {"as written by the release tool", signature, key.public_key(), true},
      {"without the line break", base64, key.public_key(), true},
      {"with CR LF", base64 + "\r\n", key.public_key(), true},
      {"another key's public half", signature, other_key.public_key(), false},
      {"another file's signature", key.sign("0.51\n"), key.public_key(), false},
      {"one bit changed", changed, key.public_key(), false},
      {"cut short", base64.substr(0, 84), key.public_key(), false},
      {"split over two lines", base64.substr(0, 44) + "\n" + base64.substr(44), key.public_key(),
       false},
      {"blank before it", std::string(1, ' ') + base64, key.public_key(), false},
      {"not base64", std::string(86, '*') + "==", key.public_key(), false},
      {"empty", "", key.public_key(), false},
      {"no key", signature, "", false},
      {"a key of the wrong length", signature, key.public_key().substr(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_signed_release(file, c.signature_file, c.public_key).has_value(), c.verifies);
  }
}

TEST(SignedRelease, DigestLines) {
  const ReleaseKey key;
  // The programs by their file names on this system; one version file names both systems'.
  const std::string main = kMainProgramName;
  const std::string updater = kUpdaterProgramName;
  const std::string other_main = main == "brinkmoor" ? "brinkmoor.exe" : "brinkmoor";
  const std::string other_updater = updater == "aktualizator" ? "aktualizator.exe" : "aktualizator";
  struct Case {
    const char* name;
    std::string lines;  // after the version line
    std::optional<std::string> main_digest;
    std::optional<std::string> updater_digest;
  };
  const Case cases[] = {
      {"both, LF",
       "SHA256 " + main + " " + kDigestA + "\nSHA256 " + updater + " " + kDigestB + "\n", kDigestA,
       kDigestB},
      {"both, CR LF, no final break",
       "SHA256 " + main + " " + kDigestA + "\r\nSHA256 " + updater + " " + kDigestB, kDigestA,
       kDigestB},
      {"upper-case digits are the same digest",
       "SHA256 " + main + " " + std::string(64, 'A') + "\n", kDigestA, std::nullopt},
      {"unknown lines are passed over", "note\nSHA256 " + main + " " + kDigestA + "\n", kDigestA,
       std::nullopt},
      {"a name given twice counts for neither",
       "SHA256 " + main + " " + kDigestA + "\nSHA256 " + main + " " + kDigestB + "\n", std::nullopt,
       std::nullopt},
      {"a digest too short", "SHA256 " + main + " " + kDigestA.substr(1) + "\n", std::nullopt,
       std::nullopt},
      {"not hexadecimal", "SHA256 " + main + " " + std::string(64, 'g') + "\n", std::nullopt,
       std::nullopt},
      {"two blanks", "SHA256  " + main + " " + kDigestA + "\n", std::nullopt, std::nullopt},
      {"another digest's name", "SHA1 " + main + " " + kDigestA + "\n", std::nullopt, std::nullopt},
      {"on the version line only", "", std::nullopt, std::nullopt},
      {"both systems' programs",
       "SHA256 " + other_main + " " + kDigestB + "\nSHA256 " + main + " " + kDigestA + "\nSHA256 " +
           other_updater + " " + kDigestA + "\nSHA256 " + updater + " " + kDigestB + "\n",
       kDigestA, kDigestB},
      {"the other system's programs only",
       "SHA256 " + other_main + " " + kDigestA + "\nSHA256 " + other_updater + " " + kDigestB +
           "\n",
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "0.51\n" + c.lines;
    const auto release = read_signed_release(file, key.sign(file), key.public_key());
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, 0.51f);
    const auto digest = [&](const char* name) -> std::optional<std::string> {
      const auto it = release->sha256.find(name);
      if (it == release->sha256.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(digest(kMainProgramName), c.main_digest);
    EXPECT_EQ(digest(kUpdaterProgramName), c.updater_digest);
  }
}

TEST(SignedRelease, ProgramDigestIsTheFilesAndNeverThroughALink) {
  const TempDir dir;
  std::string program = "#!/bin/sh\necho brinkmoor 0.51\n";
  for (int i = 0; i < 5000; ++i) program += static_cast<char>(i * 7);
  dir.write("program", program);
  const auto reference =
      run_host_program("openssl", {"dgst", "-sha256", "-r", "program"}, dir.dir());
  ASSERT_EQ(reference.exit_code, 0) << reference.output;
  EXPECT_EQ(sha256_file_hex(dir.file("program"), program.size()), reference.output.substr(0, 64));
  // Over the limit, a link, a folder, nothing there: no digest.
  EXPECT_FALSE(sha256_file_hex(dir.file("program"), program.size() - 1));
#ifndef _WIN32  // symbolic links need a privilege that Windows users do not have
  std::filesystem::create_symlink(dir.file("program"), dir.file("link"));
  EXPECT_FALSE(sha256_file_hex(dir.file("link"), kProgramMaxBytes));
#endif
  EXPECT_FALSE(sha256_file_hex(dir.path().string(), kProgramMaxBytes));
  EXPECT_FALSE(sha256_file_hex(dir.file("missing"), kProgramMaxBytes));
}

// Whether the openssl command line takes the signature over the message under the raw key.
bool openssl_verifies(const TempDir& dir, const std::string& key, const std::string& message,
                      const std::string& signature) {
  // openssl's DER form of an Ed25519 public key: a fixed prefix, then the 32 bytes.
  dir.write("key.der", std::string("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12) + key);
  dir.write("message", message);
  dir.write("signature", signature);
  return run_host_program("openssl",
                          {"pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey", "key.der",
                           "-rawin", "-in", "message", "-sigfile", "signature"},
                          dir.dir())
             .exit_code == 0;
}

// Keys of small order, and second encodings of points: under them a signature made without any
// private key, R the identity and S = 0, verifies whenever [k]A is the identity (k from the
// message), for a share of all messages. The openssl command line is the witness that the
// library alone would take such a signature (a message it takes is looked for among a few);
// the updater never does.
TEST(SignedRelease, KeysOfSmallOrderNeverVerify) {
  const std::string ff30(60, 'f');
  struct Case {
    const char* name;
    std::string key;
  };
  const Case cases[] = {
      {"all zero: order 4", std::string(64, '0')},
      {"order 4, the other sign", std::string(62, '0') + "80"},
      {"the identity", "01" + std::string(62, '0')},
      {"the identity, x = 0 with its sign bit set", "01" + std::string(60, '0') + "80"},
      {"order 2", "ec" + ff30 + "7f"},
      {"order 2, x = 0 with its sign bit set", "ec" + ff30 + "ff"},
      {"order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"},
      {"order 8, the other sign",
       "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"},
      {"order 8, the second point",
       "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"},
      {"order 8, the second point, the other sign",
       "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"},
      {"y = p: y = 0 again", "ed" + ff30 + "7f"},
      {"y = p + 1: the identity again", "ee" + ff30 + "7f"},
      {"y = p + 1 with the sign bit set", "ee" + ff30 + "ff"},
  };
  const std::string forged = std::string(1, '\x01') + std::string(63, '\0');
  const std::string forged_file = encode_base64(forged) + "\n";
  const TempDir dir;
  int taken_by_openssl = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = public_key_from_hex(c.key);
    ASSERT_EQ(key.size(), 32u);
    for (int i = 0; i < 64; ++i) {
      const std::string message =
          "0.51\nSHA256 brinkmoor " + kDigestA + "\n# " + std::to_string(i) + "\n";
      const bool openssl_takes = openssl_verifies(dir, key, message, forged);
      EXPECT_FALSE(verify_ed25519(key, message, forged)) << message;
      EXPECT_FALSE(read_signed_release(message, forged_file, key)) << message;
      if (openssl_takes) {
        ++taken_by_openssl;
        break;
      }
    }
  }
  // The witness works: the library alone takes a forged signature under most of these keys.
  EXPECT_GT(taken_by_openssl, 0);
}

TEST(SignedRelease, PublicKeyFromHex) {
  const std::string hex = "00ff7F" + std::string(58, '1');
  const std::string key = public_key_from_hex(hex);
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(key.substr(0, 3), std::string("\x00\xff\x7f", 3));
  EXPECT_EQ(public_key_from_hex(hex.substr(1)), "");
  EXPECT_EQ(public_key_from_hex(hex.substr(2)), "");
  EXPECT_EQ(public_key_from_hex("zz" + hex.substr(2)), "");
  EXPECT_EQ(public_key_from_hex(""), "");
}

}  // namespace
}  // namespace brinkmoor
