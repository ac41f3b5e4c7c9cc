/*
 * Turns the bytes of a picture into RGBA by handing them to stb_image, libwebp or libtiff, as the
 * extension says. The three paths share one order: read the size from the header, put it through
 * within_limit, and let the library decode after that. Binary PNM data must also prove that it
 * brings enough bytes. The result owns its pixels together with the free function of the library
 * that allocated them, so a caller just drops it. TIFF is read through in-memory file callbacks
 * that share one TiffSource, and its colours are converted afterwards to match the other paths.
 */
#include "still_image_decode.hpp"

#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include <stb/stb_image.h>

namespace veilcaster::engine {
namespace {

constexpr std::string_view kStbExtensions[] = {"png", "jpg", "jpeg", "bmp", "gif", "tga",
                                               "psd", "hdr", "pic",  "pnm", "ppm", "pgm"};

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Both sides have to fit in 32 bits, so that the product cannot overflow 64. A zero side is
// refused and the limit itself is accepted: 10000 x 10000 passes, 10001 x 10000 does not.
bool within_limit(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width * height <= kMaxStillImagePixels;
}

std::string_view stb_reason() { return stbi_failure_reason() ? stbi_failure_reason() : "kein lesbares Bild"; }

// Looks at the bytes and not at the extension, because stb_image also picks its decoder by
// content: PNM data named .png has to be caught too.
bool is_binary_pnm(std::span<const unsigned char> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
}

// Where the pixels of a binary PNM start: its header read the way stb_image reads it (white
// space and comment lines between the numbers; the one character after the maximum value ends
// the header).
std::size_t pnm_pixel_offset(std::span<const unsigned char> bytes) {
  // Starts behind the two magic bytes. c is the character already taken and at the place after it,
  // so once the maximum value is skipped, c holds the character that ends the header and at is the
  // first pixel. The header "P5 2 2 255\n" gives 11.
  std::size_t at = 2;
  const auto at_end = [&] { return at >= bytes.size(); };
  const auto next = [&] { return at_end() ? '\0' : static_cast<char>(bytes[at++]); };
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  char c = next();
  const auto skip_space = [&] {
    // Repeats because more white space or another comment can follow a comment; the line end that
    // stops a comment is skipped as white space in the next round.
    for (;;) {
      while (!at_end() && is_space(c)) c = next();
      if (at_end() || c != '#') return;
      while (!at_end() && c != '\n' && c != '\r') c = next();
    }
  };
  const auto skip_number = [&] {
    while (!at_end() && c >= '0' && c <= '9') c = next();
  };
  for (int field = 0; field < 3; ++field) {  // width, height, maximum value
    skip_space();
    skip_number();
  }
  return at;
}

// stb_image takes a PNM whose pixels are cut short and hands out the whole picture with the
// missing part (all of it, in fact) never written. Such a file, however large it claims to be,
// is refused before anything is allocated for it.
bool pnm_holds_its_pixels(std::span<const unsigned char> bytes, std::uint64_t width, std::uint64_t height,
                          int channels) {
  // With 16 bits per sample a 100 x 50 RGB picture needs 30000 bytes, otherwise 15000.
  const std::uint64_t sample_bytes = stbi_is_16_bit_from_memory(bytes.data(), static_cast<int>(bytes.size())) ? 2 : 1;
  const std::uint64_t offset = pnm_pixel_offset(bytes);
  // Comparing the offset first keeps the subtraction from wrapping below zero. The product stays
  // far inside 64 bits because the caller has already applied within_limit.
  return offset <= bytes.size() &&
         width * height * static_cast<std::uint64_t>(channels) * sample_bytes <= bytes.size() - offset;
}

core::Result<DecodedImage> decode_with_stb(std::span<const unsigned char> bytes) {
  // stb_image takes the length as an int, so a longer buffer has to be refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return core::fail("Datei zu groß");
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels))
    return core::fail(std::string(stb_reason()));
  // Refuse absurd sizes before decoding allocates for them.
  if (!within_limit(width > 0 ? width : 0, height > 0 ? height : 0)) return core::fail("Bild zu groß");
  if (is_binary_pnm(bytes) && !pnm_holds_its_pixels(bytes, width, height, channels))
    return core::fail("Bild unvollständig");
  // The final 4 makes stb_image expand grey and RGB pictures to RGBA; channels still receives the
  // count found in the file.
  unsigned char* pixels = stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 4);
  if (pixels == nullptr) return core::fail(std::string(stb_reason()));
  return DecodedImage{width, height, {pixels, [](void* p) { stbi_image_free(p); }}};
}

core::Result<DecodedImage> decode_webp(std::span<const unsigned char> bytes) {
  int width = 0, height = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) return core::fail("kein lesbares WebP-Bild");
  // A negative side is turned into 0 and refused, rather than becoming a huge unsigned number.
  if (!within_limit(width > 0 ? width : 0, height > 0 ? height : 0)) return core::fail("Bild zu groß");
  std::uint8_t* pixels = WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height);
  if (pixels == nullptr) return core::fail("kein lesbares WebP-Bild");
  return DecodedImage{width, height, {pixels, [](void* p) { WebPFree(p); }}};
}

// libtiff reads through these from the bytes in memory.
struct TiffSource {
  std::span<const unsigned char> bytes;
  toff_t at = 0;
  std::string error;  // libtiff's first complaint
};

tmsize_t tiff_read(thandle_t handle, void* into, tmsize_t count) {
  auto& source = *static_cast<TiffSource*>(handle);
  // Reports 0 bytes at or behind the end, which also keeps the subtraction below from wrapping.
  // With 10 bytes and at = 8, a request for 4 copies 2.
  if (count <= 0 || source.at >= source.bytes.size()) return 0;
  const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), source.bytes.size() - source.at);
  std::memcpy(into, source.bytes.data() + source.at, n);
  source.at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
// The position may move behind the end of the data, where tiff_read returns 0; a sum that would
// overflow toff_t is refused. SEEK_SET leaves base at 0.
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto& source = *static_cast<TiffSource*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = source.at;
  if (whence == SEEK_END) base = source.bytes.size();
  if (offset > std::numeric_limits<toff_t>::max() - base) return static_cast<toff_t>(-1);
  source.at = base + offset;
  return source.at;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps libtiff's messages off standard error; the first error becomes the reason given.
int tiff_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto& source = *static_cast<TiffSource*>(user_data);
  if (source.error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    source.error = text;
  }
  // Nonzero tells libtiff that the message is dealt with, so its global handler is not called.
  return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

core::Result<DecodedImage> decode_tiff(std::span<const unsigned char> bytes) {
  TiffSource source{.bytes = bytes, .at = 0, .error = {}};
  const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
  if (!options) return core::fail("kein Speicher");
  // The handlers are set before opening, so that an error in the file's header also reaches
  // source.error.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, &source);
  // No single allocation of libtiff's beyond what the largest accepted picture needs.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxStillImagePixels * 4));
  // The handle keeps the address of source, which must outlive it; tiff is declared later and so
  // is closed first. The m in the mode turns memory mapping off, which leaves reading to
  // tiff_read.
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      TIFFClientOpenExt("censor image", "rm", &source, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                        tiff_map, tiff_unmap, options.get()),
      TIFFClose);
  const auto failed = [&] { return core::fail(source.error.empty() ? "kein lesbares TIFF-Bild" : source.error); };
  if (!tiff) return failed();
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
    return failed();
  if (!within_limit(width, height)) return core::fail("Bild zu groß");
  // RGBA in the byte order R, G, B, A on every host, top row first.
  auto* pixels = static_cast<std::uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(std::uint64_t{width} * height * 4)));
  if (pixels == nullptr) return core::fail("kein Speicher");
  // Takes ownership before decoding, so that the failure return below frees the buffer. The casts
  // to int fit, since within_limit leaves neither side above 100,000,000.
  DecodedImage image{static_cast<int>(width),
                     static_cast<int>(height),
                     {reinterpret_cast<unsigned char*>(pixels), [](void* p) { _TIFFfree(p); }}};
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, pixels, ORIENTATION_TOPLEFT, 0)) return failed();
  // libtiff hands out colours multiplied by their alpha; the other decoders, and the censor
  // pass, use them unmultiplied.
  const auto unmultiplied = [](std::uint32_t colour, std::uint32_t alpha) {
    // Alpha 0 would divide by zero, and 255 changes nothing. Otherwise adding alpha / 2 rounds to
    // the nearest value: colour 64 at alpha 128 gives 16384 / 128 = 128. The minimum caps a colour
    // larger than its alpha, such as 200 at 100, which would give 510.
    if (alpha == 0 || alpha == 255) return static_cast<unsigned char>(colour);
    return static_cast<unsigned char>(std::min<std::uint32_t>(255, (colour * 255 + alpha / 2) / alpha));
  };
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) {
    // The conversion works in place, so p is copied out before its four bytes are overwritten.
    const std::uint32_t p = pixels[i];
    const std::uint32_t alpha = TIFFGetA(p);
    unsigned char* out = image.rgba.get() + i * 4;
    out[0] = unmultiplied(TIFFGetR(p), alpha);
    out[1] = unmultiplied(TIFFGetG(p), alpha);
    out[2] = unmultiplied(TIFFGetB(p), alpha);
    out[3] = static_cast<unsigned char>(alpha);
  }
  return image;
}

}  // namespace

bool is_still_image_extension(std::string_view extension) {
  return contains(kStbExtensions, extension) || extension == "webp" || extension == "tif" || extension == "tiff";
}

// Extensions are compared exactly: upper case or a leading dot ends in the error below. A format
// added here must also be added to is_still_image_extension, unless it goes into kStbExtensions,
// which both use.
core::Result<DecodedImage> decode_still_image(std::span<const unsigned char> bytes, std::string_view extension) {
  if (extension == "webp") return decode_webp(bytes);
  if (extension == "tif" || extension == "tiff") return decode_tiff(bytes);
  if (contains(kStbExtensions, extension)) return decode_with_stb(bytes);
  return core::fail("unbekanntes Bildformat ." + std::string(extension));
}

}  // namespace veilcaster::engine
