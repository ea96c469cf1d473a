// Test helper for the console test: reads the console's input mode, runs the
// program named on its command line on the same console, waits for it, reads
// the mode again, and prints both modes and the program's exit code.
//
// usage: console_probe.exe PROGRAM.exe

#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::puts("probe: usage: console_probe PROGRAM");
    return 2;
  }
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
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
  DWORD exit_code = 0;
  DWORD after = 0;
  const bool ok = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                  GetExitCodeProcess(process.hProcess, &exit_code) != FALSE &&
                  GetConsoleMode(input, &after) != FALSE;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!ok) {
    std::printf("probe: waiting failed (error %lu)\n", GetLastError());
    return 2;
  }
  std::printf("probe: mode before 0x%lx, mode after 0x%lx, exit code %lu\n", before, after,
              exit_code);
  return 0;
}
