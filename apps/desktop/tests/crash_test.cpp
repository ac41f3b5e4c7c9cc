#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "crash/crash_handler.hpp"
#include "crash/crash_text.hpp"
#include "logging/log_output.hpp"
#include "logging/qt_messages.hpp"
#include "veilcaster/core/fatal.hpp"
#include "veilcaster/core/thread.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The crash handler hands a fatal signal on to the handler that was there before it. In an
// AddressSanitizer build that is ASan's, which ends the process with an exit code instead of the
// signal; this test program leaves SIGSEGV to ours, so the crash tests see what a user's
// program does. ASAN_OPTIONS still overrides it.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): ASan's hook, by its name
extern "C" const char* __asan_default_options() { return "handle_segv=0"; }
#endif

namespace veilcaster {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

TEST(CrashText, LinesWithAndWithoutMessage) {
  const std::vector<std::string> frames = {"veilcaster(main+0x12) [0x1]", "libc.so.6(+0x2) [0x2]"};
  EXPECT_EQ(
      crash_text(1738326896, "veilcaster-engine", {"apps/desktop/src/x.cpp", 12, 7}, "kaputt\nzweite Zeile", frames),
      "Veilcaster 0.1.14 \xC2\xB7 Unix-Zeit 1738326896\n"
      "PANIC in Thread 'veilcaster-engine': panicked at apps/desktop/src/x.cpp:12:7:\n"
      "kaputt\nzweite Zeile\n"
      "#0 veilcaster(main+0x12) [0x1]\n"
      "#1 libc.so.6(+0x2) [0x2]\n");
  // No message: line 2 ends after the column number and the trace follows at once.
  EXPECT_EQ(crash_text(-5, "?", {"a.cpp", 1, 2}, "", frames),
            "Veilcaster 0.1.14 \xC2\xB7 Unix-Zeit 0\n"
            "PANIC in Thread '?': panicked at a.cpp:1:2\n"
            "#0 veilcaster(main+0x12) [0x1]\n"
            "#1 libc.so.6(+0x2) [0x2]\n");
}

TEST(CrashText, FixedBufferDropsWhatDoesNotFit) {
  FixedText<8> text;
  text.append("Veil");
  append_number(text, 1234567);
  EXPECT_EQ(text.view(), "Veil1234");
}

// Each crash runs in a child process with the logger and the crash handler installed on a
// temporary application folder, as main() installs them.
class CrashRecord : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("veilcaster-crash-" + std::to_string(::getpid()) + "-" +
                                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The child's wait status.
  int crash_in_child(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
      auto output = LogOutput::install(dir_, log_filter(std::nullopt), ColourChoice::Never);
      install_crash_handler(dir_);
      body();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  }

  std::string read(const char* name) const {
    std::ifstream file(dir_ / name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

TEST_F(CrashRecord, FatalErrorOnTheMainThreadNamesItsLocation) {
  constexpr int line = __LINE__ + 1;
  const int status = crash_in_child([] { core::fatal("Fenster: keine Anzeige"); });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);

  const std::string crash = read("crash.log");
  EXPECT_THAT(crash, MatchesRegex("Veilcaster 0\\.1\\.14 \xC2\xB7 Unix-Zeit [0-9]+\n.*"));
  EXPECT_THAT(crash, HasSubstr("\nPANIC in Thread 'main': panicked at " + std::string(__FILE__) + ":" +
                               std::to_string(line) + ":"));
  EXPECT_THAT(crash, HasSubstr(":\nFenster: keine Anzeige\n#0 "));
  EXPECT_EQ(crash.back(), '\n');

  // The log holds the same text as one error record, continuation lines indented.
  const std::string log = read("veilcaster.log");
  EXPECT_THAT(log, MatchesRegex("\\[[-0-9T:]+Z ERROR veilcaster\\] Veilcaster 0\\.1\\.14 .*"));
  EXPECT_THAT(log, HasSubstr("\n    PANIC in Thread 'main'"));
  EXPECT_THAT(log, HasSubstr("\n    Fenster: keine Anzeige\n    #0 "));
  // Exactly one record: the abort that follows the fatal error adds no second one.
  EXPECT_EQ(log.find("ERROR", log.find("ERROR") + 1), std::string::npos);
}

TEST_F(CrashRecord, ThreadNameIsTheFullNameOrAQuestionMark) {
  struct Case {
    std::optional<std::string> name;
    std::string shown;
  };
  for (const auto& c : {Case{std::string("veilcaster-engine"), "veilcaster-engine"}, Case{std::nullopt, "?"}}) {
    crash_in_child([&] {
      std::thread worker([&] {
        if (c.name) core::set_current_thread_name(*c.name);
        core::fatal("");
      });
      worker.join();
    });
    // No message: the second line ends after the column number.
    EXPECT_THAT(read("crash.log"),
                MatchesRegex("[^\n]*\nPANIC in Thread '" + std::regex_replace(c.shown, std::regex("\\?"), "\\?") +
                             "': panicked at [^\n]*:[0-9]+:[0-9]+\n#0 .*"));
  }
}

TEST_F(CrashRecord, UncaughtExceptionKeepsItsMessage) {
  const int status = crash_in_child([] {
    std::thread worker([] {
      core::set_current_thread_name("veilcaster-discord");
      throw std::runtime_error("Verbindung verloren");
    });
    worker.join();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string crash = read("crash.log");
  EXPECT_THAT(crash, HasSubstr("PANIC in Thread 'veilcaster-discord': panicked at ?:0:0:\nVerbindung verloren\n#0 "));
  EXPECT_THAT(read("veilcaster.log"), HasSubstr("    Verbindung verloren\n"));
}

TEST_F(CrashRecord, AnExceptionThatEndsOneOfOurThreadsIsRecordedAndTheProcessGoesOn) {
  const int status = crash_in_child([] {
    auto worker = core::spawn_named("veilcaster-discord", [] { throw std::runtime_error("Verbindung verloren"); });
    if (worker) worker->join();
  });
  ASSERT_TRUE(WIFEXITED(status)) << "the process was ended";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THAT(read("crash.log"),
              HasSubstr("PANIC in Thread 'veilcaster-discord': panicked at ?:0:0:\nVerbindung verloren\n#0 "));
  EXPECT_THAT(read("veilcaster.log"), HasSubstr("    Verbindung verloren\n"));
}

// A real invalid write, kept out of line and exempt from UBSan's null check, which would
// otherwise stop the child before the signal this test is about. The pointer itself is volatile:
// a store the optimiser can prove goes to null is undefined, and GCC dropped the whole call.
__attribute__((noinline, no_sanitize("null"))) void write_through_null() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

TEST_F(CrashRecord, FatalSignalIsRecordedAndStillEndsTheProcess) {
  const int status = crash_in_child([] {
    core::set_current_thread_name("veilcaster-engine");
    write_through_null();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::string crash = read("crash.log");
  EXPECT_THAT(crash, StartsWith("Veilcaster 0.1.14 \xC2\xB7 Unix-Zeit "));
  EXPECT_THAT(crash, HasSubstr("\nPANIC in Thread 'veilcaster-engine': panicked at ?:0:0:\nSignal 11 (SIGSEGV)\n#0 "));
  EXPECT_THAT(crash, HasSubstr("\n#1 "));
  const std::string log = read("veilcaster.log");
  EXPECT_THAT(log, MatchesRegex("\\[[-0-9T:]+Z ERROR veilcaster\\] Veilcaster 0\\.1\\.14 .*"));
  EXPECT_THAT(log, HasSubstr("\n    Signal 11 (SIGSEGV)\n    #0 "));
}

TEST_F(CrashRecord, AFatalQtMessageIsTheRecordedReason) {
  const int status = crash_in_child([] {
    const QtMessageRoute route;
    qWarning("could not connect to display :90");
    qFatal("This application failed to start because no Qt platform plugin could be initialized.");
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const std::string crash = read("crash.log");
  EXPECT_THAT(crash,
              HasSubstr("\nThis application failed to start because no Qt platform plugin could be initialized.\n"
                        "Letzte Qt-Warnung: could not connect to display :90\n#0 "));
  EXPECT_THAT(crash, testing::Not(HasSubstr("Signal 6")));
  // One error record: the abort that follows adds no second one.
  const std::string log = read("veilcaster.log");
  EXPECT_THAT(log, HasSubstr("\n    This application failed to start"));
  EXPECT_EQ(log.find("ERROR", log.find("ERROR") + 1), std::string::npos);
}

TEST_F(CrashRecord, EachCrashReplacesTheLastRecord) {
  crash_in_child([] { core::fatal("erster Fehler"); });
  crash_in_child([] { core::fatal("zweiter Fehler"); });
  const std::string crash = read("crash.log");
  EXPECT_THAT(crash, HasSubstr("zweiter Fehler"));
  EXPECT_THAT(crash, testing::Not(HasSubstr("erster Fehler")));
}

}  // namespace
}  // namespace veilcaster
