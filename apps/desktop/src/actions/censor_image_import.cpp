/*
 * Checks a picked picture, copies it under a name built from a timestamp, and switches the
 * settings to that copy. Checking and copying touch neither the settings nor the order object, so
 * they can run on a worker. The pick number and the newest target then tell the caller whether a
 * copy may be adopted or removed. Paths are compared in normalised absolute form, because one file
 * can be spelled in several ways.
 */
#include "actions/censor_image_import.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "veilcaster/core/log.hpp"
#include "veilcaster/core/translation.hpp"
#include "veilcaster/engine/censor_image_check.hpp"

namespace veilcaster::actions {
namespace {

constexpr std::string_view kTarget = "veilcaster::view";
constexpr std::string_view kCopyPrefix = "censor-image-";

// Works on the text of the path: links are not resolved and the file need not exist, so a copy
// that is still to be written can be compared too.
std::filesystem::path normalised(const std::filesystem::path& path) {
  std::error_code ignored;
  auto normal = std::filesystem::absolute(path, ignored).lexically_normal();
  // "/data/app/" has an empty file name and becomes "/data/app", so it equals the parent of
  // "/data/app/x.png". The root "/" has no relative part and stays as it is.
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

std::expected<std::filesystem::path, ImportFailure> copy_censor_image(const std::filesystem::path& picked,
                                                                      const std::filesystem::path& app_dir,
                                                                      std::uint64_t unix_seconds) {
  // The check comes before the folder is created and anything is copied, so an unreadable pick
  // changes nothing on disk.
  if (!engine::check_censor_image(picked)) {
    VC_LOG_WARN(kTarget, "Kein lesbares Bild: {}", picked.string());
    return std::unexpected(ImportFailure{ImportFailure::Kind::Unreadable, picked.filename().string(), {}});
  }
  std::error_code error;
  std::filesystem::create_directories(app_dir, error);  // a failure shows in the copy below

  auto copy = censor_copy_path(app_dir, unix_seconds, engine::censor_image_extension(picked));
  // Two picks within one second with the same extension give the same name, for example
  // censor-image-1000.png twice. Without the overwrite option the second copy would fail because
  // the file exists.
  std::filesystem::copy_file(picked, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    VC_LOG_WARN(kTarget, "Bild kopieren: {}", error.message());
    return std::unexpected(ImportFailure{ImportFailure::Kind::NotCopied, picked.filename().string(), error.message()});
  }
  return copy;
}

std::string censor_import_problem(const ImportFailure& failure) {
  // The name's bytes as they are; the panel shows them as plain text.
  switch (failure.kind) {
    case ImportFailure::Kind::Unreadable:
      return core::fill_placeholders(
          core::tr("Cannot read {} as a picture. Use PNG, JPEG, WebP, TIFF, BMP or GIF.",
                   "{} lässt sich nicht als Bild lesen. Nimm PNG, JPEG, WebP, TIFF, BMP oder GIF."),
          {failure.file_name});
    case ImportFailure::Kind::NotCopied:
      return core::fill_placeholders(core::tr("Could not copy the picture: {}", "Bild konnte nicht kopiert werden: {}"),
                                     {failure.detail});
  }
  return {};
}

std::uint64_t CensorImportOrder::pick(std::filesystem::path target) {
  newest_target_ = normalised(target);
  // fetch_add returns the old count, so the first pick gets 1 and the second 2; the start value 0
  // belongs to no pick.
  return newest_.fetch_add(1) + 1;
}

bool CensorImportOrder::may_discard(const std::filesystem::path& copy,
                                    const std::optional<std::filesystem::path>& in_use) const {
  const auto file = normalised(copy);
  // If picks 1 and 2 both map to censor-image-1000.png, the stale result of pick 1 equals the
  // newest target. Deleting it could remove the picture that pick 2 has written or is writing.
  return file != newest_target_ && (!in_use || file != normalised(*in_use));
}

void adopt_censor_copy(core::Settings& settings, const std::filesystem::path& copy,
                       const std::filesystem::path& app_dir) {
  if (const auto& previous = settings.censor_image;
      previous && is_our_copy(*previous, app_dir) && normalised(*previous) != normalised(copy)) {
    // `previous` refers to the setting itself, so the removal must come before the assignment
    // below. A file that cannot be deleted stays behind, and the new picture is adopted all the
    // same.
    std::error_code ignored;
    std::filesystem::remove(*previous, ignored);
  }
  settings.censor_image = copy;
  settings.style = core::Style::Image;
}

}  // namespace veilcaster::actions
