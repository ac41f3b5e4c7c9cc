// The media stream: sample requests, their tokens and pacing, and the stream state.

#include <gtest/gtest.h>

#include <mferror.h>

#include <algorithm>

#include "camera_host.hpp"
#include "com/missing_interfaces.hpp"
#include "veilcaster/camera/nv12.hpp"

namespace veilcaster::camera::test {
namespace {

ComPtr<IMFMediaType> full_hd_30() { return video_type(1920, 1080, std::pair{30u, 1u}); }

TEST(Stream, SamplesCarryTheRequestsTokenOrNone) {
  RunningCamera camera(full_hd_30().get());
  ComPtr<IMFAttributes> token;
  ASSERT_EQ(MFCreateAttributes(token.put(), 1), S_OK);
  ASSERT_EQ(camera.stream->RequestSample(token.get()), S_OK);
  ASSERT_EQ(camera.stream->RequestSample(nullptr), S_OK);

  const std::optional<Sample> with_token = next_sample(camera.stream.get());
  ASSERT_TRUE(with_token);
  EXPECT_EQ(with_token->token.get(), identity_of(token.get()).get());
  EXPECT_EQ(with_token->bytes.size(), nv12_size(1920, 1080));
  const std::optional<Sample> without = next_sample(camera.stream.get());
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->token);
}

TEST(Stream, QueuedRequestsAreAnsweredOneFramePeriodApart) {
  RunningCamera camera(video_type(320, 180, std::pair{30u, 1u}).get());
  constexpr int kRequests = 10;
  for (int i = 0; i < kRequests; ++i) ASSERT_EQ(camera.stream->RequestSample(nullptr), S_OK);
  std::vector<LONGLONG> times;
  for (int i = 0; i < kRequests; ++i) {
    const std::optional<Sample> sample = next_sample(camera.stream.get());
    ASSERT_TRUE(sample) << i;
    EXPECT_EQ(sample->duration, 333'333);
    times.push_back(sample->time);
  }
  // The deadlines are exactly one period apart; the sample time is taken a little later, when
  // the sample has been built, so single gaps jitter by the build time but never halve, and the
  // whole run spans nine periods.
  for (int i = 1; i < kRequests; ++i) EXPECT_GE(times[i] - times[i - 1], 333'333 / 2) << i;
  EXPECT_GE(times.back() - times.front(), 9 * 333'333 - 20'000);
}

TEST(Stream, StreamStateGatesRequestsWithoutTouchingTheThread) {
  RunningCamera camera(video_type(320, 180, std::pair{60u, 1u}).get());
  ComPtr<IMFMediaStream2> stream;
  ASSERT_EQ(camera.stream.query(stream), S_OK);
  MF_STREAM_STATE state{};
  ASSERT_EQ(stream->GetStreamState(&state), S_OK);
  EXPECT_EQ(state, MF_STREAM_STATE_RUNNING);

  EXPECT_EQ(stream->SetStreamState(MF_STREAM_STATE_STOPPED), S_OK);
  EXPECT_EQ(stream->RequestSample(nullptr), MF_E_INVALIDREQUEST);
  EXPECT_EQ(stream->SetStreamState(MF_STREAM_STATE_RUNNING), S_OK);
  ASSERT_EQ(stream->RequestSample(nullptr), S_OK);
  EXPECT_TRUE(next_sample(stream.get()));  // the same thread still serves

  EXPECT_EQ(stream->SetStreamState(MF_STREAM_STATE_PAUSED), E_NOTIMPL);
  ASSERT_EQ(stream->GetStreamState(&state), S_OK);
  EXPECT_EQ(state, MF_STREAM_STATE_RUNNING);

  EXPECT_EQ(stream->SetStreamState(static_cast<MF_STREAM_STATE>(5)), S_OK);
  ASSERT_EQ(stream->GetStreamState(&state), S_OK);
  EXPECT_EQ(state, 5);
  EXPECT_EQ(stream->RequestSample(nullptr), MF_E_INVALIDREQUEST);
}

TEST(Stream, ARestartServesTheNewSizeAndAStopRefusesRequests) {
  RunningCamera camera(video_type(320, 180, std::pair{60u, 1u}).get());
  ASSERT_EQ(camera.stream->RequestSample(nullptr), S_OK);  // for the old thread
  ComPtr<IMFMediaType> larger = video_type(640, 360, std::pair{60u, 1u});
  ASSERT_EQ(camera.source->Start(descriptor_with(camera.source.get(), larger.get()).get(), nullptr, nullptr), S_OK);
  ASSERT_EQ(camera.stream->RequestSample(nullptr), S_OK);  // for the new one

  std::vector<std::size_t> sizes;
  bool restarted = false;
  bool new_size_before_restart = false;
  while (ComPtr<IMFMediaEvent> event = next_event(camera.stream.get(), std::chrono::milliseconds(500))) {
    if (type_of(event.get()) == MEStreamStarted) restarted = true;
    if (const std::optional<Sample> sample = sample_of(event.get())) {
      sizes.push_back(sample->bytes.size());
      if (!restarted && sample->bytes.size() == nv12_size(640, 360)) new_size_before_restart = true;
    }
  }
  EXPECT_TRUE(restarted);
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{nv12_size(320, 180), nv12_size(640, 360)}));
  EXPECT_FALSE(new_size_before_restart);  // the old thread's sample may come late, the new one never early

  ASSERT_EQ(camera.source->Stop(), S_OK);
  EXPECT_EQ(camera.stream->RequestSample(nullptr), MF_E_INVALIDREQUEST);
}

}  // namespace
}  // namespace veilcaster::camera::test
