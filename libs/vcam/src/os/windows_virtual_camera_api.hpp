#pragma once
// Windows only: the virtual camera interface of Media Foundation (Windows 11), which the
// mingw-w64 headers do not declare yet. Declared as the system's documentation gives it; only
// Start and Remove are called. MFCreateVirtualCamera is looked up at run time, as older systems
// lack it.

#include <mfidl.h>
#include <windows.h>

namespace veilcaster::vcam::windows_api {

enum VirtualCameraType { kSoftwareCameraSource = 0 };
enum VirtualCameraLifetime { kLifetimeSession = 0, kLifetimeSystem = 1 };
enum VirtualCameraAccess { kAccessCurrentUser = 0, kAccessAllUsers = 1 };

struct IMFCameraSyncObject;

// The interface's methods in the system's order, after those of IMFAttributes.
struct IMFVirtualCamera : public IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE AddDeviceSourceInfo(LPCWSTR device_source_info) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddProperty(const void* key, ULONG type, const BYTE* data, ULONG size) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddRegistryEntry(LPCWSTR name, LPCWSTR sub_key, DWORD type, const BYTE* data,
                                                     ULONG size) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(IMFAsyncCallback* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Remove() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaSource(IMFMediaSource** source) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendCameraProperty(REFGUID set, ULONG id, ULONG flags, void* property,
                                                       ULONG property_size, void* data, ULONG data_size,
                                                       ULONG* returned) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSyncEvent(REFGUID set, ULONG id, ULONG flags, HANDLE event,
                                                    IMFCameraSyncObject** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSyncSemaphore(REFGUID set, ULONG id, ULONG flags, HANDLE semaphore,
                                                        LONG count, IMFCameraSyncObject** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
};

using CreateVirtualCamera = HRESULT(WINAPI*)(VirtualCameraType type, VirtualCameraLifetime lifetime,
                                             VirtualCameraAccess access, LPCWSTR friendly_name, LPCWSTR source_id,
                                             const GUID* categories, ULONG category_count, IMFVirtualCamera** camera);

}  // namespace veilcaster::vcam::windows_api
