// A delayed frame's JPEG plane read back from the delay ring.
#include "fuzz_input.hpp"
#include "plane_jpeg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veilcaster;
  fuzz::Input in(data, size);
  const std::size_t expected = std::size_t{in.u16()} * 16;
  auto plane = engine::decode_delayed_plane(in.rest(), expected);
  if (plane && plane->size() != expected) fuzz::broken("a plane of the wrong size");
  return 0;
}
