// The login check and the upload against a real FTP server on loopback (pyftpdlib, started by
// each test with one account and a scratch login folder).
#include "upload/upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/app/actions.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "upload/upload_test_support.h"

namespace brinkmoor {
namespace {

using test::count_events;
using test::kPolishLoginFailure;
using test::Program;
using test::real_picture;
using test::ServerProcess;
using test::TempDir;
using test::Texts;

// The FTP server and what it has reported so far.
class FtpServer {
 public:
  FtpServer(const std::string& user, const std::string& password,
            const std::string& mode = "normal")
      : server_("ftp_server.py", {test::host_path(home_.path()), user, password, mode}) {}

  bool ok() const { return server_.ok(); }
  const std::string& reason() const { return server_.reason(); }
  const std::string& host() const { return server_.host(); }
  int port() const { return server_.port(); }
  const TempDir& home() const { return home_; }
  bool has(const std::string& name) const { return std::filesystem::exists(home_.path() / name); }
  Texts files() const { return test::file_names(home_.path()); }

  std::vector<std::string> lines(int wait_ms = 100) { return server_.requests(wait_ms); }
  int count(const std::string& exact_or_prefix, bool prefix = false) {
    return count_events(server_, exact_or_prefix, prefix);
  }
  int connections() { return count("CONNECT"); }
  int logins() { return count("LOGIN ", true); }
  // Sessions logged in at this moment.
  int logged_in() { return logins() - count("LOGOUT ", true); }
  // Control connections open at this moment.
  int open_connections() { return connections() - count("DISCONNECT"); }
  bool saw(const std::string& line) { return count(line) > 0; }

  // Waits (at most 10 s) until the server has seen every connection end.
  bool all_closed() {
    return eventually([this] { return open_connections() == 0 && logged_in() == 0; });
  }
  bool eventually(const std::function<bool()>& condition) {
    return test::eventually(server_, condition);
  }

 private:
  TempDir home_;
  ServerProcess server_;
};

// Bytes that differ from every other picture used here and are big enough to be sent over
// many chunks.
std::string filler(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

TEST(Upload, SendsThePictureAnEarlierRunLeftByteForByte) {
  FtpServer server("alice", "secret");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  Program program(server.port());
  // No generation in this run: the file on disk is what goes.
  const std::string picture = real_picture();
  ASSERT_FALSE(picture.empty());
  program.put_picture(picture);
  program.login(server.host(), "alice", "secret");

  upload_signature(program.ctx);

  EXPECT_EQ(program.message_texts(), Texts{});
  EXPECT_EQ(server.home().read("brinkmoortest.jpg"), picture);
  EXPECT_EQ(server.files(), Texts{"brinkmoortest.jpg"});
  EXPECT_EQ(program.picture(), picture);
  ASSERT_TRUE(server.all_closed());
  // One login for the whole operation, binary type, a passive data connection, a clean QUIT.
  EXPECT_EQ(server.logins(), 1);
  EXPECT_TRUE(server.saw("CMD TYPE I"));
  EXPECT_TRUE(server.saw("CMD EPSV") || server.saw("CMD PASV"));
  EXPECT_FALSE(server.saw("CMD PORT") || server.saw("CMD EPRT"));
  EXPECT_TRUE(server.saw("CMD QUIT"));
}

TEST(Upload, SecondUploadLogsInAfreshAndReplacesTheFile) {
  FtpServer server("alice", "secret");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  Program program(server.port());
  program.login(server.host(), "alice", "secret");

  program.put_picture(real_picture());
  upload_signature(program.ctx);
  const std::string second = filler(20000, 'b');
  program.put_picture(second);
  upload_signature(program.ctx);

  EXPECT_EQ(program.message_texts(), Texts{});
  EXPECT_EQ(server.home().read("brinkmoortest.jpg"), second);
  EXPECT_EQ(server.files(), Texts{"brinkmoortest.jpg"});
  ASSERT_TRUE(server.all_closed());
  EXPECT_EQ(server.logins(), 2);
}

TEST(Upload, FieldsAreReadAfreshOnEveryCall) {
  FtpServer server("alice", "secret");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  Program program(server.port());
  program.put_picture(real_picture());

  program.login(server.host(), "alice", "wrong");
  upload_signature(program.ctx);
  EXPECT_EQ(program.message_texts(), Texts{kPolishLoginFailure});
  EXPECT_FALSE(server.has("brinkmoortest.jpg"));

  // Corrected in the field only, nothing saved: the next press uses it.
  program.ui.set_text(PasswordField, "secret");
  upload_signature(program.ctx);
  EXPECT_EQ(program.message_texts(), Texts{kPolishLoginFailure});
  EXPECT_EQ(server.home().read("brinkmoortest.jpg"), real_picture());

  program.ui.set_text(UserField, "mallory");
  check_connection(program.ctx);
  EXPECT_EQ(program.message_texts(), (Texts{kPolishLoginFailure, "Unable to connect!"}));
  EXPECT_TRUE(server.all_closed());
}

TEST(Upload, WithoutAPictureNothingIsSentAndNothingIsSaid) {
  FtpServer server("alice", "secret");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  Program program(server.port());
  program.login(server.host(), "alice", "secret");

  upload_signature(program.ctx);

  EXPECT_EQ(program.message_texts(), Texts{});
  EXPECT_EQ(server.files(), Texts{});
  EXPECT_TRUE(server.all_closed());
}

TEST(CheckConnection, SessionIsLoggedInWhileTheMessageIsUpAndClosedAfter) {
  FtpServer server("alice", "secret");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  Program program(server.port());
  program.login(server.host(), "alice", "secret");
  int logged_in_during_message = -1;
  program.ui.set_message_hook([&](const MemoryUi::Message&) {
    server.eventually([&] { return server.logins() == 1; });
    logged_in_during_message = server.logged_in();
  });

  check_connection(program.ctx);

  EXPECT_EQ(program.message_texts(), Texts{"Connection established correctly."});
  EXPECT_EQ(logged_in_during_message, 1);
  EXPECT_TRUE(server.all_closed());
  EXPECT_TRUE(server.saw("CMD QUIT"));
}

TEST(CheckConnection, PasswordWithAddressCharactersLogsIn) {
  const std::string password = "p@ss:/#word";
  FtpServer server("alice", password);
  if (!server.ok()) GTEST_SKIP() << server.reason();
  Program program(server.port());
  program.login(server.host(), "alice", password);
  program.put_picture(real_picture());

  check_connection(program.ctx);
  upload_signature(program.ctx);

  EXPECT_EQ(program.message_texts(), Texts{"Connection established correctly."});
  EXPECT_EQ(server.home().read("brinkmoortest.jpg"), real_picture());
  EXPECT_TRUE(server.all_closed());
}

// Failed logins of every kind: both operations say so, nothing is stored, nothing stays open.
TEST(CheckConnection, FailedLoginsLeaveNothingOpen) {
  FtpServer server("alice", "secret");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  int dead_port = 0;
  std::string dead_host;
  {
    FtpServer gone("alice", "secret");
    if (!gone.ok()) GTEST_SKIP() << gone.reason();
    dead_port = gone.port();
    dead_host = gone.host();
  }

  struct Case {
    const char* label;
    const char* host;
    const char* user;
    const char* password;
    bool dead;
  };
  const Case cases[] = {
      {"wrong password", server.host().c_str(), "alice", "guess", false},
      {"unknown user", server.host().c_str(), "bob", "secret", false},
      {"empty user", server.host().c_str(), "", "secret", false},
      {"empty password", server.host().c_str(), "alice", "", false},
      {"refused port", dead_host.c_str(), "alice", "secret", true},
      {"unresolvable host", "no-such-host.brinkmoor.invalid", "alice", "secret", false},
      {"empty host", "", "alice", "secret", false},
      // A line break would put a command of the user's choosing on the control connection.
      {"password with a line break", server.host().c_str(), "alice", "secret\r\nDELE x", false},
      {"user with a line break", server.host().c_str(), "alice\r\nNOOP", "secret", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Program program(c.dead ? dead_port : server.port());
    program.put_picture(real_picture());
    program.login(c.host, c.user, c.password);
    check_connection(program.ctx);
    upload_signature(program.ctx);
    EXPECT_EQ(program.message_texts(), (Texts{"Unable to connect!", kPolishLoginFailure}));
    EXPECT_EQ(server.files(), Texts{});
    EXPECT_EQ(program.picture(), real_picture());
    EXPECT_TRUE(server.all_closed());
    EXPECT_EQ(server.logins(), 0);
  }
}

// The server field names a host and nothing else: whatever a text would mean inside an address
// (another port, a path, a user, a fragment) must not lead anywhere, this server included,
// although the user and password fields hold its valid login.
TEST(CheckConnection, ServerFieldCannotRedirectTheConnection) {
  FtpServer server("user", "secret");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  const std::string port = std::to_string(server.port());
  const std::string h = server.host();
  const std::string hosts[] = {
      h + "/evil", "user@" + h, "user:secret@" + h, h + ":" + port,
      h + "#evil", h + "?evil", h + "\\evil",       " " + h,
      h + " ",     h + "\r\n",  "[" + h + "]",      "ftp://" + h,
  };
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    // The port field of the program is a closed one: only a port taken from the host text
    // could reach the server.
    Program program(1);
    program.put_picture(real_picture());
    program.login(host, "user", "secret");
    check_connection(program.ctx);
    upload_signature(program.ctx);
    EXPECT_EQ(program.message_texts(), (Texts{"Unable to connect!", kPolishLoginFailure}));
  }
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(server.files(), Texts{});
}

// A transfer that fails after a good login: no message, the session closed, the local picture
// untouched, the remote picture of the last good upload still whole, and the program goes on.
TEST(Upload, FailedTransfersAreSilentAndLeaveNoHalfFile) {
  struct Case {
    const char* mode;
    size_t picture_size;
    // A refusal (not a breakdown) is retried under the final name, as for servers that refuse
    // temporary names.
    bool retried_under_final_name;
  };
  // The broken data connection needs a picture that takes many chunks.
  const Case cases[] = {{"refuse-stor", 6000, true}, {"drop-data", 4u * 1024u * 1024u, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FtpServer server("alice", "secret", c.mode);
    if (!server.ok()) GTEST_SKIP() << server.reason();
    const std::string earlier = "the picture of the last good upload";
    server.home().write("brinkmoortest.jpg", earlier);
    Program program(server.port());
    program.login(server.host(), "alice", "secret");
    const std::string picture = filler(c.picture_size, 'a');
    program.put_picture(picture);

    upload_signature(program.ctx);

    EXPECT_EQ(program.message_texts(), Texts{});
    // (EXPECT_TRUE: a failure must not print megabytes.)
    EXPECT_TRUE(program.picture() == picture);
    EXPECT_EQ(server.home().read("brinkmoortest.jpg").substr(0, 100), earlier);
    EXPECT_TRUE(server.all_closed());
    EXPECT_TRUE(server.saw("CMD STOR brinkmoortest.jpg.part"));
    EXPECT_EQ(server.saw("CMD STOR brinkmoortest.jpg"), c.retried_under_final_name);

    check_connection(program.ctx);
    EXPECT_EQ(program.message_texts(), Texts{"Connection established correctly."});
  }
}

TEST(Upload, ServerThatCannotRenameStillGetsThePicture) {
  FtpServer server("alice", "secret", "no-rename");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  Program program(server.port());
  program.login(server.host(), "alice", "secret");
  program.put_picture(real_picture());

  upload_signature(program.ctx);

  EXPECT_EQ(program.message_texts(), Texts{});
  EXPECT_EQ(server.home().read("brinkmoortest.jpg"), real_picture());
  EXPECT_EQ(server.files(), Texts{"brinkmoortest.jpg"});
  EXPECT_TRUE(server.all_closed());
}

// A server that stops answering cannot hold an unattended run: the limits end the operation.
// Meanwhile the window keeps painting.
TEST(Upload, ServerThatStopsAnsweringDoesNotHoldTheRun) {
  {
    FtpServer server("alice", "secret", "silent-stor");
    if (!server.ok()) GTEST_SKIP() << server.reason();
    Program program(server.port());
    program.ctx.ftp.limits.stall_timeout_s = 1;
    program.login(server.host(), "alice", "secret");
    program.put_picture(real_picture());
    upload_signature(program.ctx);
    EXPECT_EQ(program.message_texts(), Texts{});
    EXPECT_GT(program.ui.keep_painting_calls(), 0);
    EXPECT_FALSE(server.has("brinkmoortest.jpg"));
    EXPECT_TRUE(server.all_closed());
  }
  {
    FtpServer server("alice", "secret", "silent-greeting");
    if (!server.ok()) GTEST_SKIP() << server.reason();
    Program program(server.port());
    program.ctx.ftp.limits.connect_timeout_s = 1;
    program.ctx.ftp.limits.stall_timeout_s = 1;
    program.login(server.host(), "alice", "secret");
    check_connection(program.ctx);
    EXPECT_EQ(program.message_texts(), Texts{"Unable to connect!"});
    EXPECT_GT(program.ui.keep_painting_calls(), 0);
    EXPECT_TRUE(server.all_closed());
  }
  {
    // A server that takes the picture slowly, but never so slowly that the stall limit would end
    // the transfer: the session's own time ends it. Here 16 MiB at 64 KiB a second, minutes
    // beyond what the loopback connection's buffers hold, against a session time of 2 s.
    FtpServer server("alice", "secret", "slow-data");
    if (!server.ok()) GTEST_SKIP() << server.reason();
    Program program(server.port());
    program.ctx.ftp.limits.total_timeout_s = 2;
    program.login(server.host(), "alice", "secret");
    program.put_picture(std::string(size_t{16} << 20, 'x'));
    upload_signature(program.ctx);
    EXPECT_EQ(program.message_texts(), Texts{});
    EXPECT_FALSE(server.has("brinkmoortest.jpg"));
    ASSERT_EQ(program.log.lines.size(), 1u);
    EXPECT_NE(program.log.lines[0].find("timed out"), std::string::npos) << program.log.lines[0];
    EXPECT_TRUE(server.all_closed());
  }
}

TEST(FtpSession, MissingLocalFileSendsNothingAndKeepsTheSession) {
  FtpServer server("alice", "secret");
  if (!server.ok()) GTEST_SKIP() << server.reason();
  TempDir local;
  local.write("picture.jpg", real_picture());
  FtpSession session;
  ASSERT_TRUE(session.open(server.host(), "alice", "secret", server.port(), true));
  EXPECT_TRUE(session.is_open());

  EXPECT_FALSE(session.send_file(local.file("missing.jpg"), "picture.jpg"));
  EXPECT_EQ(server.files(), Texts{});
  EXPECT_FALSE(session.send_file(local.file("picture.jpg"), "../picture.jpg"));
  EXPECT_TRUE(session.send_file(local.file("picture.jpg"), "picture.jpg"));
  session.close();
  EXPECT_FALSE(session.is_open());

  EXPECT_EQ(server.home().read("picture.jpg"), real_picture());
  EXPECT_TRUE(server.all_closed());
  EXPECT_EQ(server.logins(), 1);
}

}  // namespace
}  // namespace brinkmoor
