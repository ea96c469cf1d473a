// Runs timegaps's own code on standard input as its main does, and writes to
// standard output a script of its system calls on the standard streams, for
// the floor program: one 32-bit word in this machine's byte order for each
// read of standard input (0) and for each write (its size, never 0).

#include <cstdint>
#include <vector>

#include "pause.h"
#include "platform.h"
#include "stream.h"
#include "timegaps.h"

namespace {

std::ptrdiff_t record_read(void* script, char* buf, std::size_t size) {
  static_cast<std::vector<std::uint32_t>*>(script)->push_back(0);
  return timegaps::platform::read_standard_input(nullptr, buf, size);
}

bool record_write(void* script, const char*, std::size_t size) {
  static_cast<std::vector<std::uint32_t>*>(script)->push_back(static_cast<std::uint32_t>(size));
  return true;
}

}  // namespace

int main() {
  std::vector<std::uint32_t> script;
  timegaps::Output out;
  out.emit = record_write;
  out.sink = &script;
  timegaps::Input in;
  in.fill = record_read;
  in.source = &script;
  in.tied = &out;
  timegaps::analyze_times(in, out);
  timegaps::pause(out);
  timegaps::flush(out);
  return timegaps::platform::write_standard_output(nullptr,
                                                   reinterpret_cast<const char*>(script.data()),
                                                   script.size() * sizeof script.front())
             ? 0
             : 1;
}
