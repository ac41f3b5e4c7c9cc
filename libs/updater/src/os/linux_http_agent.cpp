// Linux only: the HTTP agent on libcurl over OpenSSL, with the system's CA store.
#include "veilcaster/updater/http_agent.hpp"

#include <curl/curl.h>

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "http_texts.hpp"
#include "veilcaster/core/clock.hpp"

namespace veilcaster::updater {
namespace {

// A sixth redirect in a row fails the request.
constexpr long kMaxRedirects = 5;
constexpr long kReadSize = 1024 * 1024;  // the body arrives in pieces of up to 1 MiB

void initialise_curl_once() {
  // A function-local static is initialised exactly once, even when several threads create their
  // first agent together.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;  // a failure shows as the first request's error
}

// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  Transfer(CURL* handle, const BodySink& body_sink, std::uint64_t limit, std::chrono::milliseconds head_limit)
      : curl(handle), sink(body_sink), body_limit(limit), head_timeout(head_limit) {}

  CURL* curl;
  // Held by reference: the sink must outlive the transfer, which it does because get() runs the
  // transfer to its end before returning.
  const BodySink& sink;
  std::uint64_t body_limit;
  std::chrono::milliseconds head_timeout;
  // Taken just before the transfer runs; libcurl's elapsed times are added to it.
  core::TimePoint started = core::SteadyClock::now();
  std::uint64_t received = 0;
  // Also decides the stage of an error that libcurl reports itself: Body once a piece was accepted
  // for reading, Request before.
  bool body_started = false;
  // The final response head is complete; while a redirect is followed, the next head is awaited
  // from `waiting_since`.
  bool head_complete = false;
  std::optional<core::TimePoint> waiting_since;
  std::optional<HttpFailure> failure;  // set by a callback that stopped the transfer

  long status() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  void fail(HttpFailure::Stage stage, core::Error error) { failure = HttpFailure{stage, std::move(error)}; }
};

// libcurl calls this for each header line, including the blank line that ends a head. Returning
// anything but the line's length would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {  // the end of one response head
    const long status = transfer.status();
    if (status >= 100 && status < 200) return line.size();  // an interim answer; the real one follows
    if (status >= 300 && status < 400) {
      // Restarts the wait, so every redirect target gets the full head timeout of its own.
      transfer.waiting_since = core::SteadyClock::now();  // a redirect may follow
    } else {
      transfer.head_complete = true;
    }
  }
  return line.size();
}

// Returning less than the piece's length makes libcurl abort, so each refusal stores its failure
// first and then returns 0.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer.body_started) {
    // Tested at the first piece, so that an error page never reaches the sink.
    if (const long status = transfer.status(); status >= 400) {
      transfer.fail(HttpFailure::Stage::Request, http::status_error(status));
      return 0;
    }
    transfer.body_started = true;
  }
  // Written as a subtraction because adding could overflow; `received` never exceeds the limit, so
  // it cannot wrap. With a limit of 100 and 90 received, 10 more bytes pass and 11 fail.
  if (length > transfer.body_limit - transfer.received) {
    transfer.fail(HttpFailure::Stage::Body, http::too_long_error(transfer.body_limit));
    return 0;
  }
  transfer.received += length;
  if (auto taken = transfer.sink(std::span<const char>(data, length)); !taken) {
    transfer.fail(HttpFailure::Stage::Body, std::move(taken.error()));
    return 0;
  }
  return length;
}

// libcurl has no limit for the wait on a response head; this callback, which libcurl calls
// at least about once a second, enforces it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Once the final head is there, this callback sets no limit on how long the body takes.
  if (transfer.head_complete) return 0;
  core::TimePoint since;
  if (transfer.waiting_since) {
    since = *transfer.waiting_since;
  } else {
    curl_off_t request_sent_us = 0;  // connected and about to send the request
    curl_easy_getinfo(transfer.curl, CURLINFO_PRETRANSFER_TIME_T, &request_sent_us);
    // Zero means the connection is still being set up, a phase that the connect timeout covers.
    if (request_sent_us == 0) return 0;
    since = transfer.started + std::chrono::microseconds(request_sent_us);
  }
  if (core::saturating_elapsed(since, core::SteadyClock::now()) <= transfer.head_timeout) return 0;
  transfer.fail(HttpFailure::Stage::Request, http::head_timeout_error(transfer.head_timeout));
  // A non-zero value tells libcurl to abort the transfer.
  return 1;
}

}  // namespace

// Owns the curl handle together with the buffer libcurl writes error texts to. Living behind a
// pointer, the buffer keeps its address when the agent is moved.
struct HttpAgent::Handle {
  CURL* curl = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

HttpAgent::HttpAgent(AgentOptions options) : options_(std::move(options)), handle_(std::make_unique<Handle>()) {
  // Global set-up has to come before the first handle is created.
  initialise_curl_once();
  handle_->curl = curl_easy_init();
}
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
HttpAgent& HttpAgent::operator=(HttpAgent&&) noexcept = default;
HttpAgent::~HttpAgent() = default;

std::expected<void, HttpFailure> HttpAgent::get(const std::string& url, std::uint64_t body_limit,
                                                const BodySink& sink) {
  CURL* curl = handle_->curl;
  if (curl == nullptr) {
    return std::unexpected(HttpFailure{HttpFailure::Stage::Request, core::Error("HTTP-Client nicht verfügbar")});
  }
  // Drops the options of an earlier request, including pointers to its finished Transfer, but
  // keeps open connections for reuse.
  curl_easy_reset(curl);
  Transfer transfer(curl, sink, body_limit, options_.head_timeout);
  const std::string user_agent = http::user_agent();
  // Otherwise a message from an earlier request could be reported for this one.
  handle_->error_text[0] = '\0';

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReadSize);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle_->error_text);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob ca{};
  if (!options_.trusted_ca_pem.empty()) {
    // Not copied, so options_ must stay unchanged while the transfer runs.
    ca = curl_blob{options_.trusted_ca_pem.data(), options_.trusted_ca_pem.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
    // Clears the default certificate directory, which would otherwise be trusted beside the given
    // certificates.
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // Progress calls are off by default; without this line the head timeout would never be enforced.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode result = curl_easy_perform(curl);
  // Comes before the result code, because an abort by a callback also gives a libcurl error, and
  // that one would hide the real cause.
  if (transfer.failure) return std::unexpected(std::move(*transfer.failure));
  if (result != CURLE_OK) {
    // libcurl does not fill the buffer for every error; the general text for the code then takes
    // its place.
    const std::string cause = handle_->error_text[0] != '\0' ? handle_->error_text : curl_easy_strerror(result);
    const auto stage = transfer.body_started ? HttpFailure::Stage::Body : HttpFailure::Stage::Request;
    return std::unexpected(HttpFailure{stage, core::Error(cause)});
  }
  // libcurl counts such an answer as a success here, and on_body, which tests the status, did not
  // run.
  if (const long status = transfer.status(); status >= 400) {  // an error answer without a body
    return std::unexpected(HttpFailure{HttpFailure::Stage::Request, http::status_error(status)});
  }
  return {};
}

}  // namespace veilcaster::updater
