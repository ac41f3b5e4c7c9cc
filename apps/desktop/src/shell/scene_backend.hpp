#pragma once
// Which renderer draws the windows. A software OpenGL (Mesa's llvmpipe or softpipe) costs
// whole cores for what Qt Quick's own software backend draws for almost nothing, so the
// program uses that backend where no other renderer exists; QT_QUICK_BACKEND and
// QSG_RHI_BACKEND still decide when the user sets them.

#include <optional>
#include <string_view>

namespace veilcaster {

// True for the renderer names of software rasterisers.
bool is_software_renderer(std::string_view gl_renderer);

// The backend choice from the user's variables and the OpenGL renderer's name (none: no
// OpenGL context could be made). True: use Qt Quick's software backend.
bool use_software_scene(std::optional<std::string_view> quick_backend, std::optional<std::string_view> rhi_backend,
                        std::optional<std::string_view> gl_renderer);

// Asks the system for its OpenGL renderer and sets Qt Quick's backend accordingly. Call after
// the application object exists and before the first window.
void choose_scene_backend();

}  // namespace veilcaster
