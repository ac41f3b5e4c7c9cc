#pragma once
// An HTTPS server on 127.0.0.1 for tests of network clients. It makes its own certificate
// authority and server certificate when it starts; clients trust it through its CA text, with
// verification left on. Each path answers with a scripted reply; every request is recorded.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veilcaster::testing {

struct Reply {
  int status = 200;
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  // Stop after this many body bytes although the head announced the whole body, then close.
  std::size_t send_bytes = std::numeric_limits<std::size_t>::max();
  // Accept the request and never answer (until the server stops).
  bool hang = false;
};

struct SeenRequest {
  std::string method{};
  std::string path{};
  std::string user_agent{};
};

struct ServerNames {
  std::vector<std::string> dns{"localhost"};
  std::vector<std::string> ips{"127.0.0.1"};
};

class HttpsTestServer {
 public:
  // Listens on an ephemeral port; its certificate covers `names`.
  explicit HttpsTestServer(ServerNames names = {});
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // Every request for `path` (the request target as sent) gets `reply`; other paths get 404.
  void serve(std::string path, Reply reply);
  // Forgets every scripted reply and every recorded request.
  void clear();

  std::uint16_t port() const;
  // "https://127.0.0.1:<port>"; "https://localhost:<port>" under Wine, which matches
  // certificates against host names only.
  std::string base_url() const;
  // The certificate authority that signed the server's certificate, as PEM, for a client to
  // trust in place of the system's store. Empty under Wine, where the test harness has put it
  // into the test prefix's root store instead.
  const std::string& ca_pem() const;
  std::vector<SeenRequest> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal characters, for describing a
// served file.
std::string sha256_hex(std::string_view bytes);

// The PEM text of a certificate authority that signed nothing the server shows.
std::string unrelated_ca_pem();

}  // namespace veilcaster::testing
