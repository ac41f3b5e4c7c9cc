/*
 * Checks how a model file is found: a list of candidate paths is built from the search places, and
 * the first one that is a regular file wins. The list tests use invented paths and touch no disk,
 * while the later ones lay out real files, folders and links below a temporary root. find_model()
 * is then run as a whole, with the environment variable pointing at that root.
 */
#include "veilcaster/detect/model_files.hpp"

#include <fstream>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model_lookup.hpp"
#include "scoped_env.hpp"

namespace veilcaster::detect {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class ModelLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test processes running at the same time out of each other's folders,
    // which TearDown() deletes whole.
    root_ = fs::temp_directory_path() / ("veilcaster-models-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file(const fs::path& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before its path is returned.
    std::ofstream(path) << "model";
    return path;
  }

  fs::path root_;
};

TEST_F(ModelLookup, CandidatesInOrder) {
  const ModelSearchPlaces places{"/env", fs::path("/opt/app/bin/veilcaster"), "/src/libs/detect"};
  // The executable's folder gives three candidates, between the variable's and the working
  // directory's. Paths compare element by element, so the ".." parts must appear as written here.
  EXPECT_THAT(model_candidates("m.onnx", places),
              ElementsAre("/env/m.onnx", "/opt/app/bin/../Resources/models/m.onnx", "/opt/app/bin/models/m.onnx",
                          "/opt/app/bin/../../models/m.onnx", "models/m.onnx", "/src/libs/detect/../../models/m.onnx"));
}

TEST_F(ModelLookup, UnusableVariableAndExecutableAreLeftOut) {
  // The byte 0xff never occurs in UTF-8, so the variable gives no candidate, and the missing
  // executable drops its three.
  const ModelSearchPlaces places{std::string("/bad\xff"), std::nullopt, "/src"};
  EXPECT_THAT(model_candidates("m.onnx", places), ElementsAre("models/m.onnx", "/src/../../models/m.onnx"));
  // A bare file name has an empty parent path, so there is no folder to build the executable's
  // candidates from.
  const ModelSearchPlaces no_parent{std::nullopt, fs::path("veilcaster"), "/src"};
  EXPECT_THAT(model_candidates("m.onnx", no_parent), ElementsAre("models/m.onnx", "/src/../../models/m.onnx"));
}

TEST_F(ModelLookup, FirstFileWinsAndDirectoriesAreSkipped) {
  const fs::path env_copy = file("env/m.onnx");
  const fs::path exe_copy = file("app/models/m.onnx");
  fs::create_directories(root_ / "dir/m.onnx");
  // Expected paths go through canonical() too, because the temporary folder may itself lie behind
  // a link.
  EXPECT_EQ(first_model_file({root_ / "missing/m.onnx", env_copy, exe_copy}), fs::canonical(env_copy));
  EXPECT_EQ(first_model_file({root_ / "dir/m.onnx", exe_copy}), fs::canonical(exe_copy));
  EXPECT_EQ(first_model_file({root_ / "dir/m.onnx", root_ / "missing/m.onnx"}), std::nullopt);
}

TEST_F(ModelLookup, LinksAreFollowedAndTheResultIsCanonical) {
  const fs::path target = file("store/m.onnx");
  fs::create_directories(root_ / "links");
  fs::create_symlink(target, root_ / "links/m.onnx");
  // A link to nothing counts as a missing file: the search moves on to the next candidate instead
  // of failing.
  fs::create_symlink(root_ / "nowhere", root_ / "links/dangling.onnx");
  EXPECT_EQ(first_model_file({root_ / "links/dangling.onnx", root_ / "links/../links/m.onnx"}), fs::canonical(target));
}

TEST_F(ModelLookup, FindModelPrefersTheVariablesFolder) {
  const fs::path copy = file("ocr-det.onnx");
  // The repository's models folder holds the real ocr-det.onnx too; the variable comes first.
  const testing::ScopedEnv models("VEILCASTER_MODELS", root_.string());
  EXPECT_EQ(find_model("ocr-det.onnx"), fs::canonical(copy));
  EXPECT_EQ(find_model("no-such-model.onnx"), std::nullopt);
}

TEST(ModelNotFound, NamesTheFileAndTheFix) {
  EXPECT_EQ(model_not_found_error("ocr-rec.onnx").full(),
            "Modell ocr-rec.onnx nicht gefunden (scripts/fetch-models.sh ausführen)");
}

}  // namespace
}  // namespace veilcaster::detect
