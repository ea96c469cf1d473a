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
struct Prompts_then {
  std::array<char, prompt_copies * prompt.size() + Size> text;

  // The message, after the prompts.
  constexpr std::string_view message() const {
    return {text.data() + prompt_copies * prompt.size(), Size};
  }
};

// The block for the message "** Time ignored - " why, with its line end.
template <std::size_t Size>
constexpr auto prompts_then(const char (&why)[Size]) {
  Prompts_then<ignored.size() + Size - 1 + line_end.size()> block{};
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

constexpr auto not_numbers = prompts_then("hours and minutes must be whole numbers.");
constexpr auto out_of_range = prompts_then("hours and/or minutes invalid.");
constexpr auto out_of_order = prompts_then("not >= previous time **");

// Writes one of the "Time ignored" messages, which the blocks above hold
// with their line end, and makes sure the user sees it: with the prompts
// counted before it, else (on a terminal, where every write goes out at
// once, or once the output has failed) as three writes, as a terminal shows
// each.
template <std::size_t Size>
void ignore_time(Output& out, const Prompts_then<Size>& block) {
  const std::string_view message = block.message();
  if (out.counting) {
    write_after_repeated_and_flush(out, message);
  } else {
    write(out, message.substr(0, ignored.size()));
    write(out, message.substr(ignored.size(), message.size() - ignored.size() - line_end.size()));
    write_line_end(out);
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

// The common way of the entry loop, in a loop of its own for each length of a
// time: times of length bytes, each simply accepted (in range, not before
// the last, and no gap longer than the longest yet), after its prompt, for
// as long as the prompts fit, which are counted from the times taken. It
// stops before the first time that is anything else, which the entry loop's
// turn then reads again, whatever its length. The last time must be one.
// With the length a constant, the key needs no register of its own.
template <std::size_t Length>
void take_simple_times(Held& held, std::uint32_t& last_time, std::uint32_t longest_gap) {
  const char* next = held.next;
  std::uint64_t last = last_time;
  std::size_t left = held.prompts;
  for (; left != 0; --left) {
    const std::uint64_t found = detail::look_up_time(next, Length);
    // As unsigned numbers one test finds every other time: a gap longer than
    // any yet, a time earlier than the last (a gap below 0 is above them
    // all), and a time out of range or the stop pair, whose codes less any
    // time are above every gap; and no time found, a value above them all.
    if (found - last > longest_gap) break;
    last = found;
    next += Length;
  }
  held.next = next;
  held.prompts = left;
  last_time = static_cast<std::uint32_t>(last);
}

}  // namespace

void analyze_times(Input& in, Output& out) {
  // Each pair read is written a prompt first, so the pairs read are the
  // prompts written, which the holder below counts; those not accepted are
  // counted here, on their rare ways.
  std::int64_t not_accepted = 0;  // 64 bits: a long piped series must not overflow it
  // Above every time and every code of time_of, until the first time is
  // accepted, so that one test below finds the first time too.
  std::uint32_t last_time = above_every_time;
  std::uint32_t first_time = 0;
  std::uint32_t longest_gap = 0;

  set_repeated(out, not_numbers.text.data(), prompt.size());
  {
    // The input's place and the room for prompts, held while the pairs are
    // read; every rare way lends them back for its calls.
    Held held(in, out);
    std::size_t length = 4;  // of the next time, as guessed from the last ones
    // Until the prompt cannot be written: once output has failed, nothing
    // more is read. Each turn reads one time, after those the common way
    // takes first.
    for (;;) {
      if (last_time != above_every_time) {
        switch (length) {
          case 4:
            take_simple_times<4>(held, last_time, longest_gap);
            break;
          case 5:
            take_simple_times<5>(held, last_time, longest_gap);
            break;
          default:
            take_simple_times<6>(held, last_time, longest_gap);
            break;
        }
      }
      if (!write_repeated(held, out)) break;
      std::uint32_t time = 0;
      const Read_status status = read_time(held, in, length, time);
      if (status != Read_status::number) [[unlikely]] {
        ++not_accepted;
        if (status == Read_status::end_of_input) {
          // The series ends as if 99 99 had been typed, on a line of its
          // own. After a read error the user is told that the report covers
          // only what was read.
          held.lend([&in, &out] {
            write_line_end(out);
            if (in.failed) {
              write(out, "** Standard input could not be read.");
              write_line_end(out);
              flush(out);
            }
          });
          break;
        }
        held.lend([&out] { ignore_time(out, not_numbers); });
        continue;
      }
      // As unsigned numbers, one test finds every time that is not simply
      // accepted: a gap longer than any yet, a time earlier than the last
      // (a gap below 0 is above them all), the first time (the last is then
      // above every time), and a time out of range or the stop pair, whose
      // codes less any time are above every gap.
      const std::uint32_t gap = time - last_time;
      if (gap > longest_gap) [[unlikely]] {
        if (time >= time_out_of_range) {
          ++not_accepted;
          if (time == time_stop) break;
          held.lend([&out] { ignore_time(out, out_of_range); });
          continue;
        }
        if (last_time == above_every_time) {
          first_time = time;
        } else if (time < last_time) {
          ++not_accepted;
          held.lend([&out] { ignore_time(out, out_of_order); });
          continue;
        } else {
          longest_gap = gap;
        }
      }
      last_time = time;
    }
    held.give_back();
    // The gaps between accepted times in a row, all of them, add up to the
    // span from the first accepted time to the last (reported with two times
    // or more, so past any start).
    const auto gap_total = static_cast<std::int32_t>(last_time - first_time);
    write_report(out, held.written() - not_accepted, gap_total,
                 static_cast<std::int32_t>(longest_gap));
  }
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
