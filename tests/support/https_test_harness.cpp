// Runs the HTTPS test servers natively beside a test program under Wine, which scripts them
// over a plain control socket on 127.0.0.1 (https_harness_wire.hpp):
//   https_test_harness <folder for the CA file> <program> [arguments...]
// Three servers: "trusted" (certificate for localhost and 127.0.0.1; its authority is written
// to <folder>/test-ca.pem for the test program to put into the test prefix's root store),
// "other-name" (same authority, certificate for another host name and 127.0.0.1) and
// "untrusted" (an authority of its own that nobody is told about). The program gets the control port in
// VEILCASTER_TEST_HARNESS_PORT and the CA file in VEILCASTER_TEST_HARNESS_CA; the harness ends
// with the program's exit status.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "https_harness_wire.hpp"
#include "https_test_server.hpp"

namespace veilcaster::testing {
namespace {

struct Servers {
  HttpsTestServer trusted;
  HttpsTestServer other_name{ServerNames{.dns = {"elsewhere.test"}, .ips = {"127.0.0.1"}}};
  HttpsTestServer untrusted;

  HttpsTestServer* find(const std::string& role) {
    if (role == "trusted") return &trusted;
    if (role == "other-name") return &other_name;
    if (role == "untrusted") return &untrusted;
    return nullptr;
  }
};

std::vector<std::string> handle(Servers& servers, const std::vector<std::string>& command) {
  if (command.size() < 2) return {"ERROR", "short command"};
  HttpsTestServer* server = servers.find(command[1]);
  if (server == nullptr) return {"ERROR", "no server " + command[1]};
  const std::string& verb = command[0];
  if (verb == "INFO") return {"OK", std::to_string(server->port()), server->ca_pem()};
  if (verb == "CLEAR") {
    server->clear();
    return {"OK"};
  }
  if (verb == "REQUESTS") {
    std::vector<std::string> answer{"OK"};
    for (const auto& request : server->requests()) {
      answer.insert(answer.end(), {request.method, request.path, request.user_agent});
    }
    return answer;
  }
  // SERVE role path status body send_bytes hang [name value]...
  if (verb == "SERVE" && command.size() >= 7 && command.size() % 2 == 1) {
    Reply reply{.status = std::stoi(command[3]), .body = command[4]};
    if (command[5] != "all") reply.send_bytes = std::stoull(command[5]);
    reply.hang = command[6] == "1";
    for (std::size_t i = 7; i + 1 < command.size(); i += 2) reply.headers.emplace_back(command[i], command[i + 1]);
    server->serve(command[2], std::move(reply));
    return {"OK"};
  }
  return {"ERROR", "unknown command " + verb};
}

void serve_control(int socket, Servers& servers) {
  char buffer[65536];
  std::size_t filled = 0, at = 0;
  const auto read_byte = [&]() -> std::optional<char> {
    if (at == filled) {
      const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      filled = static_cast<std::size_t>(got);
      at = 0;
    }
    return buffer[at++];
  };
  while (const auto command = wire::decode(read_byte)) {
    const std::string answer = wire::encode(handle(servers, *command));
    for (std::size_t sent = 0; sent < answer.size();) {
      const ssize_t n = ::send(socket, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
}

int listen_on_loopback(std::uint16_t& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
    return -1;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <program> [arguments...]\n", argv[0]);
    return 2;
  }
  Servers servers;
  const std::filesystem::path ca_file = std::filesystem::path(argv[1]) / "test-ca.pem";
  std::filesystem::create_directories(ca_file.parent_path());
  std::ofstream(ca_file, std::ios::binary) << servers.trusted.ca_pem();

  std::uint16_t port = 0;
  const int listener = listen_on_loopback(port);
  if (listener < 0) {
    std::perror("control socket");
    return 2;
  }
  std::atomic<bool> stop{false};
  // One client at a time: the test program runs its tests one after the other.
  std::thread control([&] {
    while (!stop) {
      pollfd waiting{listener, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0) continue;
      serve_control(socket, servers);
      ::close(socket);
    }
  });

  ::setenv("VEILCASTER_TEST_HARNESS_PORT", std::to_string(port).c_str(), 1);
  // Wine shows the machine's root as drive Z:.
  ::setenv("VEILCASTER_TEST_HARNESS_CA", ("Z:" + std::filesystem::absolute(ca_file).string()).c_str(), 1);
  int status = 2;
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    ::_exit(127);
  }
  if (child > 0 && ::waitpid(child, &status, 0) == child) {
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  stop = true;
  control.join();
  ::close(listener);
  std::filesystem::remove(ca_file);
  return status;
}

}  // namespace
}  // namespace veilcaster::testing

int main(int argc, char** argv) { return veilcaster::testing::run(argc, argv); }
