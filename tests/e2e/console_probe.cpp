// Test helper for the console test: reads the console's input mode, runs the
// program named on its command line on the same console, waits for it, reads
// the mode again, and prints both modes, the program's exit code and how many
// input events it left unread.
//
// usage: console_probe.exe [--mode=HEX] PROGRAM.exe [KEY...]
//
// Each KEY, VK:STATE:CHAR in hex (virtual-key code, control key state,
// character), is a key press put into the console's input once the program
// has switched the console to a mode of its own without line input, as for
// the pause's wait: key presses that no terminal can send, such as Ctrl+1 or
// Alt with a keypad digit and Num Lock on. A KEY of mouse:BUTTONS:FLAGS in
// hex is a mouse event instead.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD line_input = ENABLE_LINE_INPUT;

// Reads one hex field of a key, ended by stop.
bool parse_field(const char*& text, char stop, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 16);
  if (end == text || *end != stop) return false;
  text = end + (stop != '\0' ? 1 : 0);
  return true;
}

// "mouse:BUTTONS:FLAGS": a mouse event at column 10, row 5.
bool parse_mouse(const char* text, INPUT_RECORD& record) {
  unsigned long buttons = 0;
  unsigned long flags = 0;
  if (!parse_field(text, ':', buttons) || !parse_field(text, '\0', flags)) return false;
  record.EventType = MOUSE_EVENT;
  MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
  mouse.dwMousePosition = COORD{10, 5};
  mouse.dwButtonState = static_cast<DWORD>(buttons);
  mouse.dwEventFlags = static_cast<DWORD>(flags);
  return true;
}

bool parse_key(const char* text, INPUT_RECORD& record) {
  constexpr char mouse[] = "mouse:";
  if (std::strncmp(text, mouse, sizeof mouse - 1) == 0) {
    return parse_mouse(text + sizeof mouse - 1, record);
  }
  unsigned long vk = 0;
  unsigned long state = 0;
  unsigned long character = 0;
  if (!parse_field(text, ':', vk) || !parse_field(text, ':', state) ||
      !parse_field(text, '\0', character)) {
    return false;
  }
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = TRUE;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = static_cast<WORD>(vk);
  key.dwControlKeyState = static_cast<DWORD>(state);
  key.uChar.AsciiChar = static_cast<CHAR>(character);
  return true;
}

// Waits until the program has ended or has changed the console's mode from
// start to one without line input; false when it ended first.
bool wait_for_keystroke_mode(HANDLE input, DWORD start, HANDLE process) {
  for (;;) {
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode) != FALSE && mode != start && (mode & line_input) == 0) {
      return true;
    }
    if (WaitForSingleObject(process, 10) != WAIT_TIMEOUT) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // --mode=HEX: the console's input mode to start the program with.
  constexpr char mode_option[] = "--mode=";
  if (argc > 1 && std::strncmp(argv[1], mode_option, sizeof mode_option - 1) == 0) {
    const char* const given = argv[1] + sizeof mode_option - 1;
    const char* text = given;
    unsigned long mode = 0;
    if (!parse_field(text, '\0', mode) || SetConsoleMode(input, mode) == FALSE) {
      std::printf("probe: cannot set the console's input mode %s\n", given);
      return 2;
    }
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::puts("probe: usage: console_probe [--mode=HEX] PROGRAM [VK:STATE:CHAR | mouse:...]");
    return 2;
  }
  std::vector<INPUT_RECORD> keys(static_cast<std::size_t>(argc - 2));
  for (int i = 2; i < argc; ++i) {
    if (!parse_key(argv[i], keys[static_cast<std::size_t>(i - 2)])) {
      std::printf("probe: not a key: %s\n", argv[i]);
      return 2;
    }
  }
  DWORD before = 0;
  if (GetConsoleMode(input, &before) == FALSE) {
    std::puts("probe: standard input is not a console");
    return 2;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessA(argv[1], nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process) == FALSE) {
    std::printf("probe: cannot start %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  DWORD written = 0;
  if (!keys.empty() && wait_for_keystroke_mode(input, before, process.hProcess) &&
      (WriteConsoleInputA(input, keys.data(), static_cast<DWORD>(keys.size()), &written) == FALSE ||
       written != keys.size())) {
    std::printf("probe: cannot put the keys into the console's input (error %lu)\n",
                GetLastError());
    return 2;
  }
  DWORD exit_code = 0;
  DWORD after = 0;
  DWORD left = 0;
  const bool ok = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                  GetExitCodeProcess(process.hProcess, &exit_code) != FALSE &&
                  GetConsoleMode(input, &after) != FALSE &&
                  GetNumberOfConsoleInputEvents(input, &left) != FALSE;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!ok) {
    std::printf("probe: waiting failed (error %lu)\n", GetLastError());
    return 2;
  }
  std::printf("probe: mode before 0x%lx, mode after 0x%lx, exit code %lu, events left %lu\n",
              before, after, exit_code, left);
  return 0;
}
