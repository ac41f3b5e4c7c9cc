#pragma once
// The HTTPS client of the update check and the installer download: libcurl over OpenSSL with
// certificate and host-name verification always on.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "veilcaster/core/error.hpp"

namespace veilcaster::updater {

struct AgentOptions {
  std::chrono::milliseconds connect_timeout{15'000};
  // From the moment the request has been sent until the response head is there.
  std::chrono::milliseconds head_timeout{30'000};
  // PEM certificates trusted in place of the system's root store; empty: the system's store.
  // Verification stays on either way.
  std::string trusted_ca_pem{};
};

// Where a request failed: before a response with a status below 400 arrived, or while its
// body was read.
struct HttpFailure {
  enum class Stage { Request, Body };
  Stage stage;
  core::Error error;
};

using BodySink = std::function<core::Status(std::span<const char>)>;

class HttpAgent {
 public:
  explicit HttpAgent(AgentOptions options);
  HttpAgent(HttpAgent&&) noexcept;
  HttpAgent& operator=(HttpAgent&&) noexcept;
  ~HttpAgent();

  // GET `url`, handing each piece of the body to `sink` as it arrives (never called for a
  // response of status 400 or above, which fails the request with the status named). A body
  // longer than `body_limit` bytes, a broken transfer or a failing sink fail the body read;
  // the sink's own error comes back unchanged. Redirects are followed to HTTPS addresses only.
  std::expected<void, HttpFailure> get(const std::string& url, std::uint64_t body_limit, const BodySink& sink);

 private:
  struct Handle;
  AgentOptions options_;
  std::unique_ptr<Handle> handle_;
};

// A new agent carrying the user agent "Veilcaster/<version>" and the time limits; each check
// and each download makes its own.
HttpAgent update_agent(AgentOptions options = {});

}  // namespace veilcaster::updater
