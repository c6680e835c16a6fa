#include "testing/tls_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane::testing {

UntrustedTlsPeer::UntrustedTlsPeer() {
  const std::string dir = folder_.path();
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
  // When the openssl tool fails or is missing, construction stops with no context or listener.
  if (std::system(command.c_str()) != 0) return;
  SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_file(tls, (dir + "/cert.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls, (dir + "/key.pem").c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(tls);
    return;
  }
  // The context is kept only once both certificate and key loaded, so ready() implies a usable
  // context.
  context_ = tls;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // sin_port stays 0, so bind lets the kernel choose a free port, read back below with
  // getsockname.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

UntrustedTlsPeer::~UntrustedTlsPeer() {
  if (listener_ >= 0) ::close(listener_);
  // Passing a null context, left when setup stopped early, is a no-op in OpenSSL.
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

bool UntrustedTlsPeer::AcceptOne() {
  // Blocks until a client connects.
  const int fd = ::accept(listener_, nullptr, nullptr);
  if (fd < 0) return false;
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, fd);
  const bool completed = SSL_accept(ssl) == 1;  // fails once the client rejects the certificate
  SSL_free(ssl);
  ::close(fd);
  return completed;
}

}  // namespace corvane::testing
