// The platform layer on POSIX systems: standard streams through read(2) and
// write(2), and the pause's keystroke read on a terminal in non-canonical mode.

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <iterator>

#include "platform.h"

namespace timegaps::platform {

// ---- Standard streams ----------------------------------------------------

namespace {

// Whether a failed read or write would only have had to wait: the descriptor
// was handed over non-blocking, a flag shared with whoever else holds it.
bool would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

// Blocks until fd is ready for events, or has hung up or failed, which the
// next read or write then reports. False when poll itself fails.
bool wait_until_ready(int fd, short events) {
  for (;;) {
    pollfd ready_fd{fd, events, 0};
    if (poll(&ready_fd, 1, -1) > 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::ptrdiff_t read_standard_input(void* /*unused*/, char* buf, std::size_t size) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buf, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (!would_block() || !wait_until_ready(STDIN_FILENO, POLLIN)) return -1;
  }
}

namespace {

// write_standard_output's way once a write has not written everything: put
// is what it returned, for the size bytes at data.
[[gnu::noinline]] bool write_the_rest(const char* data, std::size_t size, ssize_t put) {
  for (;;) {
    if (put < 0 && errno == EINTR) {
      // Nothing was written: the same write again.
    } else if (put < 0 && would_block()) {
      if (!wait_until_ready(STDOUT_FILENO, POLLOUT)) return false;
    } else if (put <= 0) {
      return false;
    } else {
      data += put;
      size -= static_cast<std::size_t>(put);
      if (size == 0) return true;
    }
    put = write(STDOUT_FILENO, data, size);
  }
}

}  // namespace

bool write_standard_output(void* /*unused*/, const char* data, std::size_t size) {
  // Most writes write everything at once: one call, and nothing to keep
  // across it.
  const ssize_t put = write(STDOUT_FILENO, data, size);
  if (put == static_cast<ssize_t>(size)) return true;
  return write_the_rest(data, size, put);
}

bool standard_output_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool close_standard_output() {
  // After an interrupted close the descriptor is gone on Linux; nothing was lost
  // that a later write could tell.
  return close(STDOUT_FILENO) == 0 || errno == EINTR;
}

// ---- Terminal mode -------------------------------------------------------

namespace {

// A signal during the wait must change the terminal's mode, and only a signal
// handler can do that; it reaches the two modes through these two, the only
// state outside a function on this platform. The handlers are installed only
// while the wait has the terminal in its own mode.
termios mode_to_restore;  // the mode saved when the wait began
termios keystroke_mode;   // the wait's own mode

// Whether the program's process group is the terminal's foreground group, the
// one whose mode changes are its own business.
bool holds_terminal() {
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Puts the terminal's mode back, then lets the signal end the program as it
// would have: with the default action restored, the raised signal is delivered
// once the handler returns and the signal is no longer blocked.
extern "C" void restore_mode_and_end(int signal_number) {
  const int saved_errno = errno;
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &mode_to_restore);
  (void)signal(signal_number, SIG_DFL);
  (void)raise(signal_number);
  errno = saved_errno;
}

// Hands the terminal back to the shell in the mode it had, then stops as
// SIGTSTP would by default. The stop happens here, as soon as the raised
// signal is unblocked; when the program is continued, or when the kernel drops
// the stop (it does for a process group that no shell controls), the handler
// is put back and so are single keystrokes. (The mask the handler was called
// with comes back when it returns.)
extern "C" void restore_mode_and_stop(int signal_number) {
  const int saved_errno = errno;
  if (holds_terminal()) (void)tcsetattr(STDIN_FILENO, TCSANOW, &mode_to_restore);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigset_t just_this{};
  if (sigaction(signal_number, &stop, &ours) == 0) {
    (void)raise(signal_number);
    (void)sigemptyset(&just_this);
    (void)sigaddset(&just_this, signal_number);
    (void)sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    (void)sigaction(signal_number, &ours, nullptr);
  }
  if (holds_terminal()) (void)tcsetattr(STDIN_FILENO, TCSANOW, &keystroke_mode);
  errno = saved_errno;
}

// After any stop, SIGSTOP included, which gives no warning: while the program
// was stopped the shell put its own mode on the terminal, so single keystrokes
// go back on, once the program is in the foreground again.
extern "C" void reenter_keystroke_mode(int /*signal_number*/) {
  const int saved_errno = errno;
  if (holds_terminal()) (void)tcsetattr(STDIN_FILENO, TCSANOW, &keystroke_mode);
  errno = saved_errno;
}

struct Handled_signal {
  void (*handler)(int);
  int number;
  bool keep_ignored;  // left alone when the program was started with it ignored
};

// The signals the wait handles. Ending signals that were ignored (as under
// nohup) stay ignored; a continue needs its handler whatever came before.
constexpr Handled_signal handled_signals[] = {
    {restore_mode_and_end, SIGTERM, true},  {restore_mode_and_end, SIGHUP, true},
    {restore_mode_and_end, SIGINT, true},   {restore_mode_and_end, SIGQUIT, true},
    {restore_mode_and_stop, SIGTSTP, true}, {reenter_keystroke_mode, SIGCONT, false},
};
static_assert(std::size(handled_signals) == Keystroke_mode::handled_signal_count);

bool set_mode(const termios& mode) {
  for (;;) {
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool Keystroke_mode::enter() {
  // Fails with ENOTTY when standard input is not a terminal.
  while (tcgetattr(STDIN_FILENO, &saved_) != 0) {
    if (errno != EINTR) return false;
  }
  termios keys = saved_;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;

  mode_to_restore = saved_;
  keystroke_mode = keys;
  struct sigaction action {};
  if (sigfillset(&action.sa_mask) != 0) return false;
  for (std::size_t i = 0; i < std::size(handled_signals); ++i) {
    const Handled_signal& handled = handled_signals[i];
    Saved_action& saved = actions_[i];
    saved.number = handled.number;
    if (sigaction(handled.number, nullptr, &saved.previous) != 0) continue;
    if (handled.keep_ignored && saved.previous.sa_handler == SIG_IGN) continue;
    action.sa_handler = handled.handler;
    saved.replaced = sigaction(handled.number, &action, nullptr) == 0;
  }
  changed_ = true;
  if (!set_mode(keys)) {
    (void)leave();
    return false;
  }
  return true;
}

bool Keystroke_mode::leave() {
  // The handled signals are held off until their previous actions are back, so
  // that no handler changes the terminal once its mode is back; one that came
  // meanwhile then acts as it would have without the wait.
  sigset_t held{};
  sigset_t before{};
  if (sigemptyset(&held) != 0) return false;
  for (const Handled_signal& handled : handled_signals) {
    if (sigaddset(&held, handled.number) != 0) return false;
  }
  if (sigprocmask(SIG_BLOCK, &held, &before) != 0) return false;
  const bool restored = !changed_ || set_mode(saved_);
  if (restored) {
    changed_ = false;
    for (Saved_action& saved : actions_) {
      if (saved.replaced && sigaction(saved.number, &saved.previous, nullptr) == 0) {
        saved.replaced = false;
      }
    }
  }
  return sigprocmask(SIG_SETMASK, &before, nullptr) == 0 && restored;
}

Keystroke_mode::~Keystroke_mode() {
  (void)leave();
}

// ---- Keystroke decoding --------------------------------------------------

namespace {

constexpr unsigned char escape = 0x1b;
// How long the rest of a key's bytes may take to follow its first byte; after
// that a lone Esc is an Esc. Terminals send a key's bytes in one write.
constexpr int follow_ms = 40;
// The longest escape sequence taken as one key; what follows is a new key.
constexpr int longest_sequence = 32;

std::int64_t now_ms() {
  timespec now{};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

enum class Got { byte, timed_out, failed };

// Reads one byte from the terminal, waiting at most timeout_ms, or for ever
// when it is negative. A signal that interrupts the wait does not end it, nor
// does a terminal handed over non-blocking.
Got read_byte(unsigned char& byte, int timeout_ms) {
  const bool timed = timeout_ms >= 0;
  const std::int64_t deadline = timed ? now_ms() + timeout_ms : 0;
  for (;;) {
    if (timed) {
      const std::int64_t left = deadline - now_ms();
      pollfd input{STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&input, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready == 0) return Got::timed_out;
      if (ready < 0) {
        if (errno == EINTR) continue;
        return Got::failed;
      }
    }
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return Got::byte;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && would_block()) {
      if (timed || wait_until_ready(STDIN_FILENO, POLLIN)) continue;
    }
    return Got::failed;
  }
}

// Takes the continuation bytes of a UTF-8 character that starts with lead.
void take_utf8_rest(unsigned char lead) {
  int rest = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
  unsigned char byte = 0;
  while (rest-- > 0 && read_byte(byte, follow_ms) == Got::byte) {
  }
}

// Takes the rest of an escape sequence after ESC [ or ESC O: parameter and
// intermediate bytes up to the final byte. The Linux console's F1 to F5 are
// ESC [ [ and one letter.
void take_sequence_rest() {
  unsigned char byte = 0;
  for (int taken = 0; taken < longest_sequence; ++taken) {
    if (read_byte(byte, follow_ms) != Got::byte) return;
    if (taken == 0 && byte == '[') continue;
    if (byte >= 0x40 && byte <= 0x7e) return;
  }
}

}  // namespace

int Keystroke_mode::read_keystroke() {
  unsigned char first = 0;
  if (read_byte(first, -1) != Got::byte) return -1;
  if (first != escape) {
    take_utf8_rest(first);
    return first;
  }
  unsigned char next = 0;
  if (read_byte(next, follow_ms) != Got::byte) return escape;
  // Alt with a key arrives as ESC and the key; some terminals send Alt with a
  // cursor key as ESC and the whole sequence.
  if (next == escape && read_byte(next, follow_ms) != Got::byte) return 0;
  if (next == '[' || next == 'O') {
    take_sequence_rest();
  } else {
    take_utf8_rest(next);
  }
  return 0;
}

}  // namespace timegaps::platform
