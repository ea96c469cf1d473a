// Reading one whole number of a time of day from the input.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "stream.h"

namespace timegaps {

enum class Read_status { number, not_a_number, end_of_input };

struct Number_read {
  Read_status status;
  std::int32_t value;  // set when status is number
};

// The two numbers of a time.
struct Pair_read {
  Read_status status;  // number when both are; else what the first other read gave
  std::int32_t hours;  // hours and minutes are set when status is number
  std::int32_t minutes;
};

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

// The whole number reader, a byte at a time across as many fills as the number
// takes: white space skipped, an optional sign, then decimal, octal (a leading
// 0) or hexadecimal (a leading 0x). The number ends at the first byte that
// cannot continue it, which stays in the input. A value beyond 32 bits
// saturates at the nearest limit, so it is never in range. When no number
// starts here, the whole run of non-white-space bytes where the read began is
// taken and the result is not_a_number.
Number_read read_across_fills(Input& in);

// read_pair's way for the rest: read_number for each of the two numbers,
// stopping at the first that is not a number.
Pair_read read_pair_across_fills(Input& in);

// What the two bytes at the start of a number of the common case say of it:
// one digit then white space, or two digits, the first not 0 (a 0 before a
// digit is octal, or a lone 0). digits is 0 for any other two bytes.
struct Number_start {
  std::uint8_t digits;
  std::uint8_t value;  // of the digits
};

// The index of two bytes in number_starts: the first, then the second above it.
constexpr std::size_t two_bytes(char first, char second) {
  return static_cast<unsigned char>(first) | std::size_t{static_cast<unsigned char>(second)}
                                                 << CHAR_BIT;
}

// Every two bytes, looked up at once: one load where each byte would be a load
// and a test.
inline constexpr auto number_starts = [] {
  std::array<Number_start, std::size_t{1} << 2 * CHAR_BIT> table{};
  for (std::uint8_t first = 0; first <= 9; ++first) {
    const char digit = static_cast<char>('0' + first);
    for (const char space : spaces)
      table[two_bytes(digit, space)] = {1, first};
    for (std::uint8_t second = 0; first != 0 && second <= 9; ++second) {
      table[two_bytes(digit, static_cast<char>('0' + second))] = {
          2, static_cast<std::uint8_t>(first * 10 + second)};
    }
  }
  return table;
}();

// What from[0] and from[1] start.
inline Number_start number_start(const char* from) {
  return number_starts[two_bytes(from[0], from[1])];
}

// The first byte at or after from that is not white space: the NUL at the
// buffer's end stops it.
const char* skip_space(const char* from);

// A number of the common case that starts right at at: a decimal number of
// one or two digits, then one byte of white space, which is taken with the
// number since the next read would skip it anyway. Advances at past that byte
// and sets value; false, with at and value left as they were, for anything
// else: white space or a sign or any other byte where a digit should be,
// three digits or more, a leading 0 that is octal (or a lone 0 before an 8 or
// 9), and a number followed by another byte, such as the NUL after the
// buffer's end, where the number may go on in the next fill. A lookup of two
// bytes reads at most the byte after the NUL.
//
// Each length has a branch of its own that moves at by a constant: a series
// of times mostly keeps the lengths of its numbers, so the branches are
// predicted and the next read need not wait for this one's lookups to learn
// where it starts.
inline bool read_short_here(const char*& at, std::uint32_t& value) {
  const Number_start start = number_start(at);
  if (start.digits == 1) {
    // The lookup saw the white space after the digit.
    at += 2;
  } else if (start.digits > 1 && number_start(at + 1).digits == 1) {
    // The second digit and the byte after it start a number of one digit:
    // that byte is white space.
    at += 3;
  } else {
    return false;
  }
  value = start.value;
  return true;
}

// The common case of a number in a time of day, read straight from the buffer
// from at: white space, then a number as read_short_here reads it. The same
// contract as read_short_here's otherwise.
inline bool read_short(const char*& at, std::uint32_t& value) {
  if (read_short_here(at, value)) return true;
  // White space first, perhaps. Where there is none this reads the same bytes
  // again and gives up again.
  const char* past = skip_space(at);
  if (!read_short_here(past, value)) return false;
  at = past;
  return true;
}

}  // namespace detail

// Reads the next whole number, as detail::read_across_fills does, but for the
// white space after a number of the common case, which it may take too (the
// next read would skip it); inline, so that the common case is read straight
// from the buffer, with no call.
inline Number_read read_number(Input& in) {
  const char* at = in.next;
  std::uint32_t value = 0;
  if (!detail::read_short(at, value)) return detail::read_across_fills(in);
  in.next = at;
  return {Read_status::number, static_cast<std::int32_t>(value)};
}

// A time of the common case, read straight from the buffer from next: both
// its numbers as detail::read_short reads them. Moves next past them and sets
// pair; false, with next and pair left as they were, for anything else.
inline bool read_pair_short(const char*& next, Pair_read& pair) {
  const char* at = next;
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  if (!detail::read_short(at, hours) || !detail::read_short(at, minutes)) return false;
  next = at;
  pair = {Read_status::number, static_cast<std::int32_t>(hours),
          static_cast<std::int32_t>(minutes)};
  return true;
}

// Reads hours, then minutes, into pair, as two calls of read_number would,
// stopping at the first that is not a number: the entry loop's read of a
// time, from the place held holds for in. Straight from the buffer when both
// numbers are of the common kind (read_pair_short), else a byte at a time,
// across fills, with the held values lent back to the streams (a fill
// flushes the output tied to in). pair is the caller's, as a Pair_read
// returned costs the loop a move of the hours on every pair (g++ 12).
inline void read_pair(Held& held, Input& in, Pair_read& pair) {
  if (!read_pair_short(held.next, pair)) [[unlikely]]
    pair = held.lend([&in] { return detail::read_pair_across_fills(in); });
}

}  // namespace timegaps
