// Weak references: they keep the object's reference block, never the object, and resolve to a
// strong reference only while the object's count has not reached 0.

#include <atomic>

#include "com/com_object.hpp"

namespace veilcaster::camera {
namespace {

class WeakReference final : public IWeakReference {
 public:
  explicit WeakReference(ReferenceBlock* block) : block_(block) { block_->add_holder(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (is_null_reference(&iid) || out == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IWeakReference)) {
      AddRef();
      *out = static_cast<IWeakReference*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // The system's contract: a gone object resolves to null with S_OK.
  HRESULT STDMETHODCALLTYPE Resolve(REFIID iid, IInspectable** out) override {
    if (is_null_reference(&iid) || out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!block_->try_add_strong()) return S_OK;
    IUnknown* object = block_->identity();
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(out));
    object->Release();
    return hr;
  }

 private:
  ~WeakReference() { block_->release_holder(); }

  std::atomic<ULONG> refs_{1};
  ReferenceBlock* block_;
};

}  // namespace

HRESULT make_weak_reference(ReferenceBlock* block, IWeakReference** out) {
  *out = new WeakReference(block);
  return S_OK;
}

}  // namespace veilcaster::camera
