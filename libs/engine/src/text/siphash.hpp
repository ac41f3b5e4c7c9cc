#pragma once
// SipHash-1-3 (one compression round per block, three finalisation rounds), 64-bit output.

#include <array>
#include <cstdint>
#include <span>

namespace veilcaster::engine {

std::uint64_t siphash13(std::span<const std::uint8_t> message, const std::array<std::uint8_t, 16>& key = {});

}  // namespace veilcaster::engine
