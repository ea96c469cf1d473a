// Reading the numbers of a time of day from the input, and the time they make.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "stream.h"
#include "time_table.h"

namespace timegaps {

enum class Read_status { number, not_a_number, end_of_input };

struct Number_read {
  Read_status status;
  std::int32_t value;  // set when status is number
};

// Minutes since midnight of a time whose hours and minutes are in range.
constexpr int convert_to_total_minutes(int hours, int minutes) {
  return hours * 60 + minutes;
}

// What a time read says, in one number: its minutes since midnight, 0 to
// 1439, when hours and minutes are in range; else time_stop for 99 99, the
// pair that ends the series, and time_out_of_range for any other.
inline constexpr std::uint32_t time_out_of_range = 3072;
inline constexpr std::uint32_t time_stop = time_out_of_range + 1;
static_assert(time_out_of_range > 23 * 60 + 59);

constexpr std::uint32_t time_of(std::int32_t hours, std::int32_t minutes) {
  // Out of range as unsigned numbers: below 0 too.
  if (static_cast<std::uint32_t>(hours) > 23 || static_cast<std::uint32_t>(minutes) > 59)
    return hours == 99 && minutes == 99 ? time_stop : time_out_of_range;
  return static_cast<std::uint32_t>(convert_to_total_minutes(hours, minutes));
}

// What a read of a time gives: a time, when both its numbers are whole
// numbers (time_of them, which may say out of range or the stop pair); else
// that one of them was not a number, or that the input ended first.
enum class Time_status { time, not_numbers, end_of_input };
struct Time_read {
  Time_status status;
  std::uint32_t time;  // set when status is time
};

// The whole number reader, a byte at a time across as many fills as the number
// takes: white space skipped, an optional sign, then decimal, octal (a leading
// 0) or hexadecimal (a leading 0x). The number ends at the first byte that
// cannot continue it, which stays in the input. A value beyond 32 bits
// saturates at the nearest limit, so it is never in range. When no number
// starts here, the whole run of non-white-space bytes where the read began is
// taken and the result is not_a_number. This is what a number is: every
// quicker way of reading one gives what this gives.
Number_read read_number(Input& in);

namespace detail {

// Which byte values are white space: space, tab, line feed, vertical tab, form
// feed and carriage return. One load tells, where the comparisons would be
// several branches.
inline constexpr char spaces[] = {' ', '\t', '\n', '\v', '\f', '\r'};
inline constexpr auto space_bytes = [] {
  std::array<bool, 1 << CHAR_BIT> table{};
  for (const char space : spaces)
    table[static_cast<unsigned char>(space)] = true;
  return table;
}();

constexpr bool is_space(char c) {
  return space_bytes[static_cast<unsigned char>(c)];
}

// The same for what peek returns: -1, the end of the input, is none.
constexpr bool is_space(int c) {
  return c >= 0 && space_bytes[static_cast<unsigned>(c)];
}

// The hours, then the minutes, as read_number reads them, stopping at the
// first that is not a number; their time_of when both are.
Time_read read_time_across_fills(Input& in);

// read_time's way for a time that the guessed length does not find: a pair
// of the common shapes of another length there, or of any length after the
// white space there, else a read a byte at a time, across fills, with the
// held values returned to the streams (a fill flushes the output tied to
// in). The guess for the next time is the length found, unless the time
// after it is of the guessed length: one time of another shape in a series,
// out of range say, then leaves the guess as it was.
Time_read read_time_another_way(Held_streams& held, Input& in, std::size_t& guess);

}  // namespace detail

// Reads hours, then minutes, as two calls of read_number would, stopping at
// the first that is not a number, from the place held holds for in. found is
// what the table holds for the guess's length there (the entry loop's common
// way has looked it up): a pair of that length is taken at once; anything
// else is read another way, which may set guess to the length to try first
// for the next time.
inline Time_read read_time(Held_streams& held, Input& in, std::size_t& guess, std::uint64_t found) {
  if (found <= time_table::time_bits) {
    held.next += guess;
    return {Time_status::time, static_cast<std::uint32_t>(found)};
  }
  return detail::read_time_another_way(held, in, guess);
}

// The same, looking the guess up itself.
inline Time_read read_time(Held_streams& held, Input& in, std::size_t& guess) {
  return read_time(held, in, guess, time_table::look_up_time(held.next, guess));
}

}  // namespace timegaps
