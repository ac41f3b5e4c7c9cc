/*
 * Joins two roles in one COM object: an attribute store and a factory for the media source.
 * Attribute calls go to store_ and take no lock of this class, while activation, shutdown and
 * detach share the cached source_ under cache_mutex_. The two halves touch different members, so
 * reading or writing an attribute does not wait for an activation in progress.
 */
#pragma once
// CameraActivate: what the class factory hands out. The camera stack keeps it, may store
// attributes in it, and activates the media source through it; the source is built on first use
// and cached until it is detached or shut down.

#include <mfidl.h>

#include <mutex>

#include "com/com_object.hpp"
#include "com/com_ptr.hpp"
#include "source/media_source.hpp"

namespace veilcaster::camera {

// IMFActivate derives from IMFAttributes, which is why the class has to implement the whole
// attribute interface before its own three methods. Holding a store and forwarding to it spares it
// an attribute container of its own.
class CameraActivate final : public ComObject<IMFActivate> {
 public:
  // `store` holds the camera stack's attributes; the library itself never reads or writes it.
  explicit CameraActivate(ComPtr<IMFAttributes> store) : store_(std::move(store)) {}

  // IMFAttributes, forwarded to the store.
  HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override { return store_->GetItem(key, value); }
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
    return store_->GetItemType(key, type);
  }
  HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, WINBOOL* result) override {
    return store_->CompareItem(key, value, result);
  }
  // The left side of the comparison is store_, not this object, so the match type is judged from
  // the store's point of view.
  HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, WINBOOL* result) override {
    return store_->Compare(theirs, type, result);
  }
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override { return store_->GetUINT32(key, value); }
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override { return store_->GetUINT64(key, value); }
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override { return store_->GetDouble(key, value); }
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override { return store_->GetGUID(key, value); }
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override {
    return store_->GetStringLength(key, length);
  }
  HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) override {
    return store_->GetString(key, value, size, length);
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override {
    return store_->GetAllocatedString(key, value, length);
  }
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override { return store_->GetBlobSize(key, size); }
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* written) override {
    return store_->GetBlob(key, buffer, size, written);
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override {
    return store_->GetAllocatedBlob(key, buffer, size);
  }
  // The only attribute method that is not an inline forward, so do not assume it behaves like its
  // neighbours when changing them.
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID iid, LPVOID* object) override;
  HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override { return store_->SetItem(key, value); }
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override { return store_->DeleteItem(key); }
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override { return store_->DeleteAllItems(); }
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override { return store_->SetUINT32(key, value); }
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override { return store_->SetUINT64(key, value); }
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override { return store_->SetDouble(key, value); }
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override { return store_->SetGUID(key, value); }
  HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override { return store_->SetString(key, value); }
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
    return store_->SetBlob(key, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* value) override { return store_->SetUnknown(key, value); }
  // Locks the store, not cache_mutex_. Each call needs a matching UnlockStore, or other threads
  // stay blocked on the attributes.
  HRESULT STDMETHODCALLTYPE LockStore() override { return store_->LockStore(); }
  HRESULT STDMETHODCALLTYPE UnlockStore() override { return store_->UnlockStore(); }
  HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override { return store_->GetCount(count); }
  // Indexes run from 0 to GetCount minus 1, so a count of 3 allows 0, 1 and 2. Hold LockStore
  // across the count and the loop if other threads may add or delete items meanwhile.
  HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
    return store_->GetItemByIndex(index, key, value);
  }
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override {
    return store_->CopyAllItems(destination);
  }

  // IMFActivate
  HRESULT STDMETHODCALLTYPE ActivateObject(REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE ShutdownObject() override;
  HRESULT STDMETHODCALLTYPE DetachObject() override;

 protected:
  void* find_interface(REFIID iid) override;

 private:
  // Private, so the object cannot live on the stack or be deleted from outside; its lifetime
  // belongs to the reference count.
  ~CameraActivate() override = default;

  // Must not be null: the forwards dereference it without a test. Being const, it is never
  // reseated, so they can read the pointer without a lock.
  const ComPtr<IMFAttributes> store_;
  std::mutex cache_mutex_;  // held for the whole of every activation, shutdown and detach
  // Releasing this pointer alone does not end a source that has been started: source and stream
  // then hold references to each other until CameraMediaSource::Shutdown breaks the cycle.
  ComPtr<CameraMediaSource> source_;
};

}  // namespace veilcaster::camera
