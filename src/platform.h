// What timegaps needs from the operating system: the standard streams, and the
// console switched to single keystrokes for the closing pause. Each platform
// implements this in a file of its own.
#pragma once

#include <cstddef>

#ifndef _WIN32
#include <signal.h>
#include <termios.h>
#endif

namespace timegaps::platform {

// Fill_function for standard input: retries when a signal interrupts the read.
std::ptrdiff_t read_standard_input(void* unused, char* buf, std::size_t size);

// Emit_function for standard output: retries interrupted writes and finishes
// partial ones.
bool write_standard_output(void* unused, const char* data, std::size_t size);

bool standard_output_is_terminal();

// Closes standard output, so that a failure the system reports only then is
// seen too. True when nothing was lost.
bool close_standard_output();

// The console that is standard input, switched to single keystrokes for one
// wait: no echo, no line editing, and keys such as Ctrl+C arrive as bytes. The
// previous mode is put back by leave() or, on any other path, by the destructor.
class Keystroke_mode {
 public:
  Keystroke_mode() = default;
  ~Keystroke_mode();
  Keystroke_mode(const Keystroke_mode&) = delete;
  Keystroke_mode& operator=(const Keystroke_mode&) = delete;

  // Saves the console's mode and switches it. False, with nothing changed, when
  // standard input is not an interactive console or its mode cannot be changed.
  bool enter();

  // Blocks until one whole keystroke has been read and returns its code: a
  // character code, 0 for an extended key, or -1 when the read failed.
  int read_keystroke();

  // Puts the saved mode back. True once it is back, or when it was never changed.
  bool leave();

  // How many signals the wait handles: those that would end the program, a
  // stop and a continue (POSIX).
  static constexpr std::size_t handled_signal_count = 6;

 private:
  bool changed_ = false;
#ifdef _WIN32
  void* input_ = nullptr;
  unsigned long saved_ = 0;
#else
  // A handled signal's action before the wait, and whether the wait replaced it.
  struct Saved_action {
    int number = 0;
    struct sigaction previous {};
    bool replaced = false;
  };
  termios saved_{};
  Saved_action actions_[handled_signal_count]{};
#endif
};

}  // namespace timegaps::platform
