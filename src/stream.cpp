#include "stream.h"

#include <charconv>
#include <cstring>

namespace timegaps {

bool detail::write_through(Output& out, std::string_view text) {
  while (!text.empty()) {
    if (out.used == sizeof out.buffer && !flush(out)) break;
    const std::size_t room = sizeof out.buffer - out.used;
    const std::size_t part = text.size() < room ? text.size() : room;
    std::memcpy(out.buffer + out.used, text.data(), part);
    out.used += part;
    text.remove_prefix(part);
  }
  if (out.keep_at_most == 0) flush(out);
  return !out.failed;
}

void write_integer(Output& out, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  write(out, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void write_general(Output& out, double value) {
  char digits[32];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
  write(out, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

bool refill(Input& in) {
  if (in.ended) return false;
  if (in.tied != nullptr) flush(*in.tied);
  const std::ptrdiff_t got = in.fill(in.source, in.buffer, sizeof in.buffer - 2);
  if (got <= 0) {
    in.ended = true;
    in.failed = got < 0;
    return false;
  }
  in.next = in.buffer;
  in.end = in.buffer + got;
  in.buffer[got] = '\0';
  return true;
}

}  // namespace timegaps
