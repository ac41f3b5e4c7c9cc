/*
 * Follows a picked picture from the file prompt to the settings: the view asks the prompt, the
 * file is decoded and copied into the program's folder, and the copy becomes the censor image and
 * is saved. Tests with a ready prompt get their answer at once and then process events until the
 * view shows the outcome, because the import can finish after pick_censor_image has returned. The
 * prompt, the program folder and the clock are replaced, which makes the names of the copies
 * predictable. The last tests call the copying and replacing functions directly.
 */
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <QWindow>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "actions/censor_image_import.hpp"
#include "actions/file_prompt.hpp"
#include "veilcaster/core/language.hpp"
#include "veilcaster/core/log.hpp"
#include "view_fixture.hpp"

namespace veilcaster::actions {
namespace {

using namespace veilcaster::view::fakes;
namespace fs = std::filesystem;

// The view's clock is fixed to this value in seconds, and the copies carry it in their name, as in
// censor-image-1700000000.png.
constexpr std::uint64_t kNow = 1'700'000'000;

std::string read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

void write_picture(const fs::path& path, bool jpeg) {
  // 4 x 3 pixels of 3 bytes make 36 bytes; the 12 passed to the PNG writer is the length of one
  // row, 4 x 3.
  const unsigned char rgb[4 * 3 * 3] = {255, 0, 0,   0, 255, 0, 0,   0, 255, 9, 9,   9, 255, 0, 0,   0, 255, 0,
                                        0,   0, 255, 9, 9,   9, 255, 0, 0,   0, 255, 0, 0,   0, 255, 9, 9,   9};
  const int ok = jpeg ? stbi_write_jpg(path.c_str(), 4, 3, 3, rgb, 90) : stbi_write_png(path.c_str(), 4, 3, 3, rgb, 12);
  // A fatal assertion leaves just this helper; the calling test records the failure and goes on.
  ASSERT_NE(ok, 0);
}

std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ignored;
  // With the error code a missing folder gives an empty listing instead of an exception, so
  // callers can also use this before the program folder exists.
  for (const auto& entry : fs::directory_iterator(folder, ignored)) entries.push_back(entry.path().filename());
  return entries;
}

// Answers at once with what the test put in `answer`.
class ReadyPrompt final : public FilePrompt {
 public:
  std::vector<fs::path> answer;
  std::vector<QString> titles;
  QFuture<std::vector<fs::path>> ask_for_file(const QString& title) override {
    titles.push_back(title);
    // The future gets its own copy of the answer, so a test may set another one for the next pick.
    return QtFuture::makeReadyFuture(answer);
  }
};

class CensorImageImportTest : public ::testing::Test {
 protected:
  CensorImageImportTest() {
    core::init_language(core::Language::English);
    fs::remove_all(root_);
    fs::create_directories(picked_);
    fakes_.stored.last_version = "0.1.14";  // construction saves nothing
  }
  ~CensorImageImportTest() override { fs::remove_all(root_); }

  std::unique_ptr<view::MainView> make_view(std::shared_ptr<FilePrompt> prompt) {
    auto deps = fakes_.deps();
    deps.actions.file_prompt = std::move(prompt);
    deps.actions.app_dir = [this] { return app_dir_; };
    deps.actions.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); };
    auto view = std::make_unique<view::MainView>(window_, std::move(deps));
    process_until([&] { return !view->sources_loading(); });
    return view;
  }

  fs::path root_ = fs::temp_directory_path() / ("vc-import-" + std::to_string(getpid()));
  fs::path app_dir_ = root_ / "Veilcaster";  // not there yet: the import creates it
  fs::path picked_ = root_ / "pictures";
  QWindow window_;
  Fakes fakes_;
};

TEST_F(CensorImageImportTest, APictureThatDecodesIsCopiedAndBecomesTheCensorImage) {
  struct Case {
    const char* file;
    bool jpeg;
    const char* copy;
  };
  // The ending of the copy is in lower case, so photo.JPG becomes a .jpg file.
  for (const Case c : {Case{"photo.JPG", true, "censor-image-1700000000.jpg"},
                       Case{"shot.png", false, "censor-image-1700000000.png"}}) {
    SCOPED_TRACE(c.file);
    const fs::path picked = picked_ / c.file;
    write_picture(picked, c.jpeg);
    fakes_.journal->saved.clear();
    auto prompt = std::make_shared<ReadyPrompt>();
    prompt->answer = {picked, picked_ / "ignored.png"};  // only the first counts
    auto view = make_view(prompt);

    view->pick_censor_image();
    ASSERT_TRUE(process_until([&] { return view->live_settings().censor_image.has_value(); }));

    EXPECT_EQ(prompt->titles, std::vector<QString>{"Use as censor image"});
    EXPECT_EQ(*view->live_settings().censor_image, app_dir_ / c.copy);
    EXPECT_EQ(view->live_settings().style, core::Style::Image);  // it was Blur
    EXPECT_EQ(read_bytes(app_dir_ / c.copy), read_bytes(picked));
    ASSERT_EQ(fakes_.journal->saved.size(), 1u);
    EXPECT_EQ(fakes_.journal->saved[0].censor_image, app_dir_ / c.copy);
    // Removed so that the second case again starts without the folder and the import has to create
    // it.
    fs::remove_all(app_dir_);
  }
}

TEST_F(CensorImageImportTest, AFileThatDoesNotDecodeIsRefusedAndNothingChanges) {
  write_text(picked_ / "notes.png", "this is text, not a picture");
  // This picture and the next are valid PNG data, so their names alone cause the refusal: one has
  // no ending, the other an unknown one.
  write_picture(picked_ / "noextension", false);
  write_picture(picked_ / "picture.xyz", false);
  // A valid header for a picture of 20000 × 20000: refused before decoding allocates for it.
  write_text(picked_ / "huge.pgm", "P5\n20000 20000\n255\n");
  write_text(picked_ / "empty.jpg", "");

  for (const char* name : {"notes.png", "noextension", "picture.xyz", "huge.pgm", "empty.jpg", "missing.png"}) {
    SCOPED_TRACE(name);
    core::CapturedLog log;
    auto prompt = std::make_shared<ReadyPrompt>();
    prompt->answer = {picked_ / name};
    auto view = make_view(prompt);
    const auto before = view->live_settings();
    fakes_.journal->saved.clear();

    view->pick_censor_image();
    // The log line is German and has the full path, while the panel's text below follows the
    // language and shows the file name alone.
    const std::string warning = "Kein lesbares Bild: " + (picked_ / name).string();
    ASSERT_TRUE(process_until([&] { return view->censor_import_problem().has_value(); }));
    EXPECT_EQ(log.count(core::LogLevel::Warn, warning), 1u);

    EXPECT_EQ(view->live_settings().censor_image, before.censor_image);
    EXPECT_EQ(view->live_settings().style, before.style);
    EXPECT_TRUE(fakes_.journal->saved.empty());
    EXPECT_TRUE(folder_entries(app_dir_).empty());
    // The panel says so too, until the next pick.
    EXPECT_EQ(view->censor_import_problem(),
              "Cannot read " + std::string(name) + " as a picture. Use PNG, JPEG, WebP, TIFF, BMP or GIF.");
  }
}

TEST_F(CensorImageImportTest, TheLastOfTwoPicksWinsEvenWhenTheFirstDecodesLonger) {
  // The first pick takes a while to decode, the second is tiny: it is ready long before.
  {
    // 2000 x 2000 pixels of 3 bytes are 12,000,000 bytes, against 36 for the small picture.
    constexpr int kSide = 2000;
    std::vector<unsigned char> rgb(std::size_t{kSide} * kSide * 3);
    // The cast keeps the lowest 8 bits, so the values keep changing: i = 1 gives 247, i = 2 gives
    // 494 and thus 238.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i * 7919) >> 5);
    ASSERT_NE(stbi_write_png((picked_ / "large.png").c_str(), kSide, kSide, 3, rgb.data(), kSide * 3), 0);
  }
  write_picture(picked_ / "small.jpg", true);
  auto prompt = std::make_shared<ReadyPrompt>();
  auto view = make_view(prompt);

  prompt->answer = {picked_ / "large.png"};
  view->pick_censor_image();
  prompt->answer = {picked_ / "small.jpg"};
  view->pick_censor_image();
  const fs::path second = app_dir_ / "censor-image-1700000000.jpg";
  ASSERT_TRUE(process_until([&] { return view->live_settings().censor_image == second; }, 20000));
  // Give the first import every chance to finish late and take over.
  process_until([] { return false; }, 1500);

  EXPECT_EQ(view->live_settings().censor_image, second);
  EXPECT_EQ(read_bytes(second), read_bytes(picked_ / "small.jpg"));
  // A late copy of large.png would end in .png and appear here as a second entry, even with the
  // same second in its name.
  EXPECT_EQ(folder_entries(app_dir_), std::vector<fs::path>{second.filename()});  // no stray copy
  ASSERT_FALSE(fakes_.journal->saved.empty());
  EXPECT_EQ(fakes_.journal->saved.back().censor_image, second);
}

TEST_F(CensorImageImportTest, ANewPickClearsTheProblemOfTheLastOne) {
  write_text(picked_ / "notes.png", "text");
  write_picture(picked_ / "fine.png", false);
  auto prompt = std::make_shared<ReadyPrompt>();
  auto view = make_view(prompt);
  prompt->answer = {picked_ / "notes.png"};
  view->pick_censor_image();
  ASSERT_TRUE(process_until([&] { return view->censor_import_problem().has_value(); }));
  // The same text has to reach the settings panel, where it sits inside nested maps.
  EXPECT_EQ(view->settings_panel()->property("censor").toMap()["image"].toMap()["problem"].toString().toStdString(),
            *view->censor_import_problem());

  prompt->answer = {picked_ / "fine.png"};
  view->pick_censor_image();
  ASSERT_TRUE(process_until([&] { return view->live_settings().censor_image.has_value(); }));
  EXPECT_EQ(view->censor_import_problem(), std::nullopt);

  core::init_language(core::Language::German);
  EXPECT_EQ(censor_import_problem({ImportFailure::Kind::Unreadable, "logo.ico", {}}),
            "logo.ico lässt sich nicht als Bild lesen. Nimm PNG, JPEG, WebP, TIFF, BMP oder GIF.");
  EXPECT_EQ(censor_import_problem({ImportFailure::Kind::NotCopied, "logo.png", "Permission denied"}),
            "Bild konnte nicht kopiert werden: Permission denied");
  core::init_language(core::Language::English);
}

TEST_F(CensorImageImportTest, ACancelledPromptChangesNothingAndLogsNothing) {
  core::CapturedLog log;
  auto prompt = std::make_shared<ReadyPrompt>();  // answers with no file
  auto view = make_view(prompt);
  view->pick_censor_image();
  // There is no outcome to wait for, so up to 20 short rounds give pending calls the chance to
  // run.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

  EXPECT_EQ(prompt->titles.size(), 1u);
  EXPECT_TRUE(log.entries().empty());
  EXPECT_FALSE(view->live_settings().censor_image.has_value());
  // The folder is created when a copy is made, so it must be absent after a cancelled prompt.
  EXPECT_FALSE(fs::exists(app_dir_));
}

TEST_F(CensorImageImportTest, AViewClosedBeforeTheAnswerIsLeftAlone) {
  write_picture(picked_ / "late.png", false);
  auto prompt = std::make_shared<QmlFilePrompt>();
  QString asked;
  QObject::connect(prompt.get(), &QmlFilePrompt::requested, [&] { asked = prompt->title(); });
  auto view = make_view(prompt);
  view->pick_censor_image();
  EXPECT_EQ(asked, "Use as censor image");

  view.reset();
  // The test still holds the prompt, so the answer arrives after the view is gone and must not
  // touch it or save anything.
  prompt->answer({QUrl::fromLocalFile(QString::fromStdString((picked_ / "late.png").string()))});
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_TRUE(fakes_.journal->saved.empty());
}

TEST_F(CensorImageImportTest, QmlPromptAnswersWithLocalFilesAndANewQuestionCancelsTheOpenOne) {
  QmlFilePrompt prompt;
  auto first = prompt.ask_for_file("one");
  auto second = prompt.ask_for_file("two");
  EXPECT_TRUE(first.isFinished());
  // The result count is tested first, because result() may not be called on a cancelled future
  // that holds none.
  EXPECT_TRUE(first.resultCount() == 0 || first.result().empty());
  EXPECT_FALSE(second.isFinished());
  EXPECT_EQ(prompt.title(), "two");

  // The web address is dropped, as it names no local file; the space and the umlaut must survive
  // the conversion to a path.
  prompt.answer({QUrl("https://example.invalid/x.png"), QUrl::fromLocalFile("/home/u/Bild ä.png")});
  ASSERT_TRUE(second.isFinished());
  EXPECT_EQ(second.result(), std::vector<fs::path>{"/home/u/Bild ä.png"});
}

TEST_F(CensorImageImportTest, ACopyThatCannotBeWrittenLeavesNoCopy) {
  write_picture(picked_ / "fine.png", false);
  // A plain file takes the folder's name, so the folder cannot be created and the copy fails.
  write_text(root_ / "blocked", "a file where the folder should be");
  core::CapturedLog log;
  const auto copy = copy_censor_image(picked_ / "fine.png", root_ / "blocked", kNow);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind, ImportFailure::Kind::NotCopied);
  EXPECT_FALSE(copy.error().detail.empty());
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Bild kopieren: "), 1u);
}

TEST_F(CensorImageImportTest, ReplacingTheCensorImageDeletesOnlyOurPreviousCopy) {
  fs::create_directories(app_dir_);
  const fs::path copy = censor_copy_path(app_dir_, kNow, "png");
  struct Case {
    const char* name;
    fs::path previous;
    bool previous_remains;
  };
  // An old copy is deleted when it lies in the program folder, is named like a copy and is not the
  // new copy itself. What counts is where the path leads, not how it is spelled: one with /./ is
  // still inside, while /../ leads out to the parent folder.
  const Case cases[] = {
      {"our earlier copy", app_dir_ / "censor-image-1600000000.jpg", false},
      {"the same copy, overwritten in the same second", copy, true},
      {"our copy named through a trailing separator", app_dir_.string() + "/./censor-image-1.png", false},
      {"a picture elsewhere", picked_ / "mine.png", true},
      {"a lookalike beside the folder", app_dir_ / ".." / "censor-image-2.png", true},
      {"another file of ours", app_dir_ / "settings.toml", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(c.previous, "old");
    write_text(copy, "new");
    core::Settings settings;
    settings.censor_image = c.previous;
    adopt_censor_copy(settings, copy, app_dir_);
    EXPECT_EQ(fs::exists(c.previous), c.previous_remains);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(settings.censor_image, copy);
    EXPECT_EQ(settings.style, core::Style::Image);
  }
}

}  // namespace
}  // namespace veilcaster::actions
