// MJPEG pictures through libjpeg-turbo. libjpeg reports fatal errors through error_exit, whose
// default ends the process; ours jumps back here with the decoder's message instead.

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "veilcaster/media/camera_frame.hpp"

namespace veilcaster::media {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_back(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void ignore_message(j_common_ptr) {}  // corrupt-data warnings: the picture is still used

// Everything between setjmp and a possible longjmp is plain data, so the jump skips no destructor.
enum class Outcome { Decoded, NoPicture, TooLarge, Failed };

// `picture` gets the header's size even when it is refused, for the error text.
Outcome decode_into(const std::uint8_t* data, std::size_t size, ErrorManager& errors, RgbaPicture& picture) {
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jump_back;
  errors.base.output_message = ignore_message;
  errors.message[0] = '\0';
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return Outcome::Failed;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, FALSE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return Outcome::NoPicture;
  }
  // The header's size is outside data: a few bytes can claim gigabytes. Refuse it before the
  // decoder or we allocate anything for it. The camera's own size is no bound: a camera may
  // send pictures larger than the size it reported.
  picture.width = info.image_width;
  picture.height = info.image_height;
  if (info.image_width > kMaxCameraSide || info.image_height > kMaxCameraSide) {
    jpeg_destroy_decompress(&info);
    return Outcome::TooLarge;
  }
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  picture.width = info.output_width;
  picture.height = info.output_height;
  picture.rgba.assign(std::size_t{info.output_width} * info.output_height * 4, 255);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture.rgba.data() + std::size_t{info.output_scanline} * info.output_width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return Outcome::Decoded;
}

}  // namespace

core::Result<RgbaPicture> decode_mjpeg(std::span<const std::uint8_t> jpeg) {
  ErrorManager errors{};
  RgbaPicture picture;
  switch (decode_into(jpeg.data(), jpeg.size(), errors, picture)) {
    case Outcome::Decoded: return picture;
    case Outcome::NoPicture: return core::fail("MJPEG ohne Header");
    case Outcome::TooLarge: return core::fail(fmt::format("MJPEG: Bild {}x{} zu groß", picture.width, picture.height));
    case Outcome::Failed: break;
  }
  return core::fail("MJPEG: " + std::string(errors.message));
}

}  // namespace veilcaster::media
