// The floor of the benchmark: timegaps's system calls on the standard streams
// and nothing else. It reads standard input in the same reads (64 KiB asked
// for each) and makes the same writes, of the same sizes, from a buffer it
// already holds, as the script that record made of a timegaps run on the same
// input says. What timegaps costs beyond this is what it spends in user space
// on understanding its input and making its output.
//
// usage: floor SCRIPT < INPUT

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

bool load(const char* path, std::vector<std::uint32_t>& script) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  std::uint32_t chunk[16 * 1024];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 || got % static_cast<ssize_t>(sizeof chunk[0]) != 0) return false;
    if (got == 0) break;
    script.insert(script.end(), chunk, chunk + got / static_cast<ssize_t>(sizeof chunk[0]));
  }
  return close(fd) == 0;
}

bool write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(STDOUT_FILENO, data, size);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint32_t> script;
  if (argc != 2 || !load(argv[1], script)) return 2;
  // As large as timegaps's input buffer, and more than any of its writes.
  static char buffer[64 * 1024];
  for (const std::uint32_t step : script) {
    if (step > sizeof buffer) return 2;
    if (step == 0 ? read(STDIN_FILENO, buffer, sizeof buffer) < 0 : !write_all(buffer, step)) {
      return 1;
    }
  }
  return 0;
}
