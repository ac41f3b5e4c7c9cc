#include "actions/censor_image_import.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "veilcaster/core/log.hpp"
#include "veilcaster/engine/censor_image_check.hpp"

namespace veilcaster::actions {
namespace {

constexpr std::string_view kTarget = "veilcaster::view";
constexpr std::string_view kCopyPrefix = "censor-image-";

std::filesystem::path normalised(const std::filesystem::path& path) {
  std::error_code ignored;
  auto normal = std::filesystem::absolute(path, ignored).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();  // a trailing "/"
  return normal;
}

// Whether `path` names one of our copies directly inside `app_dir`; compared after normalising,
// so "…/Veilcaster/../x.png" does not count as inside.
bool is_our_copy(const std::filesystem::path& path, const std::filesystem::path& app_dir) {
  const auto file = normalised(path);
  return file.parent_path() == normalised(app_dir) && file.filename().string().starts_with(kCopyPrefix);
}

}  // namespace

std::filesystem::path censor_copy_path(const std::filesystem::path& app_dir, std::uint64_t unix_seconds,
                                       std::string_view extension) {
  return app_dir / fmt::format("{}{}.{}", kCopyPrefix, unix_seconds, extension);
}

std::optional<std::filesystem::path> copy_censor_image(const std::filesystem::path& picked,
                                                       const std::filesystem::path& app_dir,
                                                       std::uint64_t unix_seconds) {
  if (!engine::check_censor_image(picked)) {
    VC_LOG_WARN(kTarget, "Kein lesbares Bild: {}", picked.string());
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::create_directories(app_dir, error);  // a failure shows in the copy below

  auto copy = censor_copy_path(app_dir, unix_seconds, engine::censor_image_extension(picked));
  std::filesystem::copy_file(picked, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    VC_LOG_WARN(kTarget, "Bild kopieren: {}", error.message());
    return std::nullopt;
  }
  return copy;
}

void adopt_censor_copy(core::Settings& settings, const std::filesystem::path& copy,
                       const std::filesystem::path& app_dir) {
  if (const auto& previous = settings.censor_image;
      previous && is_our_copy(*previous, app_dir) && normalised(*previous) != normalised(copy)) {
    std::error_code ignored;
    std::filesystem::remove(*previous, ignored);
  }
  settings.censor_image = copy;
  settings.style = core::Style::Image;
}

}  // namespace veilcaster::actions
