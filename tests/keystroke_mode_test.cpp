// The wait's terminal mode on a pseudo-terminal in this process: what it leaves
// behind once it is over, by leave() or by the destructor alone. The program
// exits right after its wait, so only here can a signal action or a blocked
// signal that the wait forgot to put back be seen.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>

#include "platform.h"

namespace timegaps::platform {
namespace {

constexpr std::array<int, Keystroke_mode::handled_signal_count> handled = {
    SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT};

// The flags a caller chooses (the C library adds some of its own on Linux).
constexpr int caller_flags =
    static_cast<int>(SA_RESTART | SA_SIGINFO | SA_NODEFER | SA_RESETHAND | SA_ONSTACK);

extern "C" void test_handler(int /*signal_number*/) {}

// A new pseudo-terminal's slave side as standard input, for one test.
class TerminalAsInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // With standard input closed the terminal's own descriptors would take its
    // number; /dev/null holds it meanwhile.
    if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
      ASSERT_EQ(open("/dev/null", O_RDONLY), STDIN_FILENO);
    }
    saved_input_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(saved_input_, 0);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    // open gives the lowest free descriptor, standard input's once it is closed.
    ASSERT_EQ(close(STDIN_FILENO), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_EQ(slave_, STDIN_FILENO);
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &mode_before_), 0);
  }

  void TearDown() override {
    if (saved_input_ >= 0) {
      EXPECT_EQ(dup2(saved_input_, STDIN_FILENO), STDIN_FILENO);
      EXPECT_EQ(close(saved_input_), 0);
    }
    if (master_ >= 0) {
      EXPECT_EQ(close(master_), 0);
    }
  }

  int master_ = -1;
  int slave_ = -1;  // standard input; the saved one takes its place again
  int saved_input_ = -1;
  termios mode_before_{};
};

TEST_F(TerminalAsInput, SignalActionsMaskAndModeAfterTheWaitAreThoseBefore) {
  // Some of the handled signals as a caller may leave them: ignored, caught
  // with flags of its own, blocked.
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  struct sigaction caught {};
  caught.sa_handler = test_handler;
  caught.sa_flags = SA_RESTART;
  ASSERT_EQ(sigaction(SIGHUP, &ignored, nullptr), 0);
  ASSERT_EQ(sigaction(SIGTERM, &caught, nullptr), 0);
  sigset_t blocked{};
  ASSERT_EQ(sigemptyset(&blocked), 0);
  ASSERT_EQ(sigaddset(&blocked, SIGQUIT), 0);
  sigset_t mask_at_start{};
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &mask_at_start), 0);

  std::array<struct sigaction, handled.size()> before{};
  for (std::size_t i = 0; i < handled.size(); ++i)
    ASSERT_EQ(sigaction(handled[i], nullptr, &before[i]), 0);
  sigset_t mask_before{};
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &mask_before), 0);

  const auto expect_as_before = [&] {
    for (std::size_t i = 0; i < handled.size(); ++i) {
      struct sigaction after {};
      ASSERT_EQ(sigaction(handled[i], nullptr, &after), 0);
      EXPECT_EQ(after.sa_handler, before[i].sa_handler) << "signal " << handled[i];
      EXPECT_EQ(after.sa_flags & caller_flags, before[i].sa_flags & caller_flags)
          << "signal " << handled[i];
    }
    sigset_t mask_after{};
    ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &mask_after), 0);
    for (const int number : handled) {
      EXPECT_EQ(sigismember(&mask_after, number), sigismember(&mask_before, number))
          << "signal " << number;
    }
    termios after{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
    EXPECT_EQ(after.c_lflag, mode_before_.c_lflag);
    EXPECT_EQ(after.c_iflag, mode_before_.c_iflag);
  };

  for (const bool by_leave : {true, false}) {
    SCOPED_TRACE(by_leave ? "leave()" : "destructor");
    {
      Keystroke_mode mode;
      ASSERT_TRUE(mode.enter());
      termios during{};
      ASSERT_EQ(tcgetattr(STDIN_FILENO, &during), 0);
      EXPECT_EQ(during.c_lflag & static_cast<tcflag_t>(ICANON | ECHO), 0U);
      struct sigaction now {};
      ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
      EXPECT_NE(now.sa_handler, test_handler) << "the wait does not handle SIGTERM";
      if (by_leave) {
        EXPECT_TRUE(mode.leave());
        expect_as_before();
      }
    }
    expect_as_before();
  }

  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ASSERT_EQ(sigaction(SIGHUP, &defaults, nullptr), 0);
  ASSERT_EQ(sigaction(SIGTERM, &defaults, nullptr), 0);
  ASSERT_EQ(sigprocmask(SIG_SETMASK, &mask_at_start, nullptr), 0);
}

TEST_F(TerminalAsInput, TerminalGoneDuringTheWaitIsAFailureToLeave) {
  std::array<struct sigaction, handled.size()> before{};
  for (std::size_t i = 0; i < handled.size(); ++i)
    ASSERT_EQ(sigaction(handled[i], nullptr, &before[i]), 0);
  {
    Keystroke_mode mode;
    ASSERT_TRUE(mode.enter());
    // Closing the other side hangs the terminal up: its mode can't be set.
    ASSERT_EQ(close(master_), 0);
    master_ = -1;
    EXPECT_FALSE(mode.leave());
  }
  for (std::size_t i = 0; i < handled.size(); ++i)
    ASSERT_EQ(sigaction(handled[i], &before[i], nullptr), 0);
}

}  // namespace
}  // namespace timegaps::platform
