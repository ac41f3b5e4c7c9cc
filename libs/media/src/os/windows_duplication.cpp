// Change-driven capture of one monitor on Windows: DXGI desktop duplication, each new desktop
// image copied on the GPU into a staging texture and read back only when it is delivered.
#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "veilcaster/core/os/windows_system.hpp"
#include "veilcaster/media/screen_capture.hpp"

namespace veilcaster::media {
namespace {

using Microsoft::WRL::ComPtr;

// Duplicates one monitor through DXGI and turns its desktop images into pictures in ordinary
// memory. The opener walks the outputs of one adapter after another until the monitor matches,
// then creates a D3D11 device on that adapter and starts the duplication. acquire() waits for a
// change and keeps the image in the staging texture; read() maps that texture and copies its rows
// out without padding. The two share the texture and its size, so read() needs an earlier
// acquire() that returned true, and after several of them it delivers the newest image.
core::Error hresult_error(HRESULT result) {
  return core::Error(core::windows::error_text(static_cast<std::uint32_t>(result)));
}

core::Error hresult_error(HRESULT result, std::string_view context) {
  return hresult_error(result).context(std::string(context));
}

// Reduces a handle to the 32 bits that a monitor id has room for: 0x00010001 becomes 65537.
// Windows handles carry no more than 32 significant bits, so monitors stay distinct in 64-bit
// programs too.
std::uint32_t low_bits(HMONITOR monitor) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(monitor));
}

D3D11_TEXTURE2D_DESC staging_description(UINT width, UINT height) {
  D3D11_TEXTURE2D_DESC description{};
  description.Width = width;
  description.Height = height;
  description.MipLevels = 1;
  description.ArraySize = 1;
  description.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  description.SampleDesc = {1, 0};
  // A staging texture is the kind the CPU can map for reading, and Direct3D allows it no bind
  // flags. Size, format and sample count must equal those of the desktop image, or CopyResource
  // cannot copy between them.
  description.Usage = D3D11_USAGE_STAGING;
  description.BindFlags = 0;
  description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  description.MiscFlags = 0;
  return description;
}

class DxgiDuplication final : public Duplication {
 public:
  DxgiDuplication(ComPtr<ID3D11Device> device, ComPtr<ID3D11DeviceContext> context,
                  ComPtr<IDXGIOutputDuplication> duplication)
      : device_(std::move(device)), context_(std::move(context)), duplication_(std::move(duplication)) {}

  core::Result<bool> acquire(core::Duration timeout) override {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    DXGI_OUTDUPL_FRAME_INFO info{};
    ComPtr<IDXGIResource> resource;
    // A negative timeout becomes 0, which only checks for a waiting frame; without the clamp, the
    // cast to UINT would make -5 a wait of many days.
    const HRESULT acquired = duplication_->AcquireNextFrame(static_cast<UINT>(std::max<long long>(milliseconds, 0)),
                                                            &info, &resource);
    if (acquired == DXGI_ERROR_WAIT_TIMEOUT) return false;
    if (FAILED(acquired)) return core::fail(hresult_error(acquired));
    // Every acquired frame is given back, whatever happens to its image.
    struct Release {
      IDXGIOutputDuplication* duplication;
      // Created only after the failure checks, since there is no frame to give back when acquiring
      // failed. The next AcquireNextFrame needs the previous frame released first.
      ~Release() { duplication->ReleaseFrame(); }
    } release{duplication_.Get()};
    if (info.LastPresentTime.QuadPart == 0) return false;  // only the pointer moved
    ComPtr<ID3D11Texture2D> image;
    if (HRESULT r = resource.As(&image); FAILED(r)) return core::fail(hresult_error(r));
    D3D11_TEXTURE2D_DESC description{};
    image->GetDesc(&description);
    // Checked before the staging texture is touched, so an image in another format leaves the last
    // picture readable.
    if (description.Format != DXGI_FORMAT_B8G8R8A8_UNORM) return false;
    // Covers the first image and a changed desktop size. The size is recorded only once the new
    // texture exists; if creating it fails, staging_ stays empty and read() reports that there is
    // no picture.
    if (!staging_ || staging_width_ != description.Width || staging_height_ != description.Height) {
      staging_.Reset();
      const D3D11_TEXTURE2D_DESC staging = staging_description(description.Width, description.Height);
      if (HRESULT r = device_->CreateTexture2D(&staging, nullptr, &staging_); FAILED(r)) {
        return core::fail(hresult_error(r));
      }
      staging_width_ = description.Width;
      staging_height_ = description.Height;
    }
    context_->CopyResource(staging_.Get(), image.Get());
    return true;
  }

  core::Result<std::optional<StridedPicture>> read() override {
    if (!staging_) return core::fail("noch kein Bild");
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag, Map blocks until the GPU has finished the copy that acquire()
    // queued.
    if (HRESULT r = context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped); FAILED(r)) {
      return core::fail(hresult_error(r, "Map"));
    }
    // Four bytes per pixel: a width of 1920 gives rows of 7680 bytes.
    const std::size_t row = std::size_t{staging_width_} * 4;
    StridedPicture picture{staging_width_, staging_height_, row, std::vector<std::uint8_t>(row * staging_height_)};
    const auto* source = static_cast<const std::uint8_t*>(mapped.pData);
    if (mapped.RowPitch == row) {
      std::memcpy(picture.bytes.data(), source, picture.bytes.size());
    } else {
      // The driver may pad its rows. At a width of 1366 a row has 5464 bytes; with a pitch of
      // 5632, row 2 is read at 11264 and written at 10928.
      for (std::uint32_t y = 0; y < staging_height_; ++y) {
        std::memcpy(picture.bytes.data() + y * row, source + std::size_t{y} * mapped.RowPitch, row);
      }
    }
    // The texture has to be unmapped before the next acquire() can copy into it.
    context_->Unmap(staging_.Get(), 0);
    return std::optional<StridedPicture>(std::move(picture));
  }

 private:
  ComPtr<ID3D11Device> device_;
  ComPtr<ID3D11DeviceContext> context_;
  ComPtr<IDXGIOutputDuplication> duplication_;
  ComPtr<ID3D11Texture2D> staging_;
  std::uint32_t staging_width_ = 0;
  std::uint32_t staging_height_ = 0;
};

// The device has to sit on the adapter that drives the output, or DuplicateOutput refuses it.
// Naming an adapter in turn requires the driver type UNKNOWN.
core::Result<std::unique_ptr<Duplication>> duplicate(IDXGIAdapter1* adapter, IDXGIOutput* output) {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  const HRESULT created = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                            nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, &context);
  if (FAILED(created)) return core::fail(hresult_error(created, "D3D11-Gerät"));
  if (!device) return core::fail("D3D11-Gerät");
  ComPtr<IDXGIOutput1> output1;
  if (HRESULT r = output->QueryInterface(IID_PPV_ARGS(&output1)); FAILED(r)) return core::fail(hresult_error(r));
  ComPtr<IDXGIOutputDuplication> duplication;
  if (HRESULT r = output1->DuplicateOutput(device.Get(), &duplication); FAILED(r)) {
    return core::fail(hresult_error(r, "Desktop Duplication"));
  }
  if (!context) return core::fail("D3D11-Kontext");
  return std::unique_ptr<Duplication>(
      std::make_unique<DxgiDuplication>(std::move(device), std::move(context), std::move(duplication)));
}

class DxgiDuplicationOpener final : public DuplicationOpener {
 public:
  core::Result<std::unique_ptr<Duplication>> open(std::uint32_t monitor_id) override {
    ComPtr<IDXGIFactory1> factory;
    if (HRESULT r = CreateDXGIFactory1(IID_PPV_ARGS(&factory)); FAILED(r)) return core::fail(hresult_error(r, "DXGI"));
    ComPtr<IDXGIAdapter1> adapter;
    // Enumeration fails past the last adapter, which ends the loop. Taking the address of a ComPtr
    // releases what it held, so each turn drops the previous adapter; the output below works
    // alike.
    for (UINT a = 0; SUCCEEDED(factory->EnumAdapters1(a, &adapter)); ++a) {
      ComPtr<IDXGIOutput> output;
      for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, &output)); ++o) {
        DXGI_OUTPUT_DESC description{};
        if (HRESULT r = output->GetDesc(&description); FAILED(r)) return core::fail(hresult_error(r));
        if (low_bits(description.Monitor) == monitor_id) return duplicate(adapter.Get(), output.Get());
      }
    }
    return core::fail("Bildschirm für DXGI nicht gefunden");
  }
};

}  // namespace

std::shared_ptr<DuplicationOpener> system_duplication_opener() { return std::make_shared<DxgiDuplicationOpener>(); }

}  // namespace veilcaster::media
