// The censor image the user picks: any file with any of the known extensions.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "censor_image.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veilcaster;
  static constexpr const char* kExtensions[] = {"png", "jpg", "bmp", "gif", "tga", "psd",
                                                "hdr", "pic", "pnm", "ppm", "pgm"};
  // A static local runs its initialiser once, so all inputs of a process share one folder instead
  // of making one each.
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "veilcaster-image-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fuzz::broken("no temporary folder");
    return std::filesystem::path(pattern);
  }();
  fuzz::Input in(data, size);
  // The first byte picks the extension: 13 % 11 = 2 gives image.bmp. The content need not match
  // it.
  const std::filesystem::path file = folder / (std::string("image.") + kExtensions[in.byte() % std::size(kExtensions)]);
  {
    // The inner scope closes the stream, which flushes it before the loader opens the file; trunc
    // drops what a longer earlier input left.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(in.rest().data()), static_cast<std::streamsize>(in.rest().size()));
  }
  auto image = engine::load_censor_image(file);
  if (!image) return 0;
  // Fitting a loaded image again must change nothing: its size has to be what censor_image_size
  // returns for it.
  const auto [w, h] = engine::censor_image_size(image->width, image->height);
  if (image->width != w || image->height != h || image->width > 1024 || image->height > 1024)
    fuzz::broken("an image not fitted into 1024 x 1024");
  if (image->rgba.size() != std::size_t{image->width} * image->height * 4) fuzz::broken("wrong RGBA size");
  return 0;
}
