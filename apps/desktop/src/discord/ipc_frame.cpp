/*
 * Converts frame headers to and from bytes with shifts, so the byte order does not depend on the
 * machine.
 */
#include "discord/ipc_frame.hpp"

namespace veilcaster::discord {
namespace {

// Lowest byte first: 258 (0x0102) becomes 02 01 00 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t get_u32(const char* bytes) {
  std::uint32_t value = 0;
  // Without the unsigned cast, a byte of 0x80 or more could sign-extend and overwrite the higher
  // bytes already gathered.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

std::string encode_frame(Opcode opcode, std::string_view payload) {
  std::string frame;
  frame.reserve(kFrameHeaderSize + payload.size());
  put_u32(frame, static_cast<std::uint32_t>(opcode));
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  frame.append(payload);
  return frame;
}

core::Result<FrameHeader> decode_frame_header(const std::array<char, kFrameHeaderSize>& bytes) {
  const std::uint32_t opcode = get_u32(bytes.data());
  const std::uint32_t length = get_u32(bytes.data() + 4);
  // The opcodes run from 0 to 4 without gaps, so this one comparison ensures the cast below yields
  // a named Opcode.
  if (opcode > static_cast<std::uint32_t>(Opcode::Pong))
    return core::fail(fmt::format("Unbekannter Opcode {}", opcode));
  if (length > kMaxPayload) return core::fail(fmt::format("Discord-Nachricht zu groß ({} Bytes)", length));
  return FrameHeader{static_cast<Opcode>(opcode), length};
}

}  // namespace veilcaster::discord
