// The real text models on text drawn in the test. setup installs them (scripts/fetch-models.sh);
// they are found like in the program, VEILCASTER_MODELS first.

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "text_rendering.hpp"
#include "veilcaster/detect/line_decoding.hpp"
#include "veilcaster/detect/model_files.hpp"
#include "veilcaster/detect/personal_data.hpp"
#include "veilcaster/detect/term.hpp"
#include "veilcaster/detect/text_boxes.hpp"
#include "veilcaster/detect/text_detector.hpp"
#include "veilcaster/detect/text_recognizer.hpp"

namespace veilcaster::detect {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

// The macro comes from the build. The contract tests append a subfolder name to this path and put
// the result in VEILCASTER_MODELS, so the path itself names no model.
const std::filesystem::path test_models = VEILCASTER_TEST_MODELS;

// Guards the tests that need the installed models. A failed assertion in SetUp keeps the test body
// from running, so an absent model shows up as one clear message and not as a load error further
// on.
class RealTextModels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto name : {text_detector_file, text_recognizer_file}) {
      ASSERT_TRUE(find_model(name)) << "the real text model " << name
                                    << " is missing: run scripts/fetch-models.sh, or point VEILCASTER_MODELS at "
                                       "the folder that holds it";
    }
  }
};

// Gives exactly one byte per decoded character, with '?' for anything outside ASCII, so positions
// in the string match positions in `chars`. Two different non-ASCII characters therefore compare
// equal here.
std::string text_of(std::span<const DecodedChar> chars) {
  std::string text;
  for (const auto& c : chars) text += static_cast<char>(c.character < 0x80 ? c.character : U'?');
  return text;
}

// `span.end` is the last character of the span, not one past it, hence the + 1. In "Call 0171
// 2345678" the number runs from 5 to 16, which gives 16 - 5 + 1 = 12 characters.
std::string span_text(std::span<const DecodedChar> chars, const PersonalDataSpan& span) {
  return text_of(chars.subspan(span.start, span.end - span.start + 1));
}

TEST_F(RealTextModels, DetectorFramesEachLineOfText) {
  constexpr int width = 640, height = 352;
  const auto frame = testing::render_frame(width, height, 28,
                                           {{"Private messages stay private", {24, 30}},
                                            {"anna.schmidt@example.com", {40, 130}},
                                            {"Call 0171 2345678", {24, 220}}});
  auto detector = TextDetector::load(width, height);
  ASSERT_TRUE(detector) << detector.error().full();

  auto map = detector->run(image_to_tensor(testing::packed_pixels(frame.image), width, height));
  ASSERT_TRUE(map) << map.error().full();
  // One value per input pixel means box coordinates and drawn bounds share the same scale, so the
  // comparisons below need no conversion.
  ASSERT_THAT(map->values, SizeIs(std::size_t{width} * height));
  // Pixels count from 0.2 and a box is kept from a mean of 0.4, both lower than the values used
  // for the hand-drawn maps in the box tests.
  const auto boxes = extract_text_boxes(map->values, width, height, 0.2F, 0.4F);
  ASSERT_FALSE(boxes.empty());

  for (const auto& line : frame.lines) {
    // The boxes that lie on this line must together span the whole of it.
    float left = static_cast<float>(width), right = 0.0F;
    // `left` starts at the far right and `right` at 0, so a line that no box lies on fails both
    // width checks after the loop instead of passing unnoticed.
    for (const auto& box : boxes) {
      const float middle = (box.top + box.bottom) / 2.0F;
      // A box belongs to the line whose ink contains its vertical middle. The lines are drawn 90
      // pixels or more apart at a font size of 28, so a box cannot be counted for two of them.
      if (middle < static_cast<float>(line.bounds.top()) || middle > static_cast<float>(line.bounds.bottom())) continue;
      left = std::min(left, box.left);
      right = std::max(right, box.right);
      // The height is checked for each box on its own, since a box that is too flat would leave
      // part of the glyphs uncovered even when its neighbours are tall enough. It may fall short
      // by 4 pixels at the top and at the bottom; extra height is accepted.
      EXPECT_LE(box.top, static_cast<float>(line.bounds.top()) + 4.0F) << line.text;
      EXPECT_GE(box.bottom, static_cast<float>(line.bounds.bottom()) - 4.0F) << line.text;
    }
    // Only the union has to reach both ends of the line, so the detector may split a line into
    // words. A gap between two boxes is not noticed here.
    EXPECT_LE(left, static_cast<float>(line.bounds.left()) + 4.0F) << line.text;
    EXPECT_GE(right, static_cast<float>(line.bounds.right()) - 4.0F) << line.text;
  }
  // Nothing is found where nothing was drawn.
  for (const auto& box : boxes) {
    const bool on_a_line = std::any_of(frame.lines.begin(), frame.lines.end(), [&](const testing::DrawnLine& line) {
      const float middle = (box.top + box.bottom) / 2.0F;
      return middle >= static_cast<float>(line.bounds.top()) && middle <= static_cast<float>(line.bounds.bottom());
    });
    EXPECT_TRUE(on_a_line) << "box at " << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
  }
}

TEST_F(RealTextModels, DetectorRefusesATensorOfTheWrongSize) {
  auto detector = TextDetector::load(64, 32);
  ASSERT_TRUE(detector) << detector.error().full();
  // A 64 x 32 input takes 3 x 64 x 32 = 6144 values; this one has 6143. A single missing value
  // must already give an error.
  const auto result = detector->run(std::vector<float>(3 * 64 * 32 - 1, 0.0F));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(), "falsche Eingabegröße");
}

TEST_F(RealTextModels, RecognisedLinesYieldTheirPersonalDataAndWatchedNames) {
  constexpr std::uint32_t width = 640;
  // The order matters: results are picked by index further down. 0 holds the address, 1 the phone
  // number, 2 the watched name, and 3 is the counter-example that must give neither personal data
  // nor the name.
  const std::vector<std::string> texts{"anna.schmidt@example.com", "Call 0171 2345678", "Signed: Kerstin Wagner",
                                       "The weather is fine today"};
  std::vector<float> images;
  for (const auto& text : texts) {
    const auto image = testing::line_image(testing::render_line(text, 32), width);
    // Each image is 3 planes of 48 x 640 values, and the batch is simply one image after the
    // other. All of them need the same width, otherwise every later line would start at the wrong
    // offset.
    images.insert(images.end(), image.begin(), image.end());
  }
  auto recognizer = TextRecognizer::load(texts.size(), width);
  ASSERT_TRUE(recognizer) << recognizer.error().full();
  const auto& vocabulary = *recognizer->vocabulary();
  ASSERT_EQ(vocabulary.class_count(), 6625U);

  auto read = recognizer->recognize(std::move(images));
  ASSERT_TRUE(read) << read.error().full();
  ASSERT_THAT(read->lines, SizeIs(texts.size()));

  std::vector<std::vector<DecodedChar>> decoded;
  for (const auto& line : read->lines) decoded.push_back(greedy_decode(line, vocabulary));

  const auto email_spans = find_personal_data(decoded[0], true, true);
  // This has to be an ASSERT, because the next lines read element 0 and an empty result would be
  // indexed out of range.
  ASSERT_THAT(email_spans, SizeIs(1)) << text_of(decoded[0]);
  EXPECT_EQ(email_spans[0].kind, PersonalDataSpan::email);
  EXPECT_EQ(span_text(decoded[0], email_spans[0]), "anna.schmidt@example.com");

  const auto phone_spans = find_personal_data(decoded[1], true, true);
  ASSERT_THAT(phone_spans, SizeIs(1)) << text_of(decoded[1]);
  EXPECT_EQ(phone_spans[0].kind, PersonalDataSpan::phone);
  EXPECT_EQ(span_text(decoded[1], phone_spans[0]), "0171 2345678");

  // The term is compiled against the recogniser's own vocabulary, so that its class indices mean
  // the same characters as the columns of the probabilities it is scored on.
  const auto name = Term::compile("Kerstin Wagner", vocabulary);
  ASSERT_TRUE(name);
  // Scoring works on the line's probabilities and not on the decoded text, so the name can still
  // be found where the greedy reading has a wrong letter.
  const auto hit = name->score(read->lines[2], vocabulary.class_count(), vocabulary.space_index);
  ASSERT_TRUE(hit);
  EXPECT_GE(hit->score, -2.0F) << text_of(decoded[2]);
  // The hit is given in frames, and the decoded characters carry the frame they were read at. That
  // is what lets the two be compared although they come from separate passes over the same line.
  EXPECT_TRUE(is_whole_word(decoded[2], hit->start_frame, hit->end_frame));

  // A watched name is not personal data in the sense of this search; only the term finds it.
  EXPECT_TRUE(find_personal_data(decoded[2], true, true).empty()) << text_of(decoded[2]);
  EXPECT_TRUE(find_personal_data(decoded[3], true, true).empty()) << text_of(decoded[3]);
  const auto miss = name->score(read->lines[3], vocabulary.class_count(), vocabulary.space_index);
  // A score also comes back for a line without the name. Its presence therefore says nothing about
  // a match; only the comparison with -2 does.
  ASSERT_TRUE(miss);
  EXPECT_LT(miss->score, -2.0F) << text_of(decoded[3]);
}

TEST_F(RealTextModels, RecogniserReturnsOneListPerGivenLine) {
  constexpr std::uint32_t width = 320;
  constexpr std::size_t line_size = 3 * line_height * width;
  auto recognizer = TextRecognizer::load(2, width);
  ASSERT_TRUE(recognizer) << recognizer.error().full();

  // An empty batch is a valid call that gives an empty result, not an error.
  const auto none = recognizer->recognize({});
  ASSERT_TRUE(none) << none.error().full();
  EXPECT_TRUE(none->lines.empty());

  // In the scaling of the line images, 0 is mid grey, so these are two blank lines that fill the
  // batch.
  const auto full = recognizer->recognize(std::vector<float>(2 * line_size, 0.0F));
  ASSERT_TRUE(full) << full.error().full();
  ASSERT_THAT(full->lines, SizeIs(2));
  EXPECT_FALSE(full->lines[0].empty());
  // A line's list is flat, time steps times 6625 classes, so its size must divide evenly. Both
  // lines have the same width and hence the same number of steps.
  EXPECT_EQ(full->lines[0].size() % 6625, 0U);
  EXPECT_EQ(full->lines[0].size(), full->lines[1].size());

  const auto too_many = recognizer->recognize(std::vector<float>(3 * line_size, 0.0F));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().full(), "zu viele Zeilen");
}

// A batch of fewer lines than the recogniser was loaded for reads them as a full batch padded
// with empty lines does, and a run at another width has that width's time steps.
TEST_F(RealTextModels, RecogniserRunsOnlyTheLinesItIsGiven) {
  const std::vector<std::string> texts{"Phone (030) 123-4567", "lena_fischer92@example.org"};
  constexpr std::uint32_t width = 640;
  // Loaded for four lines but given two, so that the padded and the unpadded run really differ in
  // batch size.
  auto recognizer = TextRecognizer::load(4, width);
  ASSERT_TRUE(recognizer) << recognizer.error().full();
  const auto& vocabulary = *recognizer->vocabulary();
  std::vector<float> images;
  for (const auto& text : texts) {
    const auto image = testing::line_image(testing::render_line(text, 28), width);
    images.insert(images.end(), image.begin(), image.end());
  }
  // `images` is passed without a move because the next call needs the same values again.
  const auto padded = recognizer->recognize(images);
  const auto own = recognizer->recognize_at_width(images, width);
  ASSERT_TRUE(padded) << padded.error().full();
  ASSERT_TRUE(own) << own.error().full();
  ASSERT_THAT(own->lines, SizeIs(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Compares the decoded text and not the probabilities, which may differ slightly between batch
    // sizes without changing what is read.
    EXPECT_EQ(text_of(greedy_decode(own->lines[i], vocabulary)), text_of(greedy_decode(padded->lines[i], vocabulary)));
    // Guards against two runs that agree on a wrong reading. Characters 7 to 14 are "030) 123" in
    // the first text and "scher92@" in the second.
    EXPECT_NE(text_of(greedy_decode(own->lines[i], vocabulary)).find(texts[i].substr(7, 8)), std::string::npos);
  }

  const auto narrow = recognizer->recognize_at_width(std::vector<float>(3 * line_height * 320, 0.0F), 320);
  ASSERT_TRUE(narrow) << narrow.error().full();
  ASSERT_THAT(narrow->lines, SizeIs(1));
  // One time step covers 8 columns: 320 / 8 = 40 steps, each with a value per class.
  EXPECT_EQ(narrow->lines[0].size(), 320 / 8 * vocabulary.class_count());
  const auto none = recognizer->recognize_at_width({}, width);
  ASSERT_TRUE(none) << none.error().full();
  EXPECT_TRUE(none->lines.empty());
  // Width 0 must be refused even though values are given, since no number of lines can be derived
  // from it.
  EXPECT_FALSE(recognizer->recognize_at_width(std::vector<float>(3 * line_height * 8), 0));
}

TEST(TextModelContracts, RecogniserWithAnotherClassCountFailsEveryCall) {
  // Must be set before load, which looks the model up through this variable.
  const testing::ScopedEnv models("VEILCASTER_MODELS", (test_models / "wrong-classes").string());
  auto recognizer = TextRecognizer::load(2, 64);
  ASSERT_TRUE(recognizer) << recognizer.error().full();
  // Loading succeeds and the mismatch only shows in a call. The second round checks that the error
  // stays and that a later call does not return lines read with the wrong classes.
  for (int call = 0; call < 2; ++call) {
    const auto result = recognizer->recognize(std::vector<float>(3 * line_height * 64, 0.0F));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), "Wörterbuch passt nicht zum Modell (6624 ≠ 6625)");
  }
}

TEST(TextModelContracts, DetectorWhoseMapIsSmallerThanItsInputIsRefused) {
  const testing::ScopedEnv models("VEILCASTER_MODELS", (test_models / "small-map").string());
  auto detector = TextDetector::load(32, 32);
  ASSERT_TRUE(detector) << detector.error().full();
  // The input has the right size for 32 x 32, so the refusal can only come from the size of the
  // map the model returns.
  const auto result = detector->run(std::vector<float>(3 * 32 * 32, 0.5F));
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().full(), HasSubstr("Unerwartete Modell-Ausgabe"));
}

}  // namespace
}  // namespace veilcaster::detect
