#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/ftp.h"
#include "platform/net/http.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

// The upload's encrypted forms come from libcurl itself: the system's library must have them.
TEST(Network, LibcurlSpeaksAllThreeUploadProtocols) {
  EXPECT_TRUE(ftp_protocol_available(FtpProtocol::Ftp));
  EXPECT_TRUE(ftp_protocol_available(FtpProtocol::Ftps));
  EXPECT_TRUE(ftp_protocol_available(FtpProtocol::Sftp));
}

// One process, in order: refused logins and addresses that never reach the network, a login and
// upload, then downloads after the network layer was stopped and started again.
TEST(Network, RefusedTransfersThenTransfersAcrossRestarts) {
  test::TempDir work;
  network_start();

  struct Refused {
    const char* what;
    std::string host;
    std::string user;
    std::string password;
    int port;
  };
  const std::vector<Refused> refused = {
      {"empty host", "", "user", "secret", 21},
      {"host with a port", "127.0.0.1:21", "user", "secret", 21},
      {"host with a path", "example.org/x", "user", "secret", 21},
      {"user with a line break", "127.0.0.1", "user\r\nDELE x", "secret", 21},
      {"password with a line break", "127.0.0.1", "user", "secret\nQUIT", 21},
      {"port zero", "127.0.0.1", "user", "secret", 0},
      {"port too high", "127.0.0.1", "user", "secret", 65536},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    FtpSession session;
    EXPECT_FALSE(session.open(c.host, c.user, c.password, c.port, true));
    EXPECT_FALSE(session.is_open());
    EXPECT_FALSE(session.send_file(test::test_data_path("upload/signature.jpg"), "sig.jpg"));
  }
  EXPECT_FALSE(http_get_to_file("", work.file("page.html")));
  network_stop();

  // A real login and upload.
  test::TempDir home;
  test::ServerProcess ftp{"ftp_server.py", {test::host_path(home.path()), "user", "secret"}};
  if (!ftp.ok()) GTEST_SKIP() << ftp.reason();
  network_start();
  {
    FtpSession session;
    ASSERT_TRUE(session.open(ftp.host(), "user", "secret", ftp.port(), true));
    EXPECT_TRUE(session.send_file(test::test_data_path("upload/signature.jpg"), "sig.jpg"));
  }
  EXPECT_EQ(home.read("sig.jpg"), test::test_data("upload/signature.jpg"));
  network_stop();

  // After the network was stopped, the next run of transfers brings it up again.
  test::TempDir site;
  site.write("page.html", "<html>page</html>\n");
  test::ServerProcess http{"http_server.py", {test::host_path(site.path())}};
  if (!http.ok()) GTEST_SKIP() << http.reason();
  const std::string address = "http://" + http.address() + "/page.html";
  network_start();
  EXPECT_TRUE(http_get_to_file(address, work.file("page.html")));
  EXPECT_EQ(work.read("page.html"), "<html>page</html>\n");
  network_stop();
  network_stop();  // a second stop is harmless
  EXPECT_TRUE(http_get_to_file(address, work.file("again.html")));
  network_stop();
}

// While a transfer waits for a server that does not answer, its hook gets the thread again and
// again (a window paints through it), on the thread that started the transfer; the transfer
// still fails at its limit. The servers stall for the length of the limits, a second or two.
TEST(Network, WaitingTransfersHandTheThreadToTheirHook) {
  test::TempDir site;
  test::TempDir home;
  test::TempDir work;
  test::ServerProcess http{"http_server.py", {test::host_path(site.path())}};
  if (!http.ok()) GTEST_SKIP() << http.reason();
  test::ServerProcess silent{"ftp_server.py",
                             {test::host_path(home.path()), "user", "secret", "silent-greeting"}};
  if (!silent.ok()) GTEST_SKIP() << silent.reason();
  test::ServerProcess ftp{"ftp_server.py", {test::host_path(home.path()), "user", "secret"}};
  if (!ftp.ok()) GTEST_SKIP() << ftp.reason();
  network_start();

  const std::thread::id caller = std::this_thread::get_id();
  int calls = 0;
  bool elsewhere = false;
  const std::function<void()> hook = [&] {
    ++calls;
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  };
  // A two-second wait gives the hook some sixty turns; a dozen is proof enough on a busy machine.
  constexpr int kEnoughCalls = 12;

  HttpLimits http_limits;
  http_limits.stall_timeout_s = 2;
  http_limits.total_timeout_s = 10;
  http_limits.while_waiting = hook;
  work.write("page.html", "old");
  EXPECT_FALSE(http_get_to_file("http://" + http.address() + "/__hang/x", work.file("page.html"),
                                http_limits));
  EXPECT_EQ(work.read("page.html"), "old");
  EXPECT_GE(calls, kEnoughCalls) << "HTTP";

  calls = 0;
  FtpLimits ftp_limits;
  ftp_limits.connect_timeout_s = 2;
  ftp_limits.stall_timeout_s = 2;
  ftp_limits.while_waiting = hook;
  {
    FtpSession session;
    EXPECT_FALSE(session.open(silent.host(), "user", "secret", silent.port(), true, ftp_limits));
  }
  EXPECT_GE(calls, kEnoughCalls) << "FTP";

  // A server that answers: the login and the upload end as always.
  calls = 0;
  {
    FtpSession session;
    ASSERT_TRUE(session.open(ftp.host(), "user", "secret", ftp.port(), true, ftp_limits));
    EXPECT_TRUE(session.send_file(test::test_data_path("upload/signature.jpg"), "sig.jpg"));
  }
  EXPECT_EQ(home.read("sig.jpg"), test::test_data("upload/signature.jpg"));
  EXPECT_GT(calls, 0);
  EXPECT_FALSE(elsewhere);
  network_stop();
}

}  // namespace
}  // namespace brinkmoor
