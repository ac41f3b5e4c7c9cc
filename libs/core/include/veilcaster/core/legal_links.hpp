#pragma once
// Addresses of the legal pages on the product's web site, in the current language.

#include <string>

namespace veilcaster::core {

// Replaces `out` with the privacy page's address: the site base, the language's code in
// lower case for German and the catalogue languages, and "/privacy".
void privacy_url(std::string& out);

// The terms page's address: a German page for German, the English one for every other language.
std::string terms_url();

// The third-party licences page and the legal-notice page; the same in every language.
std::string licenses_url();
std::string legal_notice_url();

}  // namespace veilcaster::core
