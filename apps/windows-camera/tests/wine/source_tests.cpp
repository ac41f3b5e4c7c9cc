// The media source: its events on both queues, the formats it starts with, what it refuses.

#include <gtest/gtest.h>

#include <mferror.h>

#include "camera_host.hpp"  // before devicetopology.h, whose ks headers clash when first
#include <devicetopology.h>
#include "com/missing_interfaces.hpp"
#include "veilcaster/camera/nv12.hpp"

namespace veilcaster::camera::test {
namespace {

using Events = std::vector<MediaEventType>;

// Gives each test its own source from its own activation object. The declaration order counts:
// activate is initialized first because source is built from it. TearDown shuts the source down
// even after a test that has already done so, which works because a second Shutdown also returns
// S_OK.
class Source : public testing::Test {
 protected:
  void TearDown() override { source->Shutdown(); }

  ComPtr<IMFActivate> activate = new_activate();
  ComPtr<IMFMediaSource> source = activate_source(activate.get());
};

TEST_F(Source, DescribesItselfAsALiveSourceWithOneCaptureStream) {
  DWORD characteristics = 0;
  EXPECT_EQ(source->GetCharacteristics(&characteristics), S_OK);
  // Compared for equality, not as a bit test, so no further characteristic may be reported.
  EXPECT_EQ(characteristics, 1u);

  ComPtr<IMFMediaSourceEx> ex;
  ASSERT_EQ(source.query(ex), S_OK);
  ComPtr<IMFAttributes> attributes;
  // There is one stream, so index 0 is the only valid one.
  EXPECT_EQ(ex->GetStreamAttributes(1, attributes.put()), MF_E_INVALIDSTREAMNUMBER);
  ASSERT_EQ(ex->GetStreamAttributes(0, attributes.put()), S_OK);
  GUID category{};
  // The id starts at 9 because 0 is the expected answer; the other two expect nonzero values and
  // start at 0.
  UINT32 id = 9, shared = 0, kinds = 0;
  EXPECT_EQ(attributes->GetGUID(kDeviceStreamCategory, &category), S_OK);
  EXPECT_EQ(category, kPinNameVideoCapture);
  EXPECT_EQ(attributes->GetUINT32(kDeviceStreamId, &id), S_OK);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(attributes->GetUINT32(kDeviceStreamFrameServerShared, &shared), S_OK);
  EXPECT_EQ(shared, 1u);
  EXPECT_EQ(attributes->GetUINT32(kDeviceStreamFrameSourceTypes, &kinds), S_OK);
  EXPECT_EQ(kinds, kFrameSourceTypeColor);

  ComPtr<IMFAttributes> source_attributes;
  EXPECT_EQ(ex->GetSourceAttributes(source_attributes.put()), S_OK);
  EXPECT_TRUE(source_attributes);
  EXPECT_EQ(ex->SetD3DManager(nullptr), S_OK);

  ComPtr<IMFPresentationDescriptor> first, second;
  ASSERT_EQ(source->CreatePresentationDescriptor(first.put()), S_OK);
  ASSERT_EQ(source->CreatePresentationDescriptor(second.put()), S_OK);
  // Both descriptors are held at once, so different addresses do mean two objects.
  EXPECT_NE(first.get(), second.get());
}

TEST_F(Source, RefusesPausingServicesAndKernelStreaming) {
  // This refusal does not depend on the state: the event test gets the same code after Shutdown,
  // where other methods return MF_E_SHUTDOWN.
  EXPECT_EQ(source->Pause(), MF_E_INVALID_STATE_TRANSITION);
  ComPtr<IMFGetService> service;
  ASSERT_EQ(source.query(service), S_OK);
  void* out = nullptr;
  EXPECT_EQ(service->GetService(GUID_NULL, __uuidof(IUnknown), &out), MF_E_UNSUPPORTED_SERVICE);
  ComPtr<IKsControl> ks;
  ASSERT_EQ(source.query(ks), S_OK);
  const auto set_not_found = static_cast<HRESULT>(0x80070492);
  ULONG returned = 0;
  // The interface can be queried, but every request ends in "set not found", even one with a null
  // property and no length, which might otherwise give E_POINTER.
  EXPECT_EQ(ks->KsProperty(nullptr, 0, nullptr, 0, &returned), set_not_found);
  EXPECT_EQ(ks->KsMethod(nullptr, 0, nullptr, 0, &returned), set_not_found);
  EXPECT_EQ(ks->KsEvent(nullptr, 0, nullptr, 0, &returned), set_not_found);
}

TEST_F(Source, QueuesItsEventsInOrderOnBothQueues) {
  EXPECT_EQ(source->Stop(), S_OK);  // before any start: only the source reports
  // Draining empties the queue, so each such check also proves that no extra event was sent and
  // that the next step starts clean.
  EXPECT_EQ(drain_event_types(source.get()), Events{MESourceStopped});

  ComPtr<IMFPresentationDescriptor> presentation;
  ASSERT_EQ(source->CreatePresentationDescriptor(presentation.put()), S_OK);
  ASSERT_EQ(source->Start(presentation.get(), nullptr, nullptr), S_OK);
  // Taken singly, because this event carries the stream that the rest of the test needs. The drain
  // that follows then shows that MENewStream came before MESourceStarted.
  ComPtr<IMFMediaEvent> announced = next_event(source.get());
  ASSERT_TRUE(announced);
  EXPECT_EQ(type_of(announced.get()), MENewStream);
  ComPtr<IMFMediaStream> stream;
  ASSERT_EQ(event_object(announced.get()).query(stream), S_OK);
  EXPECT_EQ(drain_event_types(source.get()), Events{MESourceStarted});
  EXPECT_EQ(drain_event_types(stream.get()), Events{MEStreamStarted});

  // A second start without a stop updates the same stream.
  ASSERT_EQ(source->Start(presentation.get(), nullptr, nullptr), S_OK);
  ComPtr<IMFMediaEvent> updated = next_event(source.get());
  ASSERT_TRUE(updated);
  EXPECT_EQ(type_of(updated.get()), MEUpdatedStream);
  // Compared by identity, since the event's object and the stream may be pointers to different
  // interfaces of one object.
  EXPECT_EQ(identity_of(event_object(updated.get()).get()).get(), identity_of(stream.get()).get());
  EXPECT_EQ(drain_event_types(source.get()), Events{MESourceStarted});
  EXPECT_EQ(drain_event_types(stream.get()), Events{MEStreamStarted});

  EXPECT_EQ(source->Stop(), S_OK);
  EXPECT_EQ(drain_event_types(stream.get()), Events{MEStreamStopped});
  EXPECT_EQ(drain_event_types(source.get()), Events{MESourceStopped});

  // Shut down: no events, both queues closed, every checked method refused.
  EXPECT_EQ(source->Shutdown(), S_OK);
  EXPECT_EQ(source->Shutdown(), S_OK);
  ComPtr<IMFMediaEvent> event;
  // Without waiting, an open but empty queue would answer MF_E_NO_EVENTS_AVAILABLE, so
  // MF_E_SHUTDOWN shows that the queue is really closed.
  EXPECT_EQ(source->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()), MF_E_SHUTDOWN);
  EXPECT_EQ(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put()), MF_E_SHUTDOWN);
  EXPECT_EQ(source->Start(presentation.get(), nullptr, nullptr), MF_E_SHUTDOWN);
  EXPECT_EQ(source->Stop(), MF_E_SHUTDOWN);
  EXPECT_EQ(source->Pause(), MF_E_INVALID_STATE_TRANSITION);
  ComPtr<IMFPresentationDescriptor> none;
  EXPECT_EQ(source->CreatePresentationDescriptor(none.put()), MF_E_SHUTDOWN);

  // The stream lets go of its source, but still describes itself.
  ComPtr<IMFMediaSource> owner;
  EXPECT_EQ(stream->GetMediaSource(owner.put()), MF_E_SHUTDOWN);
  ComPtr<IMFStreamDescriptor> descriptor;
  EXPECT_EQ(stream->GetStreamDescriptor(descriptor.put()), S_OK);
}

TEST_F(Source, StartsTheFrameThreadWithTheChosenTypesSizeAndRate) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rate;
    LONGLONG duration;  // the frame period in 100 ns
  };
  // The period is 10,000,000 × denominator / numerator, rounded down. 60/1 gives 166,666; 15/2
  // gives 20,000,000 / 15 = 1,333,333; 0/1 is treated as 1/1 and gives one second; 2/0 is treated
  // as 2/1 and gives half a second.
  const Case cases[] = {
      {"720p60", 1280, 720, std::pair{60u, 1u}, 166'666},
      {"no rate means 30", 640, 360, std::nullopt, 333'333},
      {"15/2", 320, 180, std::pair{15u, 2u}, 1'333'333},
      {"0/1 is raised to 1", 160, 90, std::pair{0u, 1u}, 10'000'000},
      {"denominator 0 counts as 1", 160, 90, std::pair{2u, 0u}, 5'000'000},
  };
  // All cases run on one source with no Stop between them, so every start after the first must
  // also replace the size and rate of the one before.
  for (const Case& c : cases) {
    ComPtr<IMFMediaStream> stream = start_and_take_stream(source.get(), video_type(c.width, c.height, c.rate).get());
    ASSERT_TRUE(stream) << c.name;
    // The stream delivers a sample only on request, so this has to come before waiting for one.
    ASSERT_EQ(stream->RequestSample(nullptr), S_OK) << c.name;
    const std::optional<Sample> sample = next_sample(stream.get());
    ASSERT_TRUE(sample) << c.name;
    // NV12 takes one and a half bytes per pixel: 1280 × 720 gives 1,382,400 bytes.
    EXPECT_EQ(sample->bytes.size(), nv12_size(c.width, c.height)) << c.name;
    EXPECT_EQ(sample->duration, c.duration) << c.name;
  }
}

TEST_F(Source, StartRefusesMissingDescriptorsAndSizesBeyondTheSection) {
  EXPECT_EQ(source->Start(nullptr, nullptr, nullptr), E_POINTER);
  // Every number is even, so odd dimensions cannot be the reason for refusal. 3842x2160 is only
  // two pixels wider than 3840x2160, 7680x4320 has four times its pixels, and 0x1080 has a usable
  // height but no picture.
  for (const auto& [width, height] : {std::pair{7680u, 4320u}, std::pair{3842u, 2160u}, std::pair{0u, 1080u}}) {
    ComPtr<IMFMediaType> type = video_type(width, height, std::pair{30u, 1u});
    EXPECT_EQ(source->Start(descriptor_with(source.get(), type.get()).get(), nullptr, nullptr), MF_E_INVALIDMEDIATYPE)
        << width << "x" << height;
  }
  // A type with no frame size at all fails differently from one with a bad size: the error for the
  // missing attribute reaches the caller unchanged.
  ComPtr<IMFMediaType> no_size;
  ASSERT_EQ(MFCreateMediaType(no_size.put()), S_OK);
  EXPECT_EQ(source->Start(descriptor_with(source.get(), no_size.get()).get(), nullptr, nullptr),
            MF_E_ATTRIBUTENOTFOUND);
  // Shows that a refused start leaves no trace: neither a new stream nor a started source was
  // announced.
  EXPECT_EQ(drain_event_types(source.get()), Events{});  // nothing started
}

}  // namespace
}  // namespace veilcaster::camera::test
