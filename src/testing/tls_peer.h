// A TLS peer on 127.0.0.1 with a freshly made self-signed certificate that nobody vouches
// for: each accepted connection attempts a handshake, which a correct client refuses.
//
// Thread-safety: one test, one thread (the peer answers on its own thread).
#pragma once

#include <cstdint>
#include <string>

#include "testing/test_folder.h"

namespace corvane::testing {

class UntrustedTlsPeer {
 public:
  UntrustedTlsPeer();
  ~UntrustedTlsPeer();
  UntrustedTlsPeer(const UntrustedTlsPeer&) = delete;
  UntrustedTlsPeer& operator=(const UntrustedTlsPeer&) = delete;

  bool ready() const { return listener_ >= 0 && context_ != nullptr; }
  uint16_t port() const { return port_; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Accepts one connection and tries the handshake; true when it completed (a client that
  // accepted the certificate).
  bool AcceptOne();

 private:
  TestFolder folder_;
  void* context_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  uint16_t port_ = 0;
};

}  // namespace corvane::testing
