/*
 * Tests the update flow in three layers: the timing, state and address rules as plain functions,
 * the control with its worker threads against a local HTTPS server, and the main view's tick. A
 * manual clock decides when an automatic check is due, while the workers run in real time and
 * report through a shared state cell. A typical test therefore sets the server's reply, moves the
 * clock, triggers a check and waits for the state to settle before it looks at state, requests or
 * recorded calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QWindow>
#include <thread>

#include <fmt/format.h>

#include "https_test_server.hpp"
#include "update/update_control.hpp"
#include "update/update_rules.hpp"
#include "update/update_workers.hpp"
#include "update_test_support.hpp"
#include "veilcaster/core/log.hpp"
#include "view_fixture.hpp"

namespace veilcaster::update {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::Reply;
using updater::test::ScopedEnv;

// Looks the name up by the variant's index, so this list must keep the order of the alternatives
// in UpdateState; a state added in the middle there needs its name at the same place here.
const char* state_name(const UpdateState& state) {
  static constexpr const char* kNames[] = {"Idle",        "Checking",   "UpToDate",   "Available",
                                           "Downloading", "Installing", "Restarting", "Failed"};
  return kNames[state.index()];
}

// Both waits are strict: exactly 5 s after the start, or exactly 6 h after the last check, is not
// yet due, and one millisecond more is. Once there has been a check, the start no longer matters.
TEST(UpdateRules, AutomaticChecksComeAfterFiveSecondsThenEverySixHours) {
  // Ten hours leaves room for a "now" that lies an hour before the start.
  const core::TimePoint start{10h};
  const struct {
    std::optional<core::TimePoint> last_check;
    core::TimePoint now;
    bool due;
  } cases[] = {
      {std::nullopt, start + 5s, false},  {std::nullopt, start + 5s + 1ms, true},
      {std::nullopt, start - 1h, false},  // time ran backwards: none has passed
      {start + 1h, start + 7h, false},    {start + 1h, start + 7h + 1ms, true},
      {start + 1h, start + 30min, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(automatic_check_due(start, c.last_check, c.now), c.due)
        << "now " << std::chrono::duration_cast<std::chrono::milliseconds>(c.now - start).count() << " ms";
  }
}

// A manual check is allowed while another is running or an offer stands, which is why two results
// can arrive for one cell. From the download onwards neither kind may start.
TEST(UpdateRules, WhichStatesAllowWhichCheck) {
  const struct {
    UpdateState state;
    bool automatic;
    bool manual;
  } cases[] = {
      {Idle{}, true, true},         {Checking{}, false, true},         {UpToDate{}, true, true},
      {Available{}, false, true},   {Downloading{0.5f}, false, false}, {Installing{}, false, false},
      {Restarting{}, false, false}, {Failed{"x"}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allows_automatic_check(c.state), c.automatic) << state_name(c.state);
    EXPECT_EQ(allows_manual_check(c.state), c.manual) << state_name(c.state);
  }
}

TEST(UpdateRules, OnlyWebAddressesAreReleasePages) {
  for (const char* page : {"https://veilcaster.app/r/0.2", "HTTP://example.test/", "http://a"}) {
    EXPECT_TRUE(is_web_address(page)) << page;
  }
  for (const char* page : {"", "file:///etc/passwd", "javascript:alert(1)", "https:relative", "ms-settings:x",
                           "/releases/0.2", "httpsx://a"}) {
    EXPECT_FALSE(is_web_address(page)) << page;
  }
}

// The doubled braces are fmt's escape for a literal brace. The size is fixed at 64 and does not
// follow the length of the file served.
std::string manifest(std::string_view version, std::string_view sha256,
                     std::string_view page = "https://example.test/r") {
  return fmt::format(
      R"({{"version":"{}","page":"{}","files":{{"windows":{{"name":"Setup.exe","size":{},"sha256":"{}"}}}}}})", version,
      page, 64, sha256);
}

// A stand-in installer: records its first argument beside itself.
const std::string kInstaller = "#!/bin/sh\necho \"$1\" > \"$0.ran\"\n";

// Order matters among the members: server_ must exist before url_ reads its address, and members
// are built in the order declared. The control is a local of each test, so it is gone before the
// clock, the server and the counters that its dependencies refer to.
class UpdateControlTest : public ::testing::Test {
 protected:
  // Opening a page and quitting are only recorded, so tests can count them. The server's own
  // certificate authority is passed as trusted, since the workers fetch over HTTPS.
  UpdateDeps deps() {
    UpdateDeps deps;
    deps.clock = &clock_;
    deps.agent.trusted_ca_pem = server_.ca_pem();
    deps.is_installed_copy = [this] { return installed_; };
    deps.open_page = [this](const QUrl& page) { pages_.push_back(page.toString().toStdString()); };
    deps.quit = [this] { ++quits_; };
    return deps;
  }
  // The default digest has the right length but belongs to no file here; it serves tests that stop
  // at the offer. Calling this again replaces the earlier reply.
  void offer(std::string_view version, std::string_view sha256 = std::string(64, 'a'),
             std::string_view page = "https://example.test/r") {
    server_.serve("/latest.json", Reply{.body = manifest(version, sha256, page)});
  }
  // The workers are real threads talking to the server: wait until the state settles.
  static UpdateState settled(const UpdateControl& control) {
    for (int i = 0; i < 1000; ++i) {
      auto state = control.state();
      if (!std::holds_alternative<Checking>(state) && !std::holds_alternative<Downloading>(state) &&
          !std::holds_alternative<Installing>(state))
        return state;
      std::this_thread::sleep_for(10ms);
    }
    return control.state();
  }
  std::size_t requests() const { return server_.requests().size(); }
  // The next automatic check starts only once more than `wait` has passed.
  void expect_automatic_check_after(UpdateControl& control, core::Duration wait) {
    const auto before = requests();
    clock_.advance(wait);
    control.on_period(true);
    EXPECT_EQ(requests(), before) << "too early";
    clock_.advance(1ms);
    control.on_period(true);
    settled(control);
    EXPECT_EQ(requests(), before + 1) << "not started";
  }

  core::ManualClock clock_;
  updater::test::TempFolder temp_;
  HttpsTestServer server_;
  ScopedEnv url_{"VEILCASTER_UPDATE_URL", server_.base_url()};
  // Removes the opt-out for the length of a test, in case the environment running the tests has it
  // set.
  ScopedEnv no_update_{"VEILCASTER_NO_UPDATE", std::nullopt};
  bool installed_ = false;
  std::vector<std::string> pages_;
  int quits_ = 0;
};

TEST_F(UpdateControlTest, TheFirstAutomaticCheckComesMoreThanFiveSecondsAfterStart) {
  offer("0.1.14");
  UpdateControl control(deps());
  // The expected name is wrapped in a std::string so that the text is compared and not two
  // pointers.
  EXPECT_EQ(state_name(control.state()), std::string("Idle"));
  control.on_period(true);
  clock_.advance(5s);
  control.on_period(true);
  EXPECT_EQ(state_name(control.state()), std::string("Idle"));
  EXPECT_EQ(control.last_update_check(), std::nullopt);

  clock_.advance(1ms);
  control.on_period(true);
  // Read before waiting for the worker: the time is noted when a check starts, not when its answer
  // arrives.
  EXPECT_EQ(control.last_update_check(), clock_.now());
  EXPECT_EQ(state_name(settled(control)), std::string("UpToDate"));
  EXPECT_EQ(requests(), 1u);

  // The next one six hours after that check.
  expect_automatic_check_after(control, 6h);
}

TEST_F(UpdateControlTest, AutomaticChecksNeedTheSettingAndNoOptOutVariable) {
  offer("0.1.14");
  UpdateControl control(deps());
  // Far beyond the first five seconds, so only the setting or the variable can hold the check
  // back.
  clock_.advance(7h);
  control.on_period(false);
  {
    ScopedEnv opt_out("VEILCASTER_NO_UPDATE", std::string());  // empty counts as present
    control.on_period(true);
  }
  EXPECT_EQ(state_name(control.state()), std::string("Idle"));
  EXPECT_EQ(control.last_update_check(), std::nullopt);
  EXPECT_EQ(requests(), 0u);

  ScopedEnv opt_out("VEILCASTER_NO_UPDATE", "1");
  // The opt-out variable is set again at this point; it stops automatic checks only.
  control.check_for_updates(true);  // the button still works
  EXPECT_EQ(state_name(settled(control)), std::string("UpToDate"));
  EXPECT_EQ(requests(), 1u);
}

TEST_F(UpdateControlTest, AFailedManualCheckShowsAndAFailedAutomaticOneOnlyLogs) {
  server_.serve("/latest.json", Reply{.status = 503});
  UpdateControl control(deps());
  core::CapturedLog log;
  control.check_for_updates(true);
  const auto manual = settled(control);
  ASSERT_TRUE(std::holds_alternative<Failed>(manual)) << state_name(manual);
  EXPECT_EQ(std::get<Failed>(manual).text, "Update-Server nicht erreichbar: HTTP-Status 503");

  // From Failed the automatic rule checks again once due, 6 h after the manual check.
  clock_.advance(6h + 1ms);
  // The earlier failure is replaced by "Idle": an automatic check that fails leaves no error on
  // show.
  control.on_period(true);
  EXPECT_EQ(state_name(settled(control)), std::string("Idle"));
  // Two entries, one from each check, so the manual failure is logged as well as shown.
  EXPECT_EQ(log.count(core::LogLevel::Info, "Update-Prüfung: Update-Server nicht erreichbar: HTTP-Status 503"), 2u);
  for (const auto& entry : log.entries()) EXPECT_EQ(entry.target, "veilcaster::view");
  EXPECT_EQ(control.last_update_check(), clock_.now());
}

TEST_F(UpdateControlTest, AManualCheckPostponesTheAutomaticOne) {
  offer("0.1.14");
  UpdateControl control(deps());
  // One hour without any check, so an automatic one is already due when the manual check takes its
  // place.
  clock_.advance(1h);
  control.check_for_updates(true);
  settled(control);
  expect_automatic_check_after(control, 6h);  // counted from the manual check, not from the start
}

TEST_F(UpdateControlTest, AnOfferStopsAutomaticChecks) {
  offer("v0.2.0");
  UpdateControl control(deps());
  control.check_for_updates(true);
  const auto state = settled(control);
  ASSERT_TRUE(std::holds_alternative<Available>(state)) << state_name(state);
  // The version goes into the download address as the manifest spells it, including the "v".
  EXPECT_EQ(std::get<Available>(state).info.url, server_.base_url() + "/releases/v0.2.0/Setup.exe");
  clock_.advance(24h);
  control.on_period(true);
  EXPECT_EQ(state_name(control.state()), std::string("Available"));
  EXPECT_EQ(requests(), 1u);
}

TEST_F(UpdateControlTest, AManualCheckIsIgnoredWhileAnUpdateIsUnderWay) {
  offer("0.2.0");
  UpdateControl control(deps());
  for (const UpdateState& busy :
       {UpdateState(Downloading{0.25f}), UpdateState(Installing{}), UpdateState(Restarting{})}) {
    // Puts the state straight into the cell, so no download or installer has to run to reach it.
    control.cell()->store(busy);
    control.check_for_updates(true);
    EXPECT_EQ(control.state().index(), busy.index()) << state_name(busy);
  }
  EXPECT_EQ(control.last_update_check(), std::nullopt);
  EXPECT_EQ(requests(), 0u);
}

// A second check that was started before the first one's offer was taken answers late.
TEST_F(UpdateControlTest, ALateCheckResultNeverReplacesAnUpdateUnderWay) {
  // Each row gives the state a late answer meets, then the state expected after an offer and after
  // a failure. Only the three states of an update under way survive; anything else is overwritten,
  // even an offer by a failure.
  const struct {
    UpdateState before;
    const char* after_offer;
    const char* after_failure;
  } cases[] = {
      {Downloading{0.25f}, "Downloading", "Downloading"},
      {Installing{}, "Installing", "Installing"},
      {Restarting{}, "Restarting", "Restarting"},
      {Checking{}, "Available", "Failed"},
      {Available{}, "Available", "Failed"},
      {Failed{"x"}, "Available", "Failed"},
  };
  for (const auto& c : cases) {
    auto cell = std::make_shared<UpdateCell>();
    cell->store(c.before);
    offer("0.2.0");
    // The worker is called directly on this thread, so its result is in the cell on return and
    // nothing has to be waited for.
    update_check_worker(cell, true, deps().agent);
    EXPECT_STREQ(state_name(cell->copy()), c.after_offer) << "offer over " << state_name(c.before);
    // The first run may have changed the cell, so the starting state is put back before the
    // failure is tried.
    cell->store(c.before);
    server_.serve("/latest.json", Reply{.status = 503});
    update_check_worker(cell, true, deps().agent);
    EXPECT_STREQ(state_name(cell->copy()), c.after_failure) << "failure over " << state_name(c.before);
  }
}

TEST_F(UpdateControlTest, InstallingOutsideAnOfferDoesNothing) {
  // Marked as installed, so that the state is the one reason left for not installing.
  installed_ = true;
  UpdateControl control(deps());
  for (const UpdateState& state : {UpdateState(Idle{}), UpdateState(Checking{}), UpdateState(UpToDate{}),
                                   UpdateState(Failed{"x"}), UpdateState(Downloading{0.5f})}) {
    control.cell()->store(state);
    EXPECT_FALSE(control.install_update());
    EXPECT_EQ(control.state().index(), state.index()) << state_name(state);
  }
  EXPECT_TRUE(pages_.empty());
  EXPECT_EQ(requests(), 0u);
}

TEST_F(UpdateControlTest, ACopyThatIsNotInstalledOpensTheReleasePageEveryTime) {
  UpdateControl control(deps());
  control.cell()->store(Available{updater::UpdateInfo{.version = "0.2.0", .page = "https://example.test/r"}});
  EXPECT_FALSE(control.install_update());
  EXPECT_FALSE(control.install_update());
  EXPECT_THAT(pages_, ::testing::ElementsAre("https://example.test/r", "https://example.test/r"));
  // The offer stays in place after the page was opened, which lets the user press the button
  // again.
  EXPECT_EQ(state_name(control.state()), std::string("Available"));

  // Anything but a web address never reaches the browser.
  core::CapturedLog log;
  for (const char* page : {"", "file:///etc/passwd"}) {
    control.cell()->store(Available{updater::UpdateInfo{.version = "0.2.0", .page = page}});
    EXPECT_FALSE(control.install_update());
  }
  EXPECT_EQ(pages_.size(), 2u);
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Release-Seite ist keine Web-Adresse"), 2u);
}

TEST_F(UpdateControlTest, AnInstalledCopyDownloadsVerifiesStartsAndQuits) {
  installed_ = true;
  // The digest is that of the script served below, so verification passes and the script really
  // runs.
  offer("0.2.0", testing::sha256_hex(kInstaller));
  server_.serve("/releases/0.2.0/Setup.exe", Reply{.body = kInstaller});
  UpdateControl control(deps());
  control.check_for_updates(true);
  ASSERT_EQ(state_name(settled(control)), std::string("Available"));

  EXPECT_TRUE(control.install_update());
  const auto started = control.state();
  ASSERT_TRUE(std::holds_alternative<Downloading>(started)) << state_name(started);
  // The download state is set before install_update() returns, so the progress starts at 0 without
  // a gap in which the old offer still shows.
  EXPECT_EQ(std::get<Downloading>(started).fraction, 0.0f);
  EXPECT_EQ(state_name(settled(control)), std::string("Restarting"));
  EXPECT_TRUE(pages_.empty());

  // The worker only reports "Restarting"; quitting happens in the next periodic call, on the
  // thread that makes it.
  control.on_period(true);
  EXPECT_EQ(quits_, 1);
  const auto ran = temp_.path() / "veilcaster-update-0.2.0" / "Setup.exe.ran";
  // The installer's shell creates the file before it writes the line: wait for the whole line.
  for (int i = 0; i < 500 && !updater::test::read_text(ran).ends_with('\n'); ++i) std::this_thread::sleep_for(10ms);
  // The script writes down its first argument, which shows that the installer was started with the
  // switch for a silent run.
  EXPECT_EQ(updater::test::read_text(ran), "/VERYSILENT\n");
}

TEST_F(UpdateControlTest, ADownloadThatDoesNotMatchItsDigestFails) {
  installed_ = true;
  // A digest of other content: the download itself succeeds and the comparison afterwards has to
  // reject it.
  offer("0.2.0", testing::sha256_hex("something else"));
  server_.serve("/releases/0.2.0/Setup.exe", Reply{.body = kInstaller});
  UpdateControl control(deps());
  control.check_for_updates(true);
  ASSERT_EQ(state_name(settled(control)), std::string("Available"));
  EXPECT_TRUE(control.install_update());
  const auto state = settled(control);
  ASSERT_TRUE(std::holds_alternative<Failed>(state)) << state_name(state);
  EXPECT_EQ(std::get<Failed>(state).text, "Prüfsumme stimmt nicht – Download verworfen");
  // A periodic call after the failure must not quit the program, since no installer was started.
  control.on_period(true);
  EXPECT_EQ(quits_, 0);
}

TEST(MainViewUpdates, TheTickQuitsWithinOnePeriodOnceTheInstallerRuns) {
  QWindow window;
  view::fakes::Fakes fakes;
  auto deps = fakes.deps();
  // Declared before the view, whose quit callback holds a reference to it.
  int quits = 0;
  deps.update.quit = [&quits] { ++quits; };
  view::MainView view(window, std::move(deps));
  view.updates().cell()->store(Restarting{});
  // The periodic work runs on every 15th tick, so 14 ticks must leave the count at 0 although the
  // state already asks for a restart.
  for (int tick = 0; tick < 14; ++tick) view.run_tick();
  EXPECT_EQ(quits, 0);
  view.run_tick();  // the 15th: the periodic block
  EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace veilcaster::update
