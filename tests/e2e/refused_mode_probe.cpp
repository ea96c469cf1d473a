// Test helper for the Windows tests: runs the pause's key read, getch, against
// a console that gives its input mode but may refuse to change it, which no
// console here can be made to do. The layer calls the console functions
// through the import table, so this program puts its own functions into those
// slots.
//
// usage: refused_mode_probe.exe
// Prints one line for each case that went wrong; exits 0 when none did.

#include <windows.h>

#include <cstdio>

#include "pause.h"

namespace {

struct Console {
  DWORD mode = 0;
  bool refuses = false;
  int reads = 0;
  DWORD mode_read_in = 0;
};

Console console;

BOOL WINAPI get_mode(HANDLE /*unused*/, LPDWORD mode) {
  *mode = console.mode;
  return TRUE;
}

BOOL WINAPI set_mode(HANDLE /*unused*/, DWORD mode) {
  if (console.refuses) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  console.mode = mode;
  return TRUE;
}

// One press of the x key.
BOOL WINAPI read_input(HANDLE /*unused*/, PINPUT_RECORD record, DWORD /*unused*/, LPDWORD count) {
  ++console.reads;
  console.mode_read_in = console.mode;
  *record = INPUT_RECORD{};
  record->EventType = KEY_EVENT;
  record->Event.KeyEvent.bKeyDown = TRUE;
  record->Event.KeyEvent.wRepeatCount = 1;
  record->Event.KeyEvent.wVirtualKeyCode = 'X';
  record->Event.KeyEvent.uChar.AsciiChar = 'x';
  *count = 1;
  return TRUE;
}

}  // namespace

// The import table's slots (on 32-bit Windows the names carry an underscore
// and the size of the arguments).
#ifdef _WIN64
#define SLOT(name, bytes) "__imp_" #name
#else
#define SLOT(name, bytes) "__imp__" #name "@" #bytes
#endif
extern "C" {
extern BOOL(WINAPI* const get_mode_slot)(HANDLE, LPDWORD) __asm__(SLOT(GetConsoleMode, 8));
BOOL(WINAPI* const get_mode_slot)(HANDLE, LPDWORD) = get_mode;
extern BOOL(WINAPI* const set_mode_slot)(HANDLE, DWORD) __asm__(SLOT(SetConsoleMode, 8));
BOOL(WINAPI* const set_mode_slot)(HANDLE, DWORD) = set_mode;
extern BOOL(WINAPI* const read_input_slot)(HANDLE, PINPUT_RECORD, DWORD,
                                           LPDWORD) __asm__(SLOT(ReadConsoleInputA, 16));
BOOL(WINAPI* const read_input_slot)(HANDLE, PINPUT_RECORD, DWORD, LPDWORD) = read_input;
}

int main() {
  // A console in line mode, with insert mode and quick edit on as well.
  constexpr DWORD line_mode = 0x1f7;
  struct Case {
    const char* name;
    bool refuses;
    int reads;           // of a key
    DWORD mode_read_in;  // the mode the key is read in, when one is
  };
  const Case cases[] = {
      // Line input, echo and processed input off for the read, then back.
      {"the console changes its mode", false, 1, 0x1f0},
      // No wait on a console left in line mode, and nothing to put back.
      {"the console refuses", true, 0, 0},
  };
  int wrong = 0;
  for (const Case& c : cases) {
    console = Console{};
    console.mode = line_mode;
    console.refuses = c.refuses;
    // What getch returns, pause discards.
    (void)timegaps::getch();
    if (console.reads != c.reads || console.mode_read_in != c.mode_read_in ||
        console.mode != line_mode) {
      std::printf("%s: %d reads, read in mode 0x%lx, left in mode 0x%lx\n", c.name, console.reads,
                  console.mode_read_in, console.mode);
      ++wrong;
    }
  }
  return wrong == 0 ? 0 : 1;
}
