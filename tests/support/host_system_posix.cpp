// The host, for a test that runs on it directly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/host_system.h"

namespace brinkmoor::test {
namespace {

int fd(std::intptr_t socket) {
  return static_cast<int>(socket);
}

// Waits for the socket to become readable; false on time-out.
bool readable(std::intptr_t socket, int timeout_ms) {
  pollfd p{fd(socket), POLLIN, 0};
  int r = 0;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

}  // namespace

std::string host_path(const std::filesystem::path& path) {
  return path.string();
}

bool runs_under_wine() {
  return false;
}

bool in_build_wine_prefix() {
  return false;
}

void open_wine_desktop() {}

LoopbackConnection::~LoopbackConnection() {
  ::close(fd(socket_));
}

bool LoopbackConnection::send_all(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a runner that is gone is an error here, not a SIGPIPE that ends the test.
    const ssize_t n = ::send(fd(socket_), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int LoopbackConnection::receive(std::string* into, int timeout_ms) {
  if (!readable(socket_, timeout_ms)) return -1;
  char buf[65536];
  ssize_t n = 0;
  do {
    n = ::recv(fd(socket_), buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  into->append(buf, static_cast<size_t>(n));
  return 1;
}

void LoopbackConnection::close_sending() {
  ::shutdown(fd(socket_), SHUT_WR);
}

LoopbackListener::LoopbackListener() {
  // Close-on-exec: a program started meanwhile must not hold the connection open after the
  // test has closed it, or the runner at its other end would never see the end.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    reason_ = std::string("no socket: ") + std::strerror(errno);
    return;
  }
  socket_ = s;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 4) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    reason_ = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    return;
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (socket_ >= 0) ::close(fd(socket_));
}

std::unique_ptr<LoopbackConnection> LoopbackListener::accept(int timeout_ms) {
  if (!ok() || !readable(socket_, timeout_ms)) return nullptr;
  const int s = ::accept4(fd(socket_), nullptr, nullptr, SOCK_CLOEXEC);
  if (s < 0) return nullptr;
  return std::unique_ptr<LoopbackConnection>(new LoopbackConnection(s));
}

}  // namespace brinkmoor::test
