// The converted scene classifier (scripts/fetch-models.sh) against the model it was converted
// from, run by TensorFlow.js in node (scripts/lib/scene_reference.js), on the same pictures:
// test-pattern frames, drawn text screens and photographs. The set-up installs the reference
// (TensorFlow.js, the packaged model, the photographs) under VEILCASTER_SCENE_REFERENCE. It
// lives with the engine's tests because it draws the capture library's test pattern.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>
#include <unistd.h>

#include <QImage>

#include "text_screens.hpp"
#include "veilcaster/detect/model_files.hpp"
#include "veilcaster/detect/scene_model.hpp"
#include "veilcaster/media/pattern.hpp"

namespace veilcaster::detect {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path reference = VEILCASTER_SCENE_REFERENCE;
const fs::path reference_script = fs::path(VEILCASTER_SOURCE_DIR) / "scripts" / "lib" / "scene_reference.js";
constexpr std::size_t classes = 5;  // Drawing, Hentai, Neutral, Porn, Sexy
// Absolute difference allowed per probability, used both for the five classes and for the explicit
// sum.
constexpr float tolerance = 1e-4F;

struct Picture {
  std::string what;
  std::vector<float> planar;  // 3 x 224 x 224, 0 to 1
};

// The picture scaled to the crop size, as planar RGB in 0 to 1.
std::vector<float> planar_crop(const QImage& image) {
  const auto edge = static_cast<int>(scene_crop_edge);
  // The aspect ratio is ignored, so a 1280 x 720 frame is squeezed into the square. That does not
  // disturb the comparison, because both models get the same squeezed values.
  const QImage scaled =
      image.convertToFormat(QImage::Format_RGB888).scaled(edge, edge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  std::vector<float> values(scene_crop_values);
  const std::size_t plane = scene_crop_edge * scene_crop_edge;
  for (int y = 0; y < edge; ++y) {
    // QImage can pad its rows, so each row is addressed through its own scan line instead of one
    // running offset.
    const uchar* row = scaled.constScanLine(y);
    for (int x = 0; x < edge; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * scene_crop_edge + static_cast<std::size_t>(x);
      // Turns interleaved RGB into three consecutive planes: blue (c = 2) of pixel x = 1, y = 0
      // goes to 2 * 50176 + 1 = 100353.
      for (std::size_t c = 0; c < 3; ++c) values[c * plane + at] = static_cast<float>(row[x * 3 + c]) / 255.0F;
    }
  }
  return values;
}

// Few pictures: TensorFlow.js on the CPU in plain JavaScript is slow, most of all on a busy machine.
std::vector<Picture> pictures() {
  std::vector<Picture> all;
  const media::PatternPainter painter(1280, 720);
  for (const auto at : {0ms, 3100ms}) {
    auto rgba = painter.draw(at);
    // The image only wraps the buffer of rgba without copying it, so rgba has to stay alive while
    // frame is in use.
    const QImage frame(rgba.data(), 1280, 720, QImage::Format_RGBA8888);
    all.push_back({"test pattern at " + std::to_string(at.count()) + " ms", planar_crop(frame)});
    // The full-height square from the middle: (1280 - 720) / 2 = 280 pixels are left off on either
    // side.
    if (at == 0ms) all.push_back({"centre of the test pattern", planar_crop(frame.copy(280, 0, 720, 720))});
  }
  for (const int variant : {0, 5}) {
    all.push_back({"text screen " + std::to_string(variant), planar_crop(testing::draw_screen(variant).image)});
  }
  // The directory order is unspecified, which is harmless because both models are fed from the one
  // vector built here and results are matched by index.
  for (const auto& entry : fs::directory_iterator(reference / "photos")) {
    const QImage photo(QString::fromStdString(entry.path().string()));
    // Files that Qt cannot read as a picture are passed over; the test's minimum count catches it
    // if too few remain.
    if (photo.isNull()) continue;
    all.push_back({"photograph " + entry.path().filename().string(), planar_crop(photo)});
  }
  const QImage first(QString::fromStdString((reference / "photos" / "chelsea.png").string()));
  if (!first.isNull()) {
    // A centred square with half the shorter side: a 400 x 300 photograph would give 150 x 150
    // pixels at (125, 75).
    const int side = std::min(first.width(), first.height()) / 2;
    all.push_back({"middle of chelsea.png",
                   planar_crop(first.copy((first.width() - side) / 2, (first.height() - side) / 2, side, side))});
  }
  return all;
}

// Joins the crops without separators, so picture i starts at value i * 150528 (3 x 224 x 224). The
// reference script's input and the session's batch both use this layout.
std::vector<float> concatenated(const std::vector<Picture>& all) {
  std::vector<float> values;
  for (const auto& picture : all) values.insert(values.end(), picture.planar.begin(), picture.planar.end());
  return values;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The packaged model's class probabilities per picture, from TensorFlow.js in node.
std::vector<std::array<float, classes>> reference_probabilities(const std::vector<float>& crops) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files.
  const fs::path folder = fs::temp_directory_path() / ("scene-reference-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    // The stream lives in its own block so that it is flushed and closed before node opens the
    // file.
    std::ofstream out(folder / "crops.f32", std::ios::binary);
    // Raw 32-bit floats in the machine's byte order, with no header or picture count.
    out.write(reinterpret_cast<const char*>(crops.data()), static_cast<std::streamsize>(crops.size() * sizeof(float)));
  }
  const std::string command = "node " + quoted(reference_script) + " " + quoted(reference / "tf.min.js") + " " +
                              quoted(reference / "model") + " " + quoted(folder / "crops.f32") + " " +
                              quoted(folder / "probabilities.txt") + " 2>" + quoted(folder / "log.txt");
  const int status = std::system(command.c_str());
  std::ifstream log(folder / "log.txt");
  std::stringstream log_text;
  log_text << log.rdbuf();
  // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
  // value. After a failure the folder is still removed, and the caller's row count check stops the
  // test if rows are missing.
  EXPECT_EQ(status, 0) << command << "\n" << log_text.str();

  std::vector<std::array<float, classes>> rows;
  std::ifstream in(folder / "probabilities.txt");
  // Reads five numbers per picture and stops at the first incomplete row, so cut-off output shows
  // up as too few rows.
  for (std::array<float, classes> row{}; in >> row[0] >> row[1] >> row[2] >> row[3] >> row[4];) rows.push_back(row);
  fs::remove_all(folder);
  return rows;
}

class ConvertedSceneModel : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests may dereference model
  // without checking it again.
  void SetUp() override {
    model = find_model(scene_model_file);
    ASSERT_TRUE(model) << "the scene classifier is missing: run scripts/fetch-models.sh, or point "
                          "VEILCASTER_MODELS at the folder that holds it";
    for (const auto& needed : {reference / "tf.min.js", reference / "model" / "model.min.js", reference / "photos"}) {
      ASSERT_TRUE(fs::exists(needed)) << needed << " is missing: run scripts/setup.sh";
    }
  }
  std::optional<fs::path> model;
};

TEST_F(ConvertedSceneModel, GivesThePackagedModelsClassProbabilitiesAndTheirExplicitSum) {
  const auto all = pictures();
  // Six pictures do not come straight from the photo folder's listing: two pattern frames, one
  // pattern centre, two text screens and the middle of chelsea.png. Nine therefore means at least
  // three readable photographs.
  ASSERT_GE(all.size(), 9u) << "fewer pictures than drawn and shipped";
  const auto expected = reference_probabilities(concatenated(all));
  // Fatal, because the loops below index expected with the picture number.
  ASSERT_EQ(expected.size(), all.size());

  // The five probabilities, output 1, read with a plain session on the whole set as one batch.
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "scene-conversion-test");
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(2);
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");  // a spinning pool crawls on a busy machine
  Ort::Session session(env, model->c_str(), options);
  auto crops = concatenated(all);
  // The plain session takes values from -1 to 1, so 0 becomes -1, 0.5 becomes 0 and 1 stays 1.
  // Only this copy is changed: the reference script and SceneModel are both given the 0 to 1
  // values.
  for (float& v : crops) v = 2.0F * v - 1.0F;
  const std::array<std::int64_t, 4> shape{static_cast<std::int64_t>(all.size()), 3, 224, 224};
  const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  // The tensor refers to the memory of crops rather than copying it, so crops must not be resized
  // or destroyed before Run has finished.
  auto input = Ort::Value::CreateTensor<float>(memory, crops.data(), crops.size(), shape.data(), shape.size());
  const char* input_names[] = {"pixel_values"};
  const char* output_names[] = {"scene_logits", "class_probabilities"};
  auto outputs = session.Run(Ort::RunOptions{nullptr}, input_names, &input, 1, output_names, 2);
  const float* probabilities = outputs[1].GetTensorData<float>();
  // Checked before the pointer is indexed; the pointer itself stays valid only as long as outputs
  // does.
  ASSERT_EQ(outputs[1].GetTensorTypeAndShapeInfo().GetElementCount(), all.size() * classes);

  float largest_difference = 0;
  std::array<float, classes> largest_per_class{};
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t k = 0; k < classes; ++k) {
      const float difference = std::abs(probabilities[i * classes + k] - expected[i][k]);
      largest_difference = std::max(largest_difference, difference);
      // Tracks the reference's values, not the converted model's, so the checks after the loop
      // judge the choice of pictures.
      largest_per_class[k] = std::max(largest_per_class[k], expected[i][k]);
      EXPECT_NEAR(probabilities[i * classes + k], expected[i][k], tolerance) << all[i].what << ", class " << k;
    }
  }
  RecordProperty("largest_difference", std::to_string(largest_difference));
  // Pictures that the package's model itself tells apart: the comparison is not one of
  // near-constant outputs.
  EXPECT_GT(largest_per_class[0], 0.3F) << "no picture reads as a drawing";
  EXPECT_GT(largest_per_class[2], 0.3F) << "no picture reads as neutral";

  // What the program reads: output 0 through SceneModel, in batches of 5, is Hentai + Porn.
  auto scene = SceneModel::load(5);
  ASSERT_TRUE(scene) << scene.error().full();
  // The last batch may be shorter: nine pictures are scored as 0 to 4 and then 5 to 8.
  for (std::size_t first = 0; first < all.size(); first += 5) {
    std::vector<float> batch;
    for (std::size_t i = first; i < std::min(all.size(), first + 5); ++i) {
      batch.insert(batch.end(), all[i].planar.begin(), all[i].planar.end());
    }
    const auto scores = scene->classify(std::move(batch));
    ASSERT_TRUE(scores) << scores.error().full();
    // Scores count from 0 within each batch, so first + i leads back to the picture and its
    // reference row.
    for (std::size_t i = 0; i < scores->probabilities.size(); ++i) {
      const auto& p = expected[first + i];
      EXPECT_NEAR(scores->probabilities[i], p[1] + p[3], tolerance) << all[first + i].what;
    }
  }
}

// Inspects the model's declared interface without running it, so a renamed or reordered input or
// output is found apart from any numeric difference.
TEST_F(ConvertedSceneModel, HasTheInputAndOutputsTheProgramUses) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "scene-conversion-test");
  Ort::Session session(env, model->c_str(), Ort::SessionOptions{});
  Ort::AllocatorWithDefaultOptions allocator;
  ASSERT_EQ(session.GetInputCount(), 1u);
  // Kept in a variable because the tensor info taken from it is only a view, and the dimension
  // names read below point into it as well.
  const auto input_type = session.GetInputTypeInfo(0);
  const auto input = input_type.GetTensorTypeAndShapeInfo();
  std::vector<const char*> names(4);
  // Has to come before the names are read, since the array has room for exactly four.
  ASSERT_EQ(input.GetDimensionsCount(), 4u);
  input.GetSymbolicDimensions(names.data(), names.size());
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.end()),
              ::testing::ElementsAre("batch_size", "num_channels", "height", "width"));
  EXPECT_EQ(input.GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  EXPECT_STREQ(session.GetOutputNameAllocated(0, allocator).get(), "scene_logits");
  const auto output_type = session.GetOutputTypeInfo(0);
  // ONNX Runtime reports a dimension without a fixed size as -1: here the batch is free, with two
  // logits for each picture.
  EXPECT_THAT(output_type.GetTensorTypeAndShapeInfo().GetShape(), ::testing::ElementsAre(-1, 2));
}

}  // namespace
}  // namespace veilcaster::detect
