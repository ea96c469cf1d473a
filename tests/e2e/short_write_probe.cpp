// Test helper for the Windows tests: runs the Windows layer's
// write_standard_output against a C runtime _write that takes only part of
// what it is given, or fails, as Microsoft's runtime does for a pipe in
// non-blocking mode. The layer calls _write through the import table, so this
// program puts its own function into that table's slot.
//
// usage: short_write_probe.exe
// Prints one line for each case that went wrong; exits 0 when none did.

#include <cstdio>
#include <string>

#include "platform.h"

namespace {

struct Sink {
  std::string taken;
  std::size_t most = 0;  // bytes taken by one call at most
  std::size_t room = 0;  // bytes taken in all before each call fails
  int calls = 0;
};

Sink sink;

int partial_write(int fd, const void* data, unsigned int count) {
  ++sink.calls;
  if (fd != 1 || count == 0) return -2;  // no call of the layer's asks for this
  std::size_t take = count < sink.most ? count : sink.most;
  if (sink.taken.size() + take > sink.room) take = sink.room - sink.taken.size();
  if (take == 0) return sink.room == 0 ? 0 : -1;
  sink.taken.append(static_cast<const char*>(data), take);
  return static_cast<int>(take);
}

}  // namespace

// The import table's slot for _write (one underscore more on 32-bit Windows,
// where C names carry one).
#ifdef _WIN64
#define WRITE_SLOT "__imp__write"
#else
#define WRITE_SLOT "__imp___write"
#endif
extern "C" {
extern int (*const write_slot)(int, const void*, unsigned int) __asm__(WRITE_SLOT);
int (*const write_slot)(int, const void*, unsigned int) = partial_write;
}

int main() {
  const std::string text = "Enter time in hours and minutes (99 99 to stop): ";  // 49 bytes
  struct Case {
    const char* name;
    std::size_t most, room;
    bool written;  // what the layer must report
    int calls;
  };
  const Case cases[] = {
      {"each call takes 6 bytes", 6, text.size(), true, 9},
      {"one call takes all", text.size(), text.size(), true, 1},
      {"the third call fails", 6, 12, false, 3},
      {"the first call takes nothing", 6, 0, false, 1},
  };
  int wrong = 0;
  for (const Case& c : cases) {
    sink = Sink{};
    sink.most = c.most;
    sink.room = c.room;
    const bool written =
        timegaps::platform::write_standard_output(nullptr, text.data(), text.size());
    const std::string expected = text.substr(0, c.room);
    if (written != c.written || sink.taken != expected || sink.calls != c.calls) {
      std::printf("%s: reported %d, %d calls, wrote \"%s\"\n", c.name, written ? 1 : 0, sink.calls,
                  sink.taken.c_str());
      ++wrong;
    }
  }
  return wrong == 0 ? 0 : 1;
}
