/*
 * Computes the keyed 64-bit hash SipHash-1-3: one round per 8-byte block of the message and three
 * at the end.
 */
#include "text/siphash.hpp"

#include <bit>

namespace veilcaster::engine {
namespace {

// count may be at most 8, as a larger shift would be undefined; 0 gives 0. Building the value by
// shifts makes the hash the same on every host.
std::uint64_t load_le64(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t block) {
    v3 ^= block;
    round();
    v0 ^= block;
  }
};

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> message, const std::array<std::uint8_t, 16>& key) {
  const std::uint64_t k0 = load_le64(key.data(), 8), k1 = load_le64(key.data() + 8, 8);
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const std::size_t whole = message.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(message.data() + i, 8));
  // This block is hashed even when no bytes remain. For 13 bytes it holds the last five in its low
  // bits and the length 13 in its top byte.
  const std::uint64_t last = (std::uint64_t{message.size() & 0xff} << 56) |
                             load_le64(message.data() + whole, message.size() - whole);
  s.compress(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace veilcaster::engine
