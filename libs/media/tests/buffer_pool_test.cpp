// Frames built over a buffer pool: buffers come back only from released frames, and the pool
// hands out only buffers that fit.
#include "veilcaster/media/buffer_pool.hpp"

#include <gtest/gtest.h>

#include "veilcaster/media/frame.hpp"

namespace veilcaster::media {
namespace {

// Fills the whole buffer, since one that comes back from the pool may still carry an earlier
// frame's bytes.
std::vector<std::uint8_t> filled(const std::shared_ptr<BufferPool>& pool, std::size_t bytes, std::uint8_t value) {
  std::vector<std::uint8_t> buffer = pool->take(bytes);
  std::fill(buffer.begin(), buffer.end(), value);
  return buffer;
}

TEST(BufferPool, AHeldFrameKeepsItsBytesWhileReleasedFramesAreReused) {
  const auto pool = BufferPool::create();
  // A 4 × 2 RGBA picture takes 4 × 2 × 4 = 32 bytes. This frame lives to the end of the test, so
  // its buffer must not reach the pool meanwhile.
  const FramePtr held = *Frame::rgba(4, 2, filled(pool, 32, 7), pool);
  const std::uint8_t* held_storage = held->data().data();

  const std::uint8_t* previous = nullptr;
  // Each round's frame dies at the closing brace and gives its buffer back, so the next take(32)
  // finds exactly that one. The saved pointer is only compared, never read through.
  for (std::uint8_t round = 0; round < 8; ++round) {
    FramePtr later = *Frame::rgba(4, 2, filled(pool, 32, round), pool);
    EXPECT_NE(later->data().data(), held_storage);
    if (previous) {
      EXPECT_EQ(later->data().data(), previous) << "the frame released last is reused";
    }
    previous = later->data().data();
  }
  for (const std::uint8_t byte : held->data()) ASSERT_EQ(byte, 7);
}

TEST(BufferPool, OutputFrameGivesBackItsBytesAndItsPreview) {
  const auto pool = BufferPool::create();
  // NV12 at 4 × 2 needs 8 luma and 4 chroma bytes, 12 in all; the 2 × 1 RGBA preview needs 8. Both
  // buffers are out, so the free count goes from 0 to 2 when the frame dies.
  FramePtr frame = *Frame::nv12(4, 2, pool->take(12), PreviewImage{pool->take(8), 2, 1}, pool);
  EXPECT_EQ(pool->free_count(), 0U);
  frame.reset();
  EXPECT_EQ(pool->free_count(), 2U);
}

TEST(BufferPool, FramesOutliveTheirPoolAndFailedChecksReturnNothing) {
  auto pool = BufferPool::create();
  FramePtr frame = *Frame::rgba(1, 1, filled(pool, 4, 9), pool);
  // One RGBA pixel is 4 bytes, so 5 are refused. The count of 0 below shows that the refused
  // buffer did not go back to the pool.
  EXPECT_FALSE(Frame::rgba(1, 1, pool->take(5), pool).has_value());
  EXPECT_EQ(pool->free_count(), 0U);
  pool.reset();
  EXPECT_EQ(frame->data()[0], 9);
  frame.reset();  // the pool is gone: the bytes are simply freed
}

TEST(BufferPool, HandsOutOnlyBuffersThatFitWithoutWastingMoreThanTheirSize) {
  struct Case {
    std::size_t free_capacity;
    std::size_t wanted;
    bool reused;
  };
  // A free buffer serves a request if it is large enough and at most twice the wanted size: 100 ≤
  // 2 × 50 is reused, 100 > 2 × 49 is not, and 101 does not fit.
  const Case cases[] = {{100, 100, true}, {100, 60, true}, {100, 50, true}, {100, 49, false}, {100, 101, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.free_capacity << " for " << c.wanted);
    const auto pool = BufferPool::create();
    std::vector<std::uint8_t> buffer(c.free_capacity);
    // Moving a vector keeps its storage, so the address tells whether take returned this same
    // buffer.
    const std::uint8_t* storage = buffer.data();
    pool->give_back(std::move(buffer));
    const std::vector<std::uint8_t> taken = pool->take(c.wanted);
    EXPECT_EQ(taken.size(), c.wanted);
    EXPECT_EQ(taken.data() == storage, c.reused);
  }
}

TEST(BufferPool, KeepsOnlyTheNewestFreeBuffers) {
  // With a limit of 2, the third buffer given back pushes out the first. The takes then run newest
  // first: storage[2], then storage[1].
  const auto pool = BufferPool::create(2);
  std::vector<const std::uint8_t*> storage;
  for (int i = 0; i < 3; ++i) {
    std::vector<std::uint8_t> buffer(16);
    storage.push_back(buffer.data());
    pool->give_back(std::move(buffer));
  }
  EXPECT_EQ(pool->free_count(), 2U);
  const auto a = pool->take(16);
  const auto b = pool->take(16);
  EXPECT_EQ(a.data(), storage[2]);
  EXPECT_EQ(b.data(), storage[1]);
}

}  // namespace
}  // namespace veilcaster::media
