/*
 * Turns 4-byte pixels into a planar float tensor: three planes of width × height values, one after
 * the other, each value normalised by its plane's mean and deviation. The calling thread sizes the
 * tensor and builds the lookup tables, then hands out disjoint pixel ranges to threads, which
 * share the tables read-only and so need no lock. A range whose thread cannot start is converted
 * by the caller. The threads are joined before the tensor is handed back.
 */
#include <algorithm>
#include <array>
#include <system_error>

#include "tensor_conversion.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/detect/text_boxes.hpp"

namespace veilcaster::detect {
namespace {

// Upper bound on the ranges an image is split into, however many processors there are.
constexpr std::size_t max_workers = 4;
constexpr std::array<float, 3> plane_mean{0.485F, 0.456F, 0.406F};
constexpr std::array<float, 3> plane_deviation{0.229F, 0.224F, 0.225F};
// Plane p is read from this byte of each pixel.
constexpr std::array<std::size_t, 3> plane_source_byte{2, 1, 0};

using Table = std::array<float, 256>;

// A byte has 256 possible values, so each plane's division and subtraction are done once per value
// here and looked up per pixel later. For plane 0, byte 0 becomes (0 - 0.485) / 0.229, about
// -2.12, and byte 255 about 2.25.
std::array<Table, 3> normalisation_tables() {
  std::array<Table, 3> tables{};
  for (std::size_t plane = 0; plane < 3; ++plane) {
    for (std::size_t v = 0; v < 256; ++v) {
      tables[plane][v] = (static_cast<float>(v) / 255.0F - plane_mean[plane]) / plane_deviation[plane];
    }
  }
  return tables;
}

// Converts pixels first up to but not including last in all three planes. Pixel i is written at
// plane * plane_size + i, so calls with disjoint ranges touch disjoint elements. The tensor must
// already have its final size, as a resize would move the memory under the running threads.
void convert_range(std::span<const std::uint8_t> pixels, const std::array<Table, 3>& tables, std::span<float> tensor,
                   std::size_t plane_size, std::size_t first, std::size_t last) {
  for (std::size_t plane = 0; plane < 3; ++plane) {
    float* out = tensor.data() + plane * plane_size;
    const std::uint8_t* in = pixels.data() + plane_source_byte[plane];
    const Table& table = tables[plane];
    for (std::size_t i = first; i < last; ++i) out[i] = table[in[4 * i]];
  }
}

}  // namespace

// A count of 0 yields one worker, so callers get a number from 1 to 4.
std::size_t conversion_worker_count(unsigned processors) {
  if (processors == 0) return 1;
  return std::min<std::size_t>(processors, max_workers);
}

std::optional<std::jthread> start_system_thread(std::function<void()> work) {
  try {
    return std::jthread(std::move(work));
  } catch (const std::system_error&) {
    // Failing to get a thread is not an error here: the empty result tells convert_pixels to do
    // that range itself.
    return std::nullopt;
  }
}

void convert_pixels(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    std::size_t workers, const ThreadStarter& start_thread, std::vector<float>& tensor) {
  const std::size_t plane_size = std::size_t{width} * height;
  // Too short an input is converted as far as its whole pixels reach; bytes beyond width × height
  // are ignored.
  const std::size_t converted = std::min(plane_size, pixels.size() / 4);
  tensor.resize(3 * plane_size);
  // Every value is written once: pixels beyond the given bytes get 0.0 here, the others their
  // converted value below.
  for (std::size_t plane = 0; plane < 3; ++plane) {
    const auto first = tensor.begin() + static_cast<std::ptrdiff_t>(plane * plane_size);
    std::fill(first + static_cast<std::ptrdiff_t>(converted), first + static_cast<std::ptrdiff_t>(plane_size), 0.0F);
  }
  if (converted == 0) return;

  const auto tables = normalisation_tables();
  // Rounded up so that no pixels are left over: 10 pixels and 4 workers give chunks of 3, hence
  // the ranges 0-3, 3-6, 6-9 and 9-10. The lower bound of 1 keeps the loop below advancing.
  const std::size_t chunk = std::max<std::size_t>(1, (plane_size + workers - 1) / std::max<std::size_t>(workers, 1));
  std::vector<std::jthread> threads;  // joined when they go out of scope, before the return
  for (std::size_t first = 0; first < converted; first += chunk) {
    const std::size_t last = std::min(converted, first + chunk);
    // The range bounds are copied because they change with each pass; the rest is captured by
    // reference and must outlive the threads.
    auto work = [&, first, last] { convert_range(pixels, tables, tensor, plane_size, first, last); };
    if (auto thread = start_thread(work)) {
      threads.push_back(std::move(*thread));
    } else {
      work();
    }
  }
  threads.clear();
}

void image_to_tensor(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                     std::vector<float>& tensor) {
  convert_pixels(pixels, width, height, conversion_worker_count(core::platform::processor_count()), start_system_thread,
                 tensor);
}

std::vector<float> image_to_tensor(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  std::vector<float> tensor;
  image_to_tensor(pixels, width, height, tensor);
  return tensor;
}

}  // namespace veilcaster::detect
