// On Linux the screen is captured through X11 and cameras through V4L2.
#include "veilcaster/media/camera.hpp"
#include "veilcaster/media/screen_capture.hpp"

namespace veilcaster::media {

core::Result<std::shared_ptr<ScreenLibrary>> system_screen_library() { return x11_screen_library(); }
std::shared_ptr<DuplicationOpener> system_duplication_opener() { return x11_duplication_opener(); }
std::shared_ptr<CameraDriver> system_camera_driver() { return v4l2_camera_driver(); }

}  // namespace veilcaster::media
