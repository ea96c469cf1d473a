#include "number.h"

#include <limits>

namespace timegaps {

namespace {

// The value of c as a digit of base, or -1 when it is not one.
int digit_value(int c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

// Past 2^31 a magnitude stops growing: every digit is still taken, and the
// result saturates at the nearest 32-bit limit.
constexpr std::int64_t beyond = std::int64_t{1} << 31;

std::int32_t to_int32(bool negative, std::int64_t magnitude) {
  const std::int64_t value = negative ? -magnitude : magnitude;
  constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value < lowest ? lowest : value > highest ? highest : value);
}

Number_read skip_token(Input& in) {
  for (int c = peek(in); c != -1 && !detail::is_space(c); c = peek(in))
    take(in);
  return {Read_status::not_a_number, 0};
}

}  // namespace

Number_read read_number(Input& in) {
  int c = peek(in);
  while (detail::is_space(c)) {
    take(in);
    c = peek(in);
  }
  if (c == -1) return {Read_status::end_of_input, 0};

  const bool negative = c == '-';
  if (c == '+' || c == '-') {
    take(in);
    c = peek(in);
  }
  if (digit_value(c, 10) < 0) return skip_token(in);

  int base = 10;
  if (c == '0') {
    take(in);
    c = peek(in);
    if (c == 'x' || c == 'X') {
      take(in);
      c = peek(in);
      if (digit_value(c, 16) < 0) return skip_token(in);
      base = 16;
    } else if (digit_value(c, 8) >= 0) {
      base = 8;
    } else {
      return {Read_status::number, 0};
    }
  }

  std::int64_t magnitude = 0;
  for (int digit = digit_value(c, base); digit >= 0; digit = digit_value(peek(in), base)) {
    take(in);
    if (magnitude <= beyond) magnitude = magnitude * base + digit;
  }
  return {Read_status::number, to_int32(negative, magnitude)};
}

namespace detail {

namespace {

// The first byte at or after from that is not white space: the NUL at the
// buffer's end stops it.
const char* skip_space(const char* from) {
  while (is_space(*from))
    ++from;
  return from;
}

}  // namespace

Time_read read_time_across_fills(Input& in) {
  const Number_read hours = read_number(in);
  if (hours.status == Read_status::end_of_input) return {Time_status::end_of_input, {}};
  if (hours.status != Read_status::number) return {Time_status::not_numbers, {}};
  const Number_read minutes = read_number(in);
  if (minutes.status == Read_status::end_of_input) return {Time_status::end_of_input, {}};
  if (minutes.status != Read_status::number) return {Time_status::not_numbers, {}};
  return {Time_status::time, time_of(hours.value, minutes.value)};
}

Time_read read_time_another_way(Held_streams& held, Input& in, std::size_t& guess) {
  const char* const place = held.next;
  const char* start = place;
  for (;;) {
    for (const std::size_t length : {std::size_t{4}, std::size_t{5}, std::size_t{6}}) {
      if (start == place && length == guess) continue;
      const std::uint64_t found = time_table::look_up_time(start, length);
      if (found > time_table::time_bits) continue;
      const char* const next = start + length;
      if (time_table::look_up_time(next, guess) > time_table::time_bits) guess = length;
      held.next = next;
      return {Time_status::time, static_cast<std::uint32_t>(found)};
    }
    // White space first, perhaps, as the numbers' reads skip it.
    const char* const past_space = skip_space(start);
    if (past_space == start) break;
    start = past_space;
  }
  return held.call_with_streams([&in] { return read_time_across_fills(in); });
}

}  // namespace detail

}  // namespace timegaps
