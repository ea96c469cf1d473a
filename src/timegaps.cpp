// timegaps: reads times of day and reports the gaps between them.

#include "timegaps.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <type_traits>

#include "number.h"
#include "pause.h"
#include "platform.h"

namespace timegaps {

namespace {

constexpr std::string_view prompt = "Enter time in hours and minutes (99 99 to stop): ";
constexpr std::string_view ignored = "** Time ignored - ";

// The prompt end to end, as often as a buffer's worth of it from any place in
// its first copy needs, then a "Time ignored" message: made once, at compile
// time, so that the prompts before a message and the message go out together
// from here (write_after_repeated_and_flush), and the prompts alone from the
// start of any of them (set_repeated).
constexpr std::size_t prompt_copies = sizeof(Output::buffer) / prompt.size() + 2;
template <std::size_t Size>
struct Prompts_and_message {
  std::array<char, prompt_copies * prompt.size() + Size> text;

  // The message, after the prompts.
  constexpr std::string_view message() const {
    return {text.data() + prompt_copies * prompt.size(), Size};
  }
};

// The block for the message "** Time ignored - " why, with its line end.
template <std::size_t Size>
constexpr auto prompts_and_message(const char (&why)[Size]) {
  Prompts_and_message<ignored.size() + Size - 1 + line_end.size()> block{};
  std::size_t at = 0;
  const auto put = [&block, &at](std::string_view text) {
    for (const char c : text)
      block.text[at++] = c;
  };
  for (std::size_t copy = 0; copy < prompt_copies; ++copy)
    put(prompt);
  put(ignored);
  put(std::string_view(why, Size - 1));
  put(line_end);
  return block;
}

constexpr auto not_numbers = prompts_and_message("hours and minutes must be whole numbers.");
constexpr auto out_of_range = prompts_and_message("hours and/or minutes invalid.");
constexpr auto out_of_order = prompts_and_message("not >= previous time **");

// Writes one of the "Time ignored" messages, which the blocks above hold
// with their line end, and makes sure the user sees it: with the prompts
// counted before it (held holds their room), else (on a terminal, where
// every write goes out at once, or once the output has failed) as three
// writes, as a terminal shows each.
template <std::size_t Size>
void ignore_time(Held_streams& held, Output& out, const Prompts_and_message<Size>& block) {
  const std::string_view message = block.message();
  if (out.counting) {
    write_after_repeated_and_flush(held, out, message);
  } else {
    held.call_with_streams([&out, message] {
      write(out, message.substr(0, ignored.size()));
      write(out, message.substr(ignored.size(), message.size() - ignored.size() - line_end.size()));
      write_line_end(out);
    });
  }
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

// Whether a time found in the table is simply accepted: a time in range,
// not before the last accepted time, with a gap no longer than the longest
// yet, so that accepting it changes nothing but the last time and the count.
// As unsigned numbers one test says it: a time before the last gives a gap
// below 0, which is above every gap; the codes of a pair out of range and of
// the stop pair (3072 and 3073) less any time are above every gap, and so is
// what the table gives for anything else (above 0xfffe); and until the first
// time is accepted, the last time is no_time_yet, above every time, so that
// the first is not simply accepted either.
constexpr bool simply_accepted(std::uint64_t found, std::uint64_t last_time,
                               std::uint64_t longest_gap) {
  return found - last_time <= longest_gap;
}
constexpr std::uint32_t no_time_yet = 4096;
static_assert(no_time_yet > 23 * 60 + 59 && time_table::no_time - no_time_yet > 23 * 60 + 59);

// The common way of the entry loop, for times of Length bytes: takes the
// times at the place held, each after its prompt, while they are simply
// accepted and their prompts fit in the output's room (written by counting
// them down), and adds them to count. Returns what the table holds for the
// time it stops at, which the entry loop's turn then reads.
template <std::size_t Length>
std::uint64_t take_simply_accepted_times(Held_streams& held, std::int64_t& count,
                                         std::uint32_t& last_time, std::uint32_t longest_gap) {
  std::uint64_t last = last_time;
  const std::size_t fit = held.prompts_fit;
  // Where the times that fit would end, which may lie past the input's end,
  // in the room the input's buffer keeps after it: the loop stops at the
  // end's NUL at the latest, as no time holds one. One counter, climbing to
  // 0, says both how far the loop is from there and where the next time is.
  static_assert(Input::past_end >= sizeof(Output::buffer) / prompt.size() * Length);
  const char* const stop = held.next + fit * Length;
  const char* next = stop;
  constexpr auto step = static_cast<std::ptrdiff_t>(Length);
  std::uint64_t found = 0;
  for (auto at = -static_cast<std::ptrdiff_t>(fit * Length); at != 0; at += step) {
    found = time_table::look_up_time<Length>(stop + at);
    if (!simply_accepted(found, last, longest_gap)) [[unlikely]] {
      next = stop + at;
      break;
    }
    last = found;
  }
  const auto left = static_cast<std::size_t>(stop - next) / Length;
  // Stopped by the room, the next time is still to be looked up.
  if (left == 0) found = time_table::look_up_time<Length>(next);
  count += static_cast<std::int64_t>(held.prompts_fit - left);
  held.prompts_fit = left;
  held.next = next;
  last_time = static_cast<std::uint32_t>(last);
  return found;
}

}  // namespace

void analyze_times(Input& in, Output& out) {
  std::int64_t count = 0;  // 64 bits: a long piped series must not overflow it
  std::uint32_t first_time = 0;
  std::uint32_t last_time = no_time_yet;
  std::uint32_t longest_gap = 0;

  set_repeated(out, not_numbers.text.data(), prompt.size());
  {
    // The input's place and the room for prompts, held while the pairs are
    // read; every rare way makes its calls with the streams.
    Held_streams held(in, out);
    std::size_t length = 4;  // of the next time, as guessed from the last ones
    // Each turn takes the times that are simply accepted, then reads one
    // time after its prompt and keeps the rules for it, until the stop pair
    // or the end of the input; once the prompt cannot be written (the output
    // has failed), nothing more is read.
    for (;;) {
      const std::uint64_t found =
          length == 4   ? take_simply_accepted_times<4>(held, count, last_time, longest_gap)
          : length == 5 ? take_simply_accepted_times<5>(held, count, last_time, longest_gap)
                        : take_simply_accepted_times<6>(held, count, last_time, longest_gap);
      if (!write_repeated(held, out)) break;
      const Time_read read = read_time(held, in, length, found);
      if (read.status == Time_status::end_of_input) {
        // The series ends as if 99 99 had been typed, on a line of its own.
        // After a read error the user is told that the report covers only
        // what was read.
        held.call_with_streams([&in, &out] {
          write_line_end(out);
          if (in.failed) {
            write(out, "** Standard input could not be read.");
            write_line_end(out);
            flush(out);
          }
        });
        break;
      }
      if (read.status == Time_status::not_numbers) {
        ignore_time(held, out, not_numbers);
        continue;
      }
      const std::uint32_t time = read.time;
      if (time == time_stop) break;
      if (time == time_out_of_range) {
        ignore_time(held, out, out_of_range);
        continue;
      }
      if (count == 0) {
        first_time = time;
      } else if (time < last_time) {
        ignore_time(held, out, out_of_order);
        continue;
      } else if (time - last_time > longest_gap) {
        longest_gap = time - last_time;
      }
      last_time = time;
      ++count;
    }
    held.return_to_streams();
  }
  // The gaps between accepted times in a row, all of them, add up to the span
  // from the first accepted time to the last (reported with two times or
  // more, so past any start).
  const auto gap_total = static_cast<std::int32_t>(last_time - first_time);
  write_report(out, count, gap_total, static_cast<std::int32_t>(longest_gap));
}

}  // namespace timegaps

#ifndef TIMEGAPS_NO_MAIN
int main() {
  // The streams' 80 KiB of buffers are on the heap, not on the stack, so that
  // a small stack limit leaves the program room to run. (malloc, not new: the
  // C library's, as the C++ runtime library need not be loaded.)
  void* const out_room = std::malloc(sizeof(timegaps::Output));
  void* const in_room = std::malloc(sizeof(timegaps::Input));
  if (out_room == nullptr || in_room == nullptr) {
    std::free(out_room);
    std::free(in_room);
    // Written straight out, with no buffer to go through; on Windows the
    // text mode of standard output makes its line end a CR LF.
    constexpr std::string_view message = "** Not enough memory to run.\n";
    (void)timegaps::platform::write_standard_output(nullptr, message.data(), message.size());
    return 1;
  }
  // Both have nothing to undo, so freeing their memory is all their end needs.
  static_assert(std::is_trivially_destructible_v<timegaps::Output> &&
                std::is_trivially_destructible_v<timegaps::Input>);
  auto* const out = new (out_room) timegaps::Output;
  auto* const in = new (in_room) timegaps::Input;
  out->emit = timegaps::platform::write_standard_output;
  if (timegaps::platform::standard_output_is_terminal()) timegaps::flush_every_write(*out);
  in->fill = timegaps::platform::read_standard_input;
  in->tied = out;

  timegaps::analyze_times(*in, *out);
  // With standard output gone there is nobody to read the pause message.
  if (!out->failed) timegaps::pause(*out);
  const bool written = timegaps::flush(*out) && timegaps::platform::close_standard_output();
  const bool read = !in->failed;
  std::free(in_room);
  std::free(out_room);
  return written && read ? 0 : 1;
}
#endif
