// Windows only: the HTTP agent on WinHTTP, whose TLS is the system's (Schannel) and which
// verifies certificates against the system's root store. Verification is never switched off.
#include <windows.h>
//
#include <winhttp.h>

#include <optional>
#include <vector>

#include "http_texts.hpp"
#include "veilcaster/core/os/windows_system.hpp"
#include "veilcaster/updater/http_agent.hpp"

namespace veilcaster::updater {
namespace {

// Fetches a URL with a blocking GET and hands the body to a sink piece by piece. The agent keeps
// one WinHTTP session, while each get opens its own connection and request, sets limits and
// redirect rules, sends, checks status and final address, and only then reads the body. Failures
// up to that point carry Stage::Request, later ones Stage::Body. The sink may already have taken
// part of the body when get fails, so its data counts only after success.
constexpr DWORD kMaxRedirects = 5;
constexpr DWORD kSocketTimeout = 10060;  // WSAETIMEDOUT
constexpr std::size_t kReadSize = 1024 * 1024;  // the body is read in pieces of up to 1 MiB

// WinHTTP's own codes (12000 and up) have their texts in winhttp.dll, not in the system's table.
std::string winhttp_error_text(DWORD code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and stores its address
  // here, hence the cast of a pointer to a pointer. The text must be copied before LocalFree
  // releases it.
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  // A code without a text in winhttp.dll falls back to the system's table.
  return text.empty() ? core::windows::error_text(code) : core::windows::narrow(text);
}

std::unexpected<HttpFailure> failure(HttpFailure::Stage stage, core::Error error) {
  return std::unexpected(HttpFailure{stage, std::move(error)});
}
// Reads the thread's last error, so it has to be called before another API call can overwrite that
// value.
std::unexpected<HttpFailure> last_failure(HttpFailure::Stage stage) {
  return failure(stage, core::Error(winhttp_error_text(GetLastError())));
}

// Sole owner of one WinHTTP handle, where null means none. It can be moved but not copied, so a
// handle is closed once.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  InternetHandle(InternetHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    // The old handle passes to other and is closed when that object dies; the swap also makes
    // self-assignment harmless.
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~InternetHandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

struct Address {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring target;  // path and query
};

std::optional<Address> crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 beside a null pointer asks WinHttpCrackUrl to point into url instead of
  // copying. The parts are not null-terminated and are valid only while url lives, so they are
  // copied by length below.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP) return std::nullopt;
  Address address;
  address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  address.port = parts.nPort;
  address.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra part starts with its own question mark: path /a and extra ?b=1 give /a?b=1.
  address.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // A request needs a path, so an address of a bare host asks for the root.
  if (address.target.empty()) address.target = L"/";
  return address;
}

DWORD status_of(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  // The number flag makes WinHTTP store the status as a DWORD instead of text.
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  return status;
}

// The announced body length, when the answer names one.
std::optional<std::uint64_t> content_length(HINTERNET request) {
  // Read as text, since the plain number query yields only 32 bits and a body of 4 GiB or more
  // would not fit. The largest 64-bit value has 20 digits, so 31 characters and the terminator are
  // enough.
  wchar_t text[32] = {};
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  wchar_t* end = nullptr;
  const unsigned long long length = std::wcstoull(text, &end, 10);
  // No digit was read, so the length counts as not announced rather than as 0.
  if (end == text) return std::nullopt;
  return length;
}

// The address that answered in the end, after the redirects WinHTTP followed.
std::wstring final_url(HINTERNET request) {
  DWORD size = 0;
  // This first call has no buffer and only reports the needed size, which is in bytes and not in
  // characters.
  WinHttpQueryOption(request, WINHTTP_OPTION_URL, nullptr, &size);
  std::wstring url(size / sizeof(wchar_t), L'\0');
  // An empty result means the address is unknown, and get then skips its check of the final
  // address.
  if (size == 0 || !WinHttpQueryOption(request, WINHTTP_OPTION_URL, url.data(), &size)) return {};
  url.resize(size / sizeof(wchar_t));
  while (!url.empty() && url.back() == L'\0') url.pop_back();
  return url;
}

// WinHTTP reads a time-out of 0 as no limit, so zero and negative limits become 1 ms.
int milliseconds(std::chrono::milliseconds limit) { return static_cast<int>(std::max<std::int64_t>(limit.count(), 1)); }

}  // namespace

struct HttpAgent::Handle {
  InternetHandle session;
};

HttpAgent::HttpAgent(AgentOptions options) : options_(std::move(options)), handle_(std::make_unique<Handle>()) {
  // A failed open leaves a null session without throwing; get checks for it and reports the
  // failure.
  handle_->session = InternetHandle(WinHttpOpen(core::windows::wide(http::user_agent()).c_str(),
                                                WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                                WINHTTP_NO_PROXY_BYPASS, 0));
}
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
HttpAgent& HttpAgent::operator=(HttpAgent&&) noexcept = default;
HttpAgent::~HttpAgent() = default;

std::expected<void, HttpFailure> HttpAgent::get(const std::string& url, std::uint64_t body_limit,
                                                const BodySink& sink) {
  using Stage = HttpFailure::Stage;
  if (!handle_->session) return failure(Stage::Request, core::Error("HTTP-Client nicht verfügbar"));
  // This system trusts its own root store only; a private authority is put there, not here.
  if (!options_.trusted_ca_pem.empty()) {
    return failure(Stage::Request, core::Error("eigene Stammzertifikate nimmt dieses System nur aus seinem Speicher"));
  }
  const std::wstring wide_url = core::windows::wide(url);
  const auto address = crack(wide_url);
  if (!address) return failure(Stage::Request, core::Error(fmt::format("ungültige Adresse „{}“", url)));

  InternetHandle connection(WinHttpConnect(handle_->session.get(), address->host.c_str(), address->port, 0));
  if (!connection) return last_failure(Stage::Request);
  // Declared after connection, so it is destroyed first and the request closes before the
  // connection it belongs to.
  InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", address->target.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            address->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return last_failure(Stage::Request);

  const int connect_ms = milliseconds(options_.connect_timeout);
  const int head_ms = milliseconds(options_.head_timeout);
  // The four limits are for resolving the name, connecting, sending and receiving; the 0 leaves
  // name resolution without a limit.
  WinHttpSetTimeouts(request.get(), 0, connect_ms, head_ms, head_ms);
  DWORD head_limit = static_cast<DWORD>(head_ms);
  // WinHTTP limits the wait for the response head by an option of its own, so the head limit is
  // set here too. This and the options below must be in place before the request is sent.
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_limit, sizeof head_limit);
  DWORD redirects = kMaxRedirects;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return last_failure(Stage::Request);
  }
  if (!WinHttpReceiveResponse(request.get(), nullptr)) {
    // Wine reports the socket's own time-out code where Windows reports WinHTTP's.
    if (const DWORD code = GetLastError(); code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimeout) {
      return failure(Stage::Request, http::head_timeout_error(options_.head_timeout));
    }
    return last_failure(Stage::Request);
  }
  // A redirect that is still the answer was one WinHTTP would not follow (to plain HTTP).
  if (const DWORD status = status_of(request.get()); status >= 300) {
    return failure(Stage::Request, http::status_error(static_cast<long>(status)));
  }
  // Plain HTTP passes only if the address that answered is the very one asked for. The policy
  // above stops just the step from HTTPS down to HTTP, so a redirect from one HTTP address to
  // another gets as far as this check.
  if (const std::wstring answered = final_url(request.get());
      !answered.empty() && answered != wide_url && !answered.starts_with(L"https://")) {
    return failure(Stage::Request, core::Error("Weiterleitung ohne HTTPS"));
  }

  // There is no limit on the body's reading time.
  WinHttpSetTimeouts(request.get(), 0, connect_ms, head_ms, 0);
  const auto announced = content_length(request.get());
  std::vector<char> buffer(kReadSize);
  std::uint64_t received = 0;
  while (true) {
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      return last_failure(Stage::Body);
    }
    if (read == 0) break;
    // received never exceeds body_limit, so the subtraction cannot wrap, whereas adding read to
    // received could overflow under a huge limit. With a limit of 100 and 90 received, a piece of
    // 10 passes and one of 11 fails. The test comes before the sink, which therefore never gets
    // more than the limit.
    if (read > body_limit - received) return failure(Stage::Body, http::too_long_error(body_limit));
    received += read;
    // The next read overwrites the buffer, so the sink must use or copy the bytes before it
    // returns. An error from it ends the transfer and is passed on.
    if (auto taken = sink(std::span<const char>(buffer.data(), read)); !taken) {
      return failure(Stage::Body, std::move(taken.error()));
    }
  }
  // A connection that closes early can look like the end of the body.
  if (announced && received < *announced) {
    return failure(Stage::Body,
                   core::Error(fmt::format("Antwort nach {} von {} Bytes abgebrochen", received, *announced)));
  }
  return {};
}

}  // namespace veilcaster::updater
