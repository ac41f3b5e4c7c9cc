// The stream descriptor refuses to advertise a media type that could not be built.

#include <gtest/gtest.h>

#include "camera_host.hpp"
#include "source/media_types.hpp"

namespace veilcaster::camera::test {
namespace {

int types_made = 0;

// Media Foundation's own type creation, failing for the fourth type.
HRESULT STDAPICALLTYPE fourth_type_fails(IMFMediaType** type) {
  return ++types_made == 4 ? E_OUTOFMEMORY : MFCreateMediaType(type);
}

TEST(MediaTypes, AFailedTypeFailsTheWholeDescriptorInsteadOfLeavingAGap) {
  types_made = 0;
  ComPtr<IMFStreamDescriptor> descriptor;
  EXPECT_EQ(create_stream_descriptor(descriptor, fourth_type_fails), E_OUTOFMEMORY);
  EXPECT_FALSE(descriptor);
  EXPECT_EQ(types_made, 4);  // nothing is built after the failure

  ASSERT_EQ(create_stream_descriptor(descriptor), S_OK);
  ComPtr<IMFMediaTypeHandler> handler;
  ASSERT_EQ(descriptor->GetMediaTypeHandler(handler.put()), S_OK);
  DWORD count = 0;
  EXPECT_EQ(handler->GetMediaTypeCount(&count), S_OK);
  EXPECT_EQ(count, 6u);
}

}  // namespace
}  // namespace veilcaster::camera::test
