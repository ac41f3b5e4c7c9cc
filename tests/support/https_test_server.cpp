/*
 * Creates a certificate authority and a server certificate in memory, then answers HTTPS requests
 * on loopback with scripted replies. One acceptor thread hands each connection to a thread of its
 * own, which does the TLS handshake, reads one request head, records it, looks up the reply by
 * path and closes after sending. Tests script and inspect the server from their own thread through
 * the same mutex-guarded state. Stopping works in a fixed order: set the flag, wake the hanging
 * replies, join the acceptor, then join the connections.
 */
#include "https_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace veilcaster::testing {
namespace {

// The free function is a template argument, so the pointers carry no extra data, and OpenSSL
// objects are released even when require throws halfway through the setup.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* value) const { Free(value); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

// Throws out of the server's constructor too, for its socket steps as well as its certificates.
// Those calls all come before the acceptor thread starts, so a throw leaves no running thread
// behind.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(fmt::format("test certificates: {}", what));
}

void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  // Some values are computed from these certificates: "hash" from the subject's public key,
  // "keyid" from the issuer's key identifier.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  require(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by the issuer (itself when none).
Certificate make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial,
                             const std::vector<std::pair<int, std::string>>& extensions) {
  Certificate certificate(X509_new());
  X509* cert = certificate.get();
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago until 24 hours from now, which tolerates a client clock that runs
  // slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // The subject must already be set, because a self-signed certificate takes its issuer name from
  // it.
  X509_set_issuer_name(cert, X509_get_subject_name(issuer != nullptr ? issuer : cert));
  for (const auto& [nid, value] : extensions) add_extension(cert, issuer != nullptr ? issuer : cert, nid, value);
  // Signing comes last since the signature covers the names, key and extensions; a later change
  // would invalidate it. X509_sign returns the signature's size, or 0 on failure.
  require(X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return certificate;
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key");
  return key;
}

// The key identifier is required here because the server certificate's "keyid" extension is taken
// from it.
Certificate make_authority(EVP_PKEY* key) {
  return make_certificate(key, "Veilcaster Test CA", nullptr, nullptr, 1,
                          {{NID_basic_constraints, "critical,CA:TRUE"},
                           {NID_key_usage, "critical,keyCertSign,cRLSign"},
                           {NID_subject_key_identifier, "hash"}});
}

std::string to_pem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // The data belongs to the BIO and has no closing zero, so it is copied by length before the BIO
  // is freed.
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return text;
}

// False means the connection failed, as when the client hung up, and tells answer to skip the TLS
// shutdown.
bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Starts after the first line break, so the request line is never taken for a header. Names match
// in either case, as HTTP requires, and a missing header gives an empty string. For "user-agent:
// test/1" the result is "test/1".
std::string header_value(std::string_view head, std::string_view name) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string_view::npos) {
    at += 2;
    // After the last line break find gives npos, and substr cuts the oversized length down to what
    // is left.
    const auto line = head.substr(at, head.find("\r\n", at) - at);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto key = line.substr(0, colon);
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size(); ++i) same &= std::tolower(key[i]) == std::tolower(name[i]);
    if (!same) continue;
    auto value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    return std::string(value);
  }
  return {};
}

}  // namespace

// The threads hold plain pointers or references to this object, so it must stay in place and
// outlive them; the destructor joins them all before it is freed.
struct HttpsTestServer::State {
  Key ca_key;
  Certificate ca;
  Key server_key;
  Certificate server_certificate;
  std::string ca_text;
  Context context;
  int listener = -1;
  std::uint16_t port = 0;

  // Guards stop, replies, seen and connections. The fields above it are set before the acceptor
  // starts and only read from then on, so they need no lock.
  mutable std::mutex mutex;
  std::condition_variable stopping;
  bool stop = false;
  std::map<std::string, Reply> replies;
  std::vector<SeenRequest> seen;
  // Finished threads stay here until the destructor joins them.
  std::vector<std::thread> connections;
  std::thread acceptor;

  void accept_loop() {
    while (true) {
      {
        std::lock_guard lock(mutex);
        if (stop) return;
      }
      // Waking every 50 ms lets the loop notice stop, which a blocking accept would not.
      pollfd waiting{listener, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int socket = ::accept(listener, nullptr, nullptr);
      if (socket < 0) continue;
      std::lock_guard lock(mutex);
      connections.emplace_back([this, socket] { serve_connection(socket); });
    }
  }

  void serve_connection(int socket) {
    timeval limit{5, 0};  // a client that stalls must not keep the server from stopping
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Connection ssl(SSL_new(context.get()));
    // The SSL object does not take over the socket, so it is closed separately below.
    SSL_set_fd(ssl.get(), socket);
    // A client that rejects the certificate fails here, so it leaves no entry in seen.
    if (SSL_accept(ssl.get()) == 1) answer(ssl.get());
    ::close(socket);
  }

  void answer(SSL* ssl) {
    std::string head;
    char buffer[4096];
    // Reads only as far as the blank line that ends the head; a request body is not interpreted.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    // For "GET /file HTTP/1.1" the spaces are at 3 and 9, so the path is the 5 characters from 4,
    // "/file". A query string stays part of the path and must be scripted with it.
    const auto method_end = head.find(' ');
    const auto path_end = head.find(' ', method_end + 1);
    SeenRequest request{head.substr(0, method_end), head.substr(method_end + 1, path_end - method_end - 1),
                        header_value(head, "User-Agent")};
    Reply reply;
    {
      std::unique_lock lock(mutex);
      // Recorded before the lookup, so requests that hang or get 404 show up as well.
      seen.push_back(request);
      const auto found = replies.find(request.path);
      // The reply is copied, so it can be sent without the lock while a test calls serve or clear.
      reply = found != replies.end() ? found->second : Reply{.status = 404, .body = "not found"};
      if (reply.hang) {
        // Waiting releases the mutex, so other connections go on. Only stop ends it; clear does
        // not.
        stopping.wait(lock, [this] { return stop; });
        return;
      }
    }
    // The length is that of the whole body even when send_bytes cuts it: with 10 bytes and
    // send_bytes 4, the head promises 10, 4 follow and the connection closes.
    std::string response = fmt::format("HTTP/1.1 {} Test\r\nContent-Length: {}\r\nConnection: close\r\n", reply.status,
                                       reply.body.size());
    for (const auto& [name, value] : reply.headers) response += fmt::format("{}: {}\r\n", name, value);
    response += "\r\n";
    response += std::string_view(reply.body).substr(0, reply.send_bytes);
    if (write_all(ssl, response)) SSL_shutdown(ssl);
  }
};

HttpsTestServer::HttpsTestServer(ServerNames names) : state_(std::make_unique<State>()) {
  // A client that hangs up early must not end the test program through SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  auto& s = *state_;
  s.ca_key = make_key();
  s.ca = make_authority(s.ca_key.get());
  s.ca_text = to_pem(s.ca.get());
  s.server_key = make_key();
  std::string alternative;
  for (const auto& dns : names.dns) alternative += (alternative.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : names.ips) alternative += (alternative.empty() ? "IP:" : ",IP:") + ip;
  s.server_certificate = make_certificate(s.server_key.get(), "Veilcaster test server", s.ca.get(), s.ca_key.get(), 2,
                                          {{NID_basic_constraints, "critical,CA:FALSE"},
                                           {NID_subject_alt_name, alternative},
                                           {NID_ext_key_usage, "serverAuth"},
                                           {NID_authority_key_identifier, "keyid"}});

  s.context.reset(SSL_CTX_new(TLS_server_method()));
  require(s.context != nullptr, "TLS context");
  require(SSL_CTX_use_certificate(s.context.get(), s.server_certificate.get()) == 1, "server certificate");
  require(SSL_CTX_use_PrivateKey(s.context.get(), s.server_key.get()) == 1, "server key");

  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  require(::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  require(::listen(s.listener, 16) == 0, "listen");
  // The address was bound with port 0, so the system chose a free port, which is read back here.
  socklen_t length = sizeof address;
  ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length);
  s.port = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and the TLS context at once.
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

HttpsTestServer::~HttpsTestServer() {
  auto& s = *state_;
  {
    // Setting stop under the mutex keeps a hanging reply from testing it just before and then
    // missing the wake-up.
    std::lock_guard lock(s.mutex);
    s.stop = true;
  }
  s.stopping.notify_all();
  s.acceptor.join();
  ::close(s.listener);
  // No new connection threads start once the acceptor has ended.
  for (auto& connection : s.connections) connection.join();
}

// Replaces an earlier reply for the same path; a request already being answered keeps its copy.
void HttpsTestServer::serve(std::string path, Reply reply) {
  std::lock_guard lock(state_->mutex);
  state_->replies.insert_or_assign(std::move(path), std::move(reply));
}

void HttpsTestServer::clear() {
  std::lock_guard lock(state_->mutex);
  state_->replies.clear();
  state_->seen.clear();
}

std::uint16_t HttpsTestServer::port() const { return state_->port; }
std::string HttpsTestServer::base_url() const { return fmt::format("https://127.0.0.1:{}", state_->port); }
const std::string& HttpsTestServer::ca_pem() const { return state_->ca_text; }

// Returns a copy, so the caller can go through it while new requests arrive.
std::vector<SeenRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

// The authority has the same name as a server's own but a fresh key, so a client trusting it fails
// on the key and not on the name.
std::string unrelated_ca_pem() {
  const Key key = make_key();
  const Certificate authority = make_authority(key.get());
  return to_pem(authority.get());
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string text;
  // Two digits with a leading zero for each of the 32 bytes keep the text at 64 characters; the
  // byte 10 becomes "0a".
  for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", digest[i]);
  return text;
}

}  // namespace veilcaster::testing
