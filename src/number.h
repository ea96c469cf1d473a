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
inline constexpr auto space_bytes = [] {
  std::array<bool, 1 << CHAR_BIT> table{};
  for (const char space : {' ', '\t', '\n', '\v', '\f', '\r'})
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

// read_pair's way for the rest: read_number for each of the two numbers.
Pair_read read_pair_across_fills(Input& in);

// The value of c as a decimal digit, or a value above 9 when it is none.
constexpr std::uint32_t decimal_digit(char c) {
  return static_cast<unsigned char>(c) - std::uint32_t{'0'};
}

// The common case of a number in a time of day, read straight from the buffer
// from at: white space, then a decimal number of one or two digits followed by
// white space. Advances at past the number and sets value; false, with at and
// value left as they were, for anything else: a sign or any other byte where a
// digit should be, three digits or more, a leading 0 that is octal (or a lone
// 0 before an 8 or 9), and a number followed by another byte, such as the NUL
// after the buffer's end, where the number may go on in the next fill. The
// white space stops at that NUL too, so it needs no check for the end.
inline bool read_short(const char*& at, std::uint32_t& value) {
  const char* from = at;
  while (is_space(*from))
    ++from;
  // Each byte looked at below lies before the NUL, or is the NUL.
  std::uint32_t digits = decimal_digit(from[0]);
  if (digits > 9) return false;
  if (!is_space(from[1])) {
    const std::uint32_t second = decimal_digit(from[1]);
    if (second > 9 || digits == 0 || !is_space(from[2])) return false;
    digits = digits * 10 + second;
    ++from;
  }
  at = from + 1;
  value = digits;
  return true;
}

// Where read_short starts in the buffer: the first byte not yet taken.
inline const char* first_unread(const Input& in) {
  return in.buffer + in.next;
}

// Takes the bytes before at, which read_short has read.
inline void take_up_to(Input& in, const char* at) {
  in.next = static_cast<std::size_t>(at - in.buffer);
}

}  // namespace detail

// Reads the next whole number, as detail::read_across_fills does; inline, so
// that the common case is read straight from the buffer, with no call.
inline Number_read read_number(Input& in) {
  const char* at = detail::first_unread(in);
  std::uint32_t value = 0;
  if (!detail::read_short(at, value)) return detail::read_across_fills(in);
  detail::take_up_to(in, at);
  return {Read_status::number, static_cast<std::int32_t>(value)};
}

// Reads hours, then minutes, as two calls of read_number would, stopping at
// the first that is not a number. Both are read straight from the buffer when
// both are of the common kind, with the buffer's place taken and put back once.
inline Pair_read read_pair(Input& in) {
  const char* at = detail::first_unread(in);
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  if (!detail::read_short(at, hours) || !detail::read_short(at, minutes)) {
    return detail::read_pair_across_fills(in);
  }
  detail::take_up_to(in, at);
  return {Read_status::number, static_cast<std::int32_t>(hours),
          static_cast<std::int32_t>(minutes)};
}

}  // namespace timegaps
