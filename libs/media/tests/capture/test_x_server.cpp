/*
 * Runs a private Xvfb for the test program and makes windows, monitors and pointer moves on it
 * over XCB. ensure_test_x_server has to come first: it starts the server and sets DISPLAY, from
 * which the connections opened here take their address. Each TestWindow has a connection of its
 * own, while monitors and the pointer share one. XCB only queues requests, so the helpers wait for
 * the server before they return, and the code under test sees the finished state.
 */
#include "test_x_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace veilcaster::media::testing {
namespace {

// The server lives as long as the test program; it is ended when the program exits.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    // With -displayfd the server picks a free display number and writes it to the pipe once it is
    // ready. -noreset keeps it from resetting when its last client leaves, which can happen
    // between tests as each window closes its connection.
    std::vector<std::string> args = {"Xvfb",      "-displayfd", fd,         "-screen",    "0",      "1280x720x24",
                                     "-nolisten", "tcp",        "-noreset", "+extension", "RANDR",  "+extension",
                                     "Composite", "+extension", "DAMAGE",   "+extension", "MIT-SHM"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The server must not outlive a test program that crashes: it gets a signal when we end.
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execvp("Xvfb", argv.data());
      // _exit skips the exit handlers and output buffers copied from the parent, which would
      // otherwise take effect twice.
      _exit(127);
    }
    // The parent's write end has to go before the read loop: if Xvfb cannot start, the child's
    // exit closes the last one and read returns 0. Kept open, it would make the loop wait forever.
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Opened on first use, so DISPLAY must be set by then; it stays open until the program ends.
xcb_connection_t* shared_connection() {
  static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  return connection;
}

xcb_window_t root_of(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  // The 0 lets the server create a name it does not know yet. Without a reply the result is 0, the
  // null atom.
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : 0;
}

// The server handles the requests of one connection in order, so the reply to this small query
// proves that the earlier ones are done.
void round_trip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace

bool ensure_test_x_server() {
  // Built once: a failed start is remembered and not tried again.
  static XServer server;
  if (!server.running()) std::fprintf(stderr, "Xvfb could not be started\n");
  return server.running();
}

TestWindow::TestWindow(const WindowSpec& spec) : connection_(xcb_connect(nullptr, nullptr)), spec_(spec) {
  xcb_connection_t* c = connection_;
  window_ = xcb_generate_id(c);
  const std::uint32_t values[] = {spec.left.pixel()};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, root_of(c), spec.x, spec.y, spec.width, spec.height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
  if (spec.app) {
    // WM_CLASS holds two strings, instance and class, each with its own zero byte: "Tool" gives 10
    // bytes.
    const std::string wm_class = *spec.app + '\0' + *spec.app + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
  }
  if (spec.title)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, intern(c, "_NET_WM_NAME"), intern(c, "UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(spec.title->size()), spec.title->data());
  if (spec.pid)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &*spec.pid);
  if (spec.iconic) {
    // 3 is IconicState and the 0 means no icon window. Only the property says so: the window is
    // still mapped below.
    const std::uint32_t state[] = {3, 0};
    const xcb_atom_t wm_state = intern(c, "WM_STATE");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, wm_state, wm_state, 32, 2, state);
  }
  gc_ = xcb_generate_id(c);
  xcb_create_gc(c, gc_, window_, 0, nullptr);
  xcb_map_window(c, window_);
  sync();
  paint_halves();
}

TestWindow::~TestWindow() {
  destroy();
  xcb_disconnect(connection_);
}

void TestWindow::destroy() {
  // Lets a test destroy the window early and the destructor run later without freeing it twice.
  if (window_ == 0) return;
  xcb_free_gc(connection_, gc_);
  xcb_destroy_window(connection_, window_);
  window_ = 0;
  sync();
}

void TestWindow::sync() {
  xcb_flush(connection_);
  round_trip(connection_);
}

void TestWindow::paint_halves() {
  // With an odd width the right half takes the extra column: 119 splits into 59 and 60.
  const std::uint16_t half = spec_.width / 2;
  const std::uint32_t left[] = {spec_.left.pixel()};
  xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, left);
  const xcb_rectangle_t left_rect{0, 0, half, spec_.height};
  xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &left_rect);
  const std::uint32_t right[] = {spec_.right.pixel()};
  xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, right);
  const xcb_rectangle_t right_rect{static_cast<std::int16_t>(half), 0, static_cast<std::uint16_t>(spec_.width - half),
                                   spec_.height};
  xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &right_rect);
  sync();
}

void TestWindow::fill(Colour colour) {
  spec_.left = spec_.right = colour;
  paint_halves();
}

std::uint32_t add_monitor(const std::string& name, std::int16_t x, std::int16_t y, std::uint16_t width,
                          std::uint16_t height) {
  xcb_connection_t* c = shared_connection();
  std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 6), nullptr));
  const xcb_atom_t atom = intern(c, name.c_str());
  // Sent by hand: the generated xcb_randr_set_monitor of this libxcb sends a malformed length.
  struct {
    std::uint8_t major = 0, minor = 43;  // RRSetMonitor
    std::uint16_t length = 0;            // filled in by xcb
    std::uint32_t window = 0;
  } head;
  head.major = xcb_get_extension_data(c, &xcb_randr_id)->major_opcode;
  head.window = root_of(c);
  xcb_randr_monitor_info_t info{};
  info.name = atom;
  info.x = x;
  info.y = y;
  info.width = width;
  info.height = height;
  // A nominal 4 pixels per millimetre: 1920 pixels give 480 mm, about 102 dpi.
  info.width_in_millimeters = width / 4;
  info.height_in_millimeters = height / 4;
  // xcb_send_request uses the two elements before the ones it is given, so parts 0 and 1 are left
  // free for it. The count of 2 in the request covers only parts 2 and 3.
  iovec parts[4];
  parts[2] = {&head, sizeof head};
  parts[3] = {&info, sizeof info};
  xcb_protocol_request_t request{2, &xcb_randr_id, 43, 1};
  const xcb_void_cookie_t cookie{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookie), &std::free);
  if (error) throw std::runtime_error("RandR SetMonitor failed");
  return atom;
}

void remove_monitor(std::uint32_t name_atom) {
  xcb_connection_t* c = shared_connection();
  std::free(xcb_request_check(c, xcb_randr_delete_monitor_checked(c, root_of(c), name_atom)));
}

void move_pointer(std::int16_t x, std::int16_t y) {
  xcb_connection_t* c = shared_connection();
  // Detail 0 makes x and y absolute positions on the root window.
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_of(c), x, y, 0);
  xcb_flush(c);
  round_trip(c);
}

}  // namespace veilcaster::media::testing
