// IMarshal for the library's free-threaded objects: a tear-off with its own count that forwards
// to the system's free-threaded marshaler and hands every other query to the object.

#include <windows.h>
#include <objbase.h>

#include <atomic>

#include "com/com_object.hpp"
#include "com/com_ptr.hpp"

namespace veilcaster::camera {
namespace {

// Holds a strong reference to the object, so the object lives at least as long as a caller keeps
// the IMarshal pointer. The object keeps no pointer back, which avoids a cycle; each query for
// IMarshal on it makes a new tear-off.
class MarshalTearOff final : public IMarshal {
 public:
  MarshalTearOff(ComPtr<IUnknown> object, ComPtr<IMarshal> marshaler)
      : object_(std::move(object)), marshaler_(std::move(marshaler)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (is_null_reference(&iid) || out == nullptr) return E_POINTER;
    if (iid == __uuidof(IMarshal)) {
      AddRef();
      *out = static_cast<IMarshal*>(this);
      return S_OK;
    }
    // IUnknown goes to the object as well, so COM's identity comparison sees the tear-off and the
    // object as one. The reference taken here counts on the object, not in refs_.
    return object_->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Acquire-release order makes other threads' last uses of the tear-off visible to the thread
    // that takes the count from 1 to 0 and deletes it. The result is kept in a local because refs_
    // is gone after the delete.
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID iid, void* pv, DWORD dest_context, void* dest_context_data,
                                              DWORD flags, CLSID* cid) override {
    return marshaler_->GetUnmarshalClass(iid, pv, dest_context, dest_context_data, flags, cid);
  }
  HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID iid, void* pv, DWORD dest_context, void* dest_context_data,
                                              DWORD flags, DWORD* size) override {
    return marshaler_->GetMarshalSizeMax(iid, pv, dest_context, dest_context_data, flags, size);
  }
  HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID iid, void* pv, DWORD dest_context,
                                             void* dest_context_data, DWORD flags) override {
    return marshaler_->MarshalInterface(stream, iid, pv, dest_context, dest_context_data, flags);
  }
  HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID iid, void** out) override {
    return marshaler_->UnmarshalInterface(stream, iid, out);
  }
  HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) override {
    return marshaler_->ReleaseMarshalData(stream);
  }
  HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD reserved) override { return marshaler_->DisconnectObject(reserved); }

 private:
  ~MarshalTearOff() = default;

  // Starts at 1 for the reference that make_marshal_tear_off hands to its caller, so no AddRef
  // follows construction.
  std::atomic<ULONG> refs_{1};
  ComPtr<IUnknown> object_;
  ComPtr<IMarshal> marshaler_;
};

}  // namespace

// `out` must not be null; ComObject::QueryInterface checks it before calling. It stays null when a
// step fails.
HRESULT make_marshal_tear_off(IUnknown* object, void** out) {
  *out = nullptr;
  ComPtr<IUnknown> free_threaded;
  HRESULT hr = CoCreateFreeThreadedMarshaler(nullptr, free_threaded.put());
  if (FAILED(hr)) return hr;
  ComPtr<IMarshal> marshaler;
  hr = free_threaded.query(marshaler);
  if (FAILED(hr)) return hr;
  *out = static_cast<IMarshal*>(new MarshalTearOff(ComPtr<IUnknown>::share(object), std::move(marshaler)));
  return S_OK;
}

}  // namespace veilcaster::camera
