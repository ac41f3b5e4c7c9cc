/*
 * Answers a class-factory request by building an activate object around a fresh attribute store,
 * so instances share no attributes; query_new drops the creation reference, so a refused iid also
 * frees the object.
 */
#include "com/class_factory.hpp"

#include <mfapi.h>

#include "source/activate.hpp"

namespace veilcaster::camera {

void* CameraClassFactory::find_interface(REFIID iid) {
  return iid == __uuidof(IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
}

HRESULT CameraClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  ComPtr<IMFAttributes> store;
  const HRESULT hr = MFCreateAttributes(store.put(), 1);
  if (FAILED(hr)) return hr;
  return query_new(new CameraActivate(std::move(store)), iid, object);
}

}  // namespace veilcaster::camera
