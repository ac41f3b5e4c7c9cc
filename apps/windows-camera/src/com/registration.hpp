#pragma once
// The machine-wide registration of the camera class that regsvr32 writes and removes.

#include <windows.h>

namespace veilcaster::camera {

// Writes the in-process server key: the library's path and ThreadingModel "Both".
HRESULT register_camera_class(HMODULE module);
// Removes the class key with all its subkeys; a key that is not there counts as removed.
HRESULT unregister_camera_class();

}  // namespace veilcaster::camera
