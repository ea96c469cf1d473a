// Reading the numbers of a time of day from the input, and the time they make.
#pragma once

#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stream.h"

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
// pair that ends the series, and time_out_of_range for any other. Both lie
// further above 1439 than any time of day does, so that a code less a time
// is above every gap between two times: the entry loop asks one question of
// that difference on every pair.
inline constexpr std::uint32_t time_out_of_range = 3072;
inline constexpr std::uint32_t time_stop = time_out_of_range + 1;
static_assert(time_out_of_range - (23 * 60 + 59) > 23 * 60 + 59);
// Above every time and code time_of gives.
inline constexpr std::uint32_t above_every_time = 4096;
static_assert(time_stop < above_every_time);

constexpr std::uint32_t time_of(std::int32_t hours, std::int32_t minutes) {
  // Out of range as unsigned numbers: below 0 too.
  if (static_cast<std::uint32_t>(hours) > 23 || static_cast<std::uint32_t>(minutes) > 59)
    return hours == 99 && minutes == 99 ? time_stop : time_out_of_range;
  return static_cast<std::uint32_t>(convert_to_total_minutes(hours, minutes));
}

// The next time: when status is number, time is time_of its two numbers.
struct Time_read {
  Read_status status;  // number when both are; else what the first other read gave
  std::uint32_t time;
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

// The first byte at or after from that is not white space: the NUL at the
// buffer's end stops it.
const char* skip_space(const char* from);

// A time of the common shapes, read whole from the buffer: "H M", "H MM",
// "HH M" or "HH MM", each number decimal with no leading 0 ("0" alone is
// zero), one space between them and a space or a line feed after, which is
// taken with them as the next read would skip it. That is 4, 5 or 6 bytes,
// and they are looked up at once, as the key of a table that holds every
// such time with its time_of: the two number reads, the range test and the
// minutes since midnight in one load, where a byte at a time would take a
// load, a test and a branch for each byte.
//
// Anything else is not in the table and goes the exact way, read_number:
// other white space, a sign, a leading 0 (octal, or 0 then another number),
// hexadecimal, three digits or more, another byte after the minutes, and a
// time that runs into the NUL at the buffer's end, where it may go on in the
// next fill. So the table needs only a time's own bytes, and a time it holds
// reads as read_number reads it.

static_assert(CHAR_BIT == 8, "a time's bytes are looked up in a 64-bit word");
static_assert(Input::past_end >= sizeof(std::uint64_t),
              "the word at any place up to the end's NUL lies in the input's buffer");

// The 8 bytes from from, from[0] lowest, taken one by one: word_at's way on a
// big-endian machine.
constexpr std::uint64_t word_of_bytes(const char* from) {
  std::uint64_t word = 0;
  for (int at = 7; at >= 0; --at)
    word = word << 8 | static_cast<unsigned char>(from[at]);
  return word;
}

// The 8 bytes from from, from[0] lowest, whatever the machine's byte order:
// on a little-endian one, one load.
inline std::uint64_t word_at(const char* from) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    return word;
  } else {
    return word_of_bytes(from);
  }
}

// The key of a time of length bytes whose word is word: those bytes alone, at
// the top of the key, and below them how far they were moved up, in bits 0
// to 5, and the length, in bits 12 to 14 (so a NUL then a time of 4 bytes,
// taken as 5 bytes, is not the key of that time). Keys of one length have
// the same bits 0 to 11, so two keys that differ do so above them: a table's
// entry holds a key with its time in those bits, added with an exclusive or,
// and the key found there, taken off the same way, leaves the time.
constexpr std::uint64_t time_shift_and_length(std::size_t length) {
  return (64 - 8 * length) | std::uint64_t{length} << 12;
}
constexpr std::uint64_t time_key(std::uint64_t word, std::uint64_t shift_and_length) {
  return word << (shift_and_length & 63) | shift_and_length;
}
inline constexpr std::uint64_t time_bits = above_every_time - 1;
static_assert(above_every_time == std::uint64_t{1} << 12);

// Where a key lies in the table of times: the top bits of the key times a
// constant, which is one that puts every key of a time in range, and of
// 99 99, in a place of its own (the table's making checks). A time out of
// range is in the table where its place is free: most are.
inline constexpr int time_place_bits = 15;
inline constexpr std::uint64_t time_spread = 0x7aa0ee5ec93d4985;
constexpr std::size_t time_place(std::uint64_t key) {
  return static_cast<std::size_t>((key * time_spread) >> (64 - time_place_bits));
}

// The table: each entry is a key with its time_of in bits 0 to 11, or 0 (no
// key is 0, nor within time_bits of it). 256 KiB, of which a series of times
// reads one entry for each of its times' different shapes and values.
struct Times {
  std::array<std::uint64_t, std::size_t{1} << time_place_bits> entries;
  bool every_time_in_range_placed;
};

// Made at compile time, once, in number.cpp.
extern const Times times;

// What the table holds for the time of length bytes (4, 5 or 6) at from: its
// time_of, at most time_bits, when those bytes are a time of the common
// shapes, else a value above time_bits (the key less the entry found in its
// place, which is another key's, or 0).
inline std::uint64_t look_up_time(const char* from, std::size_t length) {
  const std::uint64_t key = time_key(word_at(from), time_shift_and_length(length));
  return times.entries[time_place(key)] ^ key;
}

// A time found by find_time: where it ends (null when there is none), its
// time, and the length to guess for the next one.
struct Time_found {
  const char* next;
  std::uint32_t time;
  std::size_t guess;
};

// A time of the common shapes at from of another length than the guess
// (which was tried there), or of any length after the white space there.
// The guess for the next time is the length found, unless the time after it
// is of the guessed length: one time of another shape in a series, out of
// range say, then leaves the guess as it was. (It returns what it found, so
// that the caller's values need no place in memory.)
Time_found find_time(const char* from, std::size_t guess);

}  // namespace detail

// Reads hours, then minutes, as two calls of read_number would, stopping at
// the first that is not a number, and sets time to time_of the two when both
// are: a read of a time, from the place held holds for in. Looked up straight
// from the buffer when it is of the common shapes (of the length guessed, or
// else as detail::find_time finds it, which sets length to the next guess),
// else read a byte at a time, across fills, with the held values lent back
// to the streams (a fill flushes the output tied to in).
inline Read_status read_time(Held& held, Input& in, std::size_t& length, std::uint32_t& time) {
  // The guess first, here, as the common way leaves to this read mostly times
  // of its length that it does not simply accept.
  const std::uint64_t guessed = detail::look_up_time(held.next, length);
  if (guessed <= detail::time_bits) {
    held.next += length;
    time = static_cast<std::uint32_t>(guessed);
    return Read_status::number;
  }
  const detail::Time_found found = detail::find_time(held.next, length);
  if (found.next != nullptr) {
    held.next = found.next;
    time = found.time;
    length = found.guess;
    return Read_status::number;
  }
  const Time_read read = held.lend([&in] { return detail::read_time_across_fills(in); });
  time = read.time;
  return read.status;
}

}  // namespace timegaps
