// The upload and the login check in all three forms of ServerField: a host alone (plain FTP),
// ftps:// and sftp://, against real servers on loopback: pyftpdlib requiring TLS with a
// certificate from a test authority, and asyncssh's SFTP server with a host key made by the
// test. Where it matters, a relay between the program and the server records what crosses the
// network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/known_hosts.h"
#include "shell/app/actions.h"
#include "support/scoped_env.h"
#include "support/secure_transfer.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "upload/upload.h"
#include "upload/upload_test_support.h"

namespace brinkmoor {
namespace {

using test::count_events;
using test::kPolishLoginFailure;
using test::Program;
using test::real_picture;
using test::RecordingRelay;
using test::ServerProcess;
using test::SshHostKey;
using test::TempDir;
using test::TestAuthority;
using test::Texts;

const char* const kUnableToConnect = "Unable to connect!";
// Where the system's temporary folder is named.
#ifdef _WIN32
const char* const kTempFolderVariable = "TMP";
#else
const char* const kTempFolderVariable = "TMPDIR";
#endif
// Long and odd enough never to turn up in a recording by chance.
const char* const kUser = "brinkmoor-user-q7c";
const char* const kPassword = "Tr0ub4dor&3-kx9w-secret";

// How the program reaches the server.
enum class Route {
  Direct,
  // Through a recording relay on an address of its own, which the server's certificate names.
  Relay,
  // The same, but the certificate names the server's own address only.
  RelayNotInCertificate,
};

struct ServerSetup {
  FtpProtocol protocol = FtpProtocol::Ftp;
  std::string mode = "normal";
  Route route = Route::Direct;
  int port = 0;  // 0: any free port
  // FTPS only: a server without TLS, which the ftps:// form must not log in to.
  bool without_tls = false;
  // SFTP only: the types of the server's host keys, as "ssh-keygen -t" takes them, one key of
  // each; the first is host_key().
  std::vector<std::string> host_key_types = {"ed25519"};
};

// One loopback server of any of the three protocols, with one account, and what the program
// needs to trust it.
class UploadServer {
 public:
  explicit UploadServer(const ServerSetup& setup) : setup_(setup) {
    const bool relay = setup.route != Route::Direct;
    std::vector<std::string> args = {test::host_path(home_.path()), kUser, kPassword};
    std::vector<std::string> env;
    if (setup.port > 0) env.push_back("BRINKMOOR_TEST_PORT=" + std::to_string(setup.port));
    if (relay) relay_host_ = test::random_loopback_host();
    std::string script = "ftp_server.py";
    if (setup.protocol == FtpProtocol::Sftp) {
      script = "sftp_server.py";
      std::string key_files;
      for (const std::string& type : setup.host_key_types) {
        keys_.push_back(std::make_unique<SshHostKey>(type));
        if (!keys_.back()->ok()) {
          reason_ = keys_.back()->reason();
          return;
        }
        key_files += (key_files.empty() ? "" : ",") + keys_.back()->private_key();
      }
      args.push_back(key_files);
    } else {
      if (setup.protocol == FtpProtocol::Ftps && !setup.without_tls) {
        if (!authority_.ok()) {
          reason_ = authority_.reason();
          return;
        }
        env.push_back("BRINKMOOR_TEST_TLS=" + authority_.dir());
        if (setup.route == Route::Relay) env.push_back("BRINKMOOR_TEST_CERT_HOSTS=" + relay_host_);
      }
      // The relay listens on the server's port numbers, passive ones included.
      if (relay) env.push_back("BRINKMOOR_TEST_PASSIVE_PORTS=3");
    }
    args.push_back(setup.mode);
    server_ = std::make_unique<ServerProcess>(script, args, env);
    if (!server_->ok()) {
      reason_ = server_->reason();
      return;
    }
    if (relay) {
      std::vector<int> ports = {server_->port()};
      std::istringstream passive(server_->announced("PASSIVE"));
      for (int port = 0; passive >> port;) ports.push_back(port);
      relay_ = std::make_unique<RecordingRelay>(relay_host_, server_->host(), ports);
      if (!relay_->ok()) {
        reason_ = relay_->reason();
        return;
      }
    }
    if (setup.protocol == FtpProtocol::Sftp) trust_key(host_key().public_key());
  }

  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  const TempDir& home() const { return home_; }
  // Where the program connects: the relay, or the server itself.
  std::string host() const { return relay_ ? relay_->host() : server_->host(); }
  int port() const { return server_->port(); }
  const SshHostKey& host_key() const { return *keys_.front(); }
  // The server's key of that type ("ed25519", "ecdsa", "rsa").
  const SshHostKey& host_key(const std::string& type) const {
    const auto& types = setup_.host_key_types;
    return *keys_.at(
        static_cast<size_t>(std::find(types.begin(), types.end(), type) - types.begin()));
  }
  std::string recorded() const { return relay_ ? relay_->recorded() : std::string(); }
  int relayed_connections() { return relay_ ? relay_->connections() : 0; }

  // What ServerField holds to reach the server.
  std::string field() const {
    const std::string address = host() + ":" + std::to_string(port());
    switch (setup_.protocol) {
      case FtpProtocol::Ftp:
        return host();
      case FtpProtocol::Ftps:
        return "ftps://" + address;
      case FtpProtocol::Sftp:
        return "sftp://" + address;
    }
    return {};
  }
  // The program's options: the port of a plain host, the test authority and known_hosts.
  FtpOptions options() const {
    FtpOptions options;
    options.port = port();
    options.trust.ca_file = authority_.ok() ? authority_.certificate() : "";
    options.trust.known_hosts = known_hosts();
    return options;
  }
  // How the program names the server in its log.
  std::string described() const {
    return std::string(ftp_protocol_name(setup_.protocol)) + " " + host() + " port " +
           std::to_string(port());
  }

  std::string known_hosts() const { return client_.file("known_hosts"); }
  // The known_hosts entry of this server for a key ("ssh-ed25519 AAAA..."): a server on port 22
  // is named by its host alone, one on another port as "[host]:port".
  std::string known_hosts_entry(const std::string& key, int port_shift = 0) const {
    const int entry_port = port() + port_shift;
    const std::string name =
        entry_port == 22 ? host() : "[" + host() + "]:" + std::to_string(entry_port);
    return name + " " + key + "\n";
  }
  void trust_key(const std::string& key) const {
    client_.write("known_hosts", known_hosts_entry(key));
  }

  Texts files() const { return test::file_names(home_.path()); }
  bool has(const std::string& name) const { return std::filesystem::exists(home_.path() / name); }

  // The event lines both test servers print.
  std::vector<std::string> lines(int wait_ms = 100) { return server_->requests(wait_ms); }
  int count(const std::string& exact_or_prefix, bool prefix = false) {
    return count_events(*server_, exact_or_prefix, prefix);
  }
  bool saw(const std::string& line) { return count(line) > 0; }
  // The index of the first line so, or -1.
  int first(const std::string& line) {
    const auto all = lines(10);
    const auto it = std::find(all.begin(), all.end(), line);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
  }
  int logins() { return count("LOGIN ", true); }
  // Waits (at most 10 s) until the server has seen every connection end.
  bool all_closed() {
    return test::eventually(*server_, [this] {
      return count("CONNECT") == count("DISCONNECT") && logins() == count("LOGOUT ", true);
    });
  }

 private:
  ServerSetup setup_;
  TempDir home_;
  TempDir client_;  // the program's side: known_hosts
  TestAuthority authority_;
  std::vector<std::unique_ptr<SshHostKey>> keys_;
  std::string relay_host_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<RecordingRelay> relay_;
  std::string reason_;
};

std::string filler(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A file name as the log's commands write it for the shell: in single quotes when it holds a
// character the shell would read (such as a Windows path's backslashes).
std::string shell_word(const std::string& name) {
  const bool plain = name.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                         "0123456789_./:@%+=,-") == std::string::npos;
  return plain ? name : "'" + name + "'";
}

const FtpProtocol kAllProtocols[] = {FtpProtocol::Ftp, FtpProtocol::Ftps, FtpProtocol::Sftp};
const FtpProtocol kEncrypted[] = {FtpProtocol::Ftps, FtpProtocol::Sftp};

TEST(ServerField, NamesTheProtocolHostAndPort) {
  FtpOptions options;
  options.port = 2121;
  struct Case {
    const char* field;
    FtpProtocol protocol;
    const char* host;
    int port;
  };
  const Case accepted[] = {
      {"ftp.example.org", FtpProtocol::Ftp, "ftp.example.org", 2121},
      {"192.0.2.7", FtpProtocol::Ftp, "192.0.2.7", 2121},
      {"ftps://ftp.example.org", FtpProtocol::Ftps, "ftp.example.org", 21},
      {"ftps://192.0.2.7:990", FtpProtocol::Ftps, "192.0.2.7", 990},
      {"FTPS://example.org/", FtpProtocol::Ftps, "example.org", 21},
      {"sftp://example.org", FtpProtocol::Sftp, "example.org", 22},
      {"sftp://example.org:2222/", FtpProtocol::Sftp, "example.org", 2222},
      {"Sftp://example.org:65535", FtpProtocol::Sftp, "example.org", 65535},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.field);
    const std::optional<FtpEndpoint> server = ftp_endpoint(c.field, options);
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->protocol, c.protocol);
    EXPECT_EQ(server->host, c.host);
    EXPECT_EQ(server->port, c.port);
    EXPECT_TRUE(server->passive);
  }
  // Whatever else an address could say (a user, a path, a query, another scheme) names no
  // server, and neither does a port that is no port.
  const char* const refused[] = {
      "",
      "ftp://example.org",
      "sftps://example.org",
      "ftps:/example.org",
      "ftps://",
      "ftps://:21",
      "ftps://example.org:",
      "ftps://example.org:0",
      "ftps://example.org:65536",
      "ftps://example.org:123456",
      "ftps://example.org:+21",
      "ftps://example.org:-1",
      "ftps://example.org:21:22",
      "sftp://user@example.org",
      "sftp://user:secret@example.org:22",
      "sftp://example.org/upload",
      "sftp://example.org//",
      "ftps://example.org#x",
      "ftps://example.org?x",
      " ftps://example.org",
      "ftps://example.org ",
      "ftps:// example.org",
      "ftps://[::1]",
      "ftps://example.org\r\n",
      "example.org:21",
  };
  for (const char* field : refused) {
    SCOPED_TRACE(field);
    EXPECT_FALSE(ftp_endpoint(field, options).has_value());
  }
}

// A field that names no server reaches none, even with the real server's address, user and
// password inside it; the log says what the field may hold, and shows it without its user part.
TEST(SecureUpload, FieldThatNamesNoServerReachesNone) {
  for (const FtpProtocol protocol : kEncrypted) {
    SCOPED_TRACE(ftp_protocol_name(protocol));
    UploadServer server({protocol});
    if (!server.ok()) GTEST_SKIP() << server.reason();
    const std::string scheme = protocol == FtpProtocol::Ftps ? "ftps://" : "sftp://";
    const std::string address = server.host() + ":" + std::to_string(server.port());
    struct Case {
      std::string field;
      std::string shown;  // how the log shows it
    };
    const Case cases[] = {
        {"", ""},
        {scheme + kUser + ":" + kPassword + "@" + address, scheme + "***@" + address},
        {scheme + address + "/upload", scheme + address + "/upload"},
        {scheme + address + "#x", scheme + address + "#x"},
        {scheme + address + " ", scheme + address + " "},
        {"ftp://" + address, "ftp://" + address},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.field);
      Program program(server.options());
      program.put_picture(real_picture());
      program.login(c.field, kUser, kPassword);
      check_connection(program.ctx);
      upload_signature(program.ctx);
      EXPECT_EQ(program.message_texts(), (Texts{kUnableToConnect, kPolishLoginFailure}));
      const std::string said = c.field.empty()
                                   ? "upload: no server in the settings"
                                   : "upload: the server field \"" + c.shown +
                                         "\" names no server: write a host name alone (FTP), "
                                         "ftps://HOST[:PORT] or sftp://HOST[:PORT]";
      EXPECT_EQ(program.log.failures, (Texts{said, said}));
    }
    EXPECT_EQ(server.count("CONNECT"), 0);
    EXPECT_EQ(server.files(), Texts{});
  }
}

TEST(SecureUpload, EveryProtocolSendsThePictureByteForByteAndReplacesIt) {
  for (const FtpProtocol protocol : kAllProtocols) {
    SCOPED_TRACE(ftp_protocol_name(protocol));
    UploadServer server({protocol});
    if (!server.ok()) GTEST_SKIP() << server.reason();
    Program program(server.options());
    program.login(server.field(), kUser, kPassword);

    check_connection(program.ctx);
    program.put_picture(real_picture());
    upload_signature(program.ctx);
    EXPECT_EQ(server.home().read("brinkmoortest.jpg"), real_picture());
    // The second upload replaces the first (SFTP's rename never replaces a file by itself).
    const std::string second = filler(200000, 'b');
    program.put_picture(second);
    upload_signature(program.ctx);

    EXPECT_EQ(program.message_texts(), Texts{"Connection established correctly."});
    EXPECT_TRUE(server.home().read("brinkmoortest.jpg") == second);
    EXPECT_EQ(server.files(), Texts{"brinkmoortest.jpg"});
    ASSERT_TRUE(server.all_closed());
    EXPECT_EQ(server.logins(), 3);
    const std::string sent = "upload " + server.described() + ": ";
    EXPECT_EQ(program.log.infos, (Texts{sent + std::to_string(real_picture().size()) +
                                            " bytes sent as brinkmoortest.jpg",
                                        sent + "200000 bytes sent as brinkmoortest.jpg"}));
    EXPECT_EQ(program.log.failures, Texts{});
    // The final name was only ever renamed to, never written: no reader sees half a picture.
    EXPECT_FALSE(server.saw("CMD STOR brinkmoortest.jpg") ||
                 server.saw("CMD OPEN W /brinkmoortest.jpg"));
    switch (protocol) {
      case FtpProtocol::Ftp:
        EXPECT_FALSE(server.saw("CMD AUTH TLS"));
        break;
      case FtpProtocol::Ftps:
        // TLS before the user name, and on the data connections.
        EXPECT_GE(server.first("CMD AUTH TLS"), 0);
        EXPECT_LT(server.first("CMD AUTH TLS"), server.first("CMD USER " + std::string(kUser)));
        EXPECT_TRUE(server.saw("CMD PROT P"));
        EXPECT_TRUE(server.saw("CMD TYPE I"));
        break;
      case FtpProtocol::Sftp:
        EXPECT_EQ(server.count("CMD RENAME brinkmoortest.jpg.part brinkmoortest.jpg"), 2);
        break;
    }
  }
}

// A relay between the program and the server sees every byte. With plain FTP it sees the
// password and the picture (which shows that it would see them); with FTPS and SFTP neither.
TEST(SecureUpload, EncryptedFormsSendNothingInClearText) {
  for (const FtpProtocol protocol : kAllProtocols) {
    SCOPED_TRACE(ftp_protocol_name(protocol));
    UploadServer server({protocol, "normal", Route::Relay});
    if (!server.ok()) GTEST_SKIP() << server.reason();
    Program program(server.options());
    program.login(server.field(), kUser, kPassword);
    const std::string picture = filler(150000, 'p');
    program.put_picture(picture);

    check_connection(program.ctx);
    upload_signature(program.ctx);

    EXPECT_EQ(program.message_texts(), Texts{"Connection established correctly."});
    EXPECT_TRUE(server.home().read("brinkmoortest.jpg") == picture);
    EXPECT_TRUE(server.all_closed());
    const std::string recorded = server.recorded();
    // Everything went through the relay, the picture's data connection included.
    EXPECT_GT(recorded.size(), picture.size());
    EXPECT_GE(server.relayed_connections(), protocol == FtpProtocol::Sftp ? 2 : 3);
    const bool clear = protocol == FtpProtocol::Ftp;
    EXPECT_EQ(contains(recorded, kPassword), clear);
    EXPECT_EQ(contains(recorded, kUser), clear);
    EXPECT_EQ(test::holds_part_of(recorded, picture), clear);
  }
}

// A certificate that no trusted authority vouches for, or that names another server, or a
// server without TLS: no login, and the password never leaves the program.
TEST(Ftps, CertificateMustBeTrustedAndNameTheServer) {
  TestAuthority stranger;
  if (!stranger.ok()) GTEST_SKIP() << stranger.reason();
  struct Case {
    const char* label;
    ServerSetup setup;
    std::function<void(FtpOptions&)> trust;
  };
  const Case cases[] = {
      {"certificate of another authority",
       {FtpProtocol::Ftps},
       [&](FtpOptions& o) { o.trust.ca_file = stranger.certificate(); }},
      {"the system's trust store alone",
       {FtpProtocol::Ftps},
       [](FtpOptions& o) { o.trust.ca_file.clear(); }},
      {"certificate for another address",
       {FtpProtocol::Ftps, "normal", Route::RelayNotInCertificate},
       [](FtpOptions&) {}},
      {"server without TLS",
       {FtpProtocol::Ftps, "normal", Route::Direct, 0, /*without_tls=*/true},
       [](FtpOptions&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    UploadServer server(c.setup);
    if (!server.ok()) GTEST_SKIP() << server.reason();
    FtpOptions options = server.options();
    c.trust(options);
    Program program(options);
    program.put_picture(real_picture());
    program.login(server.field(), kUser, kPassword);

    check_connection(program.ctx);
    upload_signature(program.ctx);

    EXPECT_EQ(program.message_texts(), (Texts{kUnableToConnect, kPolishLoginFailure}));
    EXPECT_EQ(server.files(), Texts{});
    EXPECT_TRUE(server.all_closed());
    EXPECT_EQ(server.logins(), 0);
    EXPECT_FALSE(server.saw("CMD PASS"));
    EXPECT_FALSE(contains(server.recorded(), kPassword));
    ASSERT_EQ(program.log.failures.size(), 2u);
    for (const auto& line : program.log.failures) {
      EXPECT_TRUE(starts_with(line, "upload " + server.described() + ": login failed: ")) << line;
      EXPECT_GT(line.size(), ("upload " + server.described() + ": login failed: ").size());
    }
  }
}

// Handed no CA file, the program trusts the authorities of the system's store: one there vouches
// for the server, but still only for the address its certificate names, and a certificate for
// another address is refused before the password is sent.
TEST(Ftps, AnAuthorityInTheSystemsStoreIsTrusted) {
  struct Case {
    const char* label;
    Route route;
    bool uploads;
  };
  const Case cases[] = {
      {"certificate for the server", Route::Direct, true},
      {"certificate for another address", Route::RelayNotInCertificate, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    UploadServer server({FtpProtocol::Ftps, "normal", c.route});
    if (!server.ok()) GTEST_SKIP() << server.reason();
    FtpOptions options = server.options();
    const test::UserStoreTrust trusted(options.trust.ca_file);
    if (!trusted.ok()) GTEST_SKIP() << trusted.reason();
    options.trust.ca_file.clear();
    Program program(options);
    program.put_picture(real_picture());
    program.login(server.field(), kUser, kPassword);

    upload_signature(program.ctx);

    EXPECT_TRUE(server.all_closed());
    if (c.uploads) {
      EXPECT_EQ(program.message_texts(), Texts{});
      EXPECT_EQ(program.log.failures, Texts{});
      EXPECT_EQ(server.home().read("brinkmoortest.jpg"), real_picture());
    } else {
      EXPECT_EQ(program.message_texts(), Texts{kPolishLoginFailure});
      EXPECT_EQ(server.files(), Texts{});
      EXPECT_EQ(server.logins(), 0);
      EXPECT_FALSE(server.saw("CMD PASS"));
      EXPECT_FALSE(contains(server.recorded(), kPassword));
    }
  }
}

// An SFTP server whose key known_hosts does not hold for it is refused before the password is
// sent, and the log says what the key is and how to trust it. known_hosts is never written.
TEST(Sftp, HostKeyMustBeKnownForTheServer) {
  SshHostKey other_key;
  if (!other_key.ok()) GTEST_SKIP() << other_key.reason();
  SshHostKey ecdsa_key("ecdsa");
  if (!ecdsa_key.ok()) GTEST_SKIP() << ecdsa_key.reason();
  struct Case {
    const char* label;
    // known_hosts before the run; nullopt: no file.
    std::function<std::optional<std::string>(const UploadServer&)> known_hosts;
    bool changed;
    // known_hosts holds keys of other types for the server (as OpenSSH judges it, the key it
    // shows is then new rather than changed).
    bool other_types = false;
  };
  const Case cases[] = {
      {"no known_hosts file", [](const UploadServer&) { return std::nullopt; }, false},
      {"known_hosts of other servers",
       [&](const UploadServer&) {
         return "[192.0.2.1]:22 " + other_key.public_key() + "\nexample.org " +
                other_key.public_key() + "\n";
       },
       false},
      {"the right key, for another port",
       [](const UploadServer& s) { return s.known_hosts_entry(s.host_key().public_key(), 1); },
       false},
      {"another key for this server",
       [&](const UploadServer& s) { return s.known_hosts_entry(other_key.public_key()); }, true},
      {"a key of another type for this server",
       [&](const UploadServer& s) { return s.known_hosts_entry(ecdsa_key.public_key()); }, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    UploadServer server({FtpProtocol::Sftp});
    if (!server.ok()) GTEST_SKIP() << server.reason();
    const TempDir client;
    FtpOptions options = server.options();
    options.trust.known_hosts = client.file("known_hosts");
    const std::optional<std::string> known = c.known_hosts(server);
    if (known) client.write("known_hosts", *known);
    Program program(options);
    program.put_picture(real_picture());
    program.login(server.field(), kUser, kPassword);

    check_connection(program.ctx);
    upload_signature(program.ctx);

    EXPECT_EQ(program.message_texts(), (Texts{kUnableToConnect, kPolishLoginFailure}));
    EXPECT_EQ(server.files(), Texts{});
    EXPECT_TRUE(server.all_closed());
    // Not even tried: the password never reached the server.
    EXPECT_EQ(server.count("LOGIN", true), 0);
    EXPECT_EQ(std::filesystem::exists(client.path() / "known_hosts"), known.has_value());
    if (known) {
      EXPECT_EQ(client.read("known_hosts"), *known);
    }
    ASSERT_EQ(program.log.failures.size(), 2u);
    const std::string port = std::to_string(server.port());
    for (const auto& line : program.log.failures) {
      EXPECT_TRUE(starts_with(line, "upload " + server.described() + ": ")) << line;
      EXPECT_TRUE(contains(line, "ED25519 key " + server.host_key().fingerprint())) << line;
      EXPECT_TRUE(contains(line, "ssh-keyscan -p " + port + " " + server.host() + " >> " +
                                     shell_word(options.trust.known_hosts)))
          << line;
      EXPECT_EQ(contains(line, "ssh-keygen -R '[" + server.host() + "]:" + port + "'"), c.changed)
          << line;
      EXPECT_EQ(contains(line, "it holds keys of other types for the server"), c.other_types)
          << line;
    }
  }
}

// The user's own known_hosts, which the program reads when it is handed none: on Linux in a home
// folder of the test's own (HOME); under Wine the prefix's %USERPROFILE%\.ssh\known_hosts, the
// file Windows' OpenSSH keeps, whose earlier text (or absence) is put back at the end.
class UsersKnownHosts {
 public:
  UsersKnownHosts() {
#ifdef _WIN32
    const char* profile = std::getenv("USERPROFILE");
    if (!test::runs_under_wine() || profile == nullptr) {
      reason_ = "the user's own known_hosts is written only in a Wine prefix of the test's own";
      return;
    }
    path_ = std::filesystem::path(profile) / ".ssh" / "known_hosts";
#else
    home_ = std::make_unique<TempDir>();
    home_env_ = std::make_unique<test::ScopedEnv>("HOME", home_->path().string());
    path_ = home_->path() / ".ssh" / "known_hosts";
#endif
    std::filesystem::create_directories(path_.parent_path());
    if (std::filesystem::exists(path_)) earlier_ = read();
  }
  ~UsersKnownHosts() {
    if (!ok()) return;
    if (earlier_) {
      write(*earlier_);
    } else {
      std::filesystem::remove(path_);
    }
  }
  UsersKnownHosts(const UsersKnownHosts&) = delete;
  UsersKnownHosts& operator=(const UsersKnownHosts&) = delete;

  bool ok() const {
    return reason_.empty();
  }
  const std::string& reason() const {
    return reason_;
  }
  std::string path() const {
    return path_.string();
  }
  void write(const std::string& text) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<test::ScopedEnv> home_env_;
  std::filesystem::path path_;
  std::optional<std::string> earlier_;
  std::string reason_;
};

// Handed no known_hosts of its own, the program reads the user's: a server whose key is there is
// trusted; one whose key is not is refused before the password is sent. The file is never written.
TEST(Sftp, WithoutAFileOfItsOwnTheUsersKnownHostsDecides) {
  UploadServer server({FtpProtocol::Sftp});
  if (!server.ok()) GTEST_SKIP() << server.reason();
  SshHostKey other_key;
  if (!other_key.ok()) GTEST_SKIP() << other_key.reason();
  const UsersKnownHosts users;
  if (!users.ok()) GTEST_SKIP() << users.reason();
  struct Case {
    const char* label;
    std::string known_hosts;
    bool uploads;
  };
  const Case cases[] = {
      {"the server's key", server.known_hosts_entry(server.host_key().public_key()), true},
      {"only another server's key", "example.org " + other_key.public_key() + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    users.write(c.known_hosts);
    FtpOptions options = server.options();
    options.trust.known_hosts.clear();
    const int logins_before = server.count("LOGIN", true);
    Program program(options);
    program.put_picture(real_picture());
    program.login(server.field(), kUser, kPassword);

    upload_signature(program.ctx);

    EXPECT_TRUE(server.all_closed());
    EXPECT_EQ(users.read(), c.known_hosts);
    if (c.uploads) {
      EXPECT_EQ(program.message_texts(), Texts{});
      EXPECT_EQ(program.log.failures, Texts{});
      EXPECT_EQ(server.home().read("brinkmoortest.jpg"), real_picture());
    } else {
      EXPECT_EQ(program.message_texts(), Texts{kPolishLoginFailure});
      EXPECT_EQ(server.count("LOGIN", true), logins_before);
      ASSERT_EQ(program.log.failures.size(), 1u);
      EXPECT_TRUE(contains(program.log.failures[0], "is not in " + users.path()))
          << program.log.failures[0];
    }
  }
}

// known_hosts lines as ssh-keygen -H hashes them ("|1|SALT|HASH" in place of the host names);
// empty when ssh-keygen cannot.
std::string hashed(const std::string& lines) {
  const TempDir dir;
  dir.write("known_hosts", lines);
  const test::CommandRun run =
      test::run_command("ssh-keygen", {"-H", "-f", test::host_path(dir.file("known_hosts"))});
  if (run.exit_code != 0) return {};
  return dir.read("known_hosts");
}

// known_hosts read line by line, as OpenSSH reads it: a key marked "@revoked" is refused before
// the password is sent, wherever its line stands and whatever host it names, and the log says
// that it was revoked, without a word on how to trust it; a line that cannot be used (an unknown
// key type, a certificate authority, broken base64) is skipped, and the right key after it
// counts. The file is never written.
TEST(Sftp, RevokedKeysAreRefusedAndOddLinesHideNothing) {
  SshHostKey other_key;
  if (!other_key.ok()) GTEST_SKIP() << other_key.reason();
  UploadServer server({FtpProtocol::Sftp});
  if (!server.ok()) GTEST_SKIP() << server.reason();
  const std::string key = server.host_key().public_key();
  const std::string entry = server.known_hosts_entry(key);
  const std::string hashed_entry = hashed(entry);
  ASSERT_EQ(hashed_entry.rfind("|1|", 0), 0u) << hashed_entry;
  const std::string others = "example.org " + other_key.public_key() + "\n# a comment\n\n" +
                             "[192.0.2.1]:2222 " + other_key.public_key() + "\n";
  const std::string name = "[" + server.host() + "]:" + std::to_string(server.port());
  struct Case {
    const char* label;
    std::string known_hosts;
    bool revoked;  // otherwise the upload goes through
  };
  const Case cases[] = {
      {"revoked line first", "@revoked * " + key + "\n" + entry + others, true},
      {"revoked line last", entry + others + "@revoked * " + key + "\n", true},
      {"revoked under another host's name", entry + "@revoked example.org " + key + "\n", true},
      {"revoked, the file hashed", hashed_entry + "@revoked " + hashed_entry, true},
      {"revoked, CRLF line ends", entry + "@revoked\t" + name + " " + key + "\r\n", true},
      {"the file hashed", others + hashed_entry, false},
      {"an unknown key type first", name + " ssh-foo AAAAB3NzaC1mb28=\n" + entry, false},
      {"a certificate authority first",
       "@cert-authority *.example.org " + other_key.public_key() + "\n" + entry, false},
      {"broken base64 first", name + " ssh-ed25519 AAAAC3N!!!zaC1lZDI1NTE5\n" + entry, false},
      {"a revoked other key, then the right one",
       "@revoked * " + other_key.public_key() + "\n" + entry, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir client;
    FtpOptions options = server.options();
    options.trust.known_hosts = client.file("known_hosts");
    client.write("known_hosts", c.known_hosts);
    const int logins_before = server.count("LOGIN", true);
    Program program(options);
    const std::string picture = filler(20000, c.label[0]);
    program.put_picture(picture);
    program.login(server.field(), kUser, kPassword);

    upload_signature(program.ctx);

    EXPECT_TRUE(server.all_closed());
    EXPECT_EQ(client.read("known_hosts"), c.known_hosts);
    if (c.revoked) {
      EXPECT_EQ(program.message_texts(), Texts{kPolishLoginFailure});
      // Not even tried: the password never reached the server.
      EXPECT_EQ(server.count("LOGIN", true), logins_before);
      EXPECT_EQ(program.log.failures.size(), 1u);
      for (const std::string& line : program.log.failures) {
        EXPECT_TRUE(starts_with(line, "upload " + server.described() +
                                          ": REVOKED HOST KEY: the server shows the ED25519 key " +
                                          server.host_key().fingerprint() + ", which " +
                                          options.trust.known_hosts + " marks as revoked"))
            << line;
        EXPECT_FALSE(contains(line, "ssh-keyscan")) << line;
        EXPECT_FALSE(contains(line, ">>")) << line;
      }
    } else {
      EXPECT_EQ(program.message_texts(), Texts{});
      EXPECT_EQ(program.log.failures, Texts{});
      EXPECT_TRUE(server.home().read("brinkmoortest.jpg") == picture);
    }
  }
}

// A server holds a key of each type, and ssh records the one it agreed on (Ed25519, with
// OpenSSH's defaults). The program asks the server for a type that known_hosts lists for the
// server, as ssh does, so whichever one key is listed, that is the key the server shows and the
// upload goes through; a listed type the server lacks is passed over. Keys no "@revoked" line
// lists are asked for first; a server whose only listed key is revoked shows that key and is
// refused before the password is sent. Nothing is left in the temporary folder, and known_hosts
// is never written.
TEST(Sftp, TheServerShowsAKeyOfATypeKnownHostsLists) {
  ServerSetup setup{FtpProtocol::Sftp};
  setup.host_key_types = {"ed25519", "ecdsa", "rsa"};
  UploadServer every_type(setup);
  if (!every_type.ok()) GTEST_SKIP() << every_type.reason();
  setup.host_key_types = {"ecdsa"};
  UploadServer ecdsa_only(setup);
  if (!ecdsa_only.ok()) GTEST_SKIP() << ecdsa_only.reason();
  SshHostKey stranger;
  if (!stranger.ok()) GTEST_SKIP() << stranger.reason();
  const auto entry = [](const UploadServer& s, const std::string& type) {
    return s.known_hosts_entry(s.host_key(type).public_key());
  };
  const auto revoked = [](const UploadServer& s, const std::string& type) {
    return "@revoked * " + s.host_key(type).public_key() + "\n";
  };
  struct Case {
    const char* label;
    UploadServer& server;
    std::string known_hosts;
    bool uploads;  // otherwise refused as revoked
  };
  const Case cases[] = {
      {"Ed25519 only", every_type, entry(every_type, "ed25519"), true},
      {"ECDSA only", every_type, entry(every_type, "ecdsa"), true},
      {"RSA only", every_type, entry(every_type, "rsa"), true},
      {"Ed25519 only, hashed", every_type, hashed(entry(every_type, "ed25519")), true},
      {"RSA and Ed25519, odd lines first", every_type,
       "@cert-authority * " + stranger.public_key() + "\nexample.org ssh-foo AAAAB3NzaC1mb28=\n" +
           entry(every_type, "rsa") + entry(every_type, "ed25519"),
       true},
      {"Ed25519 revoked, ECDSA not", every_type,
       entry(every_type, "ed25519") + revoked(every_type, "ed25519") + entry(every_type, "ecdsa"),
       true},
      {"a listed Ed25519 key the server lacks, then its ECDSA key", ecdsa_only,
       ecdsa_only.known_hosts_entry(stranger.public_key()) + entry(ecdsa_only, "ecdsa"), true},
      {"Ed25519 only, revoked", every_type,
       entry(every_type, "ed25519") + revoked(every_type, "ed25519"), false},
      {"ECDSA only, revoked first", every_type,
       revoked(every_type, "ecdsa") + entry(every_type, "ecdsa"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir client;
    FtpOptions options = c.server.options();
    options.trust.known_hosts = client.file("known_hosts");
    client.write("known_hosts", c.known_hosts);
    const int logins_before = c.server.count("LOGIN", true);
    std::filesystem::remove(c.server.home().path() / "brinkmoortest.jpg");
    Program program(options);
    const std::string picture = filler(10000, c.label[0]);
    program.put_picture(picture);
    program.login(c.server.field(), kUser, kPassword);
    const TempDir temp;
    const test::ScopedEnv temp_folder(kTempFolderVariable, temp.path().string());

    upload_signature(program.ctx);

    EXPECT_TRUE(c.server.all_closed());
    EXPECT_EQ(client.read("known_hosts"), c.known_hosts);
    EXPECT_EQ(test::file_names(temp.path()), Texts{});
    if (c.uploads) {
      EXPECT_EQ(program.message_texts(), Texts{});
      EXPECT_EQ(program.log.failures, Texts{});
      EXPECT_TRUE(c.server.home().read("brinkmoortest.jpg") == picture);
    } else {
      EXPECT_EQ(program.message_texts(), Texts{kPolishLoginFailure});
      EXPECT_EQ(c.server.count("LOGIN", true), logins_before);
      ASSERT_EQ(program.log.failures.size(), 1u);
      EXPECT_TRUE(contains(program.log.failures[0], "REVOKED HOST KEY")) << program.log.failures[0];
    }
  }
}

// libcurl takes the key types to ask for from a file only: a file of the program's own in the
// temporary folder, made new and readable by its owner only, holding the keys known_hosts lists
// for the server in the order they are asked for (plainly named, and only keys the transfer
// library can read), is there while the session is open and gone once it is closed. A file that
// a killed run left is removed; a user's file of a like name is not.
TEST(Sftp, TheKeyTypeFileLivesAsLongAsTheSession) {
  ServerSetup setup{FtpProtocol::Sftp};
  setup.host_key_types = {"ecdsa", "ed25519"};
  UploadServer server(setup);
  if (!server.ok()) GTEST_SKIP() << server.reason();
  const TempDir client;
  const TempDir temp;
  const test::ScopedEnv temp_folder(kTempFolderVariable, temp.path().string());
  const std::string left = "brinkmoor-host-keys.tmp-4000000001-abcdef";
  const std::string users = "brinkmoor-host-keys.tmp-notes";
  temp.write(left, "left by a killed run");
  temp.write(users, "the user's");
  const std::string ed25519 = server.host_key("ed25519").public_key();
  const std::string ecdsa = server.host_key("ecdsa").public_key();
  const std::string name = "[" + server.host() + "]:" + std::to_string(server.port());
  client.write("known_hosts",
               "|1|c2FsdHNhbHRzYWx0c2FsdHNhbHQ=|aGFzaGhhc2hoYXNoaGFzaGhhc2g= " + ecdsa + "\n" +
                   server.known_hosts_entry(ecdsa) + server.known_hosts_entry(ed25519) + name +
                   " ssh-foo AAAAB3NzaC1mb28=\n");
  FtpTrust trust;
  trust.known_hosts = client.file("known_hosts");

  FtpSession session;
  ASSERT_TRUE(
      session.open({FtpProtocol::Sftp, server.host(), server.port()}, kUser, kPassword, trust));
  const Texts during = test::file_names(temp.path());
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[1], users);
  const std::filesystem::path made = temp.path() / during[0];
  EXPECT_TRUE(starts_with(during[0], "brinkmoor-host-keys.tmp-")) << during[0];
#ifndef _WIN32
  // (On Windows a new file takes the folder's inherited ACL, which in the user's own temporary
  // folder already keeps other users out; the file layer's tests hold it to that.)
  EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  EXPECT_EQ(temp.read(during[0]), name + " " + ed25519 + "\n" + name + " " + ecdsa + "\n");
  session.close();
  EXPECT_EQ(test::file_names(temp.path()), Texts{users});
  EXPECT_EQ(temp.read(users), "the user's");
}

// A known_hosts that cannot be read (a folder, a file over the limit) trusts no key: the program
// does not even connect, and says why.
TEST(Sftp, KnownHostsThatCannotBeReadTrustsNothing) {
  UploadServer server({FtpProtocol::Sftp});
  if (!server.ok()) GTEST_SKIP() << server.reason();
  const std::string entry = server.known_hosts_entry(server.host_key().public_key());
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> make;
  };
  const Case cases[] = {
      {"a folder", [](const TempDir& d) { d.mkdir("known_hosts"); }},
      {"over the limit",
       [&](const TempDir& d) {
         d.write("known_hosts", entry + std::string(kMaxKnownHostsBytes, '#'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir client;
    c.make(client);
    FtpOptions options = server.options();
    options.trust.known_hosts = client.file("known_hosts");
    Program program(options);
    program.put_picture(real_picture());
    program.login(server.field(), kUser, kPassword);
    upload_signature(program.ctx);
    EXPECT_EQ(program.message_texts(), Texts{kPolishLoginFailure});
    EXPECT_EQ(program.log.failures,
              Texts{"upload " + server.described() + ": login failed: cannot read " +
                    options.trust.known_hosts +
                    " (it must be a plain file of at most 16 MiB) to check the server's key"});
  }
  EXPECT_EQ(server.count("CONNECT"), 0);
}

// What the log tells the user to run does trust the key, and the next upload goes through.
TEST(Sftp, TheCommandTheLogGivesTrustsTheKey) {
  UploadServer server({FtpProtocol::Sftp});
  if (!server.ok()) GTEST_SKIP() << server.reason();
  const TempDir client;
  FtpOptions options = server.options();
  options.trust.known_hosts = client.file("known_hosts");
  Program program(options);
  program.put_picture(real_picture());
  program.login(server.field(), kUser, kPassword);

  upload_signature(program.ctx);
  ASSERT_EQ(program.log.failures.size(), 1u);
  const std::string& line = program.log.failures[0];
  const std::string marker = "trust the key with: ";
  ASSERT_TRUE(contains(line, marker)) << line;
  std::string command = line.substr(line.find(marker) + marker.size());
#ifdef _WIN32
  // The command names known_hosts as Windows does; the host's shell and ssh-keyscan run it here,
  // and write the same file under the host's name for it.
  command =
      command.substr(0, command.rfind(">> ") + 3) + test::host_path(options.trust.known_hosts);
#endif
  const test::CommandRun trusted = test::run_command("sh", {"-c", command});
  if (trusted.exit_code < 0) GTEST_SKIP() << "sh or ssh-keyscan cannot be started";
  ASSERT_EQ(trusted.exit_code, 0) << command << "\n" << trusted.output;

  upload_signature(program.ctx);
  EXPECT_EQ(program.message_texts(), Texts{kPolishLoginFailure});
  EXPECT_EQ(server.home().read("brinkmoortest.jpg"), real_picture());
  EXPECT_EQ(program.log.infos.size(), 1u);
}

// Failed logins: the same messages as plain FTP, nothing stored, nothing left open, and the
// reason in the log.
TEST(SecureUpload, FailedLoginsLeaveNothingOpen) {
  struct Case {
    const char* label;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"wrong password", kUser, "guess"},
      {"unknown user", "mallory", kPassword},
      {"empty password", kUser, ""},
  };
  for (const FtpProtocol protocol : kEncrypted) {
    UploadServer server({protocol});
    if (!server.ok()) GTEST_SKIP() << server.reason();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ftp_protocol_name(protocol)) + ": " + c.label);
      Program program(server.options());
      program.put_picture(real_picture());
      program.login(server.field(), c.user, c.password);
      check_connection(program.ctx);
      upload_signature(program.ctx);
      EXPECT_EQ(program.message_texts(), (Texts{kUnableToConnect, kPolishLoginFailure}));
      EXPECT_EQ(server.files(), Texts{});
      EXPECT_TRUE(server.all_closed());
      EXPECT_EQ(server.logins(), 0);
      ASSERT_EQ(program.log.failures.size(), 2u);
      EXPECT_TRUE(
          starts_with(program.log.failures[1], "upload " + server.described() + ": login failed: "))
          << program.log.failures[1];
    }
  }
}

// Servers that refuse the temporary name or the rename: as with plain FTP, the picture goes
// under its final name where the server lets it, no temporary file stays behind, and no message
// is shown; the log says how it went.
TEST(SecureUpload, ServersThatRefuseTheTemporaryNameOrTheRename) {
  struct Case {
    FtpProtocol protocol;
    const char* mode;
    bool arrives;
  };
  const Case cases[] = {
      {FtpProtocol::Ftps, "no-rename", true},
      {FtpProtocol::Ftps, "refuse-stor", false},
      {FtpProtocol::Sftp, "no-rename", true},
      {FtpProtocol::Sftp, "refuse-write", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ftp_protocol_name(c.protocol)) + " " + c.mode);
    UploadServer server({c.protocol, c.mode});
    if (!server.ok()) GTEST_SKIP() << server.reason();
    const std::string earlier = "the picture of the last good upload";
    server.home().write("brinkmoortest.jpg", earlier);
    Program program(server.options());
    program.login(server.field(), kUser, kPassword);
    const std::string picture = filler(30000, 'r');
    program.put_picture(picture);

    upload_signature(program.ctx);

    EXPECT_EQ(program.message_texts(), Texts{});
    EXPECT_TRUE(server.all_closed());
    EXPECT_EQ(server.files(), Texts{"brinkmoortest.jpg"});
    const std::string where = "upload " + server.described() + ": ";
    if (c.arrives) {
      EXPECT_TRUE(server.home().read("brinkmoortest.jpg") == picture);
      EXPECT_EQ(program.log.infos, Texts{where + "30000 bytes sent as brinkmoortest.jpg"});
      EXPECT_EQ(program.log.failures, Texts{});
    } else {
      EXPECT_EQ(server.home().read("brinkmoortest.jpg"), earlier);
      EXPECT_EQ(program.log.infos, Texts{});
      ASSERT_EQ(program.log.failures.size(), 1u);
      EXPECT_TRUE(
          starts_with(program.log.failures[0], where + "logged in, but the picture was not sent: "))
          << program.log.failures[0];
    }
  }
}

// A server that accepts the connection and never speaks: the limits end the operation.
TEST(SecureUpload, ServerThatNeverSpeaksDoesNotHoldTheRun) {
  for (const FtpProtocol protocol : kEncrypted) {
    SCOPED_TRACE(ftp_protocol_name(protocol));
    UploadServer server({protocol, "silent-greeting"});
    if (!server.ok()) GTEST_SKIP() << server.reason();
    FtpOptions options = server.options();
    options.limits.connect_timeout_s = 1;
    options.limits.stall_timeout_s = 1;
    Program program(options);
    program.login(server.field(), kUser, kPassword);
    check_connection(program.ctx);
    EXPECT_EQ(program.message_texts(), Texts{kUnableToConnect});
  }
}

// Without a port, ftps:// means port 21 and sftp:// port 22.
TEST(SecureUpload, DefaultPorts) {
  struct Case {
    FtpProtocol protocol;
    int port;
    const char* scheme;
  };
  const Case cases[] = {{FtpProtocol::Ftps, 21, "ftps://"}, {FtpProtocol::Sftp, 22, "sftp://"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    ServerSetup setup{c.protocol};
    setup.port = c.port;
    UploadServer server(setup);
    if (!server.ok()) GTEST_SKIP() << server.reason();
    Program program(server.options());
    program.login(c.scheme + server.host(), kUser, kPassword);
    program.put_picture(real_picture());
    upload_signature(program.ctx);
    EXPECT_EQ(program.message_texts(), Texts{});
    EXPECT_EQ(server.home().read("brinkmoortest.jpg"), real_picture());
  }
}

}  // namespace
}  // namespace brinkmoor
