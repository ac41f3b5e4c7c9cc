/*
 * Picks Qt Quick's drawing backend before windows exist. choose_scene_backend gathers the facts
 * from the environment and, if needed, a short-lived OpenGL context; use_software_scene turns them
 * into a decision without touching the system.
 */
#include "shell/scene_backend.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>
#include <cctype>
#include <string>

#include "env/unicode_env.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster {
namespace {

constexpr const char* kTarget = "veilcaster";

std::optional<std::string> gl_renderer_name() {
  QOpenGLContext context;
  if (!context.create()) return std::nullopt;
  QOffscreenSurface surface;
  // The surface takes the format the context really got, since makeCurrent needs the two to be
  // compatible.
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return std::nullopt;
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::optional<std::string> result;
  // Copied while the context is still current, because the string belongs to the OpenGL
  // implementation.
  if (name != nullptr) result = std::string(name);
  context.doneCurrent();
  return result;
}

}  // namespace

// Searches for a part of the name, ignoring case, because drivers put details around it: "Mesa
// LLVMpipe" is lowered and matches "llvmpipe".
bool is_software_renderer(std::string_view gl_renderer) {
  std::string lower(gl_renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view name : {"llvmpipe", "softpipe", "software rasterizer", "swrast"}) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

bool use_software_scene(std::optional<std::string_view> quick_backend, std::optional<std::string_view> rhi_backend,
                        std::optional<std::string_view> gl_renderer) {
  // The user's choice (an empty value is none); Qt reads the variables itself.
  if ((quick_backend && !quick_backend->empty()) || (rhi_backend && !rhi_backend->empty())) return false;
  // No name means that OpenGL could not be used, which counts the same as a software renderer.
  return !gl_renderer || is_software_renderer(*gl_renderer);
}

void choose_scene_backend() {
  const auto quick = unicode_env("QT_QUICK_BACKEND");
  const auto rhi = unicode_env("QSG_RHI_BACKEND");
  // Takes a reference because the returned view points into the caller's string; a copy would be
  // gone on return.
  const auto view = [](const std::optional<std::string>& v) {
    return v ? std::optional<std::string_view>(*v) : std::nullopt;
  };
  // Only asked when the choice is the program's, since it makes an OpenGL context.
  const bool chosen = (quick && !quick->empty()) || (rhi && !rhi->empty());
  const auto renderer = chosen ? std::nullopt : gl_renderer_name();
  // `renderer` is also empty when the user has chosen, but use_software_scene tests the variables
  // first and so does not take that for missing OpenGL.
  if (!use_software_scene(view(quick), view(rhi), view(renderer))) return;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  VC_LOG_INFO(kTarget, "Fensterdarstellung: Software ({})", renderer ? *renderer : std::string("kein OpenGL"));
}

}  // namespace veilcaster
