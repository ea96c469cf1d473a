// libFuzzer target: the whole entry loop, report and pause over arbitrary bytes
// as standard input, in memory. Every run's output must have the program's
// shape, and its figures must agree with each other.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../memory_streams.h"
#include "pause.h"
#include "timegaps.h"

namespace {

constexpr std::string_view prompt = "Enter time in hours and minutes (99 99 to stop): ";
constexpr std::string_view messages[] = {
    "** Time ignored - hours and/or minutes invalid.\n",
    "** Time ignored - not >= previous time **\n",
    "** Time ignored - hours and minutes must be whole numbers.\n",
};
constexpr std::string_view fewer = "Fewer than 2 times were entered - no gaps to analayze.\n";
constexpr std::string_view pause_text = "\nHit any key to continue...\n";
constexpr double longest_total = 23 * 60 + 59;

[[noreturn]] void broken(const char* what, const std::string& output) {
  (void)std::fprintf(stderr, "broken property: %s\noutput tail: %s\n", what,
                     output.substr(output.size() > 400 ? output.size() - 400 : 0).c_str());
  std::abort();
}

struct Reader {
  const std::string& text;
  std::size_t at = 0;

  bool skip(std::string_view piece) {
    if (text.compare(at, piece.size(), piece) != 0) return false;
    at += piece.size();
    return true;
  }

  // A plain decimal number made of digits, optionally with a fraction and an
  // exponent as %g writes them.
  bool number(double& value, bool integer) {
    const char* start = text.c_str() + at;
    char* end = nullptr;
    value = std::strtod(start, &end);
    const std::string_view taken(start, static_cast<std::size_t>(end - start));
    if (taken.empty() || taken[0] < '0' || taken[0] > '9') return false;
    if (integer && taken.find_first_not_of("0123456789") != std::string_view::npos) return false;
    at += taken.size();
    return true;
  }
};

void check(const std::string& output) {
  Reader r{output};
  std::int64_t prompts = 0;
  std::int64_t ignored = 0;
  while (r.skip(prompt)) {
    ++prompts;
    for (std::string_view message : messages) {
      if (r.skip(message)) {
        ++ignored;
        break;
      }
    }
  }
  if (prompts == 0) broken("no prompt", output);
  (void)r.skip("\n");  // written when the input ended before the stop pair

  // Every pass ends in one way: a message, an accepted time, or the end of
  // the series. So the prompts tell how many times were accepted.
  const std::int64_t accepted = prompts - ignored - 1;
  if (r.skip(fewer)) {
    if (accepted > 1) broken("fewer than 2 with more accepted times", output);
  } else {
    double count = 0, longest = 0, average = 0;
    if (!r.number(count, true) || !r.skip(" times were entered.\n") ||
        !r.skip("The longest gap is ") || !r.number(longest, true) || !r.skip(" minutes long.\n") ||
        !r.skip("The average gap length is ") || !r.number(average, false) ||
        !r.skip(" minutes.\n")) {
      broken("neither report nor fewer-than-2 message", output);
    }
    if (count < 2 || count != static_cast<double>(accepted)) broken("count", output);
    if (longest > longest_total) broken("longest gap beyond a day", output);
    const double total = average * (count - 1);
    const double slack = total * 1e-5 + 1e-9;  // 6 significant digits
    if (total > longest_total + slack) broken("gap total beyond a day", output);
    if (longest > total + slack) broken("longest gap beyond the total", output);
    if (average > longest + average * 1e-5) broken("average beyond the longest gap", output);
  }
  if (!r.skip(pause_text) || r.at != output.size()) broken("pause text, then nothing", output);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The pause must never wait for a key: give it a standard input that is no terminal.
  const int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0) std::abort();
  close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the size of the pieces the input arrives in, so
  // numbers and words are also split across fills.
  const std::size_t piece = size == 0 ? 1 : data[0] % 97 + 1;
  const std::string input(reinterpret_cast<const char*>(data), size);
  timegaps::testing::Memory_source source;
  for (std::size_t i = 0; i < input.size(); i += piece)
    source.pieces.push_back(input.substr(i, piece));
  timegaps::testing::Memory_sink sink;
  timegaps::Output out;
  timegaps::Input in;
  timegaps::testing::connect(in, source, out, sink);

  timegaps::analyze_times(in, out);
  timegaps::pause(out);
  timegaps::flush(out);
  check(sink.text);
  return 0;
}
