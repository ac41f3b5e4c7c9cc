#pragma once
// A connection to the local Discord client over its IPC socket "discord-ipc-N": the
// handshake with the application id, and setting or clearing this process's activity.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "discord/ipc_frame.hpp"
#include "os/linux_unix_socket.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::discord {

// The folders the client's socket may lie in, in search order: $XDG_RUNTIME_DIR, $TMPDIR, /tmp
// (unset or empty variables left out).
std::vector<std::filesystem::path> socket_dirs_from_environment();

struct IpcOptions {
  std::vector<std::filesystem::path> dirs = socket_dirs_from_environment();
  // How long a request may wait for its answer; a client that hangs never holds the thread.
  core::Duration reply_timeout = std::chrono::seconds(5);
};

class IpcConnection {
 public:
  // Connects to the first "discord-ipc-0" to "discord-ipc-9" that accepts, folder by folder,
  // and waits for the client's READY answer to the handshake.
  static core::Result<IpcConnection> open(std::string_view app_id, const IpcOptions& options);

  // SET_ACTIVITY for this process; fails when the client answers with an error or not at all.
  core::Status set_activity(const nlohmann::json& activity);
  // SET_ACTIVITY without an activity.
  core::Status clear_activity();

 private:
  IpcConnection(UnixSocket socket, core::Duration reply_timeout)
      : socket_(std::move(socket)), reply_timeout_(reply_timeout) {}

  core::Status handshake(std::string_view app_id);
  core::Status send(Opcode opcode, const nlohmann::json& body, core::TimePoint deadline);
  // The next frame that is not a ping (pings are answered here); a close frame is an error.
  core::Result<nlohmann::json> next_message(core::TimePoint deadline);
  core::Status request(nlohmann::json args);

  UnixSocket socket_;
  core::Duration reply_timeout_;
  std::uint64_t next_nonce_ = 1;
};

}  // namespace veilcaster::discord
