/*
 * Runs the camera registration against a fake backend, so no real tool starts and no administrator
 * prompt appears. The worker tests call the worker directly on the test's thread and read the
 * status it leaves in the shared cell. The click test goes through the main view instead, with a
 * gate that holds the tool until the test opens it, so that the states in between can be observed.
 * The fixture points the fake at a temporary program folder, since the library is looked for
 * beside the executable.
 */
#include <gtest/gtest.h>

#include <QWindow>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "actions/camera_registration.hpp"
#include "camera_test_support.hpp"
#include "veilcaster/core/language.hpp"
#include "view_fixture.hpp"

namespace veilcaster::actions {
namespace {

using vcam::testing::FakeCameraBackend;

// A program folder with the camera library beside the program.
struct ProgramFolder {
  // The folder member is initialised before this body runs, so the path is ready here. Leftovers
  // of an earlier run with the same process id are removed first.
  ProgramFolder() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "veilcaster_camera.dll") << "MZ";
  }
  ~ProgramFolder() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("vc-registration-" + std::to_string(getpid()));
};

class CameraRegistrationTest : public ::testing::Test {
 protected:
  CameraRegistrationTest() {
    core::init_language(core::Language::English);
    backend_->executable = program_.folder / "veilcaster";
  }
  // The language is shared by the whole process, so a test that ended in German must not leave it
  // set for the next suite.
  ~CameraRegistrationTest() override { core::init_language(core::Language::English); }

  std::optional<RegistrationStatus> run_worker() {
    register_virtual_camera_worker(cell_, backend_);
    return cell_->get();
  }

  ProgramFolder program_;
  std::shared_ptr<FakeCameraBackend> backend_ = std::make_shared<FakeCameraBackend>();
  std::shared_ptr<RegistrationCell> cell_ = std::make_shared<RegistrationCell>();
};

TEST_F(CameraRegistrationTest, WorkerOutcomes) {
  struct Case {
    const char* name;
    // Three outcomes are told apart: an error when the tool could not be run, a value for its exit
    // code, and success without a value when there is no process.
    core::Result<std::optional<std::uint32_t>> tool;
    bool registered;
    bool library_present;
    RegistrationStatus expected;
  };
  const auto library = (program_.folder / "veilcaster_camera.dll").string();
  const Case cases[] = {
      {"installed", std::optional<std::uint32_t>(0), true, true, {"Installed. The camera is ready.", true}},
      {"not found after success",
       std::optional<std::uint32_t>(0),
       false,
       true,
       {"Failed: Registrierung nicht gefunden", false}},
      {"prompt declined",
       core::fail("Der Vorgang wurde vom Benutzer abgebrochen."),
       true,
       true,
       {"Failed: Administratorrechte abgelehnt: Der Vorgang wurde vom Benutzer abgebrochen.", false}},
      {"tool error code", std::optional<std::uint32_t>(3), true, true, {"Failed: regsvr32 meldet Fehler 3", false}},
      {"no process", std::optional<std::uint32_t>(), true, true, {"Failed: regsvr32 nicht gestartet", false}},
      {"library missing",
       std::optional<std::uint32_t>(0),
       true,
       false,
       {"Failed: " + library + " fehlt neben der App", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is not put back afterwards, so the row without a library has to stay last in the
    // table.
    if (!c.library_present) std::filesystem::remove(library);
    backend_->tool_result = c.tool;
    backend_->registered = c.registered;
    backend_->tool_runs.clear();
    EXPECT_EQ(run_worker(), c.expected);
    // The quotes around the path belong to the expected parameters; they keep a path with spaces
    // in one piece.
    if (c.library_present) EXPECT_EQ(backend_->tool_runs, std::vector<std::string>{"/s \"" + library + "\""});
    else EXPECT_TRUE(backend_->tool_runs.empty());
  }
}

// The worker has to catch the exception and store a final status; otherwise the cell would keep
// the text asking for the prompt to be confirmed.
TEST_F(CameraRegistrationTest, AnExceptionFromTheToolIsAFailureNotAPromptForever) {
  backend_->tool_throws = true;
  EXPECT_EQ(run_worker(), (RegistrationStatus{"Failed: Werkzeug abgestürzt", false}));
}

TEST_F(CameraRegistrationTest, TextsFollowTheLanguageWhenSetAndStayAfterASwitch) {
  core::init_language(core::Language::German);
  backend_->registered = false;
  EXPECT_EQ(run_worker(), (RegistrationStatus{"Fehlgeschlagen: Registrierung nicht gefunden", false}));
  backend_->registered = true;
  EXPECT_EQ(run_worker(), (RegistrationStatus{"Installiert. Die Kamera ist bereit.", true}));

  core::init_language(core::Language::English);
  // The cell holds finished text, not a state to translate later, so the German wording survives
  // the switch. A status made after it is in English.
  EXPECT_EQ(cell_->get()->text, "Installiert. Die Kamera ist bereit.");
  EXPECT_EQ(registration_status(registration::Confirming{}).text, "Confirm the administrator prompt to continue.");
}

TEST_F(CameraRegistrationTest, OnLinuxTheActionLooksForPipeWireAndRunsNoTool) {
  backend_->setup = vcam::CameraSetup::PipeWireServer;
  struct Case {
    bool server;
    RegistrationStatus expected;
  };
  for (const Case& c : {Case{true, {"PipeWire is running. The camera is ready.", true}},
                        Case{false, {"Failed: No PipeWire server answers for your session.", false}}}) {
    // On this setup the fake's registered flag stands for a PipeWire server that answers.
    backend_->registered = c.server;
    EXPECT_EQ(run_worker(), c.expected);
  }
  EXPECT_TRUE(backend_->tool_runs.empty()) << "nothing is registered on Linux";

  start_camera_registration(cell_, backend_);  // the click's own text, before its worker
  const auto shown = cell_->get();
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->text, "Requesting…");
  EXPECT_TRUE(shown->ok || shown->text.starts_with("Failed")) << shown->text;
}

// A backend whose registration tool waits until the test lets it finish, so the states of a
// running registration can be seen.
class GatedBackend final : public vcam::VirtualCameraBackend {
 public:
  explicit GatedBackend(std::shared_ptr<FakeCameraBackend> inner) : inner_(std::move(inner)) {}
  void open_gate() {
    std::lock_guard lock(mutex_);
    open_ = true;
    gate_.notify_all();
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }
  // Registration checks made, one per finished successful run.
  std::size_t checks() {
    std::lock_guard lock(mutex_);
    return inner_->calls.size();
  }

  bool class_registered(std::string_view key) override {
    std::lock_guard lock(mutex_);
    return inner_->class_registered(key);
  }
  core::Status startup() override { return inner_->startup(); }
  void shutdown() override { inner_->shutdown(); }
  core::Result<std::unique_ptr<vcam::CameraObject>> create_camera(std::string_view n, std::string_view s) override {
    return inner_->create_camera(n, s);
  }
  std::unique_ptr<vcam::SharedSection> open_section() override { return inner_->open_section(); }
  core::Result<std::filesystem::path> executable_path() override {
    std::lock_guard lock(mutex_);
    return inner_->executable_path();
  }
  core::Result<std::optional<std::uint32_t>> run_registration_tool_elevated(std::string_view parameters) override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // Waiting releases the mutex, which lets a second worker enter and raise the count to 2. The
    // gate is never closed again, so later runs pass straight through.
    gate_.wait(lock, [&] { return open_; });
    --waiting_;
    // Still under the lock, because both workers reach the same fake, which the test also reads
    // through checks().
    return inner_->run_registration_tool_elevated(parameters);
  }

 private:
  std::shared_ptr<FakeCameraBackend> inner_;
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = false;
  int waiting_ = 0;
};

TEST_F(CameraRegistrationTest, ClickShowsEachStepAndEveryClickRegistersAgain) {
  using namespace veilcaster::view::fakes;
  auto gated = std::make_shared<GatedBackend>(backend_);
  Fakes fakes;
  fakes.stored.last_version = "0.1.14";
  auto deps = fakes.deps();
  deps.actions.camera_backend = gated;
  QWindow window;
  view::MainView view(window, std::move(deps));

  EXPECT_TRUE(view.camera_registration().isEmpty());  // nothing before the first click

  int redraws = 0;
  QObject::connect(&view, &view::MainView::changed, [&] { ++redraws; });
  view.install_virtual_camera();
  // The click itself signals one change before it returns, without waiting for the worker to
  // finish.
  EXPECT_EQ(redraws, 1);
  const auto requesting = view.camera_registration();
  // Either the click's own text or, once the worker has started, the prompt hint.
  EXPECT_TRUE(requesting["ok"].toBool());
  const QString text = requesting["text"].toString();
  EXPECT_TRUE(text == "Requesting…" || text == "Confirm the administrator prompt to continue.") << text.toStdString();
  // One waiting run means the worker is inside the tool, so the text must already have changed to
  // the prompt hint.
  ASSERT_TRUE(process_until([&] { return gated->waiting() == 1; }));
  EXPECT_EQ(view.camera_registration()["text"].toString(), "Confirm the administrator prompt to continue.");

  // A second click while the first waits starts a second registration.
  view.install_virtual_camera();
  ASSERT_TRUE(process_until([&] { return gated->waiting() == 2; }));
  gated->open_gate();
  const QVariantMap installed{{"text", "Installed. The camera is ready."}, {"ok", true}};
  // The first run to finish may already show this text, so the count of 2 is needed to know that
  // both got past the tool.
  EXPECT_TRUE(process_until([&] { return gated->checks() == 2 && view.camera_registration() == installed; }));
}

}  // namespace
}  // namespace veilcaster::actions
