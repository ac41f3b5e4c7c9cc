/*
 * Checks the conversion of four-byte pixels into a float tensor of three planes, one after
 * another. The first test fixes plane order and scaling against values worked out by hand from
 * ramp(); the thread test and the reuse cases then compare one conversion with another, so they
 * lean on it. Two ways in are used: image_to_tensor(), which returns a tensor or refills a kept
 * one, and convert_pixels(), which takes the worker count and the thread starter as arguments, so
 * a test can count or refuse threads.
 */
#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tensor_conversion.hpp"
#include "veilcaster/detect/text_boxes.hpp"

namespace veilcaster::detect {
namespace {

float normalised(std::uint8_t v, float mean, float deviation) {
  return (static_cast<float>(v) / 255.0F - mean) / deviation;
}

// Pixels in the compositor's byte order R, G, B, 0; pixel i has R = i, G = 100 + i, B = 200 + i.
std::vector<std::uint8_t> ramp(std::size_t count) {
  std::vector<std::uint8_t> pixels;
  for (std::size_t i = 0; i < count; ++i) {
    pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i),
                                 static_cast<std::uint8_t>(200 + i), 0});
  }
  return pixels;
}

TEST(ImageToTensor, PlanesAreBlueGreenRedNormalised) {
  const auto tensor = image_to_tensor(ramp(6), 3, 2);
  ASSERT_EQ(tensor.size(), 18U);
  // With six pixels the planes begin at 0, 6 and 12: pixel 4 has its blue 204 at index 4, green
  // 104 at 10 and red 4 at 16.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(tensor[i], normalised(static_cast<std::uint8_t>(200 + i), 0.485F, 0.229F)) << i;
    EXPECT_FLOAT_EQ(tensor[6 + i], normalised(static_cast<std::uint8_t>(100 + i), 0.456F, 0.224F)) << i;
    EXPECT_FLOAT_EQ(tensor[12 + i], normalised(static_cast<std::uint8_t>(i), 0.406F, 0.225F)) << i;
  }
}

TEST(ImageToTensor, MissingPixelsStayZero) {
  // Two whole pixels and half of a third for a 2 x 2 image.
  auto pixels = ramp(3);
  pixels.resize(10);
  const auto tensor = image_to_tensor(pixels, 2, 2);
  ASSERT_EQ(tensor.size(), 12U);
  // The half pixel still has its R and G bytes, yet index 2 is zero in all three planes. Zero
  // differs from a converted black byte, which would be about -2.12 in the first plane.
  for (std::size_t plane = 0; plane < 3; ++plane) {
    EXPECT_NE(tensor[plane * 4 + 1], 0.0F);
    EXPECT_EQ(tensor[plane * 4 + 2], 0.0F);
    EXPECT_EQ(tensor[plane * 4 + 3], 0.0F);
  }
  EXPECT_THAT(image_to_tensor({}, 2, 1), ::testing::Each(0.0F));
}

TEST(ImageToTensor, AKeptTensorIsWhollyReplaced) {
  // The text thread converts into the last frame's tensor: nothing of it may show through, in
  // particular where the new pixels end early.
  auto short_pixels = ramp(3);
  short_pixels.resize(10);
  const struct {
    const char* name;
    std::vector<std::uint8_t> pixels;
    std::size_t kept_size;
  } cases[] = {{"same size", ramp(4), 12},
               {"pixels missing", short_pixels, 12},
               {"larger before", ramp(4), 30},
               {"smaller before", ramp(4), 3}};
  for (const auto& c : cases) {
    // 7 lies above anything a byte converts to (at most about 2.64), so a leftover value cannot
    // pass for a result.
    std::vector<float> tensor(c.kept_size, 7.0F);
    image_to_tensor(c.pixels, 2, 2, tensor);
    EXPECT_EQ(tensor, image_to_tensor(c.pixels, 2, 2)) << c.name;
  }

  std::vector<float> tensor;
  image_to_tensor(ramp(4), 2, 2, tensor);
  const float* room = tensor.data();
  image_to_tensor(ramp(4), 2, 2, tensor);
  EXPECT_EQ(tensor.data(), room) << "the room is taken again, not a new list";
}

TEST(ImageToTensor, WorkersFollowTheProcessorCount) {
  EXPECT_EQ(conversion_worker_count(0), 1U);
  // One worker is the floor, even for zero processors, and 16 processors get no more than 4.
  EXPECT_EQ(conversion_worker_count(1), 1U);
  EXPECT_EQ(conversion_worker_count(2), 2U);
  EXPECT_EQ(conversion_worker_count(16), 4U);
}

TEST(ImageToTensor, ChunksWhoseThreadCannotStartAreConvertedOnTheCaller) {
  const auto pixels = ramp(10);
  const auto convert = [&](std::size_t workers, const ThreadStarter& start) {
    std::vector<float> tensor;
    convert_pixels(pixels, 5, 2, workers, start, tensor);
    return tensor;
  };
  const auto reference = convert(1, start_system_thread);

  std::atomic<int> started{0};
  const ThreadStarter counting = [&](std::function<void()> work) {
    ++started;
    return start_system_thread(std::move(work));
  };
  // 10 pixels over 4 workers: chunks of 3, so four threads.
  EXPECT_EQ(convert(4, counting), reference);
  EXPECT_EQ(started.load(), 4);

  int refused = 0;
  // The starter drops the work it was handed, so the result can match only if the caller converts
  // those chunks itself. Four refusals show that the first one does not end the attempts for the
  // rest.
  const ThreadStarter refusing = [&](std::function<void()>) -> std::optional<std::jthread> {
    ++refused;
    return std::nullopt;
  };
  EXPECT_EQ(convert(4, refusing), reference);
  EXPECT_EQ(refused, 4);
}

}  // namespace
}  // namespace veilcaster::detect
