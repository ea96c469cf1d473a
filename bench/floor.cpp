// The floor of the benchmark: reads standard input in the same 64 KiB reads as
// timegaps and writes timegaps's exact output in the same writes, parsing
// nothing, as the script that record made of a timegaps run on the same input
// says. What timegaps costs beyond this is what it spends on understanding
// its input.
//
// usage: floor SCRIPT < INPUT

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view prompt = "Enter time in hours and minutes (99 99 to stop): ";
constexpr std::string_view range = "** Time ignored - hours and/or minutes invalid.\n";
constexpr std::string_view order = "** Time ignored - not >= previous time **\n";
constexpr std::string_view whole = "** Time ignored - hours and minutes must be whole numbers.\n";

bool load(const char* path, std::string& script) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) return false;
    if (got == 0) break;
    script.append(chunk, static_cast<std::size_t>(got));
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
  std::string script;
  if (argc != 2 || !load(argv[1], script)) return 2;
  static char input[64 * 1024];
  static char output[64 * 1024];
  std::size_t used = 0;
  auto add = [&](const char* text, std::size_t size) {
    if (size > sizeof output - used) std::abort();
    std::memcpy(output + used, text, size);
    used += size;
  };
  for (std::size_t at = 0; at < script.size();) {
    switch (script[at++]) {
      case 'R':
        if (read(STDIN_FILENO, input, sizeof input) < 0) return 1;
        break;
      case 'W':
        if (!write_all(output, used)) return 1;
        used = 0;
        break;
      case 'P':
        add(prompt.data(), prompt.size());
        break;
      case 'r':
        add(range.data(), range.size());
        break;
      case 'o':
        add(order.data(), order.size());
        break;
      case 'w':
        add(whole.data(), whole.size());
        break;
      case 'n':
        add("\n", 1);
        break;
      case 'L': {
        std::uint32_t length = 0;
        std::memcpy(&length, script.data() + at, sizeof length);
        at += sizeof length;
        add(script.data() + at, length);
        at += length;
        break;
      }
      default:
        return 2;
    }
  }
  return 0;
}
