/*
 * Follows the Discord presence from the settings to the socket. A rule turns settings and engine
 * status into a wanted presence, a link passes only changes into a channel, and a worker connects,
 * sets, clears and retries on what comes out of it. An empty optional means that no presence is
 * wanted, at each of these stages. The worker is first driven step by step on a clock the test
 * moves; the last two tests run it on real threads and real time against a FakeDiscord.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "discord/presence_link.hpp"
#include "discord/presence_rule.hpp"
#include "discord/presence_thread.hpp"
#include "discord/presence_worker.hpp"
#include "fake_discord.hpp"
#include "veilcaster/core/language.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::discord {
namespace {

using namespace std::chrono_literals;
using namespace veilcaster::discord::testing;

// These two differ only in their state line, so telling them apart shows that a change in that
// field alone is sent.
const Presence kProtected{"Streaming mature games safely", "Protected by on-device AI", "Get Veilcaster"};
const Presence kOff{"Streaming mature games safely", "Protection off", "Get Veilcaster"};

// at() throws on a missing key, which the test then reports.
bool is_clear(const ReceivedFrame& frame) {
  // The opcode is tested first because a handshake body has no args, and at() would throw on it.
  return frame.opcode == static_cast<std::uint32_t>(Opcode::Frame) && !frame.body.at("args").contains("activity");
}
std::string state_of(const ReceivedFrame& frame) { return frame.body.at("args").at("activity").at("state"); }

TEST(WantedPresence, StateLineNamesTheFirstThatHoldsAndProtectedOnlyWhileACheckRuns) {
  core::init_language(core::Language::English);
  // Which guards are switched on and how far their models have come; the loop below spreads each
  // value over the settings and the status.
  enum Checks { NudityReady, NudityLoading, NoneOn, TextOnlyFailed, TextOnlyReady };
  struct Case {
    bool presence_on;
    bool blackout;
    bool protection;
    bool has_source;
    Checks checks;
    std::optional<std::string> state;  // none: no presence at all
  };
  // The rows follow the order of precedence. Presence switched off beats everything, and blackout
  // wins even with protection off and no source. Protection off comes next, and a ready check
  // without a source still counts as getting ready.
  const Case cases[] = {
      {false, true, true, true, NudityReady, std::nullopt},
      {true, true, false, false, NudityReady, "Blackout"},
      {true, false, false, false, NudityReady, "Protection off"},
      {true, false, true, false, NudityReady, "Getting ready"},
      {true, false, true, true, NudityReady, "Protected by on-device AI"},
      // The picture stays covered while a model loads: not yet protected by it.
      {true, false, true, true, NudityLoading, "Getting ready"},
      // Every check switched off, or the only one failed: nothing scans the picture.
      {true, false, true, true, NoneOn, "Unprotected"},
      {true, false, true, true, TextOnlyFailed, "Unprotected"},
      {true, false, true, true, TextOnlyReady, "Protected by on-device AI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.value_or("none"));
    core::Settings settings;
    settings.discord_presence = c.presence_on;
    settings.protection_enabled = c.protection;
    settings.nudity_guard = c.checks == NudityReady || c.checks == NudityLoading;
    settings.text_guard = c.checks == TextOnlyFailed || c.checks == TextOnlyReady;
    // On in every case, including the one with no guard: the kind of text alone must not count as
    // a running check.
    settings.text_emails = true;
    engine::Status status;
    status.scene_ready = true;
    // Stays true when the nudity guard is off, so a ready detector that nobody uses must still
    // give "Unprotected".
    status.detector_ready = c.checks != NudityLoading;
    status.text_ready = c.checks == TextOnlyReady;
    // The error is what turns a text check that is not ready into "Unprotected".
    if (c.checks == TextOnlyFailed) status.text_error = "Modell fehlt";
    const auto wanted = wanted_presence(
        {.settings = settings, .blackout_active = c.blackout, .source_chosen = c.has_source, .status = status});
    ASSERT_EQ(wanted.has_value(), c.state.has_value());
    // The assertion above makes both optionals agree, so *c.state is read only when it holds a
    // value.
    if (!wanted) continue;
    EXPECT_EQ(wanted->state, *c.state);
    EXPECT_EQ(wanted->details, "Streaming mature games safely");
    EXPECT_EQ(wanted->button_label, "Get Veilcaster");
  }

  core::init_language(core::Language::German);
  // discord_presence is left alone, so the result below also shows that presence is on by default.
  core::Settings off;
  off.protection_enabled = false;
  const engine::Status status;
  EXPECT_EQ(wanted_presence({.settings = off, .blackout_active = false, .source_chosen = true, .status = status}),
            (Presence{"Streamt Spiele mit Nacktheit sicher", "Schutz aus", "Veilcaster holen"}));
  core::Settings unchecked;
  unchecked.nudity_guard = false;
  unchecked.text_guard = false;
  EXPECT_EQ(wanted_presence({.settings = unchecked, .blackout_active = false, .source_chosen = true, .status = status})
                ->state,
            "Ungeschützt");
  // The language outlives this test, and later ones expect the English texts.
  core::init_language(core::Language::English);
}

TEST(PresenceLink, SendsOnlyChangesAndNothingWithoutAnApplicationId) {
  int starts = 0;
  std::optional<core::Receiver<PresenceMessage>> receiver;
  std::string started_with;
  // Takes the place of the real thread: it keeps the receiver and the id, so the test can read
  // what the link sent.
  const StartPresenceThread start = [&](core::Receiver<PresenceMessage> messages, std::string app_id) {
    ++starts;
    receiver = std::move(messages);
    started_with = std::move(app_id);
    return core::Status{};
  };

  // An id of nothing but white space counts as no id: there is no channel, and the start function
  // is never called.
  PresenceLink blank = PresenceLink::start(" \t\n", start);
  EXPECT_FALSE(blank.has_channel());
  blank.offer(kProtected);
  EXPECT_EQ(starts, 0);

  PresenceLink link = PresenceLink::start(" 42 ", start);
  ASSERT_TRUE(link.has_channel());
  EXPECT_EQ(started_with, "42");
  // Six offers give four messages. Each is compared with the one before it, not with all earlier
  // ones, so the second kProtected and the second empty offer are dropped while kOff goes out
  // again after the gap.
  for (const PresenceMessage& wanted : {PresenceMessage(kProtected), PresenceMessage(kProtected), PresenceMessage(kOff),
                                        PresenceMessage(), PresenceMessage(), PresenceMessage(kOff)}) {
    link.offer(wanted);
  }
  std::vector<PresenceMessage> sent;
  while (auto message = receiver->try_recv()) sent.push_back(*message);
  EXPECT_EQ(sent, (std::vector<PresenceMessage>{kProtected, kOff, std::nullopt, kOff}));

  // Once the thread has gone, offering is still harmless.
  receiver.reset();
  // kProtected differs from the last offer, kOff, so it is not dropped as a repeat and really
  // meets the closed channel.
  link.offer(kProtected);

  // The very first offer is sent even when it is "no presence".
  PresenceLink first = PresenceLink::start("7", start);
  first.offer(std::nullopt);
  auto message = receiver->try_recv();
  // Two layers of optional: the outer one says that a message arrived, the inner one that it asks
  // for no presence. The link must therefore tell "nothing offered yet" from "no presence
  // offered".
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(*message, std::nullopt);
}

TEST(PresenceLink, AThreadThatCannotStartLeavesTheChannelInPlace) {
  // The callback owns the receiver and drops it on return, which leaves the link sending into a
  // channel that nobody reads.
  PresenceLink link = PresenceLink::start(
      "42", [](core::Receiver<PresenceMessage>, std::string) -> core::Status { return core::fail("keine Threads"); });
  EXPECT_TRUE(link.has_channel());
  link.offer(kProtected);  // goes nowhere, and must not block or throw
}

// The thread's steps, driven one wait at a time on a clock the test moves.
class PresenceWorkerTest : public ::testing::Test {
 protected:
  // The wait and retry lengths keep their defaults, which the tests below pin to 5 s and 20 s.
  PresenceWorker make_worker() {
    PresenceConfig config;
    config.app_id = "42";
    config.site_url = "https://veilcaster.app";
    config.ipc = IpcOptions{.dirs = {dir_.path()}, .reply_timeout = 5s};
    config.started_at_ms = 1234;
    return PresenceWorker(std::move(config), clock_);
  }

  TempDir dir_;
  // The worker reads its time here, so a retry falls due only when a test advances the clock.
  core::ManualClock clock_;
  core::CapturedLog log_;
};

// Every request is answered before the worker returns, so what the peer has seen is complete
// when a step returns.
TEST_F(PresenceWorkerTest, ConnectsAtOnceSetsChangesOnlyAndClearsWhenSwitchedOff) {
  FakeDiscord peer(dir_.path());
  auto worker = make_worker();

  worker.on_message(std::nullopt);  // nothing wanted: no connection is made
  EXPECT_EQ(peer.connections(), 0);

  worker.on_message(kProtected);
  auto frames = peer.frames();
  // Connecting and setting both happen within the one call: a handshake, then the activity.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].body["client_id"], "42");
  EXPECT_EQ(state_of(frames[1]), "Protected by on-device AI");
  EXPECT_EQ(frames[1].body["args"]["activity"]["timestamps"]["start"], 1234);
  EXPECT_EQ(log_.count(core::LogLevel::Info, "Discord-Status verbunden"), 1u);

  worker.on_wait_ended();
  worker.on_message(kProtected);
  EXPECT_EQ(peer.frames().size(), 2u);  // applied already

  worker.on_message(kOff);
  frames = peer.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(state_of(frames[2]), "Protection off");

  worker.on_message(std::nullopt);
  // Closing is no request and gets no answer, so the peer may notice it after the step has
  // returned. That is why this waits, while the frames can be read directly.
  EXPECT_EQ(peer.wait_for_closed(1), 1);
  frames = peer.frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_TRUE(is_clear(frames[3]));
  EXPECT_FALSE(worker.connected());

  // Switched on again: a new connection at once, and the presence is set again on it.
  worker.on_message(kOff);
  frames = peer.frames();
  // kOff was also the last presence set before the clear, so the new handshake and set show that
  // the worker does not carry over what it applied on the old connection.
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[4].connection, 2);
  EXPECT_EQ(state_of(frames[5]), "Protection off");
  EXPECT_EQ(log_.count(core::LogLevel::Info, "Discord-Status verbunden"), 2u);
}

TEST_F(PresenceWorkerTest, WithoutDiscordRetriesOnlyAfterThePause) {
  auto worker = make_worker();
  worker.on_message(kProtected);  // nobody listens yet: the first attempt fails
  EXPECT_FALSE(worker.connected());

  // From here on a connection would succeed, so only the pause can explain the zero below.
  FakeDiscord peer(dir_.path());
  clock_.advance(19s);
  worker.on_wait_ended();
  worker.on_message(kOff);  // a message does not cut the pause short either
  EXPECT_EQ(peer.connections(), 0);

  // Completes 20 s since the failed attempt, the first moment at which a retry is due.
  clock_.advance(1s);
  worker.on_wait_ended();
  EXPECT_TRUE(worker.connected());
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 2u);
  // Of the two presences offered meanwhile only the newest is set; kProtected never reaches the
  // peer.
  EXPECT_EQ(state_of(frames[1]), "Protection off");
}

TEST_F(PresenceWorkerTest, ConnectionClosedByDiscordIsReopenedAfterThePauseAndSetAgain) {
  FakeDiscord peer(dir_.path(), 0, [](const ReceivedFrame& frame) {
    Answer answer = usual_answer(frame);
    // The set is still answered before the hang-up, so the worker takes it as applied.
    answer.hang_up = frame.connection == 1 && frame.opcode == static_cast<std::uint32_t>(Opcode::Frame);
    return answer;
  });
  auto worker = make_worker();
  worker.on_message(kProtected);  // set, then the client hangs up
  // The worker learns of a lost connection only when it next uses it.
  EXPECT_TRUE(worker.connected());

  worker.on_message(kOff);  // noticed only now
  // The failed set drops the connection and begins the pause instead of reconnecting at once.
  EXPECT_FALSE(worker.connected());
  clock_.advance(19s);
  worker.on_wait_ended();
  EXPECT_EQ(peer.connections(), 1);

  clock_.advance(1s);
  worker.on_wait_ended();
  const auto frames = peer.frames();
  // back() on an empty vector is undefined, so the test has to stop here in that case.
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().connection, 2);
  // kOff was lost with the old connection, so it has to be kept and sent again on the new one.
  EXPECT_EQ(state_of(frames.back()), "Protection off");
}

TEST_F(PresenceWorkerTest, ClosedChannelClosesTheConnectionWithoutClearing) {
  FakeDiscord peer(dir_.path());
  auto worker = make_worker();
  worker.on_message(kProtected);
  worker.on_channel_closed();
  EXPECT_EQ(peer.wait_for_closed(1), 1);
  const auto frames = peer.frames();
  // The connection has ended by now, so no late clear can follow and the count is final.
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), is_clear), 0);
}

TEST_F(PresenceWorkerTest, WaitHasNoLimitWhereItsEndCannotBeRepresented) {
  auto worker = make_worker();
  ASSERT_EQ(worker.wait_deadline(), clock_.now() + 5s);
  // One second before the end of the clock's range, adding the 5 s wait would overflow. The worker
  // then gives no deadline, which stands for waiting without a limit.
  clock_.set(core::TimePoint::max() - 1s);
  EXPECT_EQ(worker.wait_deadline(), std::nullopt);
}

// The loop on the real clock, with short waits so that the wait-ended path runs.
TEST(PresenceLoop, RetriesOnWaitsAndEndsWhenTheChannelCloses) {
  TempDir dir;
  // The first handshake is refused; the second connection can only come from a wait that ended.
  FakeDiscord peer(dir.path(), 0, [](const ReceivedFrame& frame) {
    if (frame.connection == 1) return Answer{frame_bytes(Opcode::Close, {{"code", 4000}}), true};
    return usual_answer(frame);
  });
  PresenceConfig config;
  config.app_id = "42";
  config.ipc = IpcOptions{.dirs = {dir.path()}, .reply_timeout = 5s};
  // The wait is shorter than the retry pause, so several waits can end before an attempt is due.
  config.wait = 10ms;
  config.retry = 30ms;
  PresenceWorker worker(std::move(config), core::SystemClock::instance());
  auto [sender, receiver] = core::unbounded<PresenceMessage>();
  std::thread loop([&] { run_presence_loop(receiver, worker); });

  ASSERT_TRUE(sender.send(kProtected));
  const auto frames = peer.wait_for_frames(3);
  // The refused handshake, the second handshake and the set. Only one message was sent, so the
  // worker kept the wanted presence through the failed attempt.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].connection, 2);
  EXPECT_EQ(state_of(frames[2]), "Protected by on-device AI");

  // Closing the channel is what ends the loop; without it the join would never return.
  sender.reset();
  loop.join();
  EXPECT_EQ(peer.wait_for_closed(1), 1);
  EXPECT_EQ(peer.frames().size(), 3u);  // closed, not cleared
}

TEST(PresenceThread, RunsWithTheProgramsConfiguration) {
  TempDir dir;
  // The thread's start function takes only a receiver and an id, so the environment has to lead it
  // to the peer.
  ScopedSocketDir env(dir.path());
  FakeDiscord peer(dir.path());
  auto [sender, receiver] = core::unbounded<PresenceMessage>();
  const auto before = unix_millis_now();
  ASSERT_TRUE(start_discord_thread(std::move(receiver), "987"));
  ASSERT_TRUE(sender.send(kProtected));

  auto frames = peer.wait_for_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].body["client_id"], "987");
  const auto& activity = frames[1].body["args"]["activity"];
  EXPECT_EQ(activity["buttons"][0]["url"], product_site_url());
  const auto started = activity["timestamps"]["start"].get<std::int64_t>();
  // The start must be Unix time in milliseconds, between one second before the thread was started
  // and now; a value in whole seconds would be far too small.
  EXPECT_GE(started, before - 1000);
  EXPECT_LE(started, unix_millis_now());

  sender.reset();  // the detached thread ends at its next receive and closes the connection
  // A detached thread cannot be joined, so the closed connection is the sign that it has finished
  // with the socket.
  EXPECT_EQ(peer.wait_for_closed(1), 1);
}

}  // namespace
}  // namespace veilcaster::discord
