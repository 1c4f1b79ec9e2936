// The loopback servers every network test relies on, and the programs of the host system they run
// as. A server that cannot start must turn into a skip with a reason, and a fixed port held on
// one address must not keep the server from another: both are easy to lose without any test
// failing, as the tests would just skip. A host program must report its output and its end, and
// must not outlive its test, even one that dies: a server left behind holds its port and address
// for every later test.
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

using test::host_path;
using test::HostProcess;
using test::ServerProcess;
using test::TempDir;

// The variable that turns HostProcessHolder.HoldsAServer into the helper of
// HostProcess.ProgramsEndWithATestThatDies; without it, that test does nothing.
const char* const kHoldVariable = "BRINKMOOR_TEST_HOLD_SERVER";

// Whether a program of the host can connect to the address now (python3 runs the attempt).
bool accepts_connections(const std::string& host, int port) {
  HostProcess probe;
  if (!probe.start("python3", {"-c",
                               "import socket,sys\n"
                               "try:\n"
                               "    socket.create_connection((sys.argv[1], int(sys.argv[2])), 2)\n"
                               "except OSError:\n"
                               "    sys.exit(1)\n",
                               host, std::to_string(port)}))
    return false;
  return probe.wait(20000) == 0;
}

// Whether the host process of this id still runs (a zombie counts as gone).
bool host_process_runs(const std::string& pid) {
  HostProcess probe;
  if (!probe.start("sh", {"-c", "ps -o stat= -p \"$1\" | grep -qv Z", "sh", pid})) return false;
  return probe.wait(20000) == 0;
}

TEST(ServerProcess, FixedPortIsSharedAcrossAddressesAndAHeldAddressIsReported) {
  const TempDir home;
  const std::vector<std::pair<std::string, std::vector<std::string>>> scripts = {
      {"http_server.py", {host_path(home.path())}},
      {"ftp_server.py", {host_path(home.path()), "user", "secret"}},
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
  // No python3 can be found on a PATH of one empty folder.
  ServerProcess server("http_server.py", {host_path(empty.path())},
                       {"PATH=" + host_path(empty.path())});
  EXPECT_FALSE(server.ok());
  EXPECT_NE(server.reason().find("python3"), std::string::npos) << server.reason();
}

TEST(ServerProcess, ServerIsGoneWithItsObject) {
  const TempDir home;
  std::string host;
  int port = 0;
  {
    ServerProcess server("http_server.py", {host_path(home.path())});
    if (!server.ok()) GTEST_SKIP() << server.reason();
    host = server.host();
    port = server.port();
    ASSERT_TRUE(accepts_connections(host, port));
  }
  EXPECT_FALSE(accepts_connections(host, port));
}

// Output line by line, standard error apart or with it, the environment, the working folder and
// the exit code, as a program of the host sees them.
TEST(HostProcess, ReportsOutputAndEnd) {
  const TempDir folder;
  folder.write("marker", "in the folder\n");
  HostProcess program;
  ASSERT_TRUE(program.start("sh",
                            {"-c",
                             "echo \"one $BRINKMOOR_HOST_TEST\"; printf 'two\\n'; echo err >&2; "
                             "cat marker; printf 'no line end'; exit 3"},
                            host_path(folder.path()), {"BRINKMOOR_HOST_TEST=a b"}))
      << program.reason();
  EXPECT_TRUE(program.running());
  std::string line;
  ASSERT_TRUE(program.read_line(&line, 20000));
  EXPECT_EQ(line, "one a b");
  ASSERT_TRUE(program.read_line(&line, 20000));
  EXPECT_EQ(line, "two");
  ASSERT_TRUE(program.read_line(&line, 20000));
  EXPECT_EQ(line, "in the folder");
  EXPECT_FALSE(program.read_line(&line, 20000));
  EXPECT_EQ(program.read_all(20000), "no line end");
  EXPECT_EQ(program.wait(20000), 3);
  EXPECT_FALSE(program.running());

  HostProcess together;
  ASSERT_TRUE(together.start("sh", {"-c", "echo out; echo err >&2"}, "", {}, true));
  EXPECT_EQ(together.read_all(20000), "out\nerr\n");
  EXPECT_EQ(together.wait(20000), 0);

  HostProcess missing;
  EXPECT_FALSE(missing.start("no-such-program-brinkmoor", {}));
  EXPECT_NE(missing.reason().find("no-such-program-brinkmoor"), std::string::npos)
      << missing.reason();
  EXPECT_EQ(missing.wait(100), -1);
}

// A kill, or a wait that runs out, ends the program and everything it started.
TEST(HostProcess, KillEndsTheProgramAndWhatItStarted) {
  for (const bool by_wait : {false, true}) {
    SCOPED_TRACE(by_wait ? "wait ran out" : "kill");
    HostProcess program;
    ASSERT_TRUE(program.start("sh", {"-c", "sleep 60 & echo $!; wait"})) << program.reason();
    std::string started;
    ASSERT_TRUE(program.read_line(&started, 20000));
    ASSERT_TRUE(host_process_runs(started));
    if (by_wait) {
      EXPECT_EQ(program.wait(200), -1);
    } else {
      program.kill();
    }
    EXPECT_FALSE(program.running());
    EXPECT_FALSE(host_process_runs(started));
    EXPECT_EQ(program.wait(100), -1);
  }
}

// Run alone, this does nothing. HostProcess.ProgramsEndWithATestThatDies runs this test program
// again with kHoldVariable set to a folder of its own: it starts a server over that folder, says
// where, and waits to be killed. The folder is the killing test's, which removes it; a folder of
// the killed process's own would stay behind.
TEST(HostProcessHolder, HoldsAServer) {
  const char* home = std::getenv(kHoldVariable);
  if (home == nullptr) GTEST_SKIP() << "the helper of another test";
  ServerProcess server("http_server.py", {host_path(home)});
  if (!server.ok()) {
    std::printf("REASON %s\n", server.reason().c_str());
  } else {
    std::printf("ADDRESS %s %d\n", server.host().c_str(), server.port());
  }
  std::fflush(stdout);
  server.requests(60000);
}

TEST(HostProcess, ProgramsEndWithATestThatDies) {
  const TempDir home;
  ChildProcess holder;
  ASSERT_TRUE(holder.start(own_program_file(), {"--gtest_filter=HostProcessHolder.*"}, "",
                           {std::string(kHoldVariable) + "=" + TempDir::utf8(home.path())}));
  std::string line;
  while (holder.read_line(&line, 30000)) {
    if (line.rfind("REASON ", 0) == 0) GTEST_SKIP() << line.substr(7);
    if (line.rfind("ADDRESS ", 0) == 0) break;
  }
  ASSERT_EQ(line.rfind("ADDRESS ", 0), 0u) << line;
  const std::string host = line.substr(8, line.find(' ', 8) - 8);
  const int port = std::atoi(line.c_str() + line.find(' ', 8) + 1);
  ASSERT_TRUE(accepts_connections(host, port));
  holder.kill();
  // The runner sees its connection end with the killed test, and kills the server.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) gone = !accepts_connections(host, port);
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace brinkmoor
