#pragma once
// The identity rules that every COM object of this library follows: one atomic 64-bit reference
// count, IUnknown/IInspectable/IAgileObject answered by the identity interface, IMarshal by a
// tear-off over the free-threaded marshaler, IWeakReferenceSource by weak references that resolve
// only while the object lives. An object derives from ComObject<its interfaces...> and answers its
// own interfaces in find_interface().

#include <windows.h>
#include <inspectable.h>
#include <objidl.h>

#include <cstdint>

#include "com/missing_interfaces.hpp"
#include "com/reference_block.hpp"

namespace veilcaster::camera {

// The tear-off that forwards IMarshal to the free-threaded marshaler (marshal_tear_off.cpp).
HRESULT make_marshal_tear_off(IUnknown* object, void** out);
// A new weak reference on `block` (weak_reference.cpp).
HRESULT make_weak_reference(ReferenceBlock* block, IWeakReference** out);

// A reference parameter that a C caller may still pass as a null pointer.
inline bool is_null_reference(const void* address) {
  asm volatile("" : "+r"(address));  // keep the compiler from assuming references are non-null
  return address == nullptr;
}

// COM counts are 32-bit; the object's own count is 64-bit.
inline ULONG to_com_count(std::uint64_t count) { return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(count); }

template <class... Interfaces>
class ComObject : public IInspectable, public IWeakReferenceSource, public Interfaces... {
 public:
  ComObject() : block_(new ReferenceBlock(identity())) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  IUnknown* identity() { return static_cast<IInspectable*>(this); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (is_null_reference(&iid) || out == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable) || iid == __uuidof(IAgileObject)) {
      *out = identity();
    } else if (iid == __uuidof(IMarshal)) {
      return make_marshal_tear_off(identity(), out);
    } else if (iid == __uuidof(IWeakReferenceSource)) {
      *out = static_cast<IWeakReferenceSource*>(this);
    } else if (void* own = find_interface(iid)) {
      *out = own;
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return to_com_count(block_->add_strong()); }
  ULONG STDMETHODCALLTYPE Release() override {
    const std::uint64_t left = block_->release_strong();
    if (left == 0) delete this;
    return to_com_count(left);
  }

  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    if (count == nullptr || iids == nullptr) return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    if (level == nullptr) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** out) override {
    if (out == nullptr) return E_POINTER;
    return make_weak_reference(block_, out);
  }

 protected:
  virtual ~ComObject() { block_->release_holder(); }
  // The object's own interfaces and their bases; null for anything else.
  virtual void* find_interface(REFIID iid) = 0;

 private:
  ReferenceBlock* block_;  // shared with weak references; released by the destructor
};

// Creates an object with its one creation reference and hands out `iid` of it; the creation
// reference is released again, so the caller's interface is the only one left.
template <class Object>
HRESULT query_new(Object* object, REFIID iid, void** out) {
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

}  // namespace veilcaster::camera
