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

namespace detail {

namespace {

// The key of the time of the common shapes whose numbers are hours and
// minutes, followed by after.
constexpr std::uint64_t key_of(int hours, int minutes, char after) {
  std::uint64_t word = 0;
  std::size_t length = 0;
  const auto put = [&word, &length](int byte) {
    word |= static_cast<std::uint64_t>(byte) << 8 * length++;
  };
  if (hours >= 10) put('0' + hours / 10);
  put('0' + hours % 10);
  put(' ');
  if (minutes >= 10) put('0' + minutes / 10);
  put('0' + minutes % 10);
  put(static_cast<unsigned char>(after));
  return time_key(word, time_shift_and_length(length));
}

constexpr Times made_times = [] {
  Times table{};
  table.every_time_in_range_placed = true;
  // Puts the time in the place of each of its keys, if it is free.
  const auto put = [&table](int hours, int minutes, bool own_place) {
    const std::uint32_t time = time_of(hours, minutes);
    for (const char after : {' ', '\n'}) {
      const std::uint64_t key = key_of(hours, minutes, after);
      std::uint64_t& entry = table.entries[time_place(key)];
      if (entry != 0 && own_place) table.every_time_in_range_placed = false;
      if (entry == 0) entry = key ^ time;
    }
  };
  // The times in range and the stop pair first, each to a place of its own;
  // then those out of range, where their place is free.
  for (int hours = 0; hours <= 23; ++hours) {
    for (int minutes = 0; minutes <= 59; ++minutes)
      put(hours, minutes, true);
  }
  put(99, 99, true);
  for (int hours = 0; hours <= 99; ++hours) {
    for (int minutes = 0; minutes <= 99; ++minutes) {
      if (time_of(hours, minutes) == time_out_of_range) put(hours, minutes, false);
    }
  }
  return table;
}();
static_assert(made_times.every_time_in_range_placed);

}  // namespace

constinit const Times times = made_times;

const char* skip_space(const char* from) {
  while (is_space(*from))
    ++from;
  return from;
}

}  // namespace detail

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

Time_read read_time_across_fills(Input& in) {
  const Number_read hours = read_number(in);
  if (hours.status != Read_status::number) return {hours.status, 0};
  const Number_read minutes = read_number(in);
  if (minutes.status != Read_status::number) return {minutes.status, 0};
  return {Read_status::number, time_of(hours.value, minutes.value)};
}

Time_found find_time(const char* from, std::size_t guess) {
  const char* start = from;
  for (;;) {
    for (const std::size_t length : {std::size_t{4}, std::size_t{5}, std::size_t{6}}) {
      if (start == from && length == guess) continue;
      const std::uint64_t found = look_up_time(start, length);
      if (found > time_bits) continue;
      const char* const next = start + length;
      const bool guess_fits_after = look_up_time(next, guess) <= time_bits;
      return {next, static_cast<std::uint32_t>(found), guess_fits_after ? guess : length};
    }
    // White space first, perhaps, as the numbers' reads skip it.
    const char* const past_space = skip_space(start);
    if (past_space == start) return {nullptr, 0, guess};
    start = past_space;
  }
}

}  // namespace detail

}  // namespace timegaps
