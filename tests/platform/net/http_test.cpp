/*
 * Runs http_get_to_file against a local server process that serves the fixture's site folder, and
 * checks that each download either replaces the target file whole or leaves it exactly as it was.
 * Each case reads back the result's status, byte count, error text and refused flag together with
 * the target's contents. Counting the entries in the work folder shows whether a temporary file
 * was left behind. Paths under the server's double-underscore prefixes ask it for the redirects,
 * statuses, stalls and cut-off bodies the case labels name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/http.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace brinkmoor {
namespace {

class HttpDownload : public ::testing::Test {
 protected:
  // The site's files lie on either side of the 1000-byte limit the tests set: exact.bin holds 1000
  // bytes and must pass, over.bin holds 1001 and must fail.
  void SetUp() override {
    site.write("page.html", "<html>page</html>\n");
    site.write("exact.bin", std::string(1000, 'e'));
    site.write("over.bin", std::string(1001, 'o'));
    site.write("empty.html", "");
    work.write("target.html", "old bytes");
    limits.stall_timeout_s = 1;
    limits.connect_timeout_s = 5;
    if (!server.ok()) GTEST_SKIP() << server.reason();
  }
  std::string url(const std::string& path) const { return "http://" + server.address() + path; }
  size_t files_in_work() const {
    size_t n = 0;
    // Every entry counts, so a temporary file left beside target.html turns the expected 1 into 2.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(work.path())) ++n;
    return n;
  }

  test::TempDir site;
  test::TempDir work;
  // Declared after site, so site exists when the server is built from its path, and the server
  // goes before its folder does.
  test::ServerProcess server{"http_server.py", {test::host_path(site.path())}};
  HttpLimits limits;
};

TEST_F(HttpDownload, SuccessReplacesTheFile) {
  struct Case {
    const char* what;
    std::string path;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"plain page", "/page.html", "<html>page</html>\n"},
      {"one redirect", "/__redirect/page.html", "<html>page</html>\n"},
      {"five redirects", "/__hops/5/page.html", "<html>page</html>\n"},
      {"empty body", "/empty.html", ""},
      {"body exactly at the limit", "/exact.bin", std::string(1000, 'e')},
  };
  // With the limit at 1000, the 1000-byte exact.bin is the largest body that may still succeed.
  limits.max_body_bytes = 1000;
  // The same with a window to keep painting: the download runs in steps then, to the same end.
  for (const bool hooked : {false, true}) {
    int calls = 0;
    // The first pass runs with no hook, the second with one that counts its calls; both must give
    // the same results.
    limits.while_waiting = hooked ? std::function<void()>([&calls] { ++calls; }) : nullptr;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (hooked ? ", hooked" : ""));
      work.write("target.html", "old bytes");
      const HttpResult result = http_get_to_file(url(c.path), work.file("target.html"), limits);
      EXPECT_TRUE(result);
      // What the caller can tell its user: the status of the last answer and the bytes.
      EXPECT_EQ(result.status, 200);
      EXPECT_EQ(result.bytes, c.body.size());
      EXPECT_EQ(result.error, "");
      EXPECT_EQ(work.read("target.html"), c.body);
      EXPECT_EQ(files_in_work(), 1u);
    }
    if (hooked) {
      EXPECT_GT(calls, 0);
    }
  }
}

TEST_F(HttpDownload, FailureLeavesTheFileUntouched) {
  std::string dead_address;
  {
    // The server is stopped when this block ends, leaving an address where nothing listens, for
    // the refused-connection case.
    test::ServerProcess gone("http_server.py", {test::host_path(site.path())});
    if (!gone.ok()) GTEST_SKIP() << gone.reason();
    dead_address = gone.address();
  }
  struct Case {
    const char* what;
    std::string address;
    long status;        // of the last answer; 0: none came
    std::string error;  // the start of the reason given
  };
  const std::vector<Case> cases = {
      {"not found", url("/missing.html"), 404, "HTTP 404"},
      {"forbidden", url("/__status/403/page.html"), 403, "HTTP 403"},
      {"server error", url("/__status/503/page.html"), 503, "HTTP 503"},
      {"redirect status without a target", url("/__status/302/page.html"), 302, "HTTP 302"},
      {"six redirects", url("/__hops/6/page.html"), 302, "Maximum (5) redirects followed"},
      // Its announced length is over this test's limit, which ends it before the stall would.
      {"stall after ten bytes", url("/__stall/page.html"), 200,
       "the body is larger than 1000 bytes"},
      {"no answer", url("/__hang/page.html"), 0, "Operation too slow"},
      {"connection closed early", url("/__short/page.html"), 200, "transfer closed with"},
      {"length over the limit", url("/over.bin"), 200, "the body is larger than 1000 bytes"},
      {"endless body over the limit", url("/__big/page.html"), 200,
       "the body is larger than 1000 bytes"},
      {"refused connection", "http://" + dead_address + "/page.html", 0, "Failed to connect"},
      {"empty address", "", 0, "no address"},
      {"other protocols are refused", "file://" + site.file("page.html"), 0,
       "Protocol \"file\" not supported"},
  };
  limits.max_body_bytes = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResult result = http_get_to_file(c.address, work.file("target.html"), limits);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.status, c.status);
    // Compares only the start, so for "HTTP 404" the first 8 characters; a shorter error comes
    // back whole from substr and fails, and the full text is printed.
    EXPECT_EQ(result.error.substr(0, c.error.size()), c.error) << result.error;
    // The refused flag belongs to a body the caller's check turns down, which none of these cases
    // has.
    EXPECT_FALSE(result.refused);
    EXPECT_EQ(work.read("target.html"), "old bytes");
    EXPECT_EQ(files_in_work(), 1u);  // the temporary file is gone
  }
}

// A server that keeps sending, slowly enough never to finish and fast enough never to stall:
// the time limits end it, and the file stays as it was.
TEST_F(HttpDownload, TimeLimitsEndADownloadThatNeverFinishes) {
  struct Case {
    const char* what;
    long total_timeout_s;
    long time_left_ms;
  };
  const Case cases[] = {
      {"the download's own limit", 1, 0},
      {"the time left of a shared one", 60, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both fields are set on every pass because limits keeps its values between iterations; the
    // second case has a 60 s total but only 300 ms left.
    limits.total_timeout_s = c.total_timeout_s;
    limits.time_left_ms = c.time_left_ms;
    EXPECT_FALSE(http_get_to_file(url("/__drip/page.html"), work.file("target.html"), limits));
    EXPECT_EQ(work.read("target.html"), "old bytes");
    EXPECT_EQ(files_in_work(), 1u);
  }
}

TEST_F(HttpDownload, BodyTheCheckRefusesLeavesTheFileUntouched) {
  std::string seen;
  // Reads up to 64 bytes of the downloaded body into seen, then answers false to turn it down; the
  // 18-byte page fits whole.
  const auto refuse = [&](const std::string& body_file) {
    std::FILE* f = std::fopen(body_file.c_str(), "rb");
    if (f == nullptr) return true;
    char buffer[64] = {};
    // fread returns how many bytes it read, so seen holds just those and none of the zeroed rest.
    seen.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
    return false;
  };
  const HttpResult refused =
      http_get_to_file(url("/page.html"), work.file("target.html"), limits, refuse);
  EXPECT_FALSE(refused);
  // The flag tells a refusal from other failures, while status and bytes still report the answer:
  // 200 and the page's 18 bytes.
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.bytes, 18u);
  EXPECT_EQ(seen, "<html>page</html>\n");  // the check sees the whole body
  EXPECT_EQ(work.read("target.html"), "old bytes");
  EXPECT_EQ(files_in_work(), 1u);
  EXPECT_TRUE(http_get_to_file(url("/page.html"), work.file("target.html"), limits,
                               [](const std::string&) { return true; }));
  EXPECT_EQ(work.read("target.html"), "<html>page</html>\n");
}

TEST_F(HttpDownload, DefaultLimitRefusesSeventeenMegabytes) {
  // Only SetUp's time limits are set here, so the body limit is the default one, and the server's
  // endless body must exceed it.
  EXPECT_FALSE(http_get_to_file(url("/__big/x"), work.file("target.html"), limits));
  EXPECT_EQ(work.read("target.html"), "old bytes");
}

TEST_F(HttpDownload, MissingFolderFailsWithoutCreatingIt) {
  EXPECT_FALSE(http_get_to_file(url("/page.html"), work.file("nope/target.html"), limits));
  EXPECT_FALSE(std::filesystem::exists(work.path() / "nope"));
}

}  // namespace
}  // namespace brinkmoor
