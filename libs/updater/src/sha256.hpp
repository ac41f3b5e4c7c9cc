#pragma once
// A SHA-256 digest fed piece by piece, on the system's cryptography (os/*_sha256.cpp).

#include <array>
#include <memory>
#include <span>
#include <string>

namespace veilcaster::updater {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const char> bytes);
  // 64 lower-case hexadecimal characters, high nibble first. Ends the digest.
  std::string hex();

 private:
  std::array<unsigned char, 32> finish();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace veilcaster::updater
