// Windows only: HttpsTestServer as a handle on a server of the native test harness, scripted
// over its control socket, so the same tests run against the same server code under Wine.
#include "windows_https_test_server.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
//
#include <wincrypt.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "https_harness_wire.hpp"

namespace veilcaster::testing {
namespace {

// The variable is read again for each connection. std::stoi throws on text that does not start
// with a number, so a malformed value ends in an exception just as a missing one does.
std::uint16_t harness_port() {
  const char* port = std::getenv("VEILCASTER_TEST_HARNESS_PORT");
  if (port == nullptr) throw std::runtime_error("run this program through https_test_harness");
  return static_cast<std::uint16_t>(std::stoi(port));
}

// One blocking TCP connection to the harness's control port on the loopback address. Winsock
// counts its startups, so the WSAStartup of each constructed object is matched by the WSACleanup
// in its destructor, and no other code here has to set Winsock up first.
class Socket {
 public:
  Socket() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup");
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(harness_port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ == INVALID_SOCKET || ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("the test harness does not answer");
    }
  }
  ~Socket() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    WSACleanup();
  }
  // A copy would close the same handle twice and call WSACleanup once too often.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // send may accept only part of the bytes, so the loop goes on from the first unsent one until
  // the whole command is out.
  void send_all(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const int n = ::send(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
      if (n <= 0) throw std::runtime_error("the test harness hung up");
      sent += static_cast<std::size_t>(n);
    }
  }
  // Hands out the buffer byte by byte and calls recv only when at_ has caught up with filled_. It
  // blocks until data comes; a closed connection and a receive error both give nullopt, which the
  // decoder gets in place of a byte.
  std::optional<char> read_byte() {
    if (at_ == filled_) {
      const int got = ::recv(socket_, buffer_, sizeof buffer_, 0);
      if (got <= 0) return std::nullopt;
      filled_ = static_cast<std::size_t>(got);
      at_ = 0;
    }
    return buffer_[at_++];
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  char buffer_[65536];
  std::size_t filled_ = 0, at_ = 0;
};

// Chooses among servers that already run in the harness instead of making one for these names: a
// list containing "localhost" gives "trusted", any other list, even an empty one, "other-name".
std::string role_for(const ServerNames& names) {
  const bool localhost = std::find(names.dns.begin(), names.dns.end(), "localhost") != names.dns.end();
  return localhost ? "trusted" : "other-name";
}

std::string base_for(const std::string& port) { return "https://localhost:" + port; }

}  // namespace

// Each command uses a connection of its own, closed on return or throw. The answer is a list of
// fields with the status first: {"OK", "8443"} returns {"8443"}, while any other first field
// throws with the second field, if there is one, as the reason.
std::vector<std::string> harness_command(const std::vector<std::string>& command) {
  Socket socket;
  socket.send_all(wire::encode(command));
  auto answer = wire::decode([&] { return socket.read_byte(); });
  if (!answer || answer->empty()) throw std::runtime_error("no answer from the test harness");
  if (answer->front() != "OK") {
    throw std::runtime_error("the test harness refused: " + (answer->size() > 1 ? (*answer)[1] : std::string()));
  }
  answer->erase(answer->begin());
  return *answer;
}

// The first field of an INFO answer is the port; at(0) throws if the harness sent none.
std::string harness_base_url(std::string_view role) {
  return base_for(harness_command({"INFO", std::string(role)}).at(0));
}

// Seven fields in fixed order, then the headers as name and value pairs, so two headers make
// eleven fields. The largest size_t travels as the word "all", which keeps the message independent
// of how wide size_t is in this program.
void harness_serve(std::string_view role, const std::string& path, const Reply& reply) {
  std::vector<std::string> command{"SERVE",
                                   std::string(role),
                                   path,
                                   std::to_string(reply.status),
                                   reply.body,
                                   reply.send_bytes == std::numeric_limits<std::size_t>::max()
                                       ? std::string("all")
                                       : std::to_string(reply.send_bytes),
                                   reply.hang ? "1" : "0"};
  for (const auto& [name, value] : reply.headers) command.insert(command.end(), {name, value});
  harness_command(command);
}

bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct HttpsTestServer::State {
  std::string role;
  std::uint16_t port = 0;
  std::string no_ca;  // the prefix's root store trusts the server
};

// The server belongs to the harness and outlives this object, so the role is cleared before use.
// Two objects with the same role talk to the same server, and constructing the second clears it
// for the first as well.
HttpsTestServer::HttpsTestServer(ServerNames names) : state_(std::make_unique<State>()) {
  state_->role = role_for(names);
  harness_command({"CLEAR", state_->role});
  state_->port = static_cast<std::uint16_t>(std::stoi(harness_command({"INFO", state_->role}).at(0)));
}

// Defined here because unique_ptr needs the complete State to delete it. Nothing is sent to the
// harness.
HttpsTestServer::~HttpsTestServer() = default;

void HttpsTestServer::serve(std::string path, Reply reply) { harness_serve(state_->role, path, reply); }
void HttpsTestServer::clear() { harness_command({"CLEAR", state_->role}); }
std::uint16_t HttpsTestServer::port() const { return state_->port; }
std::string HttpsTestServer::base_url() const { return base_for(std::to_string(state_->port)); }
const std::string& HttpsTestServer::ca_pem() const { return state_->no_ca; }

// The answer is a flat list with three fields per request. The bound i + 2 < size keeps every
// access inside it: six fields give two requests, an empty list none.
std::vector<SeenRequest> HttpsTestServer::requests() const {
  const auto fields = harness_command({"REQUESTS", state_->role});
  std::vector<SeenRequest> seen;
  for (std::size_t i = 0; i + 2 < fields.size(); i += 3) seen.push_back({fields[i], fields[i + 1], fields[i + 2]});
  return seen;
}

std::string unrelated_ca_pem() { return harness_command({"INFO", "untrusted"}).at(1); }

// Keeps the decoded certificate in encoded_, because the destructor needs the same bytes to find
// it again.
TrustedTestAuthority::TrustedTestAuthority() {
  const char* file = std::getenv("VEILCASTER_TEST_HARNESS_CA");
  if (file == nullptr) throw std::runtime_error("run this program through https_test_harness");
  std::ifstream in(file, std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  // With a null buffer the call only reports the decoded size; the second call then fills the
  // buffer.
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    throw std::runtime_error("the harness's CA file is not PEM");
  }
  encoded_.resize(size);
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, encoded_.data(), &size,
                       nullptr, nullptr);
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr) throw std::runtime_error("the local machine's root store cannot be opened");
  // Replacing an existing entry lets this succeed when the certificate is already in the store.
  const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, encoded_.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  // Closed before the result is checked, so the store handle is released on failure too.
  CertCloseStore(root, 0);
  if (!added) throw std::runtime_error("the test CA cannot be added to the root store");
}

// Removes the certificate even if it was in the store before construction, and for any other such
// object still alive. Failures are passed over silently, since an exception leaving a destructor
// would end the program.
TrustedTestAuthority::~TrustedTestAuthority() {
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (root == nullptr) return;
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, encoded_.data(),
                                                       static_cast<DWORD>(encoded_.size()));
  if (wanted != nullptr) {
    // The context made from encoded_ is not part of the store; it serves only as the search key
    // for the store's own entry, which is the one that can be deleted.
    if (PCCERT_CONTEXT found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted,
                                                          nullptr)) {
      CertDeleteCertificateFromStore(found);  // frees `found`
    }
    CertFreeCertificateContext(wanted);
  }
  CertCloseStore(root, 0);
}

}  // namespace veilcaster::testing
