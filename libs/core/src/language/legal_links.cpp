/*
 * Builds the addresses of the legal pages from the site base and the current language, which is
 * read afresh on each call that depends on it.
 */
#include "veilcaster/core/legal_links.hpp"

#include "veilcaster/core/language.hpp"
#include "veilcaster/core/text.hpp"

namespace veilcaster::core {
namespace {

// Set by the build (VEILCASTER_SITE_BASE), without a trailing slash.
constexpr std::string_view site_base = VEILCASTER_SITE_BASE;

}  // namespace

void privacy_url(std::string& out) {
  out.assign(site_base);
  // English has an empty code and gets plain "/privacy"; Brazilian Portuguese gets
  // "/pt-br/privacy".
  if (const auto code = language_code(current_language()); !code.empty()) {
    out += '/';
    out += ascii_lowercase(code);
  }
  out += "/privacy";
}

std::string terms_url() {
  std::string url(site_base);
  url += current_language() == Language::German ? "/de/terms" : "/terms";
  return url;
}

std::string licenses_url() { return std::string(site_base) + "/licenses"; }

std::string legal_notice_url() { return std::string(site_base) + "/legal-notice"; }

}  // namespace veilcaster::core
