// The entry loop run in memory: when it flushes, and what it does once its
// output has failed. What it writes for given input is checked end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "memory_streams.h"
#include "number.h"
#include "timegaps.h"

namespace timegaps {
namespace {

using testing::Memory_sink;
using testing::Memory_source;

constexpr std::string_view prompt = "Enter time in hours and minutes (99 99 to stop): ";

// The entry loop's streams in memory, its input given out in pieces.
struct Streams {
  Memory_source source;
  Memory_sink sink;
  Output out;
  Input in;

  explicit Streams(std::vector<std::string> pieces) {
    source.pieces = std::move(pieces);
    testing::connect(in, source, out, sink);
  }
};

bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(AnalyzeTimes, EveryPromptAndMessageIsOutBeforeTheProgramWaits) {
  // Each piece is one line as a terminal would hand it over.
  Streams streams({"8 0\n", "7 0\n", "x\n", "25 0 8 30\n", "99 99\n"});
  streams.source.watched = &streams.sink.text;

  analyze_times(streams.in, streams.out);

  ASSERT_EQ(streams.source.seen_at_fill.size(), 5u);
  for (const std::string& seen : streams.source.seen_at_fill) {
    EXPECT_TRUE(ends_with(seen, prompt)) << seen;
  }
  // Each "Time ignored" message is flushed as soon as it is written, even when
  // the next pair is already read (25 0 and 8 30 arrive together).
  EXPECT_TRUE(streams.sink.emitted_up_to("previous time **\n"));
  EXPECT_TRUE(streams.sink.emitted_up_to("whole numbers.\n"));
  EXPECT_TRUE(streams.sink.emitted_up_to("invalid.\n"));
}

TEST(AnalyzeTimes, PairsAlreadyReadNeedNoFlushBetweenThem) {
  std::string many;
  for (int i = 0; i < 1000000; ++i)
    many += "0 0 ";
  many += "99 99\n";
  Streams streams({many});

  analyze_times(streams.in, streams.out);
  flush(streams.out);

  const Memory_sink& sink = streams.sink;
  ASSERT_TRUE(ends_with(sink.text, "The average gap length is 0 minutes.\n"));
  // One write per full buffer and per fill, not one per pair.
  const std::size_t fills = many.size() / sizeof(Input::buffer) + 2;
  EXPECT_LE(sink.emit_ends.size(), sink.text.size() / sizeof(Output::buffer) + fills + 1);
  // And the buffer goes out full but for the flush before each fill and the
  // last one: the fewest writes the rule allows.
  std::size_t short_writes = 0;
  std::size_t from = 0;
  for (const std::size_t end : sink.emit_ends) {
    if (end - from < sizeof(Output::buffer)) ++short_writes;
    from = end;
  }
  EXPECT_LE(short_writes, fills);
}

TEST(AnalyzeTimes, ATerminalGetsEachPieceOfAMessageAsItIsWritten) {
  Streams streams({"x 25 0 8 0 7 0 99 99\n"});
  flush_every_write(streams.out);

  analyze_times(streams.in, streams.out);

  std::vector<std::string> writes;
  std::size_t from = 0;
  for (const std::size_t end : streams.sink.emit_ends) {
    writes.push_back(streams.sink.text.substr(from, end - from));
    from = end;
  }
  const std::string asked(prompt);
  const std::string ignored = "** Time ignored - ";
  EXPECT_EQ(writes, (std::vector<std::string>{
                        asked, ignored, "hours and minutes must be whole numbers.", "\n", asked,
                        ignored, "hours and/or minutes invalid.", "\n", asked, asked, ignored,
                        "not >= previous time **", "\n", asked,
                        "Fewer than 2 times were entered - no gaps to analayze.", "\n"}));
}

TEST(AnalyzeTimes, WhatFollowsTheStopPairIsLeftInTheInput) {
  // The stop pair read straight from the buffer, and read across two fills
  // after a time read a byte at a time.
  const std::vector<std::vector<std::string>> inputs = {{"8 0 99 99 7 5"}, {"8 0 x 99 9", "9 7 5"}};
  for (const std::vector<std::string>& pieces : inputs) {
    Streams streams(pieces);

    analyze_times(streams.in, streams.out);

    Held_streams held(streams.in, streams.out);
    std::size_t length = 4;
    const Time_read rest = read_time(held, streams.in, length);
    held.return_to_streams();
    EXPECT_EQ(rest.status, Time_status::time) << pieces[0];
    EXPECT_EQ(rest.time, time_of(7, 5)) << pieces[0];
  }
}

// What the entry loop writes for input, made the plain way: each time read
// by the byte reader, then tested, counted and reported as the user is told,
// with no table, no guess of its length and no counting of prompts.
std::string written_plainly(const std::string& input) {
  Memory_source source;
  source.pieces = {input};
  const auto in = std::make_unique<Input>();
  testing::attach(*in, source);
  const std::string ignored = "** Time ignored - ";
  std::string text;
  std::int64_t count = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t longest = 0;
  for (;;) {
    text += prompt;
    const Time_read read = detail::read_time_across_fills(*in);
    if (read.status == Time_status::end_of_input) {
      text += "\n";
      break;
    }
    if (read.status != Time_status::time) {
      text += ignored + "hours and minutes must be whole numbers.\n";
    } else if (read.time == time_stop) {
      break;
    } else if (read.time == time_out_of_range) {
      text += ignored + "hours and/or minutes invalid.\n";
    } else if (count > 0 && read.time < last) {
      text += ignored + "not >= previous time **\n";
    } else {
      if (count == 0) first = read.time;
      if (count > 0) longest = std::max(longest, read.time - last);
      last = read.time;
      ++count;
    }
  }
  if (count < 2) return text + "Fewer than 2 times were entered - no gaps to analayze.\n";
  char average[32];
  const int size =
      std::snprintf(average, sizeof average, "%.6g",
                    static_cast<double>(last - first) / static_cast<double>(count - 1));
  return text + std::to_string(count) + " times were entered.\nThe longest gap is " +
         std::to_string(longest) + " minutes long.\nThe average gap length is " +
         std::string(average, size > 0 ? static_cast<std::size_t>(size) : 0) + " minutes.\n";
}

// Random series near the benchmark's (times climbing, some out of range or
// earlier than the last, now and then a longer gap, junk and other shapes),
// stopped or not, in random pieces: the loop writes what the plain way does.
TEST(AnalyzeTimes, WritesWhatThePlainWayWrites) {
  // The same series on every run, so that a failure can be run again.
  std::mt19937 random(20261218);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  const auto roll = [&random](int below) {
    return std::uniform_int_distribution<>(0, below - 1)(random);
  };
  for (int series = 0; series < 100; ++series) {
    std::string input;
    int now = roll(600);
    const int times = roll(4000);
    for (int i = 0; i < times; ++i) {
      const int kind = roll(100);
      if (kind < 2) {
        input += std::to_string(24 + roll(76)) + " " + std::to_string(roll(100));
      } else if (kind < 4) {
        const int earlier = std::max(0, now - 1 - roll(30));
        input += std::to_string(earlier / 60) + " " + std::to_string(earlier % 60);
      } else if (kind < 5) {
        input += kind % 2 == 0 ? "x7" : "07 010";
      } else {
        now = std::min(1439, now + (kind < 8 ? roll(90) : roll(3) / 2));
        input += std::to_string(now / 60) + (kind < 6 ? "\t" : " ") + std::to_string(now % 60);
      }
      input += roll(5) == 0 ? " " : "\n";
    }
    if (series % 4 != 0) input += "99 99\n7 7\n";
    std::vector<std::string> pieces;
    for (std::size_t from = 0; from < input.size();) {
      const std::size_t size =
          series % 2 == 0 ? input.size() : 1 + static_cast<std::size_t>(roll(5000));
      pieces.push_back(input.substr(from, size));
      from += size;
    }
    Streams streams(pieces);

    analyze_times(streams.in, streams.out);
    flush(streams.out);

    EXPECT_EQ(streams.sink.text, written_plainly(input)) << "series " << series;
  }
}

TEST(AnalyzeTimes, ReadErrorReportsWhatWasReadAfterAMessage) {
  // The error cuts the pair 9 0 short: it is dropped, as at the end of the input.
  Streams streams({"8 0\n8 30\n", "9"});
  streams.source.fails_at_end = true;

  analyze_times(streams.in, streams.out);
  flush(streams.out);

  EXPECT_TRUE(streams.in.failed);
  const std::string message = "** Standard input could not be read.\n";
  EXPECT_EQ(streams.sink.text, std::string(prompt) + std::string(prompt) + std::string(prompt) +
                                   "\n" + message +
                                   "2 times were entered.\nThe longest gap is 30 minutes long.\n" +
                                   "The average gap length is 30 minutes.\n");
  EXPECT_TRUE(streams.sink.emitted_up_to(message));
}

TEST(AnalyzeTimes, OnceAWriteHasFailedNothingMoreIsWrittenNorRead) {
  std::string many;
  for (int i = 0; i < 100000; ++i)
    many += "8 0\n";
  // Pieces far longer than the buffers, and lines one at a time, as a
  // terminal hands them over: then each fill's flush finds the output buffer
  // all but empty, and no full buffer stops the loop.
  for (const std::string& piece : {many, std::string("8 0\n")}) {
    Streams streams(std::vector<std::string>(100, piece));
    // A sink that would work again after its first failure, such as a disk
    // that gets space: output with a hole in it would be worse than none.
    streams.sink.fails_once = true;

    analyze_times(streams.in, streams.out);
    flush(streams.out);

    EXPECT_TRUE(streams.out.failed);
    EXPECT_LT(streams.source.piece, 2u) << piece.size();
    EXPECT_EQ(streams.sink.text, "");
  }
}

}  // namespace
}  // namespace timegaps
