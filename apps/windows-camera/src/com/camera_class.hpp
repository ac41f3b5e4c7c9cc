#pragma once
// The library's one COM class: the virtual camera's media source.

#include <windows.h>

namespace veilcaster::camera {

inline constexpr CLSID kCameraClassId = {0x2b5c8a31, 0x6f3e, 0x4e1b, {0x9c, 0x7a, 0x56, 0x45, 0x49, 0x4c, 0x43, 0x4d}};

// The class key below HKEY_LOCAL_MACHINE, and its in-process server key.
inline constexpr wchar_t kCameraClassKey[] = L"Software\\Classes\\CLSID\\{2B5C8A31-6F3E-4E1B-9C7A-5645494C434D}";
inline constexpr wchar_t kCameraServerKey[] =
    L"Software\\Classes\\CLSID\\{2B5C8A31-6F3E-4E1B-9C7A-5645494C434D}\\InprocServer32";

}  // namespace veilcaster::camera
