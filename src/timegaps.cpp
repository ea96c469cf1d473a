// timegaps: reads times of day and reports the gaps between them.

#include "timegaps.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "number.h"
#include "pause.h"
#include "platform.h"

namespace timegaps {

namespace {

constexpr std::string_view prompt = "Enter time in hours and minutes (99 99 to stop): ";

// Writes one of the "Time ignored" messages and makes sure the user sees it.
void ignore_time(Output& out, std::string_view why) {
  write(out, "** Time ignored - ");
  write(out, why);
  write_line_end(out);
  flush(out);
}

void write_report(Output& out, std::int64_t count, std::int32_t gap_total,
                  std::int32_t longest_gap) {
  if (count < 2) {
    write(out, "Fewer than 2 times were entered - no gaps to analayze.");
    write_line_end(out);
    return;
  }
  const double average = static_cast<double>(gap_total) / static_cast<double>(count - 1);
  write_integer(out, count);
  write(out, " times were entered.");
  write_line_end(out);
  write(out, "The longest gap is ");
  write_integer(out, longest_gap);
  write(out, " minutes long.");
  write_line_end(out);
  write(out, "The average gap length is ");
  write_general(out, average);
  write(out, " minutes.");
  write_line_end(out);
}

}  // namespace

int convert_to_total_minutes(int hours, int minutes) {
  return hours * 60 + minutes;
}

void analyze_times(Input& in, Output& out) {
  std::int64_t count = 0;  // 64 bits: a long piped series must not overflow it
  // Later than any time until the first is accepted, so that one test finds
  // both the first time and a time out of order.
  std::int32_t last_time = std::numeric_limits<std::int32_t>::max();
  std::int32_t gap_total = 0;
  std::int32_t longest_gap = -1;

  // The input's place is kept here while the pairs are read, and given back
  // to in after: in.next lies in memory that the prompt's copy might write, as
  // far as the compiler can tell, so it would be loaded again for each pair.
  const char* next = in.next;
  // Until the prompt cannot be written: once output has failed, nothing more
  // is read.
  while (write(out, prompt)) {
    const Pair_read pair = read_pair(in, next);
    if (pair.status == Read_status::end_of_input) {
      // The series ends as if 99 99 had been typed, on a line of its own. After
      // a read error the user is told that the report covers only what was read.
      write_line_end(out);
      if (in.failed) {
        write(out, "** Standard input could not be read.");
        write_line_end(out);
        flush(out);
      }
      break;
    }
    if (pair.status == Read_status::not_a_number) {
      ignore_time(out, "hours and minutes must be whole numbers.");
      continue;
    }
    if (pair.hours == 99 && pair.minutes == 99) break;
    if (pair.hours < 0 || pair.hours > 23 || pair.minutes < 0 || pair.minutes > 59) {
      ignore_time(out, "hours and/or minutes invalid.");
      continue;
    }
    const std::int32_t new_time = convert_to_total_minutes(pair.hours, pair.minutes);
    if (new_time < last_time) {
      if (count == 0) {
        last_time = new_time;
        count = 1;
      } else {
        ignore_time(out, "not >= previous time **");
      }
      continue;
    }
    const std::int32_t gap = new_time - last_time;
    gap_total += gap;
    if (gap > longest_gap) longest_gap = gap;
    last_time = new_time;
    ++count;
  }
  in.next = next;
  write_report(out, count, gap_total, longest_gap);
}

}  // namespace timegaps

#ifndef TIMEGAPS_NO_MAIN
int main() {
  // The streams' 80 KiB of buffers are on the heap, not on the stack, so that
  // a small stack limit leaves the program room to run.
  const std::unique_ptr<timegaps::Output> out(new (std::nothrow) timegaps::Output);
  const std::unique_ptr<timegaps::Input> in(new (std::nothrow) timegaps::Input);
  if (!out || !in) {
    // Written straight out, with no buffer to go through; on Windows the
    // text mode of standard output makes its line end a CR LF.
    constexpr std::string_view message = "** Not enough memory to run.\n";
    (void)timegaps::platform::write_standard_output(nullptr, message.data(), message.size());
    return 1;
  }
  out->emit = timegaps::platform::write_standard_output;
  if (timegaps::platform::standard_output_is_terminal()) timegaps::flush_every_write(*out);
  in->fill = timegaps::platform::read_standard_input;
  in->tied = out.get();

  timegaps::analyze_times(*in, *out);
  // With standard output gone there is nobody to read the pause message.
  if (!out->failed) timegaps::pause(*out);
  const bool written = timegaps::flush(*out) && timegaps::platform::close_standard_output();
  return written && !in->failed ? 0 : 1;
}
#endif
