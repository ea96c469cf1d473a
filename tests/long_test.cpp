// A series longer than a 32-bit count can hold, run in memory. It takes about
// a minute, so it has a test program of its own, labelled "long".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "timegaps.h"

namespace timegaps {
namespace {

// Gives "0 0\n" pairs times, then the stop pair, without holding them all.
struct Repeating_source {
  std::int64_t pairs_left;
  bool stopped = false;

  static std::ptrdiff_t fill(void* self, char* buf, std::size_t size) {
    auto& source = *static_cast<Repeating_source*>(self);
    std::size_t used = 0;
    for (; source.pairs_left > 0 && used + 4 <= size; --source.pairs_left, used += 4) {
      std::copy_n("0 0\n", 4, buf + used);
    }
    if (source.pairs_left == 0 && !source.stopped && used + 6 <= size) {
      std::copy_n("99 99\n", 6, buf + used);
      used += 6;
      source.stopped = true;
    }
    return static_cast<std::ptrdiff_t>(used);
  }
};

// Keeps only the end of the output.
struct Tail_sink {
  std::string tail;

  static bool emit(void* self, const char* data, std::size_t size) {
    auto& sink = *static_cast<Tail_sink*>(self);
    sink.tail.append(data, size);
    if (sink.tail.size() > 4096) sink.tail.erase(0, sink.tail.size() - 4096);
    return true;
  }
};

TEST(LongSeries, CountGoesPastTwoToThe31) {
  constexpr std::int64_t pairs = (std::int64_t{1} << 31) + 5;
  Repeating_source source{pairs};
  Tail_sink sink;
  Output out;
  out.emit = Tail_sink::emit;
  out.sink = &sink;
  Input in;
  in.fill = Repeating_source::fill;
  in.source = &source;
  in.tied = &out;

  analyze_times(in, out);
  flush(out);

  EXPECT_TRUE(
      sink.tail.ends_with("(99 99 to stop): 2147483653 times were entered.\n"
                          "The longest gap is 0 minutes long.\n"
                          "The average gap length is 0 minutes.\n"))
      << sink.tail.substr(sink.tail.size() - 200);
}

}  // namespace
}  // namespace timegaps
