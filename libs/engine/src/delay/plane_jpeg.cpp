#include "plane_jpeg.hpp"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace veilcaster::engine {
namespace {

constexpr int kQuality = 82;

// libjpeg's default error handler ends the process. This one jumps back to the call that set
// `resume`, with the library's message kept; warnings about corrupt data count as errors too.
struct JpegError {
  jpeg_error_mgr manager{};
  std::jmp_buf resume{};
  char message[JMSG_LENGTH_MAX] = {};

  explicit JpegError(jpeg_common_struct* owner) {
    owner->err = jpeg_std_error(&manager);
    manager.error_exit = [](j_common_ptr info) {
      auto* self = reinterpret_cast<JpegError*>(info->err);
      (*info->err->format_message)(info, self->message);
      std::longjmp(self->resume, 1);
    };
    manager.emit_message = [](j_common_ptr info, int level) {
      if (level < 0) (*info->err->error_exit)(info);  // a warning: the data is corrupt
    };
  }
};

// Compressed bytes go straight into a vector that grows as the encoder asks for room.
struct VectorDestination {
  jpeg_destination_mgr manager{};
  std::vector<std::uint8_t> bytes;

  static constexpr std::size_t kMinimumRoom = 4096;

  explicit VectorDestination(std::size_t initial) {
    bytes.resize(std::max(initial, kMinimumRoom));
    manager.init_destination = [](j_compress_ptr info) {
      auto* self = reinterpret_cast<VectorDestination*>(info->dest);
      self->manager.next_output_byte = self->bytes.data();
      self->manager.free_in_buffer = self->bytes.size();
    };
    manager.empty_output_buffer = [](j_compress_ptr info) -> boolean {
      auto* self = reinterpret_cast<VectorDestination*>(info->dest);
      const std::size_t used = self->bytes.size();  // the whole buffer is full when asked
      try {
        self->bytes.resize(used * 2);
      } catch (const std::bad_alloc&) {
        info->err->msg_code = JERR_OUT_OF_MEMORY;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
      }
      self->manager.next_output_byte = self->bytes.data() + used;
      self->manager.free_in_buffer = self->bytes.size() - used;
      return TRUE;
    };
    manager.term_destination = [](j_compress_ptr info) {
      auto* self = reinterpret_cast<VectorDestination*>(info->dest);
      self->bytes.resize(self->bytes.size() - self->manager.free_in_buffer);
    };
  }
};

}  // namespace

core::Result<std::vector<std::uint8_t>> encode_plane_jpeg(std::span<const std::uint8_t> plane, std::uint32_t width,
                                                          std::uint32_t height) {
  constexpr std::uint32_t kLargest = std::numeric_limits<std::uint16_t>::max();
  const auto failure = [](std::string text) {
    return core::fail(core::Error(std::move(text)).context("JPEG kodieren"));
  };
  if (width == 0 || height == 0) return failure(fmt::format("leere Bildebene {}×{}", width, height));
  if (width > kLargest || height > kLargest) return failure(fmt::format("Bildebene zu groß: {}×{}", width, height));
  if (plane.size() < std::size_t{width} * height) return failure("Bildebene zu kurz");

  jpeg_compress_struct info{};
  JpegError error(reinterpret_cast<jpeg_common_struct*>(&info));
  VectorDestination destination(std::size_t{width} * height / 8);
  // Everything with a destructor lives above this point, so the jump back skips none.
  if (setjmp(error.resume)) {
    jpeg_destroy_compress(&info);
    return failure(error.message);
  }
  jpeg_create_compress(&info);
  info.dest = &destination.manager;
  info.image_width = width;
  info.image_height = height;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  info.optimize_coding = FALSE;
  info.restart_interval = 0;
  info.restart_in_rows = 0;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(plane.data() + std::size_t{info.next_scanline} * width);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::move(destination.bytes);
}

core::Result<std::vector<std::uint8_t>> decode_delayed_plane(std::span<const std::uint8_t> jpeg, std::size_t expected) {
  jpeg_decompress_struct info{};
  JpegError error(reinterpret_cast<jpeg_common_struct*>(&info));
  std::vector<std::uint8_t> pixels;
  // As in the encoder: nothing with a destructor is declared after this point.
  if (setjmp(error.resume)) {
    jpeg_destroy_decompress(&info);
    return core::fail(fmt::format("JPEG dekodieren: {}", error.message));
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_GRAYSCALE;
  jpeg_calc_output_dimensions(&info);
  // Checked before any pixel is stored, so a header that claims a huge picture costs nothing.
  const std::uint64_t count = std::uint64_t{info.output_width} * info.output_height *
                              static_cast<std::uint64_t>(info.output_components);
  if (count != expected) {
    jpeg_destroy_decompress(&info);
    return core::fail("JPEG-Größe passt nicht");
  }
  pixels.resize(count);
  jpeg_start_decompress(&info);
  const std::size_t stride = std::size_t{info.output_width} * static_cast<std::size_t>(info.output_components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + std::size_t{info.output_scanline} * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

}  // namespace veilcaster::engine
