// The library's exports (see veilcaster_camera.def): what makes it a COM in-process server.

#include <windows.h>

#include "com/camera_class.hpp"
#include "com/class_factory.hpp"
#include "com/registration.hpp"

namespace {
// The library's own module, remembered when the process attaches.
HMODULE library_module = nullptr;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) library_module = module;
  return TRUE;
}

// Frame threads may still run in the library: it stays loaded for the life of the process.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  using namespace veilcaster::camera;
  if (is_null_reference(&clsid) || object == nullptr || clsid != kCameraClassId) return CLASS_E_CLASSNOTAVAILABLE;
  return query_new(new CameraClassFactory, iid, object);
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  return veilcaster::camera::register_camera_class(library_module);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return veilcaster::camera::unregister_camera_class(); }
