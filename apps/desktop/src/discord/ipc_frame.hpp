#pragma once
// The frames of the local Discord client's IPC socket: a little-endian u32 opcode, a
// little-endian u32 payload length, then the payload, a JSON text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "veilcaster/core/error.hpp"

namespace veilcaster::discord {

enum class Opcode : std::uint32_t { Handshake = 0, Frame = 1, Close = 2, Ping = 3, Pong = 4 };

inline constexpr std::size_t kFrameHeaderSize = 8;
// Replies are a few kilobytes at most; a larger length means the peer is not what we expect,
// and nothing of that size is ever allocated.
inline constexpr std::uint32_t kMaxPayload = 64 * 1024;

struct FrameHeader {
  Opcode opcode;
  std::uint32_t length;
};

// The bytes of one frame.
std::string encode_frame(Opcode opcode, std::string_view payload);

// Checks the header of an incoming frame: a known opcode and a length within kMaxPayload.
core::Result<FrameHeader> decode_frame_header(const std::array<char, kFrameHeaderSize>& bytes);

}  // namespace veilcaster::discord
