// The reading of known_hosts that decides on an SFTP server's key: host patterns, ports, hashed
// names, revoked keys, and lines that cannot be used. The servers' side is in
// tests/upload/secure_upload_test.cpp.
#include "platform/net/known_hosts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/signature.h"

namespace brinkmoor {
namespace {

// A key blob as SSH sends it: the type as an SSH string, then the key's own bytes (whose
// meaning the judgement never looks at).
std::string blob(const std::string& type, char seed) {
  // Builds an SSH string: the length as four bytes, highest first, then the text; for
  // "ssh-ed25519" that is 0, 0, 0, 11 and the 11 letters.
  const auto ssh_string = [](const std::string& text) {
    // The cast to uint32_t fixes the count at four bytes before the shifts take it apart.
    const auto n = static_cast<uint32_t>(text.size());
    std::string out = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)};
    return out + text;
  };
  // The blob is the type as an SSH string, then 32 copies of seed as a second one: 4 + 11 + 4 + 32
  // = 51 bytes for Ed25519.
  return ssh_string(type) + ssh_string(std::string(32, seed));
}

// kKey and kOther share a type and differ only in their bytes, so listing one while the server
// shows the other gives a changed key.
const std::string kKey = blob("ssh-ed25519", 'k');
const std::string kOther = blob("ssh-ed25519", 'o');
// Two ECDSA curves, to show that any curve counts as the same type.
const std::string kEcdsa = blob("ecdsa-sha2-nistp256", 'e');
const std::string kEcdsa384 = blob("ecdsa-sha2-nistp384", 'f');

// "TYPE BASE64": the key as a known_hosts line holds it.
std::string listed(const std::string& key) {
  // Reads the type back from the blob: byte 3 is the low byte of its length, enough for these
  // short names, and the cast keeps it from turning negative; for kKey that is substr(4, 11),
  // "ssh-ed25519".
  const std::string type = key.substr(4, static_cast<unsigned char>(key[3]));
  // The line form is this type, a blank, and the whole blob in base64.
  return type + " " + encode_base64(key);
}
const std::string kListed = listed(kKey);

// "example.org" and "[example.org]:2222", hashed by ssh-keygen -H.
const std::string kHashed22 = "|1|cAhzsLmMGkB7ZB6MDgwrTsVCmJ4=|O1St5byBIW/XBKrSIsYeU9WjOzk=";
// Used only whole or cut short, as the host field of the lines below.
const std::string kHashed2222 = "|1|5NvysfNmDbu4ZjMhnIQGYVLgBGA=|cklmiLXA6/ZaTNwi5BsEUATCVvk=";

using V = HostKeyVerdict;

TEST(KnownHosts, JudgesTheServersKeyAsOpenSshDoes) {
  struct Case {
    const char* label;
    std::string known_hosts;
    const char* host;
    int port;
    HostKeyVerdict verdict;
    // Most cases leave the shown key at kKey; the ECDSA curve case shows kEcdsa instead.
    std::string key = kKey;  // the key the server shows
  };
  // A comment of exactly the line limit's length pushes any line that carries it past the limit.
  const std::string long_comment(kMaxKnownHostsLineBytes, 'c');
  // Read together, the cases set the verdicts' order: a revoked listing wins wherever it stands, a
  // line listing the key makes it known even after a line with another key, another key of the
  // same type gives Changed even beside a key of a new type, and lines that cannot be used count
  // as absent.
  const Case cases[] = {
      {"no file", "", "example.org", 22, V::Unknown},
      {"the host", "example.org " + kListed + "\n", "example.org", 22, V::Known},
      {"letter case", "EXAMPLE.org " + kListed + " comment\n", "Example.ORG", 22, V::Known},
      {"no line end, blanks", "  example.org\t" + kListed, "example.org", 22, V::Known},
      {"CRLF", "example.org " + kListed + "\r\n", "example.org", 22, V::Known},
      {"another host", "example.com " + kListed + "\n", "example.org", 22, V::Unknown},
      {"port 22 entry, other port", "example.org " + kListed + "\n", "example.org", 2222,
       V::Unknown},
      {"port entry", "[example.org]:2222 " + kListed + "\n", "example.org", 2222, V::Known},
      {"port entry, port 22", "[example.org]:2222 " + kListed + "\n", "example.org", 22,
       V::Unknown},
      {"port entry, another port", "[example.org]:2223 " + kListed + "\n", "example.org", 2222,
       V::Unknown},
      {"comma list", "a.example,192.0.2.7,example.org " + kListed + "\n", "example.org", 22,
       V::Known},
      {"star", "*.org " + kListed + "\n", "example.org", 22, V::Known},
      {"star is no dot", "*.example.org " + kListed + "\n", "example.org", 22, V::Unknown},
      {"question mark", "exa?ple.or? " + kListed + "\n", "example.org", 22, V::Known},
      {"question mark is one", "exa?ple.org " + kListed + "\n", "exaample.org", 22, V::Unknown},
      {"star and port", "[*.org]:2222 " + kListed + "\n", "example.org", 2222, V::Known},
      {"star alone, any port", "* " + kListed + "\n", "example.org", 2222, V::Known},
      {"negation first", "!example.org,*.org " + kListed + "\n", "example.org", 22, V::Unknown},
      {"negation last", "*.org,!example.org " + kListed + "\n", "example.org", 22, V::Unknown},
      {"negation of another", "*.org,!example.com " + kListed + "\n", "example.org", 22, V::Known},
      {"negation alone", "!example.com " + kListed + "\n", "example.org", 22, V::Unknown},
      {"hashed", kHashed22 + " " + kListed + "\n", "example.org", 22, V::Known},
      {"hashed, letter case", kHashed22 + " " + kListed + "\n", "EXAMPLE.ORG", 22, V::Known},
      {"hashed with port", kHashed2222 + " " + kListed + "\n", "example.org", 2222, V::Known},
      {"hashed, another port", kHashed2222 + " " + kListed + "\n", "example.org", 22, V::Unknown},
      {"hashed, another host", kHashed22 + " " + kListed + "\n", "example.com", 22, V::Unknown},
      {"hash cut short", kHashed22.substr(0, 40) + " " + kListed + "\n", "example.org", 22,
       V::Unknown},
      {"another key of the type", "example.org " + listed(kOther) + "\n", "example.org", 22,
       V::Changed},
      {"another key, then this", "example.org " + listed(kOther) + "\nexample.org " + kListed,
       "example.org", 22, V::Known},
      {"a key of another type", "example.org " + listed(kEcdsa) + "\n", "example.org", 22,
       V::NewKeyType},
      {"other type and other key",
       "example.org " + listed(kEcdsa) + "\nexample.org " + listed(kOther) + "\n", "example.org",
       22, V::Changed},
      // ECDSA keys of any curve are one type, as for OpenSSH.
      {"another ECDSA curve", "example.org " + listed(kEcdsa384) + "\n", "example.org", 22,
       V::Changed, kEcdsa},
      {"another host's other key", "example.com " + listed(kOther) + "\n", "example.org", 22,
       V::Unknown},
      // Revoked: whatever the line's hosts, wherever it stands, whatever else is listed.
      {"revoked", "@revoked example.org " + kListed + "\n", "example.org", 22, V::Revoked},
      {"revoked first", "@revoked * " + kListed + "\nexample.org " + kListed + "\n", "example.org",
       22, V::Revoked},
      {"revoked last", "example.org " + kListed + "\n@revoked\t*\t" + kListed, "example.org", 22,
       V::Revoked},
      {"revoked for another host", "@revoked example.com " + kListed + "\n", "example.org", 22,
       V::Revoked},
      {"revoked, negated host", "@revoked !example.org " + kListed + "\n", "example.org", 22,
       V::Revoked},
      {"revoked, hashed", "@revoked " + kHashed2222 + " " + kListed + "\n", "example.org", 22,
       V::Revoked},
      {"another key revoked", "@revoked * " + listed(kOther) + "\nexample.org " + kListed,
       "example.org", 22, V::Known},
      {"revoked in a comment", "# @revoked * " + kListed + "\nexample.org " + kListed,
       "example.org", 22, V::Known},
      // Lines that cannot be used list nothing, and hide nothing after them.
      {"certificate authority", "@cert-authority example.org " + kListed + "\n", "example.org", 22,
       V::Unknown},
      {"unknown marker", "@trusted example.org " + kListed + "\n", "example.org", 22, V::Unknown},
      {"marker in capitals", "@REVOKED * " + kListed + "\nexample.org " + kListed, "example.org",
       22, V::Known},
      {"comment", "#example.org " + kListed + "\n", "example.org", 22, V::Unknown},
      {"type the blob does not name", "example.org ssh-rsa " + encode_base64(kKey) + "\n",
       "example.org", 22, V::Unknown},
      {"unknown type", "example.org ssh-foo " + encode_base64(kKey) + "\n", "example.org", 22,
       V::Unknown},
      {"broken base64", "example.org ssh-ed25519 AAAA!!!=\n", "example.org", 22, V::Unknown},
      {"no key", "example.org ssh-ed25519\n", "example.org", 22, V::Unknown},
      {"line over the limit", "example.org " + kListed + " " + long_comment + "\n", "example.org",
       22, V::Unknown},
      {"odd lines, then the key",
       "@cert-authority *.org " + listed(kOther) + "\nexample.org ssh-foo AAAA\nexample.org " +
           "ssh-ed25519 AAAA!!!=\n\x01\x02\x03\nexample.org " + kListed + " " + long_comment +
           "\n\n   \n# x\n@revoked\nexample.org " + kListed + "\n",
       "example.org", 22, V::Known},
  };
  // Each SCOPED_TRACE names the case, so a failing verdict points to its label.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The host goes in as the case writes it, so the letter-case cases test matching without
    // regard to case.
    EXPECT_EQ(judge_host_key(c.known_hosts, c.host, c.port, c.key), c.verdict);
  }
}

// A key of a type that no line can hold (or no key at all) is never known.
TEST(KnownHosts, StrangeKeysAreNeverKnown) {
  // Every line names any host: kKey, an ssh-foo key, and an Ed25519 line holding an empty key.
  const std::string file = "* " + kListed + "\n* ssh-foo " + encode_base64(blob("ssh-foo", 'x')) +
                           "\n* ssh-ed25519 " + encode_base64("") + "\n";
  // The ssh-foo line cannot be used, so the listed ssh-foo key counts as absent; with kKey listed
  // for the host, showing it gives NewKeyType, not Known.
  EXPECT_EQ(judge_host_key(file, "example.org", 22, blob("ssh-foo", 'x')), V::NewKeyType);
  // An empty key is likewise NewKeyType beside the usable kKey line.
  EXPECT_EQ(judge_host_key(file, "example.org", 22, ""), V::NewKeyType);
  // With nothing listed, the same empty key is only Unknown.
  EXPECT_EQ(judge_host_key("", "example.org", 22, ""), V::Unknown);
}

// The keys whose types are asked for, in that order: those the lines naming the server list
// (patterns, hashed names and "@revoked" lines read as for the judgement), each once; keys no
// "@revoked" line lists before the others, then Ed25519, ECDSA, RSA, DSA, then the file's order.
TEST(KnownHosts, ListsTheServersKeysInTheOrderTheirTypesAreAskedFor) {
  // RSA and DSA blobs, to fill out the type order.
  const std::string rsa = blob("ssh-rsa", 'r');
  const std::string dss = blob("ssh-dss", 'd');
  // Every line naming the server starts with this, trailing blank included.
  const std::string host = "example.org ";
  struct Case {
    const char* label;
    std::string known_hosts;
    std::vector<std::string> keys;  // "TYPE BASE64", with " revoked" when an "@revoked" line has it
  };
  // In "ECDSA curves" the two Ed25519 keys keep their file order, kOther before kKey, and the
  // nistp256 key comes ahead of the nistp384 one though the file lists it later. In "hashed,
  // patterns, a port entry elsewhere" the hashed RSA line and the *.org ECDSA line name the
  // server, the negated line and the port 2222 entry do not, so ECDSA precedes RSA by type. In
  // "revoked last" kKey is listed for the server and revoked for example.com, and appears once,
  // flagged, after RSA.
  const Case cases[] = {
      {"none", "example.com " + kListed + "\n", {}},
      {"by type",
       host + listed(dss) + "\n" + host + listed(rsa) + "\n" + host + listed(kEcdsa) + "\n" + host +
           kListed + "\n",
       {kListed, listed(kEcdsa), listed(rsa), listed(dss)}},
      {"ECDSA curves, then the file's order",
       host + listed(kEcdsa384) + "\n" + host + listed(kOther) + "\n" + host + listed(kEcdsa) +
           "\n" + host + kListed + "\n",
       {listed(kOther), kListed, listed(kEcdsa), listed(kEcdsa384)}},
      {"each key once",
       host + kListed + "\n*.org " + kListed + "\n" + kHashed22 + " " + kListed,
       {kListed}},
      {"hashed, patterns, a port entry elsewhere",
       kHashed22 + " " + listed(rsa) + "\n!example.org,* " + listed(kOther) + "\n*.org " +
           listed(kEcdsa) + "\n[example.org]:2222 " + kListed + "\n",
       {listed(kEcdsa), listed(rsa)}},
      {"revoked last, wherever and for whomever",
       host + kListed + "\n" + host + listed(rsa) + "\n@revoked example.com " + kListed + "\n",
       {listed(rsa), kListed + " revoked"}},
      {"a revoked line naming the server",
       "@revoked *.org " + listed(kEcdsa) + "\n",
       {listed(kEcdsa) + " revoked"}},
      {"odd lines list nothing",
       "@cert-authority * " + listed(kOther) + "\nexample.org ssh-foo AAAA\n" + host + "ssh-rsa " +
           encode_base64(kKey) + "\n" + host + listed(kEcdsa),
       {listed(kEcdsa)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> keys;
    // The server is asked for as "Example.org", so every lower-case line naming it must match
    // without regard to case.
    for (const ListedHostKey& key : listed_host_keys(c.known_hosts, "Example.org", 22))
      keys.push_back(key.type + " " + key.base64 + (key.revoked ? " revoked" : ""));
    // The vector comparison also fails on the right keys in the wrong order.
    EXPECT_EQ(keys, c.keys);
  }
}

}  // namespace
}  // namespace brinkmoor
