// Whatever answers on the Discord socket: the bytes are everything the peer sends during a
// handshake, a status update and a status clear.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "discord/ipc_connection.hpp"
#include "fuzz_input.hpp"

namespace {

namespace fs = std::filesystem;

// A listening socket "discord-ipc-0" in a folder of its own, made once.
struct Listener {
  fs::path dir;
  int fd = -1;

  Listener() {
    std::string pattern = (fs::temp_directory_path() / "veilcaster-discord-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) veilcaster::fuzz::broken("no temporary folder");
    dir = pattern;
    const std::string path = (dir / "discord-ipc-0").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
      veilcaster::fuzz::broken("cannot listen");
  }
};

// Sends the peer's bytes, then reads whatever the program says until it hangs up.
void serve(int listen_fd, std::string bytes) {
  const int peer = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return;
  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t n = ::send(peer, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(peer, SHUT_WR);
  char sink[4096];
  while (::read(peer, sink, sizeof sink) > 0) {
  }
  ::close(peer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veilcaster;
  static const Listener listener;
  std::thread peer(serve, listener.fd, std::string(reinterpret_cast<const char*>(data), size));
  {
    discord::IpcOptions options;
    options.dirs = {listener.dir};
    options.reply_timeout = std::chrono::milliseconds(200);
    auto connection = discord::IpcConnection::open("1234", options);
    if (connection) {
      (void)connection->set_activity(nlohmann::json{{"state", "live"}});
      (void)connection->clear_activity();
    } else if (connection.error().message().empty()) {
      fuzz::broken("a failed connection without a reason");
    }
  }
  peer.join();
  return 0;
}
