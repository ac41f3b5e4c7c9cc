// The activate object: its cached source, the media types it describes, its attribute store.

#include <gtest/gtest.h>

#include <mferror.h>

#include "camera_host.hpp"
#include "com/missing_interfaces.hpp"

namespace veilcaster::camera::test {
namespace {

// Walks one activate object through its cache states: empty, holding a source, detached, and shut
// down. Sources are compared by COM identity, since two interface pointers of one object may
// differ.
TEST(Activate, CachesOneSourceUntilDetachedOrShutDown) {
  ComPtr<IMFActivate> activate = new_activate();
  EXPECT_EQ(activate->ShutdownObject(), S_OK);  // nothing cached yet

  ComPtr<IMFMediaSource> first = activate_source(activate.get());
  ComPtr<IMFGetService> service;
  // Asking for a different interface must lead to the same cached object, not to a second source.
  ASSERT_EQ(activate->ActivateObject(__uuidof(IMFGetService), reinterpret_cast<void**>(service.put())), S_OK);
  EXPECT_EQ(identity_of(service.get()).get(), identity_of(first.get()).get());

  // An interface the source lacks is refused, and the source stays cached.
  ComPtr<IUnknown> none;
  EXPECT_EQ(activate->ActivateObject(__uuidof(IClassFactory), reinterpret_cast<void**>(none.put())), E_NOINTERFACE);
  EXPECT_EQ(identity_of(activate_source(activate.get()).get()).get(), identity_of(first.get()).get());

  // A source that shut itself down is still the cached one.
  ASSERT_EQ(first->Shutdown(), S_OK);
  ComPtr<IMFMediaSource> again = activate_source(activate.get());
  EXPECT_EQ(identity_of(again.get()).get(), identity_of(first.get()).get());
  DWORD characteristics = 0;
  // The shut-down state shows through the new pointer too, so the activate object has neither
  // revived nor replaced the source.
  EXPECT_EQ(again->GetCharacteristics(&characteristics), MF_E_SHUTDOWN);

  EXPECT_EQ(activate->DetachObject(), S_OK);
  ComPtr<IMFMediaSource> fresh = activate_source(activate.get());
  // `first` is still referenced here, so its address cannot have been reused and unequal pointers
  // do prove a new object.
  EXPECT_NE(identity_of(fresh.get()).get(), identity_of(first.get()).get());
  EXPECT_EQ(fresh->GetCharacteristics(&characteristics), S_OK);

  EXPECT_EQ(activate->ShutdownObject(), S_OK);
  // ShutdownObject has to reach the cached source itself: `fresh` answered S_OK a moment ago and
  // now reports the shutdown.
  EXPECT_EQ(fresh->GetCharacteristics(&characteristics), MF_E_SHUTDOWN);
  // Detaching must also succeed straight after ShutdownObject.
  EXPECT_EQ(activate->DetachObject(), S_OK);
}

// Reads the advertised formats back through the public interfaces, from source to presentation
// descriptor to stream to type handler. A change to the mode table or to the attributes of a type
// has to be matched here.
TEST(Activate, SourceOffersSixNv12TypesWithFullHd30Current) {
  struct Expected {
    UINT32 width, height, fps;
  };
  // The order counts: entry i is compared with media type i, and the first entry is also expected
  // to be the current type.
  const Expected table[] = {{1920, 1080, 30}, {1920, 1080, 60}, {1280, 720, 30},
                            {1280, 720, 60},  {2560, 1440, 30}, {3840, 2160, 30}};
  ComPtr<IMFActivate> activate = new_activate();
  ComPtr<IMFMediaSource> source = activate_source(activate.get());
  ComPtr<IMFPresentationDescriptor> presentation;
  ASSERT_EQ(source->CreatePresentationDescriptor(presentation.put()), S_OK);
  DWORD streams = 0;
  ASSERT_EQ(presentation->GetStreamDescriptorCount(&streams), S_OK);
  EXPECT_EQ(streams, 1u);
  BOOL selected = FALSE;
  ComPtr<IMFStreamDescriptor> stream;
  ASSERT_EQ(presentation->GetStreamDescriptorByIndex(0, &selected, stream.put()), S_OK);
  EXPECT_TRUE(selected);
  // Starts at a value other than the expected 0, so a call that leaves it untouched cannot pass.
  DWORD id = 99;
  EXPECT_EQ(stream->GetStreamIdentifier(&id), S_OK);
  EXPECT_EQ(id, 0u);
  ComPtr<IMFMediaTypeHandler> handler;
  ASSERT_EQ(stream->GetMediaTypeHandler(handler.put()), S_OK);
  DWORD count = 0;
  ASSERT_EQ(handler->GetMediaTypeCount(&count), S_OK);
  // An assertion that stops the test, because the loop below indexes `table` with every i below
  // `count`.
  ASSERT_EQ(count, 6u);

  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(handler->GetMediaTypeByIndex(i, type.put()), S_OK);
    const Expected& e = table[i];
    GUID guid{};
    UINT64 u64 = 0;
    UINT32 u32 = 0;
    EXPECT_TRUE(SUCCEEDED(type->GetGUID(MF_MT_MAJOR_TYPE, &guid)) && guid == MFMediaType_Video) << i;
    EXPECT_TRUE(SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &guid)) && guid == MFVideoFormat_NV12) << i;
    // Width sits in the upper 32 bits and height in the lower; the frame rate uses the same
    // layout, with 30 fps stored as 30 over 1.
    EXPECT_TRUE(SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &u64)) && u64 == ((UINT64{e.width} << 32) | e.height)) << i;
    EXPECT_TRUE(SUCCEEDED(type->GetUINT64(MF_MT_FRAME_RATE, &u64)) && u64 == ((UINT64{e.fps} << 32) | 1)) << i;
    EXPECT_TRUE(SUCCEEDED(type->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &u64)) && u64 == ((UINT64{1} << 32) | 1)) << i;
    EXPECT_TRUE(SUCCEEDED(type->GetUINT32(MF_MT_INTERLACE_MODE, &u32)) && u32 == MFVideoInterlace_Progressive) << i;
    EXPECT_TRUE(SUCCEEDED(type->GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &u32)) && u32 == 1) << i;
    EXPECT_TRUE(SUCCEEDED(type->GetUINT32(MF_MT_FIXED_SIZE_SAMPLES, &u32)) && u32 == 1) << i;
    // The largest mode gives 3840 * 2160 * 3 / 2 = 12441600 bytes; even before the division the
    // product, 24883200, fits in 32 bits.
    EXPECT_TRUE(SUCCEEDED(type->GetUINT32(MF_MT_SAMPLE_SIZE, &u32)) && u32 == e.width * e.height * 3 / 2) << i;
    EXPECT_TRUE(SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &u32)) && u32 == e.width) << i;
    EXPECT_TRUE(SUCCEEDED(type->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &u32)) && u32 == MFNominalRange_0_255) << i;
    UINT32 items = 0;
    EXPECT_EQ(type->GetCount(&items), S_OK);
    // Two GUIDs, three UINT64 and six UINT32 values were checked above, so a count of 11 means the
    // type carries no further attribute.
    EXPECT_EQ(items, 11u) << i;
  }

  ComPtr<IMFMediaType> current;
  ASSERT_EQ(handler->GetCurrentMediaType(current.put()), S_OK);
  // Both start at zero, so a failed read below shows up as a mismatch in the two comparisons.
  UINT64 size = 0, rate = 0;
  current->GetUINT64(MF_MT_FRAME_SIZE, &size);
  current->GetUINT64(MF_MT_FRAME_RATE, &rate);
  EXPECT_EQ(size, (UINT64{1920} << 32) | 1080);
  EXPECT_EQ(rate, (UINT64{30} << 32) | 1);
  source->Shutdown();
}

// Stores a number, a string and an object on the activate object and reads them back, each under
// its own key.
TEST(Activate, AttributesSetByTheCameraStackReadBack) {
  ComPtr<IMFActivate> activate = new_activate();
  // The three keys differ only in their last byte (11, 12, 13), so a lookup that compares less
  // than the whole GUID would mix them up.
  const GUID number = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const GUID text = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 12}};
  const GUID object = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 13}};
  ASSERT_EQ(activate->SetUINT32(number, 42), S_OK);
  ASSERT_EQ(activate->SetString(text, L"Veilcaster Camera"), S_OK);
  ComPtr<IMFAttributes> stored;
  ASSERT_EQ(MFCreateAttributes(stored.put(), 1), S_OK);
  ASSERT_EQ(activate->SetUnknown(object, stored.get()), S_OK);

  UINT32 value = 0;
  EXPECT_EQ(activate->GetUINT32(number, &value), S_OK);
  EXPECT_EQ(value, 42u);
  MF_ATTRIBUTE_TYPE type{};
  EXPECT_EQ(activate->GetItemType(text, &type), S_OK);
  EXPECT_EQ(type, MF_ATTRIBUTE_STRING);
  wchar_t buffer[64];
  UINT32 length = 0;
  EXPECT_EQ(activate->GetString(text, buffer, 64, &length), S_OK);
  // `length` counts characters without the terminating null, so it can bound the string directly.
  EXPECT_EQ(std::wstring(buffer, length), L"Veilcaster Camera");
  ComPtr<IMFAttributes> back;
  EXPECT_EQ(activate->GetUnknown(object, __uuidof(IMFAttributes), reinterpret_cast<void**>(back.put())), S_OK);
  // The same interface pointer must come back: the store keeps a reference to the object and does
  // not copy it.
  EXPECT_EQ(back.get(), stored.get());
  UINT32 count = 0;
  EXPECT_EQ(activate->GetCount(&count), S_OK);
  // Three items after three sets also shows that a new activate object starts with an empty store.
  EXPECT_EQ(count, 3u);

  EXPECT_EQ(activate->DeleteItem(number), S_OK);
  EXPECT_EQ(activate->GetUINT32(number, &value), MF_E_ATTRIBUTENOTFOUND);
}

}  // namespace
}  // namespace veilcaster::camera::test
