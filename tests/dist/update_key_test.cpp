// The release key a build takes (BRINKMOOR_UPDATE_PUBLIC_KEY), checked by configuring a project
// that takes it as the real one does: a key made by openssl goes through, in hex or as a PEM
// file; a key under which a signature could be made without the private key, or that is no
// point at all, stops the configuration with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

struct Configured {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// CMake and openssl are the host's: a Windows build configures on the host too.
Configured run(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir) {
  test::HostProcess child;
  Configured result;
  if (!child.start(program, args, test::host_path(dir), {}, true)) {
    ADD_FAILURE() << "cannot start " << program << ": " << child.reason();
    return result;
  }
  result.output = child.read_all(60000);
  result.exit_code = child.wait(10000);
  return result;
}

Configured configure_with_key(const std::string& key) {
  const test::TempDir build;
  return run(
      BRINKMOOR_CMAKE_COMMAND,
      {"-S", BRINKMOOR_UPDATE_KEY_PROJECT, "-B", test::host_path(build.path()),
       "-DBRINKMOOR_SOURCE_DIR=" BRINKMOOR_SOURCE_DIR, "-DBRINKMOOR_UPDATE_PUBLIC_KEY=" + key},
      build.dir());
}

// CMake breaks its messages into lines where it likes: blanks and line breaks count as one.
bool contains(const std::string& text, const std::string& part) {
  std::string flat;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!flat.empty() && flat.back() != ' ')) flat += blank ? ' ' : c;
  }
  return flat.find(part) != std::string::npos;
}

TEST(UpdateKey, KeyMadeByOpensslIsTakenInHexAndAsPem) {
  const test::TempDir dir;
  ASSERT_EQ(run("openssl", {"genpkey", "-algorithm", "ed25519", "-out", "release.pem"}, dir.dir())
                .exit_code,
            0);
  ASSERT_EQ(run("openssl", {"pkey", "-in", "release.pem", "-pubout", "-out", "release.pub.pem"},
                dir.dir())
                .exit_code,
            0);
  const Configured pem = configure_with_key(test::host_path(dir.file("release.pub.pem")));
  EXPECT_EQ(pem.exit_code, 0) << pem.output;
  const auto at = pem.output.find("Update public key: ");
  ASSERT_NE(at, std::string::npos) << pem.output;
  const std::string hex = pem.output.substr(at + 19, 64);

  const Configured in_hex = configure_with_key(hex);
  EXPECT_EQ(in_hex.exit_code, 0) << in_hex.output;
  EXPECT_TRUE(contains(in_hex.output, "Update public key: " + hex)) << in_hex.output;
}

TEST(UpdateKey, WeakOrInvalidKeysStopTheConfiguration) {
  const std::string ff30(60, 'f');
  struct Case {
    const char* name;
    std::string key;
    const char* reason;
  };
  const Case cases[] = {
      {"all zero (order 4)", std::string(64, '0'), "small order"},
      {"the identity", "01" + std::string(62, '0'), "small order"},
      {"the point of order 2", "ec" + ff30 + "7f", "small order"},
      {"a point of order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
       "small order"},
      {"a point of order 8, the other sign",
       "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", "small order"},
      {"a valid key plus the point of order 2",
       "feaf9d07b868cc52786305312c376563c622b0386a10d105e3c1501b28d65f7e", "prime-order group"},
      {"y = p, a second encoding of y = 0", "ed" + ff30 + "7f", "canonical"},
      {"y = p + 1, a second encoding of the identity", "ee" + ff30 + "7f", "canonical"},
      {"the identity with the sign bit set", "01" + std::string(60, '0') + "80", "canonical"},
      {"not on the curve (y = 2)", "02" + std::string(62, '0'), "not a point on the curve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Configured configured = configure_with_key(c.key);
    EXPECT_NE(configured.exit_code, 0) << configured.output;
    EXPECT_TRUE(contains(configured.output, "cannot be a release key")) << configured.output;
    EXPECT_TRUE(contains(configured.output, c.reason)) << configured.output;
  }

  // The same holds for a key given as a PEM file.
  const test::TempDir dir;
  dir.write("zero.pem",
            "-----BEGIN PUBLIC KEY-----\n"
            "MCowBQYDK2VwAyEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n"
            "-----END PUBLIC KEY-----\n");
  const Configured pem = configure_with_key(test::host_path(dir.file("zero.pem")));
  EXPECT_NE(pem.exit_code, 0) << pem.output;
  EXPECT_TRUE(contains(pem.output, "small order")) << pem.output;
}

}  // namespace
}  // namespace brinkmoor
