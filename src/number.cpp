#include "number.h"

#include <limits>

namespace timegaps {

namespace {

// Space, or one of tab, line feed, vertical tab, form feed and carriage return.
bool is_space(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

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

// The common case straight from the buffer: white space, then a decimal
// number of at most 9 digits (which cannot overflow) or a lone 0, and the byte
// after it. Each run stops at the NUL after the buffer's end, which is neither
// white space nor a digit, so the end is checked once per run. False, with
// only the white space taken, when the number might go on past the end or is
// of another kind: read_number then reads it a byte at a time.
bool read_in_buffer(Input& in, Number_read& result) {
  const char* const start = in.buffer;
  const char* const end = start + in.end;
  const char* at = start + in.next;
  if (at == end) return false;
  while (is_space(static_cast<unsigned char>(*at)))
    ++at;
  in.next = static_cast<std::size_t>(at - start);
  if (at == end) return false;

  const bool negative = *at == '-';
  if (*at == '+' || *at == '-') ++at;
  const char* const first = at;
  std::uint32_t magnitude = 0;
  if (*at == '0') {
    ++at;
    if (*at == 'x' || *at == 'X' || digit_value(static_cast<unsigned char>(*at), 8) >= 0) {
      return false;
    }
  } else {
    for (; *at >= '0' && *at <= '9'; ++at)
      magnitude = magnitude * 10 + static_cast<std::uint32_t>(*at - '0');
  }
  if (at == first || at == end || at - first > 9) return false;
  in.next = static_cast<std::size_t>(at - start);
  const auto value = static_cast<std::int32_t>(magnitude);
  result = {Read_status::number, negative ? -value : value};
  return true;
}

Number_read skip_token(Input& in) {
  for (int c = peek(in); c != -1 && !is_space(c); c = peek(in))
    take(in);
  return {Read_status::not_a_number, 0};
}

}  // namespace

namespace detail {

Number_read read_across_fills(Input& in) {
  int c = peek(in);
  while (is_space(c)) {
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

}  // namespace detail

Number_read read_number(Input& in) {
  Number_read result{};
  if (read_in_buffer(in, result)) return result;
  return detail::read_across_fills(in);
}

}  // namespace timegaps
