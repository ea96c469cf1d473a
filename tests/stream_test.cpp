// The repeated text of the output (the prompt), counted rather than copied:
// it must send exactly what copying it into the buffer sends, write for
// write, wherever the buffer's end falls.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "memory_streams.h"
#include "stream.h"

namespace timegaps {
namespace {

using testing::Memory_sink;

// 29 bytes: the buffer's size is one byte short of a multiple, so a unit is
// cut one byte before its end. The message fills the buffer's last bytes
// after the buffer's size over 29 whole units.
constexpr std::string_view unit = "a prompt of twenty-nine bytes";
constexpr std::string_view message = "** a message of 28 bytes ..\n";
static_assert(sizeof(Output::buffer) % unit.size() == unit.size() - 1);
static_assert(sizeof(Output::buffer) % unit.size() == message.size());
constexpr std::size_t copies = sizeof(Output::buffer) / unit.size() + 2;

// The unit end to end, as set_repeated asks, then the message.
std::string repeated_then_message() {
  std::string text;
  for (std::size_t i = 0; i < copies; ++i)
    text += unit;
  return text + std::string(message);
}

// The writes a sink saw, each as its bytes.
std::vector<std::string> writes_of(const Memory_sink& sink) {
  std::vector<std::string> writes;
  std::size_t from = 0;
  for (const std::size_t end : sink.emit_ends) {
    writes.push_back(sink.text.substr(from, end - from));
    from = end;
  }
  return writes;
}

// Writes the text set_repeated named once, with the room for it held for
// that one write: for the tests that write one or two between other steps.
bool write_unit(Output& out) {
  Input none;
  Held_streams held(none, out);
  const bool written = write_repeated(held, out);
  held.return_to_streams();
  return written;
}

// A series of units, a message after every so many (none for 0), flushed at
// the end: counted, and copied with write, as two outputs.
struct Series {
  std::size_t units;
  std::size_t message_every;
};

class Counted : public ::testing::TestWithParam<Series> {};

TEST_P(Counted, SendsWhatCopyingSends) {
  const std::string block = repeated_then_message();
  const std::string_view block_message(block.data() + copies * unit.size(), message.size());
  Memory_sink counted_sink;
  Memory_sink copied_sink;
  Output counted;
  Output copied;
  testing::attach(counted, counted_sink);
  testing::attach(copied, copied_sink);
  set_repeated(counted, block.data(), unit.size());

  // The room held across the series, as the entry loop holds it, and the
  // messages written with it; returned for the flush.
  const Series series = GetParam();
  {
    Input none;
    Held_streams held(none, counted);
    for (std::size_t i = 1; i <= series.units; ++i) {
      const bool written = write_repeated(held, counted) && write(copied, unit);
      EXPECT_TRUE(written) << "unit " << i;
      if (!written) break;
      if (series.message_every != 0 && i % series.message_every == 0) {
        EXPECT_TRUE(counted.counting) << "unit " << i;
        write_after_repeated_and_flush(held, counted, block_message);
        write(copied, message);
        flush(copied);
      }
    }
    held.return_to_streams();
  }
  EXPECT_TRUE(flush(counted));
  EXPECT_TRUE(flush(copied));
  // Units, then other text, then units: those counted go into the buffer
  // before the text, and those after it are copied.
  for (int i = 0; i < 3; ++i) {
    write_unit(counted);
    write(copied, unit);
  }
  write(counted, "end");
  write(copied, "end");
  for (int i = 0; i < 3; ++i) {
    write_unit(counted);
    write(copied, unit);
  }
  flush(counted);
  flush(copied);

  EXPECT_EQ(writes_of(counted_sink), writes_of(copied_sink));
}

// Around one and two buffers' worth of units, and messages that fall before,
// on and after the buffer's end: every 1129 units, the message comes once a
// unit has been cut at the first buffer's end (one byte of it left) and 564
// more written, so that it is itself cut at the second.
INSTANTIATE_TEST_SUITE_P(AcrossTheBuffersEnd, Counted,
                         ::testing::Values(Series{0, 0}, Series{1, 0}, Series{1, 1}, Series{564, 0},
                                           Series{565, 0}, Series{566, 0}, Series{1129, 0},
                                           Series{1131, 0}, Series{5000, 0}, Series{564, 564},
                                           Series{565, 565}, Series{3000, 563}, Series{3000, 565},
                                           Series{3000, 1129}, Series{3000, 7}, Series{5000, 1}));

// A message whose write fails ends the output and the counting, as the
// units' own failed write does: nothing more is written, counted or not.
TEST(Counted, AFailedMessageEndsTheOutput) {
  const std::string block = repeated_then_message();
  const std::string_view block_message(block.data() + copies * unit.size(), message.size());
  Memory_sink sink;
  Output out;
  testing::attach(out, sink);
  set_repeated(out, block.data(), unit.size());
  Input none;
  Held_streams held(none, out);
  ASSERT_TRUE(write_repeated(held, out));
  sink.fails_once = true;
  write_after_repeated_and_flush(held, out, block_message);
  EXPECT_EQ(held.prompts_fit, 0u);
  EXPECT_FALSE(write_repeated(held, out));
  held.return_to_streams();
  EXPECT_TRUE(out.failed);
  EXPECT_FALSE(out.counting);
  EXPECT_FALSE(flush(out));
  EXPECT_TRUE(sink.text.empty());
}

TEST(Counted, AFailedWriteEndsTheOutput) {
  const std::string block = repeated_then_message();
  Memory_sink sink;
  sink.fails_once = true;
  Output out;
  testing::attach(out, sink);
  set_repeated(out, block.data(), unit.size());

  // The first buffer's worth cannot be written: the unit that needs it fails.
  bool written = true;
  std::size_t units = 0;
  while (written && units < 10000) {
    written = write_unit(out);
    ++units;
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(units, sizeof(Output::buffer) / unit.size() + 1);
  EXPECT_FALSE(out.counting);
  EXPECT_FALSE(write_unit(out));
  EXPECT_FALSE(write(out, "more"));
  EXPECT_FALSE(flush(out));
  EXPECT_TRUE(sink.text.empty());
}

TEST(Counted, EveryWriteGoesOutAtOnceOnATerminal) {
  const std::string block = repeated_then_message();
  Memory_sink sink;
  Output out;
  testing::attach(out, sink);
  flush_every_write(out);
  set_repeated(out, block.data(), unit.size());

  ASSERT_TRUE(write_unit(out));
  ASSERT_TRUE(write_unit(out));
  EXPECT_FALSE(out.counting);

  EXPECT_EQ(writes_of(sink), (std::vector<std::string>{std::string(unit), std::string(unit)}));
}

TEST(Counted, AFailedFlushOfCountedUnitsSaysSo) {
  const std::string block = repeated_then_message();
  Memory_sink sink;
  sink.fails_once = true;
  Output out;
  testing::attach(out, sink);
  set_repeated(out, block.data(), unit.size());
  ASSERT_TRUE(write_unit(out));

  EXPECT_FALSE(flush(out));
  EXPECT_FALSE(write_unit(out));
  EXPECT_TRUE(sink.text.empty());
}

TEST(Counted, TextCountedGoesOutBeforeWhatFollowsIt) {
  const std::string block = repeated_then_message();
  constexpr std::string_view other = "another unit of twenty-nine!!";
  std::string other_block;
  for (std::size_t i = 0; i < copies; ++i)
    other_block += other;
  Memory_sink sink;
  Output out;
  testing::attach(out, sink);
  set_repeated(out, block.data(), unit.size());
  ASSERT_TRUE(write_unit(out));
  // Another text: the unit counted goes out as it was, before the new one.
  set_repeated(out, other_block.data(), other.size());
  ASSERT_TRUE(write_unit(out));
  EXPECT_TRUE(sink.text.empty());
  ASSERT_TRUE(flush(out));
  // A terminal from here on: what is counted goes out with the next write.
  ASSERT_TRUE(write_unit(out));
  ASSERT_TRUE(out.counting);
  flush_every_write(out);
  ASSERT_TRUE(write_unit(out));

  EXPECT_EQ(writes_of(sink), (std::vector<std::string>{std::string(unit) + std::string(other),
                                                       std::string(other) + std::string(other)}));
}

TEST(Counted, NothingIsCountedOnceAFlushHasFailed) {
  const std::string block = repeated_then_message();
  Memory_sink sink;
  sink.fails_once = true;
  Output out;
  testing::attach(out, sink);
  set_repeated(out, block.data(), unit.size());
  ASSERT_TRUE(write(out, "text"));
  EXPECT_FALSE(flush(out));

  EXPECT_FALSE(write_unit(out));
  EXPECT_FALSE(flush(out));
  EXPECT_TRUE(sink.text.empty());
}

// While a Held_streams holds the streams' values, a call that reads them
// without their being returned stops at that read, naming the value, before
// a call with the streams and after it; in such a call they are the
// streams' again; a holder that goes without returning them stops. Only a
// build with assertions checks.
#ifndef NDEBUG
TEST(HeldStreamsDeathTest, AValueNotReturnedStopsItsReader) {
  Input in;
  Output out;
  testing::Memory_source source;
  source.pieces = {"7"};
  Memory_sink sink;
  testing::attach(in, source);
  testing::attach(out, sink);
  set_repeated(out, "", 1);
  Held_streams held(in, out);
  EXPECT_DEATH(peek(in), "in.next is held");
  EXPECT_DEATH(flush(out), "out.repeats_fit is held");
  EXPECT_DEATH(write(out, "x"), "out.repeats_fit is held");
  // The entry loop's rare call that reads the room itself.
  EXPECT_DEATH(detail::write_repeated_through(out), "out.repeats_fit is held");
  EXPECT_EQ(held.call_with_streams([&] { return peek(in); }), '7');
  EXPECT_TRUE(held.call_with_streams([&] { return write(out, "x") && flush(out); }));
  EXPECT_EQ(sink.text, "x");
  EXPECT_DEATH(take(in), "in.next is held");
  EXPECT_DEATH(flush(out), "out.repeats_fit is held");
  held.return_to_streams();
  EXPECT_EQ(peek(in), '7');
  EXPECT_TRUE(flush(out));
  EXPECT_DEATH({ const Held_streams forgotten(in, out); }, "went without returning");
  EXPECT_DEATH(
      {
        Held_streams called_only(in, out);
        called_only.call_with_streams([] {});
      },
      "went without returning");
}
#endif

}  // namespace
}  // namespace timegaps
