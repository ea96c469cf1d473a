// The platform layer on Windows: standard streams through the C runtime's
// descriptors (text mode, so line ends are CR LF and Ctrl+Z ends typed input),
// and the pause's keystroke read on the console input functions.

#include <io.h>
#include <windows.h>

#include <climits>

#include "keymap.h"
#include "platform.h"

namespace timegaps::platform {

// ---- Standard streams ----------------------------------------------------

namespace {

unsigned int chunk(std::size_t size) {
  return size > INT_MAX ? static_cast<unsigned int>(INT_MAX) : static_cast<unsigned int>(size);
}

}  // namespace

std::ptrdiff_t read_standard_input(void* /*unused*/, char* buf, std::size_t size) {
  return _read(0, buf, chunk(size));
}

bool write_standard_output(void* /*unused*/, const char* data, std::size_t size) {
  while (size > 0) {
    // In text mode the count is of the bytes given, not of those with CR added.
    const int put = _write(1, data, chunk(size));
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool standard_output_is_terminal() {
  return _isatty(1) != 0;
}

bool close_standard_output() {
  return _close(1) == 0;
}

// ---- Console mode --------------------------------------------------------

namespace {

constexpr DWORD cooked_input = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

Console_event to_console_event(const INPUT_RECORD& record) {
  Console_event event;
  event.is_key = record.EventType == KEY_EVENT;
  if (!event.is_key) return event;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  const DWORD state = key.dwControlKeyState;
  event.key_down = key.bKeyDown != FALSE;
  event.virtual_key = key.wVirtualKeyCode;
  event.character = key.uChar.AsciiChar;
  if ((state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0) event.modifiers |= alt;
  if ((state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0) event.modifiers |= ctrl;
  if ((state & SHIFT_PRESSED) != 0) event.modifiers |= shift;
  if ((state & NUMLOCK_ON) != 0) event.modifiers |= num_lock;
  return event;
}

}  // namespace

bool Keystroke_mode::enter() {
  input_ = GetStdHandle(STD_INPUT_HANDLE);
  if (input_ == INVALID_HANDLE_VALUE || input_ == nullptr) return false;
  DWORD mode = 0;
  // Fails when standard input is a file or a pipe rather than a console.
  if (GetConsoleMode(input_, &mode) == FALSE) return false;
  saved_ = mode;
  if ((mode & cooked_input) == 0) return true;
  if (SetConsoleMode(input_, mode & ~cooked_input) == FALSE) return false;
  changed_ = true;
  return true;
}

int Keystroke_mode::read_keystroke() {
  // getch takes no arguments, so the second code of an extended key waits here
  // for the next call.
  static Key_decoder decoder;
  const int held = take_held(decoder);
  if (held >= 0) return held;
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (ReadConsoleInputA(input_, &record, 1, &count) == FALSE) return -1;
    if (count == 0) continue;
    const int code = next_code(decoder, to_console_event(record));
    if (code >= 0) return code;
  }
}

bool Keystroke_mode::leave() {
  if (!changed_) return true;
  if (SetConsoleMode(input_, saved_) == FALSE) return false;
  changed_ = false;
  return true;
}

Keystroke_mode::~Keystroke_mode() {
  (void)leave();
}

}  // namespace timegaps::platform
