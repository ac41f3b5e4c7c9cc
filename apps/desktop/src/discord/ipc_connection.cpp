/*
 * Talks to the local Discord client over a Unix socket, one request and answer at a time. Opening
 * a connection includes the handshake, so a caller only ever receives one that the client has
 * answered with READY. Setting and clearing the activity share one request path, which sends a
 * frame and then reads messages until the matching answer arrives. Each exchange fixes its
 * deadline once and passes it to all its sends and reads, so pings and unrelated events do not
 * extend the wait.
 */
#include "discord/ipc_connection.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace veilcaster::discord {
namespace {

constexpr int kSocketSlots = 10;  // discord-ipc-0 to discord-ipc-9

using nlohmann::json;

// The view points into `message` and holds only while that object lives unchanged. A non-object, a
// missing key or a non-string value gives an empty view, so the callers' comparisons simply do not
// match.
std::string_view text_field(const json& message, const char* key) {
  if (!message.is_object()) return {};
  const auto found = message.find(key);
  if (found == message.end() || !found->is_string()) return {};
  return found->get_ref<const std::string&>();
}

std::string dump(const json& body) {
  // Our texts are valid UTF-8; should one not be, it is sent with replacement characters
  // rather than throwing.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::vector<std::filesystem::path> socket_dirs_from_environment() {
  std::vector<std::filesystem::path> dirs;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') dirs.emplace_back(value);
  }
  dirs.emplace_back("/tmp");
  return dirs;
}

core::Result<IpcConnection> IpcConnection::open(std::string_view app_id, const IpcOptions& options) {
  for (const auto& dir : options.dirs) {
    for (int slot = 0; slot < kSocketSlots; ++slot) {
      auto socket = UnixSocket::connect(dir / ("discord-ipc-" + std::to_string(slot)));
      if (!socket) continue;
      IpcConnection connection(std::move(*socket), options.reply_timeout);
      // A socket that accepts but then fails the handshake ends the search: later slots and
      // folders are not tried, and the caller gets the handshake's error.
      if (auto shaken = connection.handshake(app_id); !shaken) return core::fail(std::move(shaken.error()));
      return connection;
    }
  }
  return core::fail("Discord nicht gefunden");
}

core::Status IpcConnection::handshake(std::string_view app_id) {
  const auto deadline = core::SteadyClock::now() + reply_timeout_;
  if (auto sent = send(Opcode::Handshake, json{{"v", 1}, {"client_id", std::string(app_id)}}, deadline); !sent) {
    return core::fail(std::move(sent.error()).context("Discord-Handshake"));
  }
  auto reply = next_message(deadline);
  if (!reply) return core::fail(std::move(reply.error()).context("Discord-Handshake"));
  if (text_field(*reply, "cmd") != "DISPATCH" || text_field(*reply, "evt") != "READY") {
    return core::fail("Discord-Handshake abgelehnt");
  }
  return {};
}

core::Status IpcConnection::set_activity(const json& activity) {
  return request(json{{"pid", ::getpid()}, {"activity", activity}});
}

core::Status IpcConnection::clear_activity() { return request(json{{"pid", ::getpid()}}); }

core::Status IpcConnection::request(json args) {
  const auto deadline = core::SteadyClock::now() + reply_timeout_;
  const std::string nonce = std::to_string(next_nonce_++);
  const json body{{"cmd", "SET_ACTIVITY"}, {"args", std::move(args)}, {"nonce", nonce}};
  if (auto sent = send(Opcode::Frame, body, deadline); !sent)
    return core::fail(std::move(sent.error()).context("Discord-Status"));
  // Events the client pushes on its own may come first; the answer carries our nonce.
  for (;;) {
    auto reply = next_message(deadline);
    if (!reply) return core::fail(std::move(reply.error()).context("Discord-Status"));
    // Nonces count up from "1" per connection. If request "1" timed out and its answer arrives
    // while "2" is waiting, the numbers differ and the late answer is skipped.
    if (text_field(*reply, "nonce") != nonce) continue;
    if (text_field(*reply, "evt") == "ERROR") return core::fail("Discord-Status abgelehnt");
    return {};
  }
}

core::Status IpcConnection::send(Opcode opcode, const json& body, core::TimePoint deadline) {
  return socket_.send_all(encode_frame(opcode, dump(body)), deadline);
}

core::Result<json> IpcConnection::next_message(core::TimePoint deadline) {
  for (;;) {
    std::array<char, kFrameHeaderSize> header_bytes{};
    if (auto read = socket_.read_exact(header_bytes, deadline); !read) return core::fail(std::move(read.error()));
    auto header = decode_frame_header(header_bytes);
    if (!header) return core::fail(std::move(header.error()));
    // The header check has already rejected lengths above kMaxPayload, so a peer's length field
    // makes this allocate 64 KiB at most.
    std::string payload(header->length, '\0');
    if (auto read = socket_.read_exact(payload, deadline); !read) return core::fail(std::move(read.error()));

    switch (header->opcode) {
      case Opcode::Ping:
        // The pong carries the ping's payload back byte for byte; it is not parsed as JSON.
        if (auto sent = socket_.send_all(encode_frame(Opcode::Pong, payload), deadline); !sent) {
          return core::fail(std::move(sent.error()));
        }
        continue;
      case Opcode::Pong: continue;
      case Opcode::Close: return core::fail("Discord hat die Verbindung beendet");
      case Opcode::Handshake:
      case Opcode::Frame: break;
    }
    // With exceptions off, a text that does not parse, an empty one included, becomes a discarded
    // value, which the next line turns into an error.
    json message = json::parse(payload, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded()) return core::fail("Discord-Antwort ist kein JSON");
    return message;
  }
}

}  // namespace veilcaster::discord
