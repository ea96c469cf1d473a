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

std::ptrdiff_t read_standard_input(void* /*unused*/, char* buf, std::size_t size) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buf, size);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

bool write_standard_output(void* /*unused*/, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(STDOUT_FILENO, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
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

// A signal that ends the program during the wait must put the terminal's mode
// back first, and only a signal handler can do that; it reaches the saved mode
// through these two, the only state outside a function on this platform.
termios mode_to_restore;
volatile std::sig_atomic_t mode_is_changed = 0;

constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
static_assert(std::size(ending_signals) == Keystroke_mode::ending_signal_count);

// Puts the terminal's mode back, then lets the signal end the program as it
// would have: with the default action restored, the raised signal is delivered
// once the handler returns and the signal is no longer blocked.
extern "C" void restore_mode_and_end(int signal_number) {
  const int saved_errno = errno;
  if (mode_is_changed != 0) (void)tcsetattr(STDIN_FILENO, TCSANOW, &mode_to_restore);
  (void)signal(signal_number, SIG_DFL);
  (void)raise(signal_number);
  errno = saved_errno;
}

bool set_mode(const termios& mode) {
  for (;;) {
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool Keystroke_mode::enter() {
  if (isatty(STDIN_FILENO) != 1) return false;
  while (tcgetattr(STDIN_FILENO, &saved_) != 0) {
    if (errno != EINTR) return false;
  }
  termios keys = saved_;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;

  mode_to_restore = saved_;
  struct sigaction action {};
  action.sa_handler = restore_mode_and_end;
  if (sigfillset(&action.sa_mask) != 0) return false;
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
    // A signal the program was started with ignored stays ignored.
    if (sigaction(ending_signals[i], nullptr, &previous_[i]) != 0) continue;
    if (previous_[i].sa_handler == SIG_IGN) continue;
    handling_[i] = sigaction(ending_signals[i], &action, nullptr) == 0;
  }
  mode_is_changed = 1;
  changed_ = true;
  if (!set_mode(keys)) {
    (void)leave();
    return false;
  }
  return true;
}

bool Keystroke_mode::leave() {
  if (changed_) {
    if (!set_mode(saved_)) return false;
    changed_ = false;
    mode_is_changed = 0;
  }
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
    if (handling_[i] && sigaction(ending_signals[i], &previous_[i], nullptr) == 0) {
      handling_[i] = false;
    }
  }
  return true;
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
// when it is negative. A signal that interrupts the wait does not end it.
Got read_byte(unsigned char& byte, int timeout_ms) {
  if (timeout_ms >= 0) {
    const std::int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
      const std::int64_t left = deadline - now_ms();
      pollfd input{STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&input, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready > 0) break;
      if (ready == 0) return Got::timed_out;
      if (errno != EINTR) return Got::failed;
    }
  }
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return Got::byte;
    if (got < 0 && errno == EINTR) continue;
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
