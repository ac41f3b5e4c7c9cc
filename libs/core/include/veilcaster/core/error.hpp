#pragma once
// Errors with a chain of context texts over a cause.
//
// "{}" formats the outermost text, "{:#}" the whole chain joined by ": ",
// outermost first, e.g. "Modell laden: Datei fehlt".

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace veilcaster::core {

class Error {
 public:
  explicit Error(std::string cause) { chain_.push_back(std::move(cause)); }

  // Wraps this error in a new outermost context text.
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  [[nodiscard]] Error context(std::string outer) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(outer));
  }

  // The outermost text.
  const std::string& message() const { return chain_.front(); }
  // The innermost text: what went wrong first.
  const std::string& root_cause() const { return chain_.back(); }
  // Every text, outermost first, joined by ": ".
  std::string full() const;
  const std::vector<std::string>& chain() const { return chain_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> chain_;  // never empty; outermost first
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Adds a context text to the error of a failed result; passes a success through.
template <class T>
Result<T> with_context(Result<T> result, std::string outer) {
  if (result) return result;
  return std::unexpected<Error>(std::move(result.error()).context(std::move(outer)));
}

}  // namespace veilcaster::core

template <>
struct fmt::formatter<veilcaster::core::Error> {
  bool alternate = false;
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    if (it != ctx.end() && *it != '}') throw format_error("invalid format for Error");
    return it;
  }
  template <class Ctx>
  auto format(const veilcaster::core::Error& error, Ctx& ctx) const {
    return alternate ? fmt::format_to(ctx.out(), "{}", error.full()) : fmt::format_to(ctx.out(), "{}", error.message());
  }
};
