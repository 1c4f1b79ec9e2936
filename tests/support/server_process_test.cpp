// The loopback servers every network test relies on. A server that cannot start must turn into
// a skip with a reason, and a fixed port held on one address must not keep the server from
// another: both are easy to lose without any test failing, as the tests would just skip.
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

using test::ServerProcess;
using test::TempDir;

TEST(ServerProcess, FixedPortIsSharedAcrossAddressesAndAHeldAddressIsReported) {
  const TempDir home;
  const std::vector<std::pair<std::string, std::vector<std::string>>> scripts = {
      {"http_server.py", {home.path().string()}},
      {"ftp_server.py", {home.path().string(), "user", "secret"}},
  };
  for (const auto& [script, args] : scripts) {
    SCOPED_TRACE(script);
    ServerProcess first(script, args);
    if (!first.ok()) GTEST_SKIP() << first.reason();
    EXPECT_EQ(first.reason(), "");
    EXPECT_EQ(first.host().rfind("127.", 0), 0u);
    EXPECT_NE(first.host(), "127.0.0.1");
    EXPECT_EQ(first.address(), first.host() + ":" + std::to_string(first.port()));

    // The same port again, as a test asking for port 21 while another program holds it.
    const std::string same_port = "BRINKMOOR_TEST_PORT=" + std::to_string(first.port());
    ServerProcess second(script, args, {same_port});
    ASSERT_TRUE(second.ok()) << second.reason();
    EXPECT_EQ(second.port(), first.port());
    EXPECT_NE(second.host(), first.host());

    // The held address itself: no failure here, a reason to skip with.
    ServerProcess third(script, args, {same_port, "BRINKMOOR_TEST_HOST=" + first.host()});
    EXPECT_FALSE(third.ok());
    EXPECT_NE(third.reason().find("in use"), std::string::npos) << third.reason();
    EXPECT_NE(third.reason().find(first.address()), std::string::npos) << third.reason();
  }
}

TEST(ServerProcess, MissingInterpreterIsAReasonNotAFailure) {
  const TempDir empty;
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // No python3 can be found on a PATH of one empty folder.
  setenv("PATH", empty.path().c_str(), 1);
  ServerProcess server("http_server.py", {empty.path().string()});
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(server.ok());
  EXPECT_NE(server.reason().find("python3"), std::string::npos) << server.reason();
}

}  // namespace
}  // namespace brinkmoor
