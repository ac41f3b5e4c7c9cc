// How a frame's unread lines are grouped for the recognisers (by width class, widest first,
// each batch holding only lines) and which recogniser reads each batch.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "text/batch_reading.hpp"
#include "text/line_cutting.hpp"
#include "veilcaster/detect/term.hpp"
#include "veilcaster/detect/vocabulary.hpp"

namespace veilcaster::engine {
namespace {

std::vector<TextLine> lines_of_widths(std::initializer_list<std::uint32_t> widths) {
  std::vector<TextLine> lines;
  for (const std::uint32_t w : widths) {
    TextLine line = text_line(0, 0, static_cast<float>(w), 48);
    lines.push_back(line);
  }
  return lines;
}

TEST(ReadBatches, WidestClassFirstAtTheClassWidthWithoutEmptyLines) {
  // Places 0..10 with these read widths; place 10 is already read and left out.
  const auto lines = lines_of_widths({100, 1280, 700, 500, 650, 1200, 90, 1100, 1250, 641, 1280});
  const std::vector<std::size_t> unread{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const auto batches = plan_read_batches(lines, unread);

  struct Expected {
    std::size_t width_class;
    std::uint32_t width;
    std::vector<std::size_t> indices;
  };
  // Four lines of 1280 at most; 641 and more read at 1280, up to 640 at 640, up to 320 at 320.
  const std::vector<Expected> expected{{2, 1280, {1, 2, 4, 5}}, {2, 1280, {7, 8, 9}}, {1, 640, {3}}, {0, 320, {0, 6}}};
  ASSERT_EQ(batches.size(), expected.size());
  for (std::size_t b = 0; b < expected.size(); ++b) {
    EXPECT_EQ(batches[b].width_class, expected[b].width_class) << b;
    EXPECT_EQ(batches[b].width, expected[b].width) << b;
    EXPECT_EQ(batches[b].indices, expected[b].indices) << b;
    for (std::size_t j = 0; j < batches[b].indices.size(); ++j)
      EXPECT_EQ(batches[b].read_widths[j], lines[batches[b].indices[j]].read_width);
    EXPECT_TRUE(batches[b].images.empty());
  }
}

TEST(ReadBatches, ManyShortLinesGoEightToABatchAndNoneGiveNoBatch) {
  std::vector<TextLine> lines(19, text_line(0, 0, 200, 48));
  std::vector<std::size_t> unread(lines.size());
  for (std::size_t i = 0; i < unread.size(); ++i) unread[i] = i;
  const auto batches = plan_read_batches(lines, unread);
  ASSERT_EQ(batches.size(), 3U);
  EXPECT_EQ(batches[0].indices.size(), 8U);
  EXPECT_EQ(batches[1].indices.size(), 8U);
  EXPECT_EQ(batches[2].indices, (std::vector<std::size_t>{16, 17, 18}));  // equal widths keep their order

  EXPECT_TRUE(plan_read_batches(lines, {}).empty());
}

// A frame after a settings change: every line unread, batches of all three classes, more of
// them than there are recognisers.
std::vector<ReadBatch> batches_of_every_class() {
  std::vector<std::uint32_t> widths;
  for (int i = 0; i < 9; ++i) widths.insert(widths.end(), {1000, 500, 200});
  std::vector<TextLine> lines;
  for (const std::uint32_t w : widths) lines.push_back(text_line(0, 0, static_cast<float>(w), 48));
  std::vector<std::size_t> unread(lines.size());
  for (std::size_t i = 0; i < unread.size(); ++i) unread[i] = i;
  return plan_read_batches(lines, unread);
}

struct RecognizerCall {
  std::size_t recognizer;
  std::uint32_t width;
  std::size_t lines;
};

// Stands in for the recognisers: notes who read what, takes a moment as a real read does (so
// that a free recogniser would reach for another's batch), and gives each line one time step.
class RecordingRecognizers {
 public:
  core::Result<detect::RecognizedLines> operator()(std::size_t recognizer, const ReadBatch& batch) {
    {
      std::lock_guard held(lock_);
      calls_.push_back({recognizer, batch.width, batch.indices.size()});
      if (fail_width_ == batch.width) return core::fail("Inferenz: kaputt");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::size_t classes = vocabulary_->class_count();
    return detect::split_into_lines(std::vector<float>(batch.indices.size() * classes, 0.0F), classes,
                                    batch.indices.size());
  }
  void fail_at(std::uint32_t width) { fail_width_ = width; }
  const std::vector<RecognizerCall>& calls() const { return calls_; }
  SpotRules rules() const { return SpotRules{{}, false, false, vocabulary_.get()}; }

 private:
  std::shared_ptr<const detect::Vocabulary> vocabulary_ = std::make_shared<const detect::Vocabulary>(
      detect::Vocabulary::from_dictionary(detect::recognizer_dictionary()));
  std::mutex lock_;
  std::vector<RecognizerCall> calls_;
  std::uint32_t fail_width_ = 0;
};

TEST(ReadBatches, EachRecognizerReadsOnlyTheBatchesOfItsOwnClass) {
  const auto batches = batches_of_every_class();
  RecordingRecognizers recognizers;
  const auto results = read_batches_with(kRecognizerClasses.size(), std::ref(recognizers), recognizers.rules(),
                                         batches);

  ASSERT_EQ(recognizers.calls().size(), batches.size());
  for (const auto& call : recognizers.calls()) {
    EXPECT_EQ(call.width, kRecognizerClasses[call.recognizer].line_width) << "recogniser " << call.recognizer;
    EXPECT_LE(call.lines, kRecognizerClasses[call.recognizer].batch_size);
  }
  ASSERT_EQ(results.size(), batches.size());
  for (std::size_t b = 0; b < batches.size(); ++b) {
    ASSERT_TRUE(results[b]) << b;
    EXPECT_EQ(results[b]->size(), batches[b].indices.size()) << b;
  }
}

TEST(ReadBatches, AFailedBatchFailsAloneAndNoRecognizerFailsEveryBatch) {
  const auto batches = batches_of_every_class();
  RecordingRecognizers recognizers;
  recognizers.fail_at(640);
  const auto results = read_batches_with(kRecognizerClasses.size(), std::ref(recognizers), recognizers.rules(),
                                         batches);
  ASSERT_EQ(results.size(), batches.size());
  for (std::size_t b = 0; b < batches.size(); ++b) {
    EXPECT_EQ(static_cast<bool>(results[b]), batches[b].width != 640) << b;
    if (!results[b]) {
      EXPECT_EQ(results[b].error().message(), "Inferenz: kaputt");
    }
  }

  const auto none = read_batches_with(0, std::ref(recognizers), recognizers.rules(), batches);
  ASSERT_EQ(none.size(), batches.size());
  for (const auto& result : none) EXPECT_FALSE(result);
}

// Each line is searched in its own part of its batch's output: the lines share one list, and a
// line that looked at its neighbour's part would find the neighbour's words.
TEST(ReadBatches, EachLineIsSearchedInItsOwnPartOfTheBatchOutput) {
  const auto vocabulary = std::make_shared<const detect::Vocabulary>(
      detect::Vocabulary::from_dictionary(detect::recognizer_dictionary()));
  const std::string word = "zebrafisch";
  const auto term = detect::Term::compile(word, *vocabulary);
  ASSERT_TRUE(term);
  const std::vector<detect::Term> terms{*term};
  const SpotRules rules{terms, false, false, vocabulary.get()};

  const auto lines = lines_of_widths({100, 120, 110, 90});
  const std::vector<std::size_t> unread{0, 1, 2, 3};
  const auto batches = plan_read_batches(lines, unread);
  ASSERT_EQ(batches.size(), 1U);

  constexpr std::size_t steps = 16;
  const std::size_t classes = vocabulary->class_count();
  // Every step blank, except that the line at place `holder` spells the word from step 2 on.
  const auto read = [&](std::size_t holder) {
    return [&, holder](std::size_t, const ReadBatch& batch) -> core::Result<detect::RecognizedLines> {
      std::vector<float> values(batch.indices.size() * steps * classes, 0.0F);
      for (std::size_t j = 0; j < batch.indices.size(); ++j) {
        float* line = values.data() + j * steps * classes;
        for (std::size_t t = 0; t < steps; ++t) {
          const std::size_t letter = t - 2;
          const bool spelled = batch.indices[j] == holder && t >= 2 && letter < word.size();
          const auto index = spelled ? vocabulary->classes_of(std::string(1, word[letter])).front() : 0;
          line[t * classes + index] = 1.0F;
        }
      }
      return detect::split_into_lines(std::move(values), steps * classes, batch.indices.size());
    };
  };
  for (const std::size_t holder : {0U, 2U, 3U}) {
    const auto results = read_batches_with(1, read(holder), rules, batches);
    ASSERT_EQ(results.size(), 1U);
    ASSERT_TRUE(results[0]);
    ASSERT_EQ(results[0]->size(), 4U);
    for (const auto& [index, hits] : *results[0]) EXPECT_EQ(hits.empty(), index != holder) << holder << " " << index;
  }
}

}  // namespace
}  // namespace veilcaster::engine
