// Windows only: SHA-256 through BCrypt (Cryptography API: Next Generation).
#include <windows.h>
//
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "sha256.hpp"

namespace veilcaster::updater {

// Computes a SHA-256 digest piece by piece through a BCrypt provider and a hash object made from
// it. State owns both and releases the hash before its provider. It is also cleaned up when the
// constructor throws, since state_ is already built by then; the null checks cover a handle that
// was not opened.
struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    throw std::runtime_error("SHA-256 nicht verfügbar");
  }
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const char> bytes) {
  // BCryptHashData takes at most 4 GiB - 1 per call.
  constexpr std::size_t kMaxPiece = 1U << 30;
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kMaxPiece);
    // The call takes a non-const pointer but only reads the input, so the const_cast changes
    // nothing in the caller's bytes.
    BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), static_cast<ULONG>(piece),
                   0);
    bytes = bytes.subspan(piece);
  }
}

// Ends the hash object, which was not created as reusable, so neither update nor a second finish
// may follow.
std::array<unsigned char, 32> Sha256::finish() {
  std::array<unsigned char, 32> digest{};
  BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}

}  // namespace veilcaster::updater
