#pragma once
// A SHA-256 digest fed piece by piece (OpenSSL EVP).

#include <openssl/evp.h>

#include <memory>
#include <span>
#include <string>

namespace veilcaster::updater {

class Sha256 {
 public:
  Sha256();
  void update(std::span<const char> bytes);
  // 64 lower-case hexadecimal characters, high nibble first. Ends the digest.
  std::string hex();

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

}  // namespace veilcaster::updater
