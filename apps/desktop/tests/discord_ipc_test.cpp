/*
 * Checks the client side of Discord's local socket protocol, from the bytes of a frame header up
 * to setting and clearing an activity. Most tests start a FakeDiscord in a temporary folder, open
 * an IpcConnection there, and then compare the frames the peer recorded or the error the client
 * returned. The peer answers through a callback, which is how refusals, broken frames and hang-ups
 * are produced. A connection begins with a handshake that must be answered with READY before any
 * activity can be sent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "discord/activity.hpp"
#include "discord/ipc_connection.hpp"
#include "fake_discord.hpp"

namespace veilcaster::discord {
namespace {

using namespace std::chrono_literals;
using namespace veilcaster::discord::testing;
using ::testing::HasSubstr;

constexpr auto kHandshake = static_cast<std::uint32_t>(Opcode::Handshake);
constexpr auto kFrame = static_cast<std::uint32_t>(Opcode::Frame);

// The fields are details, state and button label, in that order; the JSON test below shows where
// each one ends up.
const Presence kPresence{"Streaming mature games safely", "Blackout", "Get Veilcaster"};

TEST(DiscordFrame, EncodesOpcodeAndLengthLittleEndianBeforeThePayload) {
  // The length 10 has to be given because the frame contains zero bytes: without it the string
  // would end after the first byte.
  EXPECT_EQ(encode_frame(Opcode::Frame, "{}"), std::string("\x01\0\0\0\x02\0\0\0{}", 10));

  // Builds the header by hand, lowest byte first, so the decoder is checked without relying on the
  // encoder. 0xF0A1 becomes the bytes A1 F0 00 00.
  const auto header = [](std::uint32_t opcode, std::uint32_t length) {
    std::array<char, kFrameHeaderSize> bytes{};
    for (int i = 0; i < 4; ++i) {
      bytes[i] = static_cast<char>(opcode >> (8 * i));
      bytes[4 + i] = static_cast<char>(length >> (8 * i));
    }
    return decode_frame_header(bytes);
  };
  auto pong = header(4, 0xF0A1);
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ(pong->opcode, Opcode::Pong);
  // Both used bytes of 0xF0A1 are above 0x7F, so a decoder that widened a signed char directly
  // would extend the sign and get another length.
  EXPECT_EQ(pong->length, 0xF0A1u);
  // The limit is inclusive: kMaxPayload itself passes and one byte more is refused.
  EXPECT_TRUE(header(1, kMaxPayload).has_value());
  EXPECT_THAT(header(1, kMaxPayload + 1).error().message(), HasSubstr("zu groß"));
  EXPECT_THAT(header(5, 2).error().message(), HasSubstr("Opcode 5"));
}

TEST(DiscordIpc, HandshakeSetAndClearSendTheExpectedJson) {
  TempDir dir;
  ScopedSocketDir env(dir.path());
  FakeDiscord peer(dir.path());

  // No folders are given, so the client takes them from the environment, which the ScopedSocketDir
  // above has pointed at the peer's folder.
  auto connection = IpcConnection::open("1234567890", IpcOptions{});
  ASSERT_TRUE(connection.has_value()) << fmt::format("{:#}", connection.error());
  ASSERT_TRUE(connection->set_activity(activity_json(kPresence, 1'700'000'000'123, "https://veilcaster.app")));
  ASSERT_TRUE(connection->clear_activity());

  auto frames = peer.wait_for_frames(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].opcode, kHandshake);
  // Comparing parsed JSON leaves key order and spacing free.
  EXPECT_EQ(frames[0].body, json::parse(R"({"v":1,"client_id":"1234567890"})"));

  EXPECT_EQ(frames[1].opcode, kFrame);
  EXPECT_EQ(frames[1].body["cmd"], "SET_ACTIVITY");
  const json expected_args = {{"pid", ::getpid()}, {"activity", json::parse(R"({
    "state": "Blackout",
    "details": "Streaming mature games safely",
    "timestamps": {"start": 1700000000123},
    "assets": {"large_image": "logo", "large_text": "Veilcaster"},
    "buttons": [{"label": "Get Veilcaster", "url": "https://veilcaster.app"}]})")}};
  // The whole object is compared, so an extra field fails as well as a missing one. The pid is
  // this process's own, since the client runs inside the test.
  EXPECT_EQ(frames[1].body["args"], expected_args);

  // Clearing is the same request without an activity, under a nonce of its own.
  EXPECT_EQ(frames[2].opcode, kFrame);
  EXPECT_EQ(frames[2].body["cmd"], "SET_ACTIVITY");
  EXPECT_EQ(frames[2].body["args"], json({{"pid", ::getpid()}}));
  // Without this check a missing nonce would pass below, because a null also differs from a
  // string.
  ASSERT_TRUE(frames[1].body["nonce"].is_string());
  EXPECT_NE(frames[1].body["nonce"], frames[2].body["nonce"]);
}

TEST(DiscordIpc, SearchesFolderByFolderAndSlotBySlot) {
  TempDir first;
  TempDir second;
  // Slot 3 of the first folder must win over slot 0 of the second. A search that tried slot 0 in
  // every folder first would reach the other peer, whose connection count has to stay at 0.
  FakeDiscord later_slot(first.path(), 3);
  FakeDiscord later_folder(second.path(), 0);

  auto connection = IpcConnection::open("1", IpcOptions{.dirs = {first.path(), second.path()}});
  ASSERT_TRUE(connection.has_value()) << fmt::format("{:#}", connection.error());
  EXPECT_EQ(later_slot.wait_for_frames(1).size(), 1u);
  EXPECT_EQ(later_folder.connections(), 0);

  TempDir empty;
  auto none = IpcConnection::open("1", IpcOptions{.dirs = {empty.path()}});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "Discord nicht gefunden");
}

TEST(DiscordIpc, SocketFoldersComeFromTheEnvironmentInOrder) {
  TempDir dir;
  ScopedSocketDir env(dir.path());
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(socket_dirs_from_environment(), (std::vector<std::filesystem::path>{dir.path(), "/var/tmp", "/tmp"}));
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  ::unsetenv("TMPDIR");
  // An empty variable counts as unset and adds no empty path, which leaves only the fixed /tmp at
  // the end of the list.
  EXPECT_EQ(socket_dirs_from_environment(), std::vector<std::filesystem::path>{"/tmp"});
}

// Handshake answers a client must survive: each makes the connection fail (or, for the ping,
// succeed) without crashing and without waiting for data that will never come.
TEST(DiscordIpc, HandshakeSurvivesBrokenAnswers) {
  const std::string ready = frame_bytes(Opcode::Frame, {{"cmd", "DISPATCH"}, {"evt", "READY"}});
  struct Case {
    const char* name;
    std::string answer;
    bool hang_up;
    const char* error;  // nullptr: the connection opens
  };
  // Where hang_up is false the peer keeps the socket open, so the error must come from the answer
  // itself or from the timeout. The 4 GiB case sends only a header and has to be refused on that
  // alone. The payload cut short announces 16 bytes (0x10), delivers two and closes.
  const Case cases[] = {
      {"not JSON", encode_frame(Opcode::Frame, "\xff{not json"), false, "kein JSON"},
      {"JSON that is not an object", encode_frame(Opcode::Frame, "[1,2]"), false, "abgelehnt"},
      {"length of 4 GiB", std::string("\x01\0\0\0\xff\xff\xff\xff", 8), false, "zu groß"},
      {"unknown opcode", encode_frame(static_cast<Opcode>(9), "{}"), false, "Unbekannter Opcode 9"},
      {"close frame", frame_bytes(Opcode::Close, {{"code", 4000}, {"message", "Invalid Client ID"}}), false, "beendet"},
      {"error event", frame_bytes(Opcode::Frame, {{"cmd", "DISPATCH"}, {"evt", "ERROR"}}), false, "abgelehnt"},
      {"half a header, then gone", std::string("\x01\0\0", 3), true, "geschlossen"},
      {"payload cut short", std::string("\x01\0\0\0\x10\0\0\0{}", 10), true, "geschlossen"},
      {"silence", "", false, "Zeitüberschreitung"},
      {"ping before READY", encode_frame(Opcode::Ping, "{\"n\":7}") + ready, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeDiscord peer(dir.path(), 0, [&](const ReceivedFrame&) { return Answer{c.answer, c.hang_up}; });
    // The silent case runs until this timeout, so it is kept short.
    auto connection = IpcConnection::open("1", IpcOptions{.dirs = {dir.path()}, .reply_timeout = 300ms});
    if (c.error == nullptr) {
      ASSERT_TRUE(connection.has_value()) << fmt::format("{:#}", connection.error());
      // The ping was answered with a pong carrying its payload.
      const auto frames = peer.wait_for_frames(2);
      // The first frame is the handshake; the pong follows it, since the ping arrives ahead of
      // READY.
      ASSERT_EQ(frames.size(), 2u);
      EXPECT_EQ(frames[1].opcode, static_cast<std::uint32_t>(Opcode::Pong));
      EXPECT_EQ(frames[1].body, json({{"n", 7}}));
    } else {
      ASSERT_FALSE(connection.has_value());
      EXPECT_THAT(fmt::format("{:#}", connection.error()), HasSubstr(c.error));
    }
  }
}

TEST(DiscordIpc, SetFailsWhenRefusedOrWhenTheClientHasGone) {
  TempDir dir;
  // Declared before the peer, whose callback refers to it, so it is destroyed after the peer.
  int sets = 0;
  FakeDiscord peer(dir.path(), 0, [&](const ReceivedFrame& frame) {
    // Handshakes and the whole second connection return here, so the counter below sees only
    // requests on the first connection.
    if (frame.opcode == kHandshake || frame.connection == 2) return usual_answer(frame);
    // First connection: an event without our nonce, then the error answer to the first set;
    // then it hangs up at the second.
    if (++sets == 2) return Answer{"", true};
    // The client must skip the event and read on to the frame that carries its nonce; taking the
    // first frame as its answer would miss the refusal.
    return Answer{
        frame_bytes(Opcode::Frame, {{"cmd", "DISPATCH"}, {"evt", "ACTIVITY_JOIN"}}) +
        frame_bytes(
            Opcode::Frame,
            {{"cmd", "SET_ACTIVITY"}, {"evt", "ERROR"}, {"nonce", frame.body["nonce"]}, {"data", {{"code", 4000}}}})};
  });
  const IpcOptions options{.dirs = {dir.path()}, .reply_timeout = 2s};
  auto connection = IpcConnection::open("1", options);
  ASSERT_TRUE(connection.has_value());
  const auto activity = activity_json(kPresence, 0, "https://veilcaster.app");
  EXPECT_THAT(connection->set_activity(activity).error().message(), HasSubstr("abgelehnt"));
  // Writing to a connection the client closed must give an error, never a SIGPIPE that would
  // end the process; every later set fails the same way.
  EXPECT_FALSE(connection->set_activity(activity).has_value());
  // The set before this one met a hang-up instead of an answer; this one and the clear start with
  // the peer already gone.
  EXPECT_FALSE(connection->set_activity(activity).has_value());
  EXPECT_FALSE(connection->clear_activity().has_value());

  // A failed connection stays failed, and only a new one works again. The peer counts it as
  // connection 2 and answers normally.
  auto again = IpcConnection::open("1", options);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->set_activity(activity).has_value());
}

}  // namespace
}  // namespace veilcaster::discord
