#pragma once
// CameraClassFactory: makes a new, independent activate object for every CreateInstance.

#include <unknwn.h>

#include "com/com_object.hpp"

namespace veilcaster::camera {

class CameraClassFactory final : public ComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  // The library never unloads, so there is nothing to lock.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 protected:
  void* find_interface(REFIID iid) override;

 private:
  ~CameraClassFactory() override = default;
};

}  // namespace veilcaster::camera
