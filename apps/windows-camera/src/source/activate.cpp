/*
 * Creates the media source on the first ActivateObject and hands out that same source until
 * ShutdownObject or DetachObject empties source_; the next activation then builds a new one. The
 * three methods take cache_mutex_, so concurrent activations cannot build two sources. MFStartup
 * must come before build_source, which creates Media Foundation objects.
 */
#include "source/activate.hpp"

#include <mfapi.h>

#include "source/media_types.hpp"

namespace veilcaster::camera {
namespace {

// Everything a new source describes about itself, after MFStartup.
HRESULT build_source(ComPtr<CameraMediaSource>& out) {
  ComPtr<IMFMediaEventQueue> events;
  HRESULT hr = MFCreateEventQueue(events.put());
  if (FAILED(hr)) return hr;
  ComPtr<IMFStreamDescriptor> stream;
  if (hr = create_stream_descriptor(stream); FAILED(hr)) return hr;
  ComPtr<IMFPresentationDescriptor> presentation;
  IMFStreamDescriptor* streams[] = {stream.get()};
  if (hr = MFCreatePresentationDescriptor(1, streams, presentation.put()); FAILED(hr)) return hr;
  // Streams in a new presentation descriptor start out deselected.
  if (hr = presentation->SelectStream(0); FAILED(hr)) return hr;
  ComPtr<IMFAttributes> attributes;
  if (hr = MFCreateAttributes(attributes.put(), 2); FAILED(hr)) return hr;
  // The new source already carries its creation reference, so adopt takes that one over; share
  // would add a second and leak it. `out` is set only here, so after a failure the cache stays
  // empty and a later activation tries again.
  out = ComPtr<CameraMediaSource>::adopt(
      new CameraMediaSource(std::move(events), std::move(presentation), std::move(stream), std::move(attributes)));
  return S_OK;
}

}  // namespace

void* CameraActivate::find_interface(REFIID iid) {
  // IMFActivate derives from IMFAttributes, so one pointer serves both.
  if (iid == __uuidof(IMFActivate) || iid == __uuidof(IMFAttributes)) return static_cast<IMFActivate*>(this);
  return nullptr;
}

HRESULT CameraActivate::GetUnknown(REFGUID key, REFIID iid, LPVOID* object) {
  if (is_null_reference(&iid) || object == nullptr) return E_POINTER;
  ComPtr<IUnknown> stored;
  const HRESULT hr = store_->GetUnknown(key, __uuidof(IUnknown), reinterpret_cast<void**>(stored.put()));
  if (FAILED(hr)) return hr;
  return stored->QueryInterface(iid, object);
}

HRESULT CameraActivate::ActivateObject(REFIID iid, void** object) {
  if (is_null_reference(&iid) || object == nullptr) return E_POINTER;
  std::lock_guard lock(cache_mutex_);
  if (!source_) {
    HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_LITE);
    if (FAILED(hr)) return hr;
    if (hr = build_source(source_); FAILED(hr)) {
      MFShutdown();  // nothing will shut a source down that does not exist
      return hr;
    }
  }
  return source_->QueryInterface(iid, object);
}

HRESULT CameraActivate::ShutdownObject() {
  std::lock_guard lock(cache_mutex_);
  // Emptying source_ first means a second call finds nothing to shut down.
  if (ComPtr<CameraMediaSource> source = std::move(source_)) source->Shutdown();
  return S_OK;
}

HRESULT CameraActivate::DetachObject() {
  std::lock_guard lock(cache_mutex_);
  // Only the cached reference goes; without a Shutdown call, a source that others still hold keeps
  // running.
  source_.reset();
  return S_OK;
}

}  // namespace veilcaster::camera
